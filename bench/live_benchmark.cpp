// The live flight's loop: the work of one wall second of "tavri-sim pilot", a hundred frames of
// 0.01 s times the time acceleration and twenty state messages for the page (each with a HUD
// drawn), on the spacecraft's coast to the Moon. At 1x it must leave the machine nearly idle;
// at the greatest time acceleration it must still fit in the second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "benchmarks.h"
#include "flights.h"
#include "runner/flight.h"
#include "view/pilot.h"

namespace bench {

namespace {

void live_second(benchmark::State& state, double warp) {
    runner::FlightOptions options;
    options.scenario = std::filesystem::path(scenario_dir()) / "tavri" / "moon" / "coast.scn";
    runner::LiveFlight flight(project_paths(), options, [](const host::Event&) {});
    flight.world().set_time_acceleration(warp);
    std::vector<std::string> events;
    const int frames = static_cast<int>(1.0 / options.dt + 0.5);
    const int frames_per_state = static_cast<int>(view::state_every / options.dt + 0.5);
    for (auto _ : state)
        for (int i = 1; i <= frames; ++i) {
            flight.frame();
            if (i % frames_per_state == 0) benchmark::DoNotOptimize(view::state_message(flight, false, false, events));
        }
    state.counters["sim_seconds"] = warp;
}

}  // namespace

void register_live_benchmarks() {
    for (const int warp : {1, 10000})
        benchmark::RegisterBenchmark(live_benchmark_name(warp).c_str(), [warp](benchmark::State& state) {
            live_second(state, warp);
        })->Unit(benchmark::kMillisecond);
}

}  // namespace bench
