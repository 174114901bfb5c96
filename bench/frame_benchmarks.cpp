// Frame costs: each module's vessel against its passive copy, a growing number
// of kick stages, and the five-vessel mix of a flight. One iteration is one frame,
// except in the share benchmarks, where it is a block of each of the two worlds.
#include <benchmark/benchmark.h>

#include <chrono>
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

// A block of frames of one world, timed. The world is made current first: the two worlds of
// a share benchmark are alive together, and a module's calls act on the current one.
constexpr unsigned share_block = 256;  // frames, a few tens of microseconds

std::chrono::steady_clock::duration timed_block(Flight& flight) {
    flight.world().make_current();
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < share_block; ++i) flight.frame();
    return std::chrono::steady_clock::now() - start;
}

// A module's vessel and its passive copy, each in a world of its own, flown in turns a block
// at a time: a change in the machine's speed (other work on shared cores) then falls on both
// alike, and their ratio, the module's share, holds still where two separate runs would not.
void module_share(benchmark::State& state, VesselClass c) {
    Flight with_module(single_vessel_scenario(c));
    Flight passive(single_vessel_scenario(c));
    passive.make_passive(single_vessel_name(c));
    std::chrono::steady_clock::duration with{}, without{};
    for (auto _ : state) {
        with += timed_block(with_module);
        without += timed_block(passive);
    }
    const double frames = static_cast<double>(state.iterations()) * share_block;
    const double with_ns = std::chrono::duration<double, std::nano>(with).count();
    const double without_ns = std::chrono::duration<double, std::nano>(without).count();
    state.counters[module_frame_counter] = with_ns / frames;
    state.counters[passive_frame_counter] = without_ns / frames;
    state.counters[share_counter] = without_ns > 0.0 ? with_ns / without_ns : 0.0;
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
        benchmark::RegisterBenchmark(share_benchmark_name(c).c_str(), [c](benchmark::State& s) { module_share(s, c); })
            ->MinTime(1.0)
            ->Unit(benchmark::kMicrosecond);
    for (std::size_t n : swarm_sizes)
        benchmark::RegisterBenchmark(swarm_benchmark_name(n).c_str(),
                                     [n](benchmark::State& s) { kick_stage_swarm(s, n); })
            ->MinTime(n >= 1000 ? 2.0 : 0.5)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(five_vessel_benchmark_name, five_vessels)->MinTime(0.5)->UseRealTime();
}

}  // namespace bench
