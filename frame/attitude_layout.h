// The twelve-thruster attitude layout of the two launch stages (fourth stage
// and kick stage): six pairs that push in opposite directions at opposite
// ends of a 1 m lever, and the six rotation groups made of them.
#pragma once

#include <array>

#include "orbiter_api.h"

namespace frame {

struct AttitudeThrusterPlace {
    VECTOR3 pos;  // m, vessel frame
    VECTOR3 dir;  // thrust direction
};

// Attitude thrusters 1 to 12 in creation order: 1-4 at x = +-1 pushing along +-y (roll),
// 5-8 at z = +-1 pushing along +-y (pitch), 9-12 at z = +-1 pushing along +-x (yaw).
inline constexpr std::array<AttitudeThrusterPlace, 12> attitude_thruster_places{{
    {{1, 0, 0}, {0, -1, 0}},
    {{-1, 0, 0}, {0, 1, 0}},
    {{1, 0, 0}, {0, 1, 0}},
    {{-1, 0, 0}, {0, -1, 0}},
    {{0, 0, 1}, {0, 1, 0}},
    {{0, 0, -1}, {0, -1, 0}},
    {{0, 0, 1}, {0, -1, 0}},
    {{0, 0, -1}, {0, 1, 0}},
    {{0, 0, 1}, {-1, 0, 0}},
    {{0, 0, -1}, {1, 0, 0}},
    {{0, 0, 1}, {1, 0, 0}},
    {{0, 0, -1}, {-1, 0, 0}},
}};

struct AttitudeGroup {
    THGROUP_TYPE type;
    std::array<int, 2> members;  // attitude thruster numbers, counted from 1
};

// The six rotation groups, in creation order.
inline constexpr std::array<AttitudeGroup, 6> attitude_groups{{
    {THGROUP_ATT_PITCHUP, {5, 6}},
    {THGROUP_ATT_PITCHDOWN, {7, 8}},
    {THGROUP_ATT_BANKLEFT, {3, 4}},
    {THGROUP_ATT_BANKRIGHT, {1, 2}},
    {THGROUP_ATT_YAWLEFT, {9, 10}},
    {THGROUP_ATT_YAWRIGHT, {11, 12}},
}};

}  // namespace frame
