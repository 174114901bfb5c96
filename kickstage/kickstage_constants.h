// Figures of the kick stage used by both its configuration and its flight sequence.
#pragma once

#include "orbiter_api.h"

inline constexpr double stacked_empty_mass = 465.0;     // kg, stage with the spacecraft aboard
inline constexpr double separated_empty_mass = 82.0;    // kg, stage after the spacecraft left
inline constexpr double main_tank_capacity = 1068.0;    // kg
inline constexpr double spin_tank_capacity = 0.48124;   // kg, each of two
inline constexpr double attitude_tank_capacity = 3.0;   // kg
inline constexpr double main_motor_isp = 2524.02;       // m/s
inline constexpr double small_motor_isp = 2603.7;        // m/s, spin motors and attitude thrusters
inline constexpr double spin_axial_share = 0.25882;     // part of the spin motors' thrust along z

// Mesh indices, fixed by the order the meshes are added.
inline constexpr UINT stage_mesh = 0;
inline constexpr UINT yoyos_mesh = 1;
inline constexpr UINT spacecraft_mesh = 2;

// Where the stacked spacecraft is drawn, and where it starts when released.
inline constexpr VECTOR3 spacecraft_offset{0, 0, 2.04};  // m
