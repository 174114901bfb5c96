// The benchmarks of the host frame and the modules' share, their names, and
// the targets that the program checks against their results.
#pragma once

#include <cstddef>
#include <string>

#include "flights.h"

namespace bench {

inline constexpr std::size_t swarm_sizes[] = {1, 10, 100, 1000, 10000};
inline constexpr const char* five_vessel_benchmark_name = "five_vessels";
inline constexpr const char* five_vessel_bare_benchmark_name = "five_vessels/bare";
// The counter of the bare benchmark that holds how many free vessels it flies.
inline constexpr const char* bare_vessels_counter = "vessels";
inline constexpr const char* mission_benchmark_name = "mission/fly";
inline constexpr const char* bare_mission_benchmark_name = "mission/bare";
inline constexpr const char* planned_mission_benchmark_name = "mission/planned";
inline constexpr const char* montecarlo_run_benchmark_name = "analysis/montecarlo_run";
inline constexpr const char* window_day_benchmark_name = "analysis/window_day";

inline std::string share_benchmark_name(VesselClass c) { return std::string("share/") + class_label(c); }
// The counter of a share benchmark that holds the module's share, and those that hold the two
// frame costs it came from.
inline constexpr const char* share_counter = "share";
inline constexpr const char* module_frame_counter = "module_ns";
inline constexpr const char* passive_frame_counter = "passive_ns";
inline std::string swarm_benchmark_name(std::size_t n) { return "scale/kickstages:" + std::to_string(n); }

inline std::string live_benchmark_name(int warp) { return "live/" + std::to_string(warp) + "x"; }

void register_frame_benchmarks();
void register_mission_benchmarks();
void register_live_benchmarks();
void register_analysis_benchmarks();

// The targets.
inline constexpr double max_module_share = 1.25;        // frame with the module / frame of the passive copy
inline constexpr double max_scale_spread = 2.0;         // per-vessel cost, largest / smallest from 10 to 10000
inline constexpr double min_realtime_factor = 20000.0;  // five vessels at a 0.01 s step
inline constexpr double max_bare_vessel_step_ns = 150.0;  // the bare physics of one free vessel over one step
inline constexpr double max_memory_growth = 0.10;       // peak after 1,000,000 frames over that after 10,000, less 1
inline constexpr double max_planned_mission_seconds = 5.0;  // wall time of "fly --date": plan, flight, records
inline constexpr double max_live_second_at_1x = 0.1;        // s of a core for one wall second of a live flight at 1x
// Mission analysis: at least 4 Monte Carlo runs a second on each core, and the 4,383 days of
// 2024-2035 planned and flown in 10 minutes on the two cores of this machine.
inline constexpr double max_montecarlo_run_seconds = 0.25;
inline constexpr double max_window_day_seconds = 600.0 * 2.0 / 4383.0;
inline constexpr double max_live_second = 0.5;              // the same at 10^4 times real time: half the second

}  // namespace bench
