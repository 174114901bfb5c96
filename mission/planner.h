// Planning a flight from a parking orbit about Earth to the Moon with fast trial trajectories:
// the gravity of the Sun, Earth (with its oblateness) and the Moon as the host flies it, taken at
// long steps that follow the distance to the nearer of Earth and the Moon, and a solid motor's
// burn of fixed direction.
//
// Frames and dates are the host's (ephemeris.h): states relative to Earth's centre in the global
// frame's axes (m, m/s), dates as UTC Modified Julian Dates.
#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "physics/bodies.h"
#include "physics/ephemeris.h"
#include "physics/gravity.h"
#include "physics/vecmath.h"

namespace host::planner {

// A solid motor that burns at full thrust to depletion, held along the velocity (a stage that
// a navigation mode points prograde) or along the velocity's direction as it was when the stage
// was last pointed prograde (a stage that spins). Thrust is what acts along the stage's axis;
// exhaust velocity is that thrust over the propellant's flow.
struct Motor {
    double thrust = 0.0;             // N
    double exhaust_velocity = 0.0;   // m/s
    double full_mass = 0.0;          // of the whole stack at ignition (kg)
    double propellant = 0.0;         // kg
    bool follows_velocity = false;
    double burn_time() const { return propellant * exhaust_velocity / thrust; }  // s
};

// A motor lit at a time counted from the first burn's ignition (s); a motor of fixed direction
// points along the velocity as it was `pointed` seconds before its ignition.
struct Burn {
    double start = 0.0;
    Motor motor;
    double pointed = 0.0;
};

// A state relative to Earth at a date.
struct Epoch {
    double mjd = 0.0;       // UTC
    StateVector state;      // relative to Earth, global axes (m, m/s)
};

// What a trial trajectory came to.
struct Trial {
    double closest = 0.0;       // least distance from the Moon's centre (m); for a path that meets
                                // the surface, the periapsis of its conic about the Moon there
    double closest_mjd = 0.0;   // when (UTC)
    Vec3 position = Vec3::Zero();  // where, relative to Earth (m, global axes)
    double apogee = 0.0;        // greatest distance from Earth's centre over the trial (m)
};

// The host's sky for the planner: the bodies with the constants the host flies them with.
class Sky {
public:
    Sky();
    Sky(const Sky&) = delete;
    Sky& operator=(const Sky&) = delete;
    // Acceleration (m/s^2) of a vessel at r (m, relative to Earth, global axes) at a date.
    Vec3 acceleration(const Vec3& r, double mjd) const;
    // The Moon's position and velocity relative to Earth (m, m/s, global axes).
    Vec3 moon(double mjd) const;
    Vec3 moon_velocity(double mjd) const;
    // The Moon's own (turning) frame in the global orientation, as the host turns it.
    const Mat3& moon_rotation(double mjd) const { return moon_->rotation(mjd); }
    // Rotation of Earth about its axis over dt seconds, as a turn of the global frame.
    Mat3 earth_turn(double mjd, double dt) const;
    double moon_soi() const { return moon_->sphere_of_influence; }
    double moon_radius() const { return moon_->radius; }
    double earth_radius() const { return earth_->radius; }
    double earth_mu() const { return earth_->mu; }
    double moon_mu() const { return moon_->mu; }

private:
    // The field about Earth at one date. An RK4 step asks for the field at its start, twice at
    // its middle and at its end, which is the next step's start, and the Moon's place at the
    // same dates: the field of the last date asked for is kept. A Sky is used by one thread.
    const gravity::Field& field(double mjd) const;

    std::unique_ptr<Ephemeris> eph_;
    std::vector<CelestialBody> bodies_;  // never resized: the pointers below point into it
    const CelestialBody* sun_ = nullptr;
    const CelestialBody* earth_ = nullptr;
    const CelestialBody* moon_ = nullptr;
    mutable double field_mjd_ = std::numeric_limits<double>::quiet_NaN();
    mutable gravity::Field field_;
};

// The step a coast takes from r at a date (s): it follows the distance to Earth and the Moon.
double step_length(const Sky& sky, const Vec3& r, double mjd);
// One coasting step of dt seconds (RK4); the date moves on by dt.
void advance(const Sky& sky, Epoch& e, double dt);

// Burns a motor from a state to its burnout, along `fixed` (a unit vector) unless the motor
// follows the velocity.
void burn(const Sky& sky, const Motor& motor, const Vec3& fixed, Epoch& e);

// Coasts from a state to a later date (RK4 at steps that follow the distance to Earth and Moon).
Epoch coast(const Sky& sky, const Epoch& from, double to_mjd);

// From the state at the first burn's ignition, flies the burns in turn with coasts between
// them, then coasts for up to `days`, and tells how near the Moon the path came. The trial ends
// early once the path has passed its closest approach inside the Moon's sphere of influence.
Trial fly(const Sky& sky, const Epoch& ignition, const std::vector<Burn>& burns, double days);

// The plan of a transfer: when to launch and when to light the first motor in the parking orbit.
struct Plan {
    double launch_mjd = 0.0;    // UTC
    double burn_mjd = 0.0;      // ignition of the first burn (UTC)
    Trial arrival;
};

// The parking orbit as the ascent leaves it, known from one flight of the ascent launched at
// `launch_mjd`: the stack's state at `insertion`. A launch dt seconds later gives the same
// state turned with Earth by dt and dt later.
struct Ascent {
    double launch_mjd = 0.0;
    Epoch insertion;
    // The insertion of a launch at another date.
    Epoch for_launch(const Sky& sky, double mjd) const;
};

// Plans the transfer for a launch on the UTC day that starts at day_mjd: the launch time that
// day that puts the Moon's direction at arrival in the parking orbit's plane, and the first
// burn's ignition in the parking orbit, no sooner than min_coast seconds after insertion, that
// brings the path nearest the Moon. Trials counts the trial trajectories flown.
Plan plan(const Sky& sky, const Ascent& ascent, const std::vector<Burn>& burns, double day_mjd, double min_coast,
          int* trials = nullptr);

}  // namespace host::planner
