#include "physics/bodies.h"

#include <cmath>

namespace host {

namespace {

// Gravitational parameters: IAU 2009 / DE430 (m^3/s^2).
constexpr double sun_mu = 1.32712440018e20;
constexpr double earth_mu = 3.986004418e14;   // IERS 2010, with the atmosphere's mass
constexpr double moon_mu = 4.902800066e12;    // DE430
// Earth's oblateness: EGM2008's C20 unnormalised, with the equatorial radius of that model.
constexpr double earth_j2 = 1.0826267e-3;
constexpr double earth_j2_radius = 6378136.3;  // m
// Mean radii (m): IAU 2015 nominal solar radius, IUGG mean Earth radius, IAU mean lunar radius.
constexpr double sun_radius = 6.957e8;
constexpr double earth_radius = 6.371e6;
constexpr double moon_radius = 1.7374e6;
// Mean distances for the spheres of influence: 1 au, and the Moon's mean distance (m).
constexpr double earth_orbit = 1.495978707e11;
constexpr double moon_orbit = 3.844e8;

// Radius of the region in which a body's gravity rules over its primary's (Laplace).
double laplace_sphere(double orbit, double mu, double primary_mu) { return orbit * std::pow(mu / primary_mu, 0.4); }

}  // namespace

Vec3 CelestialBody::surface_point(double lng, double lat, double r) {
    return r * Vec3(std::cos(lat) * std::cos(lng), std::sin(lat), std::cos(lat) * std::sin(lng));
}

const char* body_name(BodyId id) {
    switch (id) {
    case BodyId::sun: return "Sun";
    case BodyId::earth: return "Earth";
    case BodyId::moon: return "Moon";
    }
    return "";
}

std::vector<CelestialBody> make_solar_system(Ephemeris& eph) {
    std::vector<CelestialBody> bodies;
    bodies.emplace_back(BodyId::sun, eph, sun_mu, sun_radius);

    CelestialBody earth(BodyId::earth, eph, earth_mu, earth_radius);
    earth.j2 = earth_j2;
    earth.j2_radius = earth_j2_radius;
    earth.has_atmosphere = true;
    earth.sphere_of_influence = laplace_sphere(earth_orbit, earth_mu, sun_mu);
    bodies.push_back(earth);

    CelestialBody moon(BodyId::moon, eph, moon_mu, moon_radius);
    moon.sphere_of_influence = laplace_sphere(moon_orbit, moon_mu, earth_mu);
    bodies.push_back(moon);
    return bodies;
}

}  // namespace host
