#include "bodies.h"

#include <cmath>
#include <numbers>

namespace host {

namespace {

constexpr double day = 86400.0;                 // s
constexpr double deg = std::numbers::pi / 180.0;

double elapsed(double mjd) { return (mjd - epoch_mjd) * day; }

// Turning about the y axis so that longitude grows with time (eastward rotation).
Mat3 turn(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Mat3 m;
    m << c, 0, -s, 0, 1, 0, s, 0, c;
    return m;
}

}  // namespace

Vec3 Body::surface_point(double lng, double lat, double r) {
    return r * Vec3(std::cos(lat) * std::cos(lng), std::sin(lat), std::cos(lat) * std::sin(lng));
}

const Body::Orbit& Body::work_out_orbit(double mjd) const {
    Orbit& o = orbits_.store(mjd);
    if (parent == nullptr) {
        o = Orbit{};
        return o;
    }
    const double n = 2.0 * std::numbers::pi / orbit_period;
    const double a = orbit_longitude_at_epoch + n * elapsed(mjd);
    const double c = std::cos(a);
    const double s = std::sin(a);
    // The orbit lies in the parent's equatorial plane of the tables: surface_point(a, 0, r)
    // without working out the sine and cosine of a latitude of 0.
    const Orbit& p = parent->orbit(mjd);
    o.pos = p.pos + orbit_radius * Vec3(c, 0.0, s);
    o.vel = p.vel + orbit_radius * n * Vec3(-s, 0.0, c);
    return o;
}

Mat3 Body::rotation(double mjd) const {
    if (const Mat3* known = turns_.find(mjd)) return *known;
    const double angle =
        sidereal_period > 0.0 ? rotation_at_epoch + 2.0 * std::numbers::pi * elapsed(mjd) / sidereal_period : 0.0;
    Mat3& rot = turns_.store(mjd);
    rot = tilt() * turn(angle);
    return rot;
}

Vec3 Body::spin(double) const {
    if (sidereal_period <= 0.0) return Vec3::Zero();
    // turn() moves +x towards +z: a rotation about -y in the body frame.
    return tilt() * Vec3(0.0, -2.0 * std::numbers::pi / sidereal_period, 0.0);
}

const Mat3& Body::tilt() const {
    if (!(tilt_obliquity_ == obliquity)) {
        tilt_ = axis_rotation(Vec3::UnitX(), obliquity);
        tilt_obliquity_ = obliquity;
    }
    return tilt_;
}

std::vector<std::unique_ptr<Body>> make_solar_system() {
    std::vector<std::unique_ptr<Body>> bodies;

    auto sun = std::make_unique<Body>("Sun", 1.32712440018e20, 6.957e8);
    sun->sidereal_period = 25.38 * day;
    sun->obliquity = 7.25 * deg;

    auto earth = std::make_unique<Body>("Earth", 3.986004418e14, 6.371e6);
    earth->sidereal_period = 86164.0905;
    earth->rotation_at_epoch = 280.46 * deg;  // Greenwich mean sidereal angle at the epoch
    earth->obliquity = 23.439281 * deg;
    earth->parent = sun.get();
    earth->orbit_radius = 1.495978707e11;
    earth->orbit_period = 365.256363 * day;
    earth->orbit_longitude_at_epoch = 100.46 * deg;  // the Sun seen from Earth at 280.46 deg

    auto moon = std::make_unique<Body>("Moon", 4.9048695e12, 1.7374e6);
    moon->sidereal_period = 27.321661 * day;
    moon->obliquity = 6.68 * deg;
    moon->parent = earth.get();
    moon->orbit_radius = 3.844e8;
    moon->orbit_period = 27.321661 * day;
    moon->orbit_longitude_at_epoch = 218.32 * deg;
    moon->rotation_at_epoch = moon->orbit_longitude_at_epoch + 180.0 * deg;  // near side faces Earth

    bodies.push_back(std::move(sun));
    bodies.push_back(std::move(earth));
    bodies.push_back(std::move(moon));
    return bodies;
}

}  // namespace host
