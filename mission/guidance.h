// The lower stages' ascent guidance, planned for a parking orbit: the program a passive launcher
// flies (world/launch_program.h) worked out from trial ascents flown with the air on.
//
// The ascent is one a launch vehicle flies: a vertical rise clear of the tower, a pitch-over by a
// few degrees, then a gravity turn through the dense air, in which the vehicle points along its
// path through the air (no angle of attack, so the air pushes along its axis only) and gravity
// bends the path over. Once the air is thin the steering that is best for a burn in vacuum takes
// over: the tangent of the pitch falls linearly with time (the linear-tangent law), starting from
// the pitch the turn left the path at. Three constants, the pitch-over's angle and the law's two,
// are found by Newton's method on trial ascents, so that the law starts where the turn ended and
// the engines cut off at the circular speed of the target altitude with the path level there.
// The heading keeps the thrust in the plane the ascent starts in (through Earth's centre, the
// pad and due east at lift-off, the plane of least inclination), so that no propellant goes
// into turning it; it is taken, row by row, from the trials' own positions.
#pragma once

#include <functional>
#include <vector>

#include "physics/vecmath.h"
#include "world/launch_program.h"

namespace host::guidance {

// The program's pitch law.
struct Law {
    double rise = 6.0;        // s of vertical rise after ignition
    double kick_time = 10.0;  // s of the pitch-over after the rise
    double kick = 0.0;        // rad the pitch-over tips the vehicle from the vertical
    double turn_end = 120.0;  // s after ignition: the gravity turn ends, the air is thin
    double tan0 = 0.0;        // tangent of the pitch when the turn ends
    double rate = 0.0;        // 1/s: the tangent's fall from then on
    // The program's pitch (rad): 90 degrees through the rise, tipping by `kick` over the
    // pitch-over, then (the turn following the path until turn_end) atan(tan0 - rate (t - turn_end)).
    double pitch(double t) const;
    double turn_start() const { return rise + kick_time; }
};

// The program's rows are at these times since ignition (s): 0, the rise, the pitch-over's end,
// then from the turn's end every 10 s to well past the burn's end.
std::vector<double> row_times(const Law& law);

// A program's rows: the law's pitch and the given headings (rad), one per row time.
std::vector<LaunchProgram::Point> program_rows(const Law& law, const std::vector<double>& headings);

// What a trial flies: its rows, its cutoff speed (m/s) and its gravity turn (s since ignition).
struct Program {
    std::vector<LaunchProgram::Point> rows;
    double cutoff_speed = 0.0;
    double turn_from = 0.0;
    double turn_to = 0.0;
};

// What a trial ascent flew: at the engines' cutoff (or the last stage's burnout), the altitude
// above the mean radius (m) and the path's angle above the horizon (rad); the pitch of the path
// through the air when the gravity turn ended (rad); the heading along the ascent's plane at the
// vehicle's place at each row time (rad; the lift-off's heading for rows before it); and the
// largest loads of the burn.
struct Flown {
    bool cut = false;          // the cutoff speed was reached
    double altitude = 0.0;
    double climb = 0.0;
    double turn_pitch = 0.0;
    std::vector<double> headings;
    double max_q = 0.0;          // Pa
    double max_q_time = 0.0;     // s since ignition
    double max_q_altitude = 0.0; // m
    double max_q_alpha = 0.0;    // Pa deg
    double max_q_alpha_time = 0.0;  // s since ignition
};

// Flies a trial ascent with the host: with the flight's own step when `fine`, else with a longer
// one that is as good for finding how the cutoff moves with the constants.
using FlyAscent = std::function<Flown(const Program& program, bool fine)>;

// The planned guidance for a circular parking orbit.
struct Ascent {
    Law law;
    Program program;
    Flown flown;  // the last trial, on this program
    int trials = 0;
};

// Plans the guidance for a circular orbit `altitude` metres above a body of radius `radius` (m)
// and gravitational parameter `mu` (m^3/s^2). The trials converge to 50 m of altitude, 1e-4 rad
// of climb and 1e-3 rad between the turn's last pitch and the law's first, first with the longer
// step and then with the flight's own; from `start`, another day's guidance, when given. Throws
// HostError when they do not converge.
Ascent plan_ascent(const FlyAscent& fly, double mu, double radius, double altitude, const Ascent* start = nullptr);

}  // namespace host::guidance
