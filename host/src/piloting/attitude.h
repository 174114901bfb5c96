// The host's attitude controller: it holds a navigation mode with the vessel's own
// attitude groups, from the torque each group's thrusters really give.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "world/vessel.h"

namespace host {

// "killrot", "prograde", ... as scripts and the state dump name the modes; "off" for none.
const char* navmode_name(NavMode mode);
std::optional<NavMode> navmode_named(std::string_view name);

// The attitude groups a mode needs and the vessel lacks (or whose thrusters give no
// torque), as "pitch up, yaw left"; empty when it has them all.
std::string missing_groups(const Vessel& v, NavMode mode);

// The direction (global frame, unit) a mode holds the vessel's pointing axis along: +z
// along the velocity for prograde, ..., +y along the local vertical for level. None for
// kill-rotation, or when the vessel's path gives no direction (at rest at the centre).
std::optional<Vec3> navmode_target(const Vessel& v, NavMode mode);

// Sets the levels of the rotation groups' thrusters for a step of dt seconds, so that the
// vessel turns towards target (its pointing axis along it) or, without one, stops turning.
// Returns false when kill-rotation has found the vessel still and ends (levels then 0).
bool hold_attitude(Vessel& v, NavMode mode, const std::optional<Vec3>& target, double dt);

// Sets every thruster of the rotation groups to level 0.
void release_attitude_groups(Vessel& v);

}  // namespace host
