#include "mission/planner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "physics/gravity.h"

namespace host::planner {

namespace {

constexpr double seconds_per_day = 86400.0;
// Step of a coast: this share of the time scale sqrt(d^3 / mu) of the nearer body, within the
// bounds. RK4 at 1/50 of it keeps a low orbit's energy to about 1e-9 a revolution.
constexpr double step_share = 0.02;
constexpr double min_step = 1.0;     // s
constexpr double max_step = 900.0;   // s
constexpr int burn_steps = 40;       // RK4 steps over a motor's burn
// Samples of the ignition over one revolution of the parking orbit, and the refinement after.
constexpr int ignition_samples = 36;
constexpr int ignition_refinements = 24;
// A later round's samples on either side of the ignition the round before found.
constexpr int near_samples = 3;
// Rounds of launch time and ignition, each with the transfer time the round before found.
constexpr int plan_rounds = 5;
constexpr double first_transfer_guess = 3.0;  // days: faster than a Hohmann transfer, as the burns give
constexpr double launch_scan_step = 1.0 / 96.0;  // days (15 minutes)
constexpr double launch_follow = 3.0 / 24.0;     // days: how far a later round looks
constexpr double launch_resolution = 0.1 / seconds_per_day;  // days

struct Derivative {
    Vec3 dr, dv;
};

double time_scale(double d, double mu) { return std::sqrt(d * d * d / mu); }

}  // namespace

Sky::Sky() : eph_(std::make_unique<Ephemeris>()), bodies_(make_solar_system(*eph_)) {
    for (const CelestialBody& b : bodies_) {
        if (b.id == BodyId::sun) sun_ = &b;
        if (b.id == BodyId::earth) earth_ = &b;
        if (b.id == BodyId::moon) moon_ = &b;
    }
}

const gravity::Field& Sky::field(double mjd) const {
    if (mjd == field_mjd_) return field_;
    gravity::Source centre;
    centre.mu = earth_->mu;
    centre.j2 = earth_->j2;
    centre.re = earth_->j2_radius;
    centre.pole = earth_->pole(mjd);
    field_.reset(centre);
    const Ephemeris::Positions at = eph_->positions(mjd);
    gravity::Source sun;
    sun.pos = at.sun - at.earth;
    sun.mu = sun_->mu;
    field_.add(sun);
    gravity::Source moon;
    moon.pos = at.moon - at.earth;
    moon.mu = moon_->mu;
    field_.add(moon);
    field_mjd_ = mjd;
    return field_;
}

// The Moon is the field's second other body.
Vec3 Sky::moon(double mjd) const { return field(mjd).others[1].pos; }
Vec3 Sky::moon_velocity(double mjd) const { return moon_->velocity(mjd) - earth_->velocity(mjd); }

Vec3 Sky::acceleration(const Vec3& r, double mjd) const { return field(mjd).at(r); }

Mat3 Sky::earth_turn(double mjd, double dt) const {
    const Vec3 spin = earth_->spin(mjd);
    return axis_rotation(spin.normalized(), spin.norm() * dt);
}

namespace {

// One RK4 step of dt seconds from (r, v) at mjd, with an extra acceleration thrust(t) (t in s
// from the step's start).
template <class Thrust>
void rk4(const Sky& sky, Vec3& r, Vec3& v, double mjd, double dt, const Thrust& thrust) {
    auto f = [&](const Vec3& rr, const Vec3& vv, double t) {
        return Derivative{vv, sky.acceleration(rr, mjd + t / seconds_per_day) + thrust(t)};
    };
    const Derivative k1 = f(r, v, 0.0);
    const Derivative k2 = f(r + 0.5 * dt * k1.dr, v + 0.5 * dt * k1.dv, 0.5 * dt);
    const Derivative k3 = f(r + 0.5 * dt * k2.dr, v + 0.5 * dt * k2.dv, 0.5 * dt);
    const Derivative k4 = f(r + dt * k3.dr, v + dt * k3.dv, dt);
    r += dt / 6.0 * (k1.dr + 2.0 * k2.dr + 2.0 * k3.dr + k4.dr);
    v += dt / 6.0 * (k1.dv + 2.0 * k2.dv + 2.0 * k3.dv + k4.dv);
}

const auto no_thrust = [](double) { return Vec3::Zero().eval(); };

}  // namespace

double step_length(const Sky& sky, const Vec3& r, double mjd) {
    const double te = time_scale(r.norm(), sky.earth_mu());
    const double tm = time_scale((r - sky.moon(mjd)).norm(), sky.moon_mu());
    return std::clamp(step_share * std::min(te, tm), min_step, max_step);
}

void advance(const Sky& sky, Epoch& e, double dt) {
    rk4(sky, e.state.pos, e.state.vel, e.mjd, dt, no_thrust);
    e.mjd += dt / seconds_per_day;
}

Epoch coast(const Sky& sky, const Epoch& from, double to_mjd) {
    Epoch e = from;
    while (e.mjd < to_mjd) {
        const double left = (to_mjd - e.mjd) * seconds_per_day;
        const double dt = std::min(step_length(sky, e.state.pos, e.mjd), left);
        rk4(sky, e.state.pos, e.state.vel, e.mjd, dt, no_thrust);
        e.mjd = left <= dt ? to_mjd : e.mjd + dt / seconds_per_day;
    }
    return e;
}

void burn(const Sky& sky, const Motor& motor, const Vec3& fixed, Epoch& e) {
    const double flow = motor.thrust / motor.exhaust_velocity;  // kg/s
    const double h = motor.burn_time() / burn_steps;
    for (int i = 0; i < burn_steps; ++i) {
        const double m0 = motor.full_mass - flow * h * i;
        // Within a step a prograde stage's direction is taken at the step's start: it turns
        // by under a tenth of a degree over one.
        const Vec3 along = motor.follows_velocity ? e.state.vel.normalized() : fixed;
        rk4(sky, e.state.pos, e.state.vel, e.mjd, h, [&](double t) { return ((motor.thrust / (m0 - flow * t)) * along).eval(); });
        e.mjd += h / seconds_per_day;
    }
}

Trial fly(const Sky& sky, const Epoch& ignition, const std::vector<Burn>& burns, double days) {
    Epoch e = ignition;
    for (const Burn& b : burns) {
        e = coast(sky, e, std::max(e.mjd, ignition.mjd + (b.start - b.pointed) / seconds_per_day));
        const Vec3 fixed = e.state.vel.normalized();
        e = coast(sky, e, std::max(e.mjd, ignition.mjd + b.start / seconds_per_day));
        burn(sky, b.motor, fixed, e);
    }
    Vec3 r = e.state.pos;
    Vec3 v = e.state.vel;
    double mjd = e.mjd;

    Trial trial;
    trial.closest = std::numeric_limits<double>::infinity();
    trial.apogee = r.norm();
    const double end = ignition.mjd + days;
    while (mjd < end && r.norm() > sky.earth_radius()) {
        const double dt = step_length(sky, r, mjd);
        rk4(sky, r, v, mjd, dt, no_thrust);
        mjd += dt / seconds_per_day;
        trial.apogee = std::max(trial.apogee, r.norm());
        const double d = (r - sky.moon(mjd)).norm();
        if (d < trial.closest) {
            trial.closest = d;
            trial.closest_mjd = mjd;
            trial.position = r;
        } else if (trial.closest < sky.moon_soi()) {
            break;  // past the closest approach, near the Moon
        }
        if (d < sky.moon_radius()) {
            // On the surface: how near the centre the path aims, by the periapsis of its conic
            // about the Moon, so that a path through the middle counts better than a graze.
            const Vec3 rel = r - sky.moon(mjd);
            const Vec3 vrel = v - sky.moon_velocity(mjd);
            const double h2 = rel.cross(vrel).squaredNorm();
            const double energy = 0.5 * vrel.squaredNorm() - sky.moon_mu() / rel.norm();
            const double ecc = std::sqrt(std::max(0.0, 1.0 + 2.0 * energy * h2 / (sky.moon_mu() * sky.moon_mu())));
            trial.closest = h2 / sky.moon_mu() / (1.0 + ecc);
            break;
        }
    }
    return trial;
}

Epoch Ascent::for_launch(const Sky& sky, double mjd) const {
    const double dt = (mjd - launch_mjd) * seconds_per_day;
    const Mat3 turn = sky.earth_turn(launch_mjd, dt);
    return Epoch{insertion.mjd + dt / seconds_per_day, {turn * insertion.state.pos, turn * insertion.state.vel}};
}

namespace {

// How far a point lies out of the plane of an orbit: the sine of its angle to the plane, positive
// on the side of the orbit's angular momentum.
double out_of_plane(const Sky&, const Epoch& orbit, const Vec3& point) {
    const Vec3 normal = orbit.state.pos.cross(orbit.state.vel).normalized();
    return normal.dot(point.normalized());
}

// How far the Moon at arrival lies out of the parking orbit's plane: the sine of its angle
// to the plane, positive on the side of the orbit's angular momentum.
double out_of_plane(const Sky& sky, const Epoch& insertion, double arrival_mjd) {
    return out_of_plane(sky, insertion, sky.moon(arrival_mjd));
}

// The first time in [from, to] at which f crosses zero upwards (rising) or downwards, to
// within launch_resolution, from samples `step` apart.
template <class F>
std::optional<double> crossing(const F& f, double from, double to, double step, bool rising) {
    const double sign = rising ? 1.0 : -1.0;
    double lo = from;
    double f_lo = sign * f(lo);
    for (double t = from + step; t <= to + 1e-9; t += step) {
        const double f_t = sign * f(t);
        if (f_lo < 0.0 && f_t >= 0.0) {
            double hi = t;
            while (hi - lo > launch_resolution) {
                const double mid = 0.5 * (lo + hi);
                (sign * f(mid) < 0.0 ? lo : hi) = mid;
            }
            return hi;
        }
        lo = t;
        f_lo = f_t;
    }
    return std::nullopt;
}

double period(const Sky& sky, const StateVector& s) {
    const double energy = 0.5 * s.vel.squaredNorm() - sky.earth_mu() / s.pos.norm();
    const double a = -sky.earth_mu() / (2.0 * energy);
    return 2.0 * 3.14159265358979323846 * std::sqrt(a * a * a / sky.earth_mu());
}

}  // namespace

Plan plan(const Sky& sky, const Ascent& ascent, const std::vector<Burn>& burns, double day_mjd, double min_coast, int* trials) {
    int flown = 0;
    double transfer = first_transfer_guess;  // days from ignition to arrival
    double coast_days = min_coast / seconds_per_day;  // from insertion to ignition
    Plan best;
    best.launch_mjd = day_mjd;
    // The sine of the angle at which the path meets the Moon out of the parking orbit's plane,
    // towards its angular momentum, as the round before found it: where the plane must put the
    // Moon for the path to meet it (the Sun's and Moon's pull and the plane's turning take the
    // path a little out of it).
    double aim = 0.0;

    for (int round = 0; round < plan_rounds; ++round) {
        // The launch: on the first round, the day's first time at which the Moon at arrival
        // crosses the parking orbit's plane from below to above (the same crossing every day,
        // so that the launch moves on with the Moon from one day to the next; on the day or so
        // a month that has none, the crossing the other way). Later rounds follow the crossing
        // as the transfer's time is better known, even past the day's end.
        // The plane as it is at the burn: Earth's flattening turns it by about 0.2 degrees an hour.
        auto miss = [&](double launch) {
            const Epoch insertion = ascent.for_launch(sky, launch);
            const Epoch burn = coast(sky, insertion, insertion.mjd + coast_days);
            return out_of_plane(sky, burn, burn.mjd + transfer) - aim;
        };
        std::optional<double> launch;
        if (round == 0) {
            launch = crossing(miss, day_mjd, day_mjd + 1.0, launch_scan_step, true);
            if (!launch) launch = crossing(miss, day_mjd, day_mjd + 1.0, launch_scan_step, false);
        } else {
            const bool rising = miss(best.launch_mjd - launch_follow) < 0.0;
            launch = crossing(miss, best.launch_mjd - launch_follow, best.launch_mjd + launch_follow,
                              launch_scan_step / 8.0, rising);
        }
        if (!launch) return best;  // no crossing: the plan stays unfinished (burn_mjd 0)
        best.launch_mjd = *launch;

        // The ignition: sampled over one revolution of the parking orbit, then narrowed down
        // about the best sample by golden sections.
        const Epoch insertion = ascent.for_launch(sky, best.launch_mjd);
        const double first = insertion.mjd + min_coast / seconds_per_day;
        const Epoch start = coast(sky, insertion, first);
        const double rev = period(sky, start.state) / seconds_per_day;
        auto trial_at = [&](double mjd, Epoch& from) {
            from = coast(sky, from, mjd);
            ++flown;
            return fly(sky, from, burns, 2.0 * first_transfer_guess);
        };
        double best_at = first;
        Trial best_trial;
        best_trial.closest = std::numeric_limits<double>::infinity();
        // Samples over the revolution, from i = lo to hi (in 1/ignition_samples of it) about
        // `from`, in order, each coasted to from the one before.
        auto sample = [&](double from, int lo, int hi) {
            int best_i = lo;
            Epoch cursor = start;
            for (int i = lo; i <= hi; ++i) {
                const double at = from + rev * i / ignition_samples;
                if (at < first) continue;
                const Trial t = trial_at(at, cursor);
                if (t.closest < best_trial.closest) {
                    best_trial = t;
                    best_at = at;
                    best_i = i;
                }
            }
            return best_i;
        };
        // The first round samples a whole revolution. A later round's launch has moved by
        // minutes and its ignition with it, a fixed coast after insertion: it samples a few
        // neighbours of the ignition the round before found, and the whole revolution only when
        // the best of them is one at the edge.
        bool narrow = false;
        if (round > 0) {
            const int edge = sample(insertion.mjd + coast_days, -near_samples, near_samples);
            narrow = edge > -near_samples && edge < near_samples;
        }
        if (!narrow) {
            best_trial.closest = std::numeric_limits<double>::infinity();
            sample(first, 0, ignition_samples - 1);
        }
        // Golden sections about the best sample: each section keeps one of the two inner points
        // and flies one new one.
        const double golden = 0.5 * (std::sqrt(5.0) - 1.0);
        double a = std::max(first, best_at - rev / ignition_samples);
        double b = best_at + rev / ignition_samples;
        auto trial_from_start = [&](double at) {
            Epoch from = start;
            const Trial t = trial_at(at, from);
            if (t.closest < best_trial.closest) best_trial = t, best_at = at;
            return t;
        };
        double c = b - golden * (b - a);
        double d = a + golden * (b - a);
        Trial tc = trial_from_start(c);
        Trial td = trial_from_start(d);
        for (int i = 0; i < ignition_refinements; ++i) {
            if (tc.closest < td.closest) {
                b = d;
                d = c;
                td = tc;
                c = b - golden * (b - a);
                tc = trial_from_start(c);
            } else {
                a = c;
                c = d;
                tc = td;
                d = a + golden * (b - a);
                td = trial_from_start(d);
            }
        }
        best.burn_mjd = best_at;
        best.arrival = best_trial;
        coast_days = best_at - insertion.mjd;
        transfer = best_trial.closest_mjd - best_at;
        // The path's side of the plane at its closest approach against the Moon's: the plane
        // is moved by the difference. The Moon's pull bends the path towards it, so that the
        // difference seen there is less than the aim's error, and the rounds close in on it.
        const Epoch burn = coast(sky, start, best_at);
        aim += out_of_plane(sky, burn, best_trial.position) - out_of_plane(sky, burn, sky.moon(best_trial.closest_mjd));
    }
    if (trials != nullptr) *trials = flown;
    return best;
}

}  // namespace host::planner
