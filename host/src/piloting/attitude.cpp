#include "piloting/attitude.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace host {

namespace {

constexpr double deg = std::numbers::pi / 180.0;
// The last part of a turn closes the angle exponentially with this time constant, or over
// at least this many steps when a step is long (time acceleration): a step that tried to
// close more would overshoot, since the rate it sets acts over the whole of it.
constexpr double settle_time = 2.0;                 // s
constexpr double steps_per_settle_time = 5.0;
// Turns are braked with this share of the angular acceleration the groups give, so that
// the mode can always stop where it aims.
constexpr double braking_share = 0.5;
constexpr double max_turn_rate = 5.0 * deg;         // rad/s
// Kill-rotation ends once every rate is below this.
constexpr double still_rate = 1e-4;                 // rad/s
// Sweeps of the least-squares solution over the groups' levels (six unknowns).
constexpr int solver_sweeps = 40;

struct NamedMode {
    NavMode mode;
    const char* name;
};
constexpr std::array<NamedMode, 9> mode_names{{
    {NavMode::none, "off"},
    {NavMode::killrot, "killrot"},
    {NavMode::prograde, "prograde"},
    {NavMode::retrograde, "retrograde"},
    {NavMode::normal, "normal"},
    {NavMode::antinormal, "antinormal"},
    {NavMode::radial, "radial"},
    {NavMode::antiradial, "antiradial"},
    {NavMode::level, "level"},
}};

struct RotationGroup {
    THGROUP_TYPE type;
    const char* name;
};
// Pitch about x, yaw about y, bank about z; the first four are what a pointing mode needs.
constexpr std::array<RotationGroup, 6> rotation_groups{{
    {THGROUP_ATT_PITCHUP, "pitch up"},
    {THGROUP_ATT_PITCHDOWN, "pitch down"},
    {THGROUP_ATT_YAWLEFT, "yaw left"},
    {THGROUP_ATT_YAWRIGHT, "yaw right"},
    {THGROUP_ATT_BANKLEFT, "bank left"},
    {THGROUP_ATT_BANKRIGHT, "bank right"},
}};

// The torque a group gives at full level (vessel frame, N m) from its thrusters that can fire.
Vec3 group_torque(const ThrusterGroup& g) {
    Vec3 torque = Vec3::Zero();
    for (const Thruster* t : g.thrusters)
        if (t->tank != nullptr && t->tank->mass > 0.0 && t->isp > 0.0) torque += t->pos.cross(t->max_thrust * t->dir);
    return torque;
}

// The axis a mode points along the target: +y for level, +z otherwise.
Vec3 pointing_axis(NavMode mode) { return mode == NavMode::level ? Vec3::UnitY() : Vec3::UnitZ(); }

// The rotation (vessel frame, rad) that turns axis onto dir.
Vec3 rotation_onto(const Vec3& axis, const Vec3& dir) {
    const Vec3 c = axis.cross(dir);
    const double s = c.norm();
    const double angle = std::atan2(s, axis.dot(dir));
    if (s > 1e-12) return c / s * angle;
    if (axis.dot(dir) > 0.0) return Vec3::Zero();
    // Opposite: any axis at right angles will do; the x axis (pitch) or, for +y, the z axis.
    return (axis.x() == 0.0 && axis.z() == 0.0 ? Vec3::UnitZ() : Vec3::UnitX()) * std::numbers::pi;
}

}  // namespace

const char* navmode_name(NavMode mode) {
    for (const auto& m : mode_names)
        if (m.mode == mode) return m.name;
    return "off";
}

std::optional<NavMode> navmode_named(std::string_view name) {
    for (const auto& m : mode_names)
        if (name == m.name) return m.mode;
    return std::nullopt;
}

std::string missing_groups(const Vessel& v, NavMode mode) {
    if (mode == NavMode::none) return {};
    // Kill-rotation and level turn about all three axes; a pointing mode needs pitch and yaw.
    const std::size_t needed = (mode == NavMode::killrot || mode == NavMode::level) ? 6 : 4;
    std::string missing;
    for (std::size_t i = 0; i < needed; ++i) {
        const ThrusterGroup* g = v.group(rotation_groups[i].type);
        if (g == nullptr || group_torque(*g).norm() == 0.0)
            missing += (missing.empty() ? "" : ", ") + std::string(rotation_groups[i].name);
    }
    return missing;
}

std::optional<Vec3> navmode_target(const Vessel& v, NavMode mode) {
    Vec3 d = Vec3::Zero();
    switch (mode) {
    case NavMode::prograde: d = v.rvel; break;
    case NavMode::retrograde: d = -v.rvel; break;
    case NavMode::normal: d = v.rpos.cross(v.rvel); break;
    case NavMode::antinormal: d = -v.rpos.cross(v.rvel); break;
    case NavMode::radial:
    case NavMode::level: d = v.rpos; break;
    case NavMode::antiradial: d = -v.rpos; break;
    case NavMode::none:
    case NavMode::killrot: return std::nullopt;
    }
    const double n = d.norm();
    if (!(n > 0.0) || !std::isfinite(n)) return std::nullopt;
    return Vec3(d / n);
}

void release_attitude_groups(Vessel& v) {
    for (const auto& rg : rotation_groups)
        if (ThrusterGroup* g = v.group(rg.type))
            for (Thruster* t : g->thrusters) t->set_level(0.0);
}

bool hold_attitude(Vessel& v, NavMode mode, const std::optional<Vec3>& target, double dt) {
    if (!(dt > 0.0)) return true;
    const Vec3 w = v.avel;
    if (mode == NavMode::killrot && w.cwiseAbs().maxCoeff() < still_rate) {
        release_attitude_groups(v);
        return false;
    }
    const Vec3 inertia = v.pmi * v.mass();  // kg m^2, principal axes of the vessel frame
    if (!(inertia.minCoeff() > 0.0)) return true;

    // Each group's angular acceleration at full level, and the most the groups give along
    // each axis either way (all firing that way at once).
    std::array<ThrusterGroup*, rotation_groups.size()> groups{};
    std::array<Vec3, rotation_groups.size()> accel{};
    Vec3 most_up = Vec3::Zero(), most_down = Vec3::Zero();  // rad/s^2
    for (std::size_t i = 0; i < rotation_groups.size(); ++i) {
        groups[i] = v.group(rotation_groups[i].type);
        accel[i] = groups[i] != nullptr ? Vec3(group_torque(*groups[i]).cwiseQuotient(inertia)) : Vec3(Vec3::Zero());
        most_up += accel[i].cwiseMax(0.0);
        most_down -= accel[i].cwiseMin(0.0);
    }

    // The rate to have at the end of this step.
    Vec3 wanted = Vec3::Zero();
    if (target) {
        const Vec3 axis = pointing_axis(mode);
        const Vec3 dir = v.rot.transpose() * *target;
        const Vec3 error = rotation_onto(axis, dir);
        // The target turns too (the velocity along an orbit): follow its rate, found from
        // its direction a step ago.
        Vec3 follow = Vec3::Zero();
        if (v.pilot.last_target_dt > 0.0)
            follow = v.rot.transpose() * (v.pilot.last_target.cross(*target) / v.pilot.last_target_dt);
        const double tau = std::max(settle_time, steps_per_settle_time * dt);
        for (int k = 0; k < 3; ++k) {
            const double e = error[k];
            const double braking = braking_share * (e > 0.0 ? most_up[k] : most_down[k]);
            const double rate = std::min({std::abs(e) / tau, std::sqrt(2.0 * braking * std::abs(e)), max_turn_rate});
            wanted[k] = follow[k] + std::copysign(rate, e);
        }
        // No turn about the pointing axis itself.
        wanted -= wanted.dot(axis) * axis;
    }

    // The angular acceleration that gives that rate over the step, with what the vessel's
    // own spin asks for (Euler's equations), and the groups' levels that come nearest to it:
    // least squares with each level between 0 and 1, solved a level at a time.
    const Vec3 need = (wanted - w) / dt + w.cross(inertia.cwiseProduct(w)).cwiseQuotient(inertia);
    // A sweep that leaves the levels and the residual as they were, to the last bit, has
    // reached the point every later sweep would repeat: the solver stops there.
    std::array<double, rotation_groups.size()> level{};
    std::array<double, rotation_groups.size()> a2{};
    for (std::size_t i = 0; i < level.size(); ++i) a2[i] = accel[i].squaredNorm();
    Vec3 residual = need;
    for (int sweep = 0; sweep < solver_sweeps; ++sweep) {
        const std::array<double, rotation_groups.size()> level_before = level;
        const Vec3 residual_before = residual;
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (a2[i] == 0.0) continue;
            residual += accel[i] * level[i];
            level[i] = std::clamp(accel[i].dot(residual) / a2[i], 0.0, 1.0);
            residual -= accel[i] * level[i];
        }
        if (std::memcmp(level.data(), level_before.data(), sizeof level) == 0 &&
            std::memcmp(residual.data(), residual_before.data(), sizeof(double) * 3) == 0)
            break;
    }

    // Groups may share thrusters: a thruster fires at the sum of its groups' levels, and when
    // a sum would pass 1 all levels shrink alike, keeping the torque's direction.
    std::array<std::pair<Thruster*, double>, 24> firing{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] == nullptr) continue;
        for (Thruster* t : groups[i]->thrusters) {
            std::size_t j = 0;
            while (j < n && firing[j].first != t) ++j;
            if (j == n) {
                if (n == firing.size()) continue;
                firing[n++] = {t, 0.0};
            }
            firing[j].second += level[i];
        }
    }
    double highest = 1.0;
    for (std::size_t j = 0; j < n; ++j) highest = std::max(highest, firing[j].second);
    for (std::size_t j = 0; j < n; ++j) firing[j].first->set_level(firing[j].second / highest);
    return true;
}

}  // namespace host
