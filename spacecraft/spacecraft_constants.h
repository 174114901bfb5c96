// Figures of the spacecraft used by both its configuration and its flight behaviour.
#pragma once

inline constexpr double engine_isp = 2766.25;  // m/s, main engine and attitude thrusters
