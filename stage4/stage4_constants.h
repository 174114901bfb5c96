// Figures of the fourth stage used by both its configuration and its sequencing.
#pragma once

#include "orbiter_api.h"

inline constexpr double stacked_empty_mass = 1678.0;  // kg, with the kick stage and spacecraft aboard
inline constexpr double spent_empty_mass = 140.0;     // kg, the stage alone after the jettison
inline constexpr double main_tank_capacity = 2060.0;  // kg
inline constexpr double attitude_tank_capacity = 1.0; // kg
inline constexpr double main_motor_isp = 1936.31068;  // m/s

// Mesh indices, fixed by the order the meshes are added.
inline constexpr UINT stage_mesh = 0;
inline constexpr UINT kick_stage_mesh = 1;
inline constexpr UINT spacecraft_mesh = 2;

// Where the carried kick stage is drawn, and where it starts when released.
inline constexpr VECTOR3 kick_stage_offset{0, 0, 1.812};  // m
