// Mission analysis: one Monte Carlo run of the default day's plan (its errors drawn, its
// correction planned from the tracked state, flown to the Moon with no record), and one launch
// day planned from the day before's plan and flown to the Moon, as "tavri-sim window" flies
// each day of a month.
#include <benchmark/benchmark.h>

#include <optional>

#include "benchmarks.h"
#include "flights.h"
#include "mission/dispersions.h"
#include "mission/montecarlo.h"
#include "mission/plan.h"
#include "mission/window.h"

namespace bench {

namespace {

void montecarlo_run(benchmark::State& state) {
    static const runner::TransferPlan plan = runner::plan_transfer(project_paths(), runner::default_launch_day);
    const runner::Dispersions d = runner::Dispersions::defaults();
    std::uint64_t index = 0;
    for (auto _ : state) {
        const auto run = runner::fly_run(project_paths(), plan, d, 1, index++);
        benchmark::DoNotOptimize(run);
    }
}

void window_day(benchmark::State& state) {
    // The days of May 2027 in turn, each from the one before, after a first planned alone
    // outside the timing.
    double day = 61526.0;  // 2027-05-01
    std::optional<runner::TransferPlan> previous;
    runner::fly_day(project_paths(), day, runner::default_target, nullptr, &previous);
    for (auto _ : state) {
        day += 1.0;
        std::optional<runner::TransferPlan> plan;
        const auto row = runner::fly_day(project_paths(), day, runner::default_target, previous ? &*previous : nullptr, &plan);
        benchmark::DoNotOptimize(row);
        previous = std::move(plan);
    }
}

}  // namespace

void register_analysis_benchmarks() {
    benchmark::RegisterBenchmark(montecarlo_run_benchmark_name, montecarlo_run)->Iterations(8)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(window_day_benchmark_name, window_day)->Iterations(8)->Unit(benchmark::kMillisecond);
}

}  // namespace bench
