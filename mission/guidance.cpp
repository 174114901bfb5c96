// Planning the ascent's guidance: the linear-tangent law's constants by Newton's method on trial
// ascents, and the headings along the ascent's plane taken from the trials.
#include "mission/guidance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "files/error.h"

namespace host::guidance {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double row_spacing = 10.0;   // s between the program's rows after the rise
constexpr double program_length = 600.0;  // s: past any burn of the stand-in's stages (about 390 s)
// Newton's method stops when the cutoff is this near the target.
constexpr double altitude_tolerance = 50.0;   // m
constexpr double climb_tolerance = 1e-4;      // rad: 0.8 m/s of climb at orbital speed
constexpr double heading_tolerance = 1e-5;    // rad, the largest change of a row's heading
constexpr int max_iterations = 20;
// Scales that make the residuals comparable: 10 km of altitude weighs as 0.01 rad of climb.
constexpr double altitude_scale = 10e3;   // m
constexpr double climb_scale = 0.01;      // rad

struct Residual {
    double altitude = 0.0, climb = 0.0;
    double norm() const { return std::hypot(altitude, climb); }
};

Residual residual(const Flown& f, double target) {
    return {(f.altitude - target) / altitude_scale, f.climb / climb_scale};
}

}  // namespace

double Law::pitch(double t) const {
    if (t <= rise) return pi / 2;
    return std::atan(tan0 - rate * (t - rise));
}

std::vector<double> row_times(const Law& law) {
    std::vector<double> times{0.0};
    for (double t = law.rise; t <= program_length; t += row_spacing) times.push_back(t);
    return times;
}

std::vector<LaunchProgram::Point> program_rows(const Law& law, const std::vector<double>& headings) {
    const std::vector<double> times = row_times(law);
    std::vector<LaunchProgram::Point> rows;
    for (std::size_t i = 0; i < times.size(); ++i)
        rows.push_back({times[i], law.pitch(times[i]), i < headings.size() ? headings[i] : pi / 2});
    return rows;
}

Ascent plan_ascent(const FlyAscent& fly, double mu, double radius, double altitude) {
    Ascent a;
    a.cutoff_speed = std::sqrt(mu / (radius + altitude));
    // A first guess: 60 degrees just after the rise, level 330 s after ignition.
    a.law.tan0 = std::tan(60.0 * pi / 180.0);
    a.law.rate = a.law.tan0 / (330.0 - a.law.rise);
    std::vector<double> headings(row_times(a.law).size(), pi / 2);  // due east until a trial says
    auto trial = [&](const Law& law, const std::vector<double>& h) {
        ++a.trials;
        return fly(program_rows(law, h), a.cutoff_speed);
    };

    // Newton's method with the Jacobian from differences, kept while the steps go well (each
    // at least halves the miss) and made anew when one does not.
    double j[2][2] = {{0, 0}, {0, 0}};
    bool have_jacobian = false;
    double last_norm = 0.0;
    Flown nearest;
    double nearest_norm = std::numeric_limits<double>::infinity();
    for (int it = 0; it < max_iterations; ++it) {
        a.flown = trial(a.law, headings);
        const Residual r = residual(a.flown, altitude);
        if (r.norm() < nearest_norm) {
            nearest_norm = r.norm();
            nearest = a.flown;
        }
        double heading_change = 0.0;
        for (std::size_t i = 0; i < headings.size() && i < a.flown.headings.size(); ++i)
            heading_change = std::max(heading_change, std::abs(std::remainder(a.flown.headings[i] - headings[i], 2 * pi)));
        if (std::abs(a.flown.altitude - altitude) < altitude_tolerance && std::abs(a.flown.climb) < climb_tolerance &&
            heading_change < heading_tolerance) {
            a.rows = program_rows(a.law, headings);
            return a;
        }
        headings = a.flown.headings;
        headings.resize(row_times(a.law).size(), pi / 2);
        if (!have_jacobian || r.norm() > 0.5 * last_norm) {
            const double d_tan = 1e-3 * std::max(1.0, a.law.tan0);
            const double d_rate = 1e-3 * a.law.rate;
            Law l1 = a.law, l2 = a.law;
            l1.tan0 += d_tan;
            l2.rate += d_rate;
            const Residual base = residual(trial(a.law, headings), altitude);
            const Residual r1 = residual(trial(l1, headings), altitude);
            const Residual r2 = residual(trial(l2, headings), altitude);
            j[0][0] = (r1.altitude - base.altitude) / d_tan;
            j[1][0] = (r1.climb - base.climb) / d_tan;
            j[0][1] = (r2.altitude - base.altitude) / d_rate;
            j[1][1] = (r2.climb - base.climb) / d_rate;
            have_jacobian = true;
        }
        last_norm = r.norm();
        const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
        if (!(std::abs(det) > 0.0)) break;
        double step_tan = -(j[1][1] * r.altitude - j[0][1] * r.climb) / det;
        double step_rate = -(-j[1][0] * r.altitude + j[0][0] * r.climb) / det;
        // No step changes a constant by more than half of itself, so a poor first guess cannot
        // throw the law into a dive or straight up.
        const double shrink = std::min({1.0, 0.5 * a.law.tan0 / std::max(std::abs(step_tan), 1e-300),
                                        0.5 * a.law.rate / std::max(std::abs(step_rate), 1e-300)});
        a.law.tan0 += shrink * step_tan;
        a.law.rate += shrink * step_rate;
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
