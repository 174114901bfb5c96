// The celestial bodies: the Sun, Earth and the Moon where the ephemeris puts them, each with
// the constants of its gravity and size. Frames and dates are those of ephemeris.h.
#pragma once

#include <limits>
#include <vector>

#include "physics/ephemeris.h"
#include "physics/vecmath.h"

namespace host {

struct CelestialBody {
    CelestialBody(BodyId id_, Ephemeris& eph, double mu_, double radius_)
        : id(id_), mu(mu_), radius(radius_), ephemeris_(&eph) {}

    BodyId id;
    double mu;                  // gravitational parameter (m^3/s^2)
    double radius;              // mean radius: the surface vessels rest on (m)
    double j2 = 0.0;            // second zonal harmonic, unnormalised; 0: a point mass
    double j2_radius = 0.0;     // the equatorial radius the harmonic belongs to (m)
    bool has_atmosphere = false;
    double sphere_of_influence = std::numeric_limits<double>::infinity();  // radius (m)

    // Global position and velocity at a modified Julian date (UTC). A frame asks for the same
    // dates many times: the last two are remembered.
    Vec3 position(double mjd) const { return state(mjd).pos; }
    Vec3 velocity(double mjd) const { return state(mjd).vel; }
    const StateVector& state(double mjd) const {
        const StateVector* known = states_.find(mjd);
        return known != nullptr ? *known : (states_.store(mjd) = ephemeris_->state(id, mjd));
    }
    // Global acceleration (m/s^2) at a modified Julian date (UTC): the rate of change of the
    // velocity above, which a frame moving with the body must feel.
    Vec3 acceleration(double mjd) const { return ephemeris_->acceleration(id, mjd); }
    // Rotation from the body's own (turning) frame into the global orientation.
    const Mat3& rotation(double mjd) const {
        const Mat3* known = turns_.find(mjd);
        return known != nullptr ? *known : (turns_.store(mjd) = ephemeris_->rotation(id, mjd));
    }
    // Angular velocity of the body's rotation, global orientation (rad/s): a point of the body
    // at r (relative to its centre) moves with spin x r.
    // East-turning about the north pole is, in the host's mirrored frame, about minus the pole.
    Vec3 spin(double mjd) const { return -ephemeris_->spin_rate(id, mjd) * pole(mjd); }
    // The direction of the north pole, global frame.
    Vec3 pole(double mjd) const {
        const Mat3* known = turns_.find(mjd);
        return known != nullptr ? Vec3(known->col(1)) : ephemeris_->pole(id, mjd);
    }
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
    Ephemeris* ephemeris_;
    mutable ByDate<StateVector> states_;
    mutable ByDate<Mat3> turns_;
};

// The body's name as the scenarios and the API call it: "Sun", "Earth", "Moon".
const char* body_name(BodyId id);

// Sun, Earth and Moon with their published gravitational parameters, radii and Earth's
// oblateness, moving as eph says.
std::vector<CelestialBody> make_solar_system(Ephemeris& eph);

}  // namespace host
