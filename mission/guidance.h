// The lower stages' ascent guidance, planned for a parking orbit: the pitch and heading program a
// passive launcher flies (world/launch_program.h) worked out from trial ascents.
//
// The air does not act on the stand-in launcher, so the steering that is best for a burn in
// vacuum serves from the pad: after a vertical rise clear of the tower the tangent of the pitch
// falls linearly with time (the linear-tangent law). Its two constants are found by Newton's
// method on trial ascents so that the engines cut off at the circular speed of the target
// altitude with the path level there. The heading keeps the thrust in the plane the ascent starts
// in (through Earth's centre, the pad and due east at lift-off, the plane of least inclination),
// so that no propellant goes into turning it; it is taken, row by row, from the trials' own
// positions.
#pragma once

#include <functional>
#include <vector>

#include "physics/vecmath.h"
#include "world/launch_program.h"

namespace host::guidance {

// The linear-tangent law: the pitch above the horizon is 90 degrees until `rise` seconds after
// ignition, then atan(tan0 - rate (t - rise)).
struct Law {
    double rise = 6.0;     // s
    double tan0 = 0.0;     // tangent of the pitch just after the rise
    double rate = 0.0;     // 1/s
    double pitch(double t) const;  // rad
};

// The program's rows are at these times since ignition (s): 0, the rise, then every 10 s to
// well past the burn's end.
std::vector<double> row_times(const Law& law);

// A program's rows: the law's pitch and the given headings (rad), one per row time.
std::vector<LaunchProgram::Point> program_rows(const Law& law, const std::vector<double>& headings);

// What a trial ascent flew: at the engines' cutoff (or the last stage's burnout), the altitude
// above the mean radius (m) and the path's angle above the horizon (rad); and the heading along
// the ascent's plane at the vehicle's place at each row time (rad; the lift-off's heading for
// rows before it).
struct Flown {
    bool cut = false;          // the cutoff speed was reached
    double altitude = 0.0;
    double climb = 0.0;
    std::vector<double> headings;
};

// Flies a trial ascent with the host on a program's rows and a cutoff speed (m/s).
using FlyAscent = std::function<Flown(const std::vector<LaunchProgram::Point>& rows, double cutoff_speed)>;

// The planned guidance for a circular parking orbit.
struct Ascent {
    Law law;
    std::vector<LaunchProgram::Point> rows;
    double cutoff_speed = 0.0;  // m/s about Earth
    Flown flown;                // the last trial, on these rows
    int trials = 0;
};

// Plans the guidance for a circular orbit `altitude` metres above a body of radius `radius` (m)
// and gravitational parameter `mu` (m^3/s^2). The trials converge to 50 m of altitude and
// 1e-4 rad of climb. Throws HostError when they do not.
Ascent plan_ascent(const FlyAscent& fly, double mu, double radius, double altitude);

}  // namespace host::guidance
