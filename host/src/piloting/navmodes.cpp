// Navigation modes: the host holds an attitude with the vessel's own attitude groups, each
// frame before the dynamics step, along with the launchers' programs and the keypad's groups.
#include <algorithm>
#include <cmath>

#include "piloting/attitude.h"
#include "world/world.h"

namespace host {

namespace {

// The keypad's bits of the rotation groups.
constexpr std::uint32_t rotation_groups = (1u << THGROUP_ATT_PITCHUP) | (1u << THGROUP_ATT_PITCHDOWN) |
                                          (1u << THGROUP_ATT_YAWLEFT) | (1u << THGROUP_ATT_YAWRIGHT) |
                                          (1u << THGROUP_ATT_BANKLEFT) | (1u << THGROUP_ATT_BANKRIGHT);

}  // namespace

bool World::set_navmode(Vessel& v, NavMode mode) {
    if (mode != NavMode::none) {
        const std::string missing = missing_groups(v, mode);
        if (!missing.empty()) {
            warn("vessel \"" + v.name + "\" has no " + missing + " attitude thrusters for navigation mode " +
                 navmode_name(mode));
            mode = NavMode::none;
        }
    }
    const NavMode before = v.pilot.navmode;
    if (before == mode) return mode != NavMode::none;
    if (before != NavMode::none) release_attitude_groups(v);
    v.pilot.navmode = mode;
    v.pilot.last_target_dt = 0.0;
    if (mode != NavMode::none) note_steered(v);
    emit("navmode", {{"vessel", v.name}, {"mode", navmode_name(mode)}});
    return mode != NavMode::none;
}

void World::steer(double dt) {
    if (steered_.empty() && keyed_ == nullptr) return;
    for (std::size_t i = 0; i < steered_.size();) {
        Vessel& v = *steered_[i];
        if (v.pilot.program) guide(v, dt);
        const NavMode mode = v.pilot.navmode;
        if (mode != NavMode::none && v.parent_point == nullptr && !v.landed) {
            // A pilot turning by hand overrides the mode while the keys are held.
            if ((v.pilot.keypad_groups & rotation_groups) == 0) {
                const auto target = navmode_target(v, mode);
                if (!hold_attitude(v, mode, target, dt)) set_navmode(v, NavMode::none);
                if (target) {
                    v.pilot.last_target = *target;
                    v.pilot.last_target_dt = dt;
                } else {
                    v.pilot.last_target_dt = 0.0;
                }
            }
        }
        if (v.pilot.navmode == NavMode::none && !v.pilot.program)
            steered_.erase(steered_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    if (keyed_ != nullptr)
        for (int type = 0; type < 32; ++type)
            if (keyed_->pilot.keypad_groups & (1u << type))
                keyed_->set_group_level(static_cast<THGROUP_TYPE>(type), keyed_->pilot.keypad_level);
}

}  // namespace host
