// The flight from the pad onto the path to the Moon, planned for a day and written as an
// ordinary scenario and flight script.
#pragma once

#include <filesystem>
#include <string>

#include "world.h"

namespace runner {

// The launch day of the default flight, 2023-02-25 (UTC MJD).
constexpr double default_launch_day = 60000.0;

// The planned numbers of a flight. Times are seconds from the scenario's start, which is a
// second before the lower stages are lit.
struct TransferPlan {
    double day = 0.0;              // the launch day (UTC MJD of its start)
    double launch_mjd = 0.0;       // the lower stages lit (UTC MJD)
    double stage4_ignition = 0.0;  // s
    double kick_ignition = 0.0;    // s
    double arrival = 0.0;          // s, the trial's closest approach to the Moon
    double closest = 0.0;          // m from the Moon's centre, as the trial flew it
    int trials = 0;                // trial trajectories flown
};

// A launch day from "YYYY-MM-DD" or a Modified Julian Date; throws InputError.
double parse_day(const std::string& text);

// Flies the ascent once with the host, then plans the transfer for the day.
TransferPlan plan_transfer(const host::HostPaths& paths, double day);

// The scenario and the flight script of a plan.
std::string transfer_scenario(const TransferPlan& plan);
std::string transfer_script(const TransferPlan& plan);

// Writes DIR/transfer.scn and DIR/transfer.txt; throws InputError when it cannot.
void write_transfer(const TransferPlan& plan, const std::filesystem::path& dir);

}  // namespace runner
