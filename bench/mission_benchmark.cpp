// The default mission: every phase of the mission list, flown as "tavri-sim fly"
// flies it (event logs, telemetry, HUD pictures, plots and final scenarios in a
// record folder), and flown bare (the same scenarios and scripts, events
// discarded, no files), so that the records' share of the wall time shows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "benchmarks.h"
#include "flights.h"
#include "mission/plan.h"
#include "record/mission.h"
#include "runner/script.h"

namespace bench {

namespace {

std::filesystem::path mission_list() { return std::filesystem::path(scenario_dir()) / "tavri" / "mission.txt"; }

runner::Layout build_layout() { return runner::Layout{project_paths(), scenario_dir()}; }

void report(benchmark::State& state, double simulated, std::uint64_t frames) {
    // Simulated seconds and frames of one mission, and simulated seconds per wall second.
    state.counters["sim_seconds"] = simulated;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["realtime_factor"] =
        benchmark::Counter(simulated * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Times `fly_into` (which flies a mission into the folder it is given and returns its records)
// once per iteration, each into a fresh folder under the temporary folder.
template <class FlyInto>
void mission_into_folder(benchmark::State& state, const std::string& name, const FlyInto& fly_into) {
    const auto out = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    double simulated = 0.0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
        const std::vector<runner::PhaseRecord> records = fly_into(out);
        simulated = 0.0;
        frames = 0;
        for (const auto& r : records) {
            simulated += r.result.end_time;
            frames += r.result.frames;
        }
    }
    std::filesystem::remove_all(out);
    report(state, simulated, frames);
}

void mission_with_records(benchmark::State& state) {
    mission_into_folder(state, "tavri-bench", [](const std::filesystem::path& out) {
        std::ostringstream summary;
        return runner::fly_mission(build_layout(), mission_list(), out, summary);
    });
}

void mission_bare(benchmark::State& state) {
    const auto phases = runner::read_mission(mission_list());
    std::vector<runner::FlightOptions> flights;
    for (const auto& p : phases) {
        runner::FlightOptions o;
        o.scenario = p.scenario;
        o.script = runner::read_script(p.script.string());
        flights.push_back(std::move(o));
    }
    double simulated = 0.0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        simulated = 0.0;
        frames = 0;
        for (const auto& o : flights) {
            const auto result = runner::fly(project_paths(), o, [](const host::Event&) {});
            simulated += result.end_time;
            frames += result.frames;
        }
    }
    report(state, simulated, frames);
}

// What "tavri-sim fly --date" does for the default day: the plan (the ascent, some 450 trial
// trajectories, two flights of the host for the course correction and the checkpoints), its
// files, and the flight with its whole record.
void mission_planned(benchmark::State& state) {
    mission_into_folder(state, "tavri-bench-planned", [](const std::filesystem::path& out) {
        const runner::TransferPlan plan = runner::plan_transfer(project_paths(), runner::default_launch_day);
        std::filesystem::create_directories(out);
        runner::write_transfer(plan, out);
        std::ostringstream summary;
        return runner::fly_mission(build_layout(), {runner::Phase{out / "transfer.scn", out / "transfer.txt", 0}}, out,
                                   summary);
    });
}

}  // namespace

void register_mission_benchmarks() {
    benchmark::RegisterBenchmark(planned_mission_benchmark_name, mission_planned)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(mission_benchmark_name, mission_with_records)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(bare_mission_benchmark_name, mission_bare)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
