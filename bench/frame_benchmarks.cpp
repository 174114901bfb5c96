// Frame costs: each module's vessel against its passive copy, a growing number
// of kick stages, and the five-vessel mix of a flight. One iteration is one frame.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "benchmarks.h"
#include "flights.h"

namespace bench {

namespace {

void fly_frames(benchmark::State& state, Flight& flight) {
    for (auto _ : state) flight.frame();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void module_frame(benchmark::State& state, VesselClass c, bool passive) {
    Flight flight(single_vessel_scenario(c));
    if (passive) flight.make_passive(single_vessel_name(c));
    fly_frames(state, flight);
}

void kick_stage_swarm(benchmark::State& state, std::size_t n) {
    // Built once per size: loading ten thousand vessels takes longer than flying them.
    static std::map<std::size_t, std::string> scenarios;
    auto& text = scenarios[n];
    if (text.empty()) text = kick_stage_swarm_scenario(n);
    Flight flight(text);
    if (flight.vessel_count() != n) {
        state.SkipWithError("the swarm did not load every kick stage");
        return;
    }
    fly_frames(state, flight);
    state.counters["vessel_frame"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void five_vessels(benchmark::State& state) {
    Flight flight(five_vessel_scenario());
    if (flight.vessel_count() != 5) {
        state.SkipWithError("the five-vessel scenario did not load five vessels");
        return;
    }
    fly_frames(state, flight);
    // Simulated seconds per second of wall time.
    state.counters["realtime_factor"] =
        benchmark::Counter(frame_step * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

void register_frame_benchmarks() {
    for (VesselClass c : all_classes)
        for (bool passive : {false, true}) {
            const std::string name = share_benchmark_name(c, passive);
            benchmark::RegisterBenchmark(name.c_str(), [c, passive](benchmark::State& s) { module_frame(s, c, passive); })
                ->MinTime(0.5);
        }
    for (std::size_t n : swarm_sizes)
        benchmark::RegisterBenchmark(swarm_benchmark_name(n).c_str(),
                                     [n](benchmark::State& s) { kick_stage_swarm(s, n); })
            ->MinTime(n >= 1000 ? 2.0 : 0.5)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(five_vessel_benchmark_name, five_vessels)->MinTime(0.5)->UseRealTime();
}

}  // namespace bench
