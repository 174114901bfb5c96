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
#include "physics/aerodynamics.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"
#include "physics/integrator.h"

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

// The limit the host's frame is measured against: the same physics for the same free vessels
// with none of the host's bookkeeping (no callbacks, no handles, no thrusters or tanks, no
// landing or reference checks): the bodies where they are at the step's end, Earth's gravity
// field, and for each vessel the air's density, drag, the RK4 of its path and of its rotation,
// and the rotation's damping.
void five_vessels_bare(benchmark::State& state) {
    Flight flight(five_vessel_scenario());
    host::World& w = flight.world();
    // A vessel as the step needs it: its state, then what does not change (the moments of
    // inertia already scaled by the mass, which stays as it is).
    struct Bare {
        host::Vec3 r, v, w;
        host::Mat3 rot;
        double mass;
        host::Vec3 inertia, cross_sections, rot_drag;
        std::array<double, 4> cw;
    };
    std::vector<Bare> bare;
    for (const host::Vessel* v : w.vessels())
        if (!v->landed && v->parent_point == nullptr && v->ref == w.body("Earth"))
            bare.push_back({v->rpos, v->rvel, v->avel, v->rot, v->mass(), v->pmi * v->mass(), v->cross_sections,
                            v->rot_drag, v->cw});
    const std::vector<Bare> start = bare;
    const host::Body& earth = *w.body("Earth");
    const host::Body& sun = *w.body("Sun");
    const host::Body& moon = *w.body("Moon");
    double mjd = w.mjd();
    std::uint64_t frames = 0;
    host::gravity::Field field;
    for (auto _ : state) {
        if (++frames % refresh_every == 0) bare = start;
        const double end = mjd + frame_step / 86400.0;
        const host::StateVector e0 = earth.state(mjd), e1 = earth.state(end);
        const host::StateVector s0 = sun.state(mjd), s1 = sun.state(end);
        const host::StateVector m0 = moon.state(mjd), m1 = moon.state(end);
        auto middle = [](const host::StateVector& a, const host::StateVector& b) {
            return host::Vec3(0.5 * (a.pos + b.pos) + (frame_step / 8.0) * (a.vel - b.vel));
        };
        const host::Vec3 em = middle(e0, e1);
        field.reset({host::Vec3::Zero(), earth.mu, earth.j2, earth.j2_radius, earth.pole(mjd)});
        field.add({middle(s0, s1) - em, sun.mu});
        field.add({middle(m0, m1) - em, moon.mu});
        const host::Vec3 spin = earth.spin(mjd);
        for (Bare& b : bare) {
            const host::Vec3 flow = b.v - spin.cross(b.r);
            const double q = 0.5 * host::atmosphere::density(b.r.norm() - earth.radius) * flow.squaredNorm();
            const host::Vec3 drag =
                b.rot * host::aerodynamics::drag(b.rot.transpose() * flow, q, b.cross_sections, b.cw) / b.mass;
            host::integrator::translate(b.r, b.v, drag, field, field, field, frame_step);
            host::integrator::rotate(b.rot, b.w, host::Vec3::Zero(), b.inertia, frame_step);
            b.w = b.w.cwiseProduct(host::aerodynamics::rotation_damping(b.rot_drag, q, b.inertia, frame_step));
        }
        mjd = end;
        benchmark::DoNotOptimize(bare.data());
    }
    state.counters[bare_vessels_counter] = static_cast<double>(bare.size());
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
    benchmark::RegisterBenchmark(five_vessel_bare_benchmark_name, five_vessels_bare)->MinTime(0.5)->UseRealTime();
}

}  // namespace bench
