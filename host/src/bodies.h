// The celestial bodies of the solar system model: the Sun at the global
// origin, Earth on a circular orbit about it, the Moon on a circular orbit
// about Earth, each turning about its own axis at its sidereal rate.
//
// Global frame: x towards the vernal equinox, y towards the ecliptic north
// pole, z completing the frame. A body's own frame has y along its rotation
// axis (north) and longitude 0 on its x axis at the body's epoch angle.
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vecmath.h"
#include "vessel.h"

namespace host {

struct Body final : Object {
    Body(std::string n, double mu_, double radius_) : Object(Kind::body, std::move(n)), mu(mu_), radius(radius_) {}

    double mu;                          // gravitational parameter (m^3/s^2)
    double radius;                      // mean radius (m)
    double sidereal_period = 0.0;       // rotation period (s); 0: not turning
    double rotation_at_epoch = 0.0;     // rotation angle at the epoch (rad)
    double obliquity = 0.0;             // tilt of the rotation axis from the ecliptic pole (rad)
    const Body* parent = nullptr;       // body it orbits, nullptr for the Sun
    double orbit_radius = 0.0;          // circular orbit radius (m)
    double orbit_period = 0.0;          // orbital period (s)
    double orbit_longitude_at_epoch = 0.0;  // orbital longitude at the epoch (rad)

    // Global position and velocity at a modified Julian date. The Sun stands still at the
    // origin; the others are asked for at the same dates many times a frame.
    Vec3 position(double mjd) const { return parent != nullptr ? orbit(mjd).pos : Vec3(Vec3::Zero()); }
    Vec3 velocity(double mjd) const { return parent != nullptr ? orbit(mjd).vel : Vec3(Vec3::Zero()); }
    // Rotation from the body's own (turning) frame into the global orientation.
    Mat3 rotation(double mjd) const;
    // Angular velocity of the body's rotation, global orientation (rad/s).
    Vec3 spin(double mjd) const;
    // A point of the body's own frame from longitude, latitude (rad) and distance from the centre (m).
    static Vec3 surface_point(double lng, double lat, double r);

private:
    // The answers for the last two dates asked for: a frame asks for the bodies at the end of
    // its step and, until the next frame, at the current date, many times over.
    template <class T>
    struct ByDate {
        const T* find(double mjd) const {
            for (const auto& e : entries)
                if (e.mjd == mjd) return &e.value;
            return nullptr;
        }
        // The entry for a date not held, in place of the older of the two.
        T& store(double mjd) {
            Entry& e = entries[next];
            next ^= 1u;
            e.mjd = mjd;
            return e.value;
        }
        struct Entry {
            double mjd = std::numeric_limits<double>::quiet_NaN();
            T value{};
        };
        Entry entries[2];
        unsigned next = 0;
    };
    // Position and velocity come from the same angle along the orbit: worked out together.
    struct Orbit {
        Vec3 pos = Vec3::Zero();
        Vec3 vel = Vec3::Zero();
    };
    const Orbit& orbit(double mjd) const {
        const Orbit* known = orbits_.find(mjd);
        return known != nullptr ? *known : work_out_orbit(mjd);
    }
    const Orbit& work_out_orbit(double mjd) const;
    mutable ByDate<Orbit> orbits_;
    mutable ByDate<Mat3> turns_;

    // The tilt of the rotation axis as a rotation, worked out again only when obliquity changes:
    // the landed vessels ask for the body's rotation every step.
    const Mat3& tilt() const;
    mutable double tilt_obliquity_ = std::numeric_limits<double>::quiet_NaN();
    mutable Mat3 tilt_ = Mat3::Identity();
};

// The epoch of the body tables, MJD of 2000-01-01 12:00.
constexpr double epoch_mjd = 51544.5;

// Sun, Earth and Moon with their real gravitational parameters, mean radii and rotation.
std::vector<std::unique_ptr<Body>> make_solar_system();

}  // namespace host
