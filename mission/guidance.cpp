// Planning the ascent's guidance: the pitch-over's angle and the linear-tangent law's constants by
// Newton's method on trial ascents, and the headings along the ascent's plane taken from the trials.
#include "mission/guidance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <Eigen/Dense>

#include "files/error.h"

namespace host::guidance {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double row_spacing = 10.0;   // s between the program's rows after the turn
constexpr double program_length = 600.0;  // s: past any burn of the stand-in's stages (about 390 s)
// Newton's method stops when the cutoff is this near the target and the law starts this near
// where the turn ended.
constexpr double altitude_tolerance = 50.0;   // m
constexpr double climb_tolerance = 1e-4;      // rad: 0.8 m/s of climb at orbital speed
constexpr double joint_tolerance = 1e-3;      // rad between the turn's last pitch and the law's first
constexpr double heading_tolerance = 1e-5;    // rad, the largest change of a row's heading
constexpr int max_iterations = 25;
// Scales that make the residuals comparable: 10 km of altitude weighs as 0.01 rad of climb and
// as 0.01 rad of a step in pitch where the turn ends.
constexpr double altitude_scale = 10e3;   // m
constexpr double climb_scale = 0.01;      // rad
constexpr double joint_scale = 0.01;      // rad
// A first guess: a pitch-over of 4 degrees, the law level 330 s after ignition.
constexpr double first_kick = 4.0 * pi / 180.0;
constexpr double first_level = 330.0;     // s

using Vector3 = Eigen::Vector3d;

Vector3 residual(const Flown& f, const Law& law, double target) {
    return {(f.altitude - target) / altitude_scale, f.climb / climb_scale,
            (std::atan(law.tan0) - f.turn_pitch) / joint_scale};
}

// The law's constants as one vector, and back.
Vector3 constants(const Law& l) { return {l.kick, l.tan0, l.rate}; }
Law with(Law l, const Vector3& x) {
    l.kick = x[0];
    l.tan0 = x[1];
    l.rate = x[2];
    return l;
}

}  // namespace

double Law::pitch(double t) const {
    if (t <= rise) return pi / 2;
    if (t < turn_start()) return pi / 2 - kick * (t - rise) / kick_time;
    if (t < turn_end) return pi / 2 - kick;
    return std::atan(tan0 - rate * (t - turn_end));
}

std::vector<double> row_times(const Law& law) {
    std::vector<double> times{0.0, law.rise, law.turn_start()};
    for (double t = law.turn_end; t <= program_length; t += row_spacing) times.push_back(t);
    return times;
}

std::vector<LaunchProgram::Point> program_rows(const Law& law, const std::vector<double>& headings) {
    const std::vector<double> times = row_times(law);
    std::vector<LaunchProgram::Point> rows;
    for (std::size_t i = 0; i < times.size(); ++i)
        rows.push_back({times[i], law.pitch(times[i]), i < headings.size() ? headings[i] : pi / 2});
    return rows;
}

Ascent plan_ascent(const FlyAscent& fly, double mu, double radius, double altitude, const Ascent* start) {
    Ascent a;
    const double cutoff = std::sqrt(mu / (radius + altitude));
    auto program = [&](const Law& law, const std::vector<double>& h) {
        return Program{program_rows(law, h), cutoff, law.turn_start(), law.turn_end};
    };
    bool fine = false;  // the trials fly with the flight's own step
    auto trial = [&](const Law& law, const std::vector<double>& h, bool fine_step) {
        ++a.trials;
        return fly(program(law, h), fine_step);
    };

    std::vector<double> headings;
    if (start != nullptr) {
        // From another day's guidance, which differs from this day's by little: its law and
        // headings, tried at once with the flight's own step.
        a.law = start->law;
        for (const auto& row : start->program.rows) headings.push_back(row.heading);
        headings.resize(row_times(a.law).size(), pi / 2);
        fine = true;
    } else {
        // The first trial shows where the turn leaves the path; the law starts there.
        a.law.kick = first_kick;
        a.law.tan0 = std::tan(60.0 * pi / 180.0);
        a.law.rate = a.law.tan0 / (first_level - a.law.turn_end);
        headings.assign(row_times(a.law).size(), pi / 2);  // due east until a trial says
        const Flown first = trial(a.law, headings, false);
        a.law.tan0 = std::tan(std::clamp(first.turn_pitch, 0.05, 1.5));
        a.law.rate = a.law.tan0 / (first_level - a.law.turn_end);
        headings = first.headings;
        headings.resize(row_times(a.law).size(), pi / 2);
    }

    // Newton's method with the Jacobian from differences, kept while the steps go well (each
    // at least halves the miss) and made anew when one does not.
    Eigen::Matrix3d j = Eigen::Matrix3d::Zero();
    bool have_jacobian = false;
    double last_norm = 0.0;
    Flown nearest;
    double nearest_norm = std::numeric_limits<double>::infinity();
    for (int it = 0; it < max_iterations; ++it) {
        a.flown = trial(a.law, headings, fine);
        const Vector3 r = residual(a.flown, a.law, altitude);
        if (r.norm() < nearest_norm) {
            nearest_norm = r.norm();
            nearest = a.flown;
        }
        double heading_change = 0.0;
        for (std::size_t i = 0; i < headings.size() && i < a.flown.headings.size(); ++i)
            heading_change = std::max(heading_change, std::abs(std::remainder(a.flown.headings[i] - headings[i], 2 * pi)));
        if (a.flown.cut && std::abs(a.flown.altitude - altitude) < altitude_tolerance && std::abs(a.flown.climb) < climb_tolerance &&
            std::abs(std::atan(a.law.tan0) - a.flown.turn_pitch) < joint_tolerance && heading_change < heading_tolerance) {
            if (fine) {
                a.program = program(a.law, headings);
                return a;
            }
            // Found with the longer step: the last metres with the flight's own.
            fine = true;
            last_norm = std::numeric_limits<double>::infinity();
            continue;
        }
        headings = a.flown.headings;
        headings.resize(row_times(a.law).size(), pi / 2);
        const Vector3 x = constants(a.law);
        if (!have_jacobian || r.norm() > 0.5 * last_norm) {
            const Vector3 dx{1e-4, 1e-3 * std::max(1.0, x[1]), 1e-3 * x[2]};
            // The differences need no more than the longer step.
            const Vector3 base = residual(trial(a.law, headings, false), a.law, altitude);
            for (int i = 0; i < 3; ++i) {
                Vector3 xi = x;
                xi[i] += dx[i];
                const Law li = with(a.law, xi);
                j.col(i) = (residual(trial(li, headings, false), li, altitude) - base) / dx[i];
            }
            have_jacobian = true;
        }
        last_norm = r.norm();
        const Eigen::FullPivLU<Eigen::Matrix3d> lu(j);
        if (!lu.isInvertible()) break;
        const Vector3 step = -lu.solve(r);
        // No step changes a constant by more than half of itself, so a poor first guess cannot
        // throw the law into a dive or straight up.
        double shrink = 1.0;
        for (int i = 0; i < 3; ++i)
            if (std::abs(step[i]) > 0.5 * std::abs(x[i])) shrink = std::min(shrink, 0.5 * std::abs(x[i]) / std::abs(step[i]));
        a.law = with(a.law, x + shrink * step);
    }
    char why[200];
    std::snprintf(why, sizeof why,
                  "the ascent's guidance could not be planned for a level cutoff at %.1f km: the nearest trial %s at "
                  "%.1f km, climbing at %.2f degrees",
                  altitude / 1e3, nearest.cut ? "cut off" : "burnt out short of the cutoff speed", nearest.altitude / 1e3,
                  nearest.climb * 180.0 / pi);
    throw HostError(why);
}

}  // namespace host::guidance
