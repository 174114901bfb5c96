// Aiming a coasting path at a place on the Moon: where a path meets the surface, and the
// course correction (one burn of fixed direction) that moves that point onto a target.
//
// Frames and dates as in planner.h; latitudes and longitudes are those of the Moon's own frame
// as the host turns it (the host's equatorial position of a vessel), in radians.
#pragma once

#include "mission/planner.h"

namespace host::planner {

// Where a coasting path meets the Moon's surface.
struct Impact {
    bool hit = false;
    double mjd = 0.0;                  // UTC
    double lat = 0.0, lng = 0.0;       // rad
    double speed = 0.0;                // relative to the Moon's centre (m/s)
    double incidence = 0.0;            // angle of the path from the local vertical (rad)
    Vec3 point = Vec3::Zero();         // in the Moon's own frame (m)
    double closest = 0.0;              // a miss: least distance from the Moon's centre (m)
};

// Coasts from a state for up to `days` and finds where the path meets the Moon's surface,
// to within a metre along the path. A path that falls back to Earth or passes the Moon by
// is a miss.
Impact impact(const Sky& sky, const Epoch& from, double days);

// A course correction: the change of velocity (m/s, global axes) the engine gives along one
// fixed direction, and where the path then meets the Moon.
struct Correction {
    Vec3 dv = Vec3::Zero();
    Impact arrival;
    double miss = 0.0;        // distance of the arrival from the target along the surface (m)
    int trials = 0;
};

// The correction, burnt from `at` along its direction by `engine` (its full mass the
// spacecraft's, its propellant what the change of velocity takes), that brings the arrival
// onto the surface point at (lat, lng), by Newton's method on the arrival's offset from the
// target with the least change of velocity that removes it. Throws HostError when no burn
// within the engine's propellant reaches the target.
Correction correct_course(const Sky& sky, const Epoch& at, const Motor& engine, double lat, double lng, double days);

// The burn of a correction: the motor with the propellant that gives dv, and its duration (s).
Motor correction_burn(const Motor& engine, double dv);

}  // namespace host::planner
