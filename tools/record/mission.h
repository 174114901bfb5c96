// The default mission: a list of phases, each an ordinary scenario and flight
// script, flown in order into one record folder (event logs, HUD pictures,
// telemetry, plots and each phase's final scenario).
//
// The list file has one phase a line, "SCENARIO SCRIPT", both relative to the
// list's folder; '#' starts a comment.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/flight.h"
#include "runner/layout.h"
#include "record/view_record.h"

namespace runner {

struct Phase {
    std::filesystem::path scenario;
    std::filesystem::path script;
    int line = 0;  // of the list file
};

// The most phases a mission list gives: each is loaded and checked before the first flies.
inline constexpr std::size_t max_phases = 100;

// Reads a mission list; throws InputError naming the file and line of a bad entry. With a
// scenario folder, each phase's files are found as `run` finds a scenario and a script: beside
// the list, with or without their extension (.scn, .txt), else under the scenario folder; a
// file found nowhere is an error naming the list's line. Without one, the names are taken
// beside the list as they stand.
std::vector<Phase> read_mission(const std::filesystem::path& list, const std::filesystem::path& scenario_dir = {});
// The same for a list's text; list is the file it stands for (its folder, and messages).
std::vector<Phase> parse_mission(std::string_view text, const std::filesystem::path& list,
                                 const std::filesystem::path& scenario_dir = {});

// The summary's file in the record folder.
inline constexpr const char* summary_file = "summary.txt";

struct PhaseRecord {
    Phase phase;
    FlightResult result;
    std::filesystem::path log, telemetry, trajectory, view, hud_dir, plot_dir, final_scenario;
};

// Receives the timeline as it happens: a heading line per phase, then its events as text; or,
// with `jsonl`, each event as one line of JSON, and no headings.
using TimelineFn = std::function<void(const std::string& line)>;

// What a mission's record says beyond its flight: the place its flight aims at, for the view,
// and the launch planned for it, for the summary.
struct MissionAim {
    std::optional<SurfacePlace> target;
    std::string launch;  // which launch was planned, when one was ("the first launch opportunity at or after ...")
};

// Flies every phase of the list into out_dir and writes a summary once all phases are flown:
// the milestones of the flight (launch, staging, orbit, burns, separations, arrival) and what
// each phase left. With `jsonl` the summary is one JSON line {"event": "summary", ...}.
// Every phase and every output is checked before the first phase flies: InputError then,
// with out_dir made but nothing flown. `flying` is called once all is checked and the first
// phase has started, before its first frame. A stop signal throws Stopped, saying in which phase the mission stood.
std::vector<PhaseRecord> fly_mission(const Layout& layout, const std::filesystem::path& list,
                                     const std::filesystem::path& out_dir, std::ostream& summary,
                                     const ProgressFn& progress = {}, const TimelineFn& timeline = {},
                                     bool jsonl = false);
// The same for phases already read.
std::vector<PhaseRecord> fly_mission(const Layout& layout, const std::vector<Phase>& phases,
                                     const std::filesystem::path& out_dir, std::ostream& summary,
                                     const ProgressFn& progress = {}, const TimelineFn& timeline = {},
                                     bool jsonl = false, const MissionAim& aim = {},
                                     const std::function<void()>& flying = {});

}  // namespace runner
