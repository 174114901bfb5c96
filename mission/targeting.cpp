#include "mission/targeting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include <Eigen/Dense>

#include "files/error.h"
#include "physics/bodies.h"

namespace host::planner {

namespace {

// The surface crossing is narrowed down to this share of a second (a metre or so at the
// speed of an arrival).
constexpr double crossing_resolution = 1e-4;  // s
// Newton's method on the arrival point: done once it is this near the target, with changes of
// velocity this small to find how the arrival moves (about 2 km on the Moon from a day out,
// far above the trials' own noise of metres).
constexpr double target_tolerance = 10.0;  // m
constexpr double probe_dv = 0.01;          // m/s
constexpr int newton_rounds = 12;
constexpr int halvings = 8;
// An arrival farther than this from the target after the last round did not reach it.
constexpr double reachable = 1000.0;  // m

// The arrival from a state just inside the surface: the crossing found by steps of the state
// before it.
Impact crossing(const Sky& sky, const Epoch& before, double dt) {
    auto height = [&](const Epoch& e) { return (e.state.pos - sky.moon(e.mjd)).norm() - sky.moon_radius(); };
    double lo = 0.0, hi = dt;
    while (hi - lo > crossing_resolution) {
        const double mid = 0.5 * (lo + hi);
        Epoch e = before;
        advance(sky, e, mid);
        (height(e) > 0.0 ? lo : hi) = mid;
    }
    Epoch e = before;
    advance(sky, e, hi);
    Impact out;
    out.hit = true;
    out.mjd = e.mjd;
    const Vec3 rel = e.state.pos - sky.moon(e.mjd);
    const Vec3 vrel = e.state.vel - sky.moon_velocity(e.mjd);
    out.speed = vrel.norm();
    out.incidence = std::acos(std::clamp(-vrel.dot(rel) / (vrel.norm() * rel.norm()), -1.0, 1.0));
    out.point = sky.moon_rotation(e.mjd).transpose() * rel;
    out.lng = std::atan2(out.point.z(), out.point.x());
    out.lat = std::asin(std::clamp(out.point.y() / out.point.norm(), -1.0, 1.0));
    out.closest = rel.norm();
    return out;
}

}  // namespace

Impact impact(const Sky& sky, const Epoch& from, double days) {
    Impact out;
    out.closest = std::numeric_limits<double>::infinity();
    auto distance = [&](const Epoch& e) { return (e.state.pos - sky.moon(e.mjd)).norm(); };
    Epoch e = from;
    Epoch two_back = from, one_back = from;  // the states one and two steps before e
    double span = 0.0;                       // seconds from two_back to e
    double last_dt = 0.0;
    const double end = from.mjd + days;
    while (e.mjd < end && e.state.pos.norm() > sky.earth_radius()) {
        const double dt = step_length(sky, e.state.pos, e.mjd);
        two_back = one_back;
        one_back = e;
        span = last_dt + dt;
        last_dt = dt;
        advance(sky, e, dt);
        const double d = distance(e);
        if (d < sky.moon_radius()) return crossing(sky, one_back, dt);
        if (d < out.closest) {
            out.closest = d;
        } else {
            // Past the closest approach: it passes by (near the Moon, or far from it when an
            // uncorrected path misses by much). The least distance lies
            // between the state two steps back and this one; golden sections find it to
            // within a millisecond, so that a miss changes smoothly with the path.
            constexpr double golden = 0.6180339887498949;
            auto at = [&](double tau) {
                Epoch x = two_back;
                advance(sky, x, tau);
                return x;
            };
            double lo = 0.0, hi = span;
            double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
            double da = distance(at(a)), db = distance(at(b));
            while (hi - lo > 1e-3) {
                if (da < db) {
                    hi = b;
                    b = a;
                    db = da;
                    a = hi - golden * (hi - lo);
                    da = distance(at(a));
                } else {
                    lo = a;
                    a = b;
                    da = db;
                    b = lo + golden * (hi - lo);
                    db = distance(at(b));
                }
            }
            const Epoch nearest = at(0.5 * (lo + hi));
            out.closest = distance(nearest);
            out.mjd = nearest.mjd;
            out.point = sky.moon_rotation(nearest.mjd).transpose() * (nearest.state.pos - sky.moon(nearest.mjd));
            break;
        }
    }
    return out;
}

Motor correction_burn(const Motor& engine, double dv) {
    Motor m = engine;
    m.follows_velocity = false;
    m.propellant = engine.full_mass * (1.0 - std::exp(-dv / engine.exhaust_velocity));
    return m;
}

Correction correct_course(const Sky& sky, const Epoch& at, const Motor& engine, double lat, double lng, double days) {
    const Vec3 target = CelestialBody::surface_point(lng, lat, sky.moon_radius());
    const Vec3 east(-std::sin(lng), 0.0, std::cos(lng));
    const Vec3 north(-std::sin(lat) * std::cos(lng), std::cos(lat), -std::sin(lat) * std::sin(lng));
    const double most = engine.exhaust_velocity * std::log(engine.full_mass / (engine.full_mass - engine.propellant));

    Correction c;
    auto arrival = [&](const Vec3& dv) {
        Epoch e = at;
        const double size = dv.norm();
        if (size > 0.0) burn(sky, correction_burn(engine, size), dv / size, e);
        ++c.trials;
        return impact(sky, e, days);
    };
    // The arrival's offset from the target along the surface, east and north as seen from the
    // target (m): the great circle's length in the direction it leaves the target, so that the
    // far side of the Moon is far away (a projection onto the target's horizon would put the
    // antipode on the target).
    // A path that misses counts by the point below its closest approach, farther by the height
    // it passes at, so that Newton's method can start from a miss and bring it down.
    auto offset = [&](const Impact& i) {
        const Vec3 p = i.point.normalized();
        const Eigen::Vector2d across(p.dot(east), p.dot(north));
        const double sine = across.norm();
        const double above = i.hit ? 0.0 : std::max(0.0, i.closest - sky.moon_radius());
        if (sine == 0.0)
            return Eigen::Vector2d((p.dot(target) > 0.0 ? 0.0 : std::numbers::pi * sky.moon_radius()) + above, 0.0);
        const double along = std::atan2(sine, p.dot(target.normalized())) * sky.moon_radius() + above;
        return Eigen::Vector2d(across / sine * along);
    };
    auto unreachable = [&](const std::string& why) {
        char where[96];
        std::snprintf(where, sizeof where, "latitude %.3f, longitude %.3f", lat * 180.0 / std::numbers::pi,
                      lng * 180.0 / std::numbers::pi);
        return HostError(std::string("the course correction cannot reach ") + where + ": " + why);
    };

    c.arrival = arrival(c.dv);
    if (!std::isfinite(c.arrival.closest)) throw unreachable("the path before it does not come near the Moon");
    Eigen::Vector2d f = offset(c.arrival);
    for (int round = 0; round < newton_rounds && f.norm() > target_tolerance; ++round) {
        Eigen::Matrix<double, 2, 3> jacobian;
        for (int k = 0; k < 3; ++k) {
            const Impact probe = arrival(c.dv + probe_dv * Vec3::Unit(k));
            jacobian.col(k) = (offset(probe) - f) / probe_dv;
        }
        // The least change that removes the offset, as far as the offset is linear in it.
        const Eigen::Matrix2d jjt = jacobian * jacobian.transpose();
        Vec3 step = -(jacobian.transpose() * jjt.ldlt().solve(f));
        bool better = false;
        for (int h = 0; h < halvings && !better; ++h, step *= 0.5) {
            const Vec3 dv = c.dv + step;
            if (dv.norm() > most) continue;
            const Impact tried = arrival(dv);
            if (!std::isfinite(tried.closest)) continue;
            const Eigen::Vector2d g = offset(tried);
            if (g.norm() < f.norm()) {
                c.dv = dv;
                c.arrival = tried;
                f = g;
                better = true;
            }
        }
        if (!better) throw unreachable("no burn within the spacecraft's propellant brings the arrival nearer");
    }
    c.miss = f.norm();
    if (!c.arrival.hit || c.miss > reachable) {
        char away[64];
        std::snprintf(away, sizeof away, "the nearest arrival found is %.1f km away", c.miss / 1000.0);
        throw unreachable(away);
    }
    return c;
}

}  // namespace host::planner
