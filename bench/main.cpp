// tavri-bench: the frame benchmarks and the mission, then one line per target
// saying whether it was met, with the figure it was judged by.
//
// Besides Google Benchmark's own options it takes --no-memory-check, which
// skips the million-frame memory run. The exit status is 1 when a measured
// target was missed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks.h"
#include "flights.h"

namespace {

using namespace bench;

// Seconds per iteration of every repetition of a benchmark.
struct Times {
    std::vector<double> cpu, real;
};

class Collector final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            // Aggregate rows that Google Benchmark adds over repetitions are skipped, as are
            // failed runs and runs with no iterations, which would divide by zero below.
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
            // Keyed by the registered name, so every repetition of one benchmark adds to one
            // entry; the accumulated times are seconds, divided here into seconds per iteration.
            auto& t = times[r.run_name.function_name];
            t.cpu.push_back(r.cpu_accumulated_time / static_cast<double>(r.iterations));
            t.real.push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
            for (const auto& [name, counter] : r.counters)
                counters[r.run_name.function_name][name].push_back(counter.value);
        }
        // The base reporter still prints the usual console table.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Times> times;
    // Every repetition's value of each counter, by benchmark and counter name.
    std::map<std::string, std::map<std::string, std::vector<double>>> counters;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // Takes a copy so the caller's order stays; {3, 1, 2} gives 2, {4, 1, 3, 2} sorts to 1, 2, 3,
    // 4 and gives 2.5. Like lowest and highest, it needs a non-empty vector, which find and
    // counter_values guarantee by returning nullptr for empty ones.
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
double lowest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double highest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

struct Verdict {
    int missed = 0;
    int unmeasured = 0;
    void line(const char* target, bool measured, bool met, const std::string& figures) {
        // An unmeasured target is counted apart and never as missed, so only misses decide the
        // exit status.
        if (!measured) ++unmeasured;
        else if (!met) ++missed;
        std::printf("target %-52s %-12s %s\n", target, measured ? (met ? "met" : "MISSED") : "not measured",
                    figures.c_str());
    }
};

std::string format(const char* fmt, double a, double b = 0, double c = 0, double d = 0) {
    char text[256];
    // Every conversion in fmt must be a double; the unused trailing arguments are passed as 0 and
    // ignored.
    std::snprintf(text, sizeof text, fmt, a, b, c, d);
    return text;
}

struct MemoryFigures {
    long after_short_kb = 0;
    long after_long_kb = 0;
};

constexpr unsigned short_run_frames = 10'000;
constexpr unsigned long_run_frames = 1'000'000;

// Peak memory of this process after 10,000 and after 1,000,000 frames of the
// five-vessel flight, before any other benchmark has raised the peak.
MemoryFigures memory_check() {
    Flight flight(five_vessel_scenario());
    MemoryFigures m;
    // After iteration i, i + 1 frames have been flown, so i = 9,999 marks 10,000 frames and the
    // last iteration, i = 999,999, makes 1,000,000.
    for (unsigned i = 1; i < long_run_frames; ++i) {  // the first frame was flown by Flight
        flight.frame();
        if (i + 1 == short_run_frames) m.after_short_kb = peak_memory_kb();
    }
    m.after_long_kb = peak_memory_kb();
    return m;
}

// The values of a counter over the repetitions of a benchmark, nullptr when it did not run.
const std::vector<double>* counter_values(const Collector& c, const std::string& benchmark, const char* counter) {
    auto b = c.counters.find(benchmark);
    if (b == c.counters.end()) return nullptr;
    auto v = b->second.find(counter);
    // An empty vector also counts as absent, so callers may take its median straight away.
    return v != b->second.end() && !v->second.empty() ? &v->second : nullptr;
}

void report_targets(const Collector& c, const std::optional<MemoryFigures>& memory) {
    auto find = [&](const std::string& name) -> const Times* {
        auto it = c.times.find(name);
        return it != c.times.end() && !it->second.cpu.empty() ? &it->second : nullptr;
    };
    Verdict v;
    std::printf("\nTargets (median of the repetitions; the range over them in brackets; \"bare\" is the bare\n"
                "physics of the five-vessel frame's free vessels in the same run, the limit each frame\n"
                "is measured against)\n");
    // The bare physics of one free vessel over one step (s), 0 when it did not run.
    const double bare_step = [&] {
        const Times* bare = find(five_vessel_bare_benchmark_name);
        const std::vector<double>* vessels = counter_values(c, five_vessel_bare_benchmark_name, bare_vessels_counter);
        // The negated test also turns away a NaN count.
        if (bare == nullptr || vessels == nullptr || !(median(*vessels) > 0.0)) return 0.0;
        // Real time per frame over the number of free vessels: a 400 ns frame of 3 free vessels
        // gives about 133 ns a vessel-step.
        return median(bare->real) / median(*vessels);
    }();
    // "; N times the bare mission" for a mission's wall time (s), or nothing without the bare one.
    auto against_bare_mission = [&](double seconds) {
        const Times* bare = find(bare_mission_benchmark_name);
        // Divides by the mission/bare benchmark's median real time, so the ratio appears only when
        // that benchmark ran.
        return bare != nullptr ? format("; %.2f times the bare mission", seconds / median(bare->real)) : std::string();
    };
    // "; N times the bare vessel-step" for a cost per vessel-frame (s), or nothing without the bare run.
    auto against_bare = [&](double per_vessel) {
        return bare_step > 0.0 ? format("; %.2f times the bare vessel-step", per_vessel / bare_step) : std::string();
    };

    {
        std::string figures;
        bool measured = true, met = true;
        for (VesselClass cls : all_classes) {
            const std::vector<double>* shares = counter_values(c, share_benchmark_name(cls), share_counter);
            const std::vector<double>* with = counter_values(c, share_benchmark_name(cls), module_frame_counter);
            const std::vector<double>* without = counter_values(c, share_benchmark_name(cls), passive_frame_counter);
            // One class without its counters makes the whole target unmeasured, but the other
            // classes are still judged and listed.
            if (shares == nullptr || with == nullptr || without == nullptr) {
                measured = false;
                continue;
            }
            const double share = median(*shares);
            met = met && share <= max_module_share;
            if (!figures.empty()) figures += ", ";
            figures += class_label(cls);
            figures += format(" %.3f [%.3f-%.3f]", share, lowest(*shares), highest(*shares));
            figures += format(" (%.0f/%.0f ns", median(*with), median(*without));
            // The module's frame is in ns and bare_step in s, hence the 1e-9.
            if (bare_step > 0.0) figures += format(", %.2f times the bare vessel-step", median(*with) * 1e-9 / bare_step);
            figures += ")";
        }
        v.line("module share of its vessel's frame <= 1.25", measured, met, figures);
    }
    {
        bool measured = true;
        double low = 0, high = 0;
        std::string figures = "per vessel-frame:";
        for (std::size_t n : swarm_sizes) {
            const Times* t = find(swarm_benchmark_name(n));
            if (t == nullptr) {
                // A single stage is listed but not judged: its absence does not leave the target
                // unmeasured, and it stays out of the spread.
                if (n >= 10) measured = false;
                continue;
            }
            const double per = median(t->cpu) / static_cast<double>(n);
            figures += format(" %.0f:", static_cast<double>(n)) + format("%.3g us", per * 1e6);
            if (n < 10) continue;
            // low = 0 marks no size yet; 0.2 us a vessel at 10 stages and 0.3 us at 10000 give a
            // spread of 1.5.
            low = low == 0 ? per : std::min(low, per);
            high = std::max(high, per);
        }
        const double spread = low > 0 ? high / low : 0.0;
        std::string text = format("largest/smallest %.2f; ", spread);
        text += figures;
        text += against_bare(high);
        v.line("per-vessel cost flat from 10 to 10000 kick stages <= 2x", measured, spread <= max_scale_spread, text);
    }
    {
        const Times* t = find(five_vessel_benchmark_name);
        // Simulated step over wall time a frame: a 0.4 us frame gives 0.01 / 4e-7 = 25000. In the
        // range, the slowest repetition gives the lowest factor.
        const double rtf = t != nullptr ? frame_step / median(t->real) : 0.0;
        const Times* bare = find(five_vessel_bare_benchmark_name);
        std::string limit;
        if (t != nullptr && bare != nullptr)
            limit = format("; the bare physics of its free vessels %.3g us, the frame %.2f times that",
                           median(bare->real) * 1e6, median(t->real) / median(bare->real));
        v.line("real-time factor of a five-vessel frame at 0.01 s >= 20000", t != nullptr, rtf >= min_realtime_factor,
               t != nullptr ? format("%.0f [%.0f-%.0f], %.3g us a frame", rtf, frame_step / highest(t->real),
                                     frame_step / lowest(t->real), median(t->real) * 1e6) + limit
                            : "");
    }
    {
        const Times* bare = find(five_vessel_bare_benchmark_name);
        const std::vector<double>* vessels = counter_values(c, five_vessel_bare_benchmark_name, bare_vessels_counter);
        // bare_step is positive only when both the bare timing and its vessel count were found, so
        // both may be dereferenced below.
        const bool measured = bare_step > 0.0 && vessels != nullptr;
        std::string figures;
        if (measured) {
            const double n = median(*vessels);
            figures = format("%.0f ns [%.0f-%.0f] (%.0f free vessels", bare_step * 1e9, lowest(bare->real) / n * 1e9,
                             highest(bare->real) / n * 1e9, n);
            figures += format(", %.3g us a step of all; the reference itself, ratio 1.00)", median(bare->real) * 1e6);
        }
        v.line("bare physics of a free vessel over a step <= 150 ns", measured,
               measured && bare_step * 1e9 <= max_bare_vessel_step_ns, figures);
    }
    {
        // No figures when --no-memory-check was given, and a -1 from a failed read fails the
        // positive test; 50,000 kB after 10,000 frames and 54,000 kB after 1,000,000 give a growth
        // of +0.08, within the target.
        const bool measured = memory && memory->after_short_kb > 0 && memory->after_long_kb > 0;
        const double growth =
            measured ? static_cast<double>(memory->after_long_kb) / static_cast<double>(memory->after_short_kb) - 1.0
                     : 0.0;
        v.line("peak memory after 1,000,000 frames within 10% of 10,000", measured, growth <= max_memory_growth,
               measured ? format("%+.2f %% (VmHWM %.0f kB after 10,000 frames, %.0f kB after 1,000,000)",
                                 growth * 100.0, static_cast<double>(memory->after_short_kb),
                                 static_cast<double>(memory->after_long_kb))
                        : "");
    }
    {
        const Times* t = find(planned_mission_benchmark_name);
        std::string figures;
        if (t != nullptr) {
            figures = format("%.3f s [%.3f-%.3f]", median(t->real), lowest(t->real), highest(t->real));
            figures += against_bare_mission(median(t->real));
        }
        v.line("the default mission planned and flown with its record (fly --date) <= 5 s", t != nullptr,
               t != nullptr && median(t->real) <= max_planned_mission_seconds, figures);
    }
    // Both live targets are judged on CPU time, not wall time.
    for (const auto& [warp, limit] : {std::pair{1, max_live_second_at_1x}, std::pair{10000, max_live_second}}) {
        const Times* t = find(live_benchmark_name(warp));
        v.line(format("a wall second of a live flight at %.0fx (100 frames, 20 states) <= %.1f s of a core", warp, limit).c_str(),
               t != nullptr, t != nullptr && median(t->cpu) <= limit,
               t != nullptr ? format("%.4f s [%.4f-%.4f]", median(t->cpu), lowest(t->cpu), highest(t->cpu)) : "");
    }
    {
        const Times* t = find(montecarlo_run_benchmark_name);
        v.line("a Monte Carlo run of the default day (no record) <= 0.25 s of a core", t != nullptr,
               t != nullptr && median(t->cpu) <= max_montecarlo_run_seconds,
               t != nullptr ? format("%.3f s [%.3f-%.3f], %.1f runs a second on a core", median(t->cpu), lowest(t->cpu),
                                     highest(t->cpu), 1.0 / median(t->cpu)) +
                                  against_bare_mission(median(t->cpu))
                            : "");
    }
    {
        const Times* t = find(window_day_benchmark_name);
        v.line("a launch day planned from the day before and flown <= 0.274 s of a core", t != nullptr,
               t != nullptr && median(t->cpu) <= max_window_day_seconds,
               t != nullptr ? format("%.3f s [%.3f-%.3f]: 2024-2035 in %.1f min on 2 cores", median(t->cpu),
                                     lowest(t->cpu), highest(t->cpu), median(t->cpu) * 4383.0 / 2.0 / 60.0) +
                                  against_bare_mission(median(t->cpu))
                            : "");
    }
    // These lines report figures only and change neither count; a mission needs its sim_seconds
    // counter to be listed, and the bare mission is not compared with itself.
    for (const char* name : {planned_mission_benchmark_name, mission_benchmark_name, bare_mission_benchmark_name}) {
        const Times* t = find(name);
        const std::vector<double>* simulated = counter_values(c, name, "sim_seconds");  // s, of one mission
        if (t == nullptr || simulated == nullptr) continue;
        const double sim = median(*simulated);
        std::printf("figure %-52s %.1f s simulated in %.3f s [%.3f-%.3f]: real-time factor %.0f%s\n", name, sim,
                    median(t->real), lowest(t->real), highest(t->real), sim / median(t->real),
                    std::strcmp(name, bare_mission_benchmark_name) == 0 ? "" : against_bare_mission(median(t->real)).c_str());
    }
    std::printf("targets: %d missed, %d not measured\n", v.missed, v.unmeasured);
    std::fflush(stdout);
    // Only a missed target fails the run; otherwise main goes on to return 0.
    if (v.missed > 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    bool memory = true;
    std::vector<char*> args;
    // --no-memory-check is taken out before Google Benchmark sees the arguments, which would
    // otherwise reject it as unrecognized and exit with status 2.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-memory-check") == 0)
            memory = false;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;

    std::optional<MemoryFigures> figures;
    if (memory) {
        std::printf("memory: flying %u frames of five vessels ...\n", long_run_frames);
        std::fflush(stdout);
        // The memory run comes before any benchmark is registered or run, so the peaks it reads
        // are its own.
        figures = memory_check();
    }

    register_frame_benchmarks();
    register_mission_benchmarks();
    register_live_benchmarks();
    register_analysis_benchmarks();
    Collector collector;
    // The benchmark filter from the command line applies here, so unselected benchmarks leave
    // their targets not measured.
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    report_targets(collector, figures);
    return 0;
}
