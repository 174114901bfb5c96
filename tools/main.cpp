// tavri-sim: flies scenarios with scripted pilot input on the host stand-in.
//
//   tavri-sim run SCENARIO [--script FILE] [--until T] [--dt S] [--save FILE]
//                 [--hud WxH] [--jsonl] [--telemetry FILE.csv] [--hud-png DIR]
//   tavri-sim plot FILE.csv [--out DIR]
//   tavri-sim fly [--out DIR]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "flight.h"
#include "layout.h"
#include "mission.h"
#include "plan.h"
#include "plot.h"
#include "script.h"
#include "state_dump.h"

namespace {

// The files of the build tree this program was built in.
runner::Layout build_tree_layout() {
    return {{TAVRI_CONFIG_DIR, TAVRI_MODULE_DIR}, TAVRI_SCENARIO_DIR};
}

std::filesystem::path program_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// A progress line on stderr for runs that take more than a second, only when
// stderr is a terminal. It reads the wall clock, which nothing else here does,
// and changes nothing that is written to stdout or to files.
class ProgressLine {
public:
    explicit ProgressLine(std::string label) : label_(std::move(label)), shown_(isatty(STDERR_FILENO) != 0) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    runner::ProgressFn callback() {
        if (!shown_) return {};
        return [this](double t, double until) { update(t, until); };
    }
    bool shown() const { return shown_; }
    // Writes a line of the event log to stdout, clearing the progress line first
    // so that the two never share a terminal line.
    void print(const std::string& line) {
        clear();
        std::cout << line << '\n';
        if (shown_) std::cout.flush();
    }
    void clear() {
        if (drawn_) std::fprintf(stderr, "\r\033[K");
        drawn_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    void update(double t, double until) {
        const auto now = Clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double share = until > 0.0 ? 100.0 * t / until : 100.0;
        std::fprintf(stderr, "\r\033[K%s t = %.1f s of %.1f s (%.0f%%)", label_.c_str(), t, until, share);
        drawn_ = true;
    }
    std::string label_;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

int run_command(const runner::Layout& layout, runner::FlightOptions options, const std::string& script_arg,
                const std::string& hud_arg, bool jsonl) {
    if (!hud_arg.empty()) {
        const auto size = runner::parse_size(hud_arg);
        if (!size) throw runner::InputError("--hud \"" + hud_arg + "\" is not a size WxH of 1 to 16384 pixels");
        options.hud_size = *size;
        options.final_hud = true;
    }
    if (!script_arg.empty()) options.script = runner::read_script(runner::resolve_input(script_arg, layout).string());
    options.scenario = runner::resolve_input(options.scenario, layout);
    runner::check_options(options);

    ProgressLine progress("flying");
    const auto result = runner::fly(
        layout.host, options,
        [&](const host::Event& e) {
            if (jsonl)
                progress.print(runner::event_json(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            else
                progress.print(runner::event_text(e));
        },
        progress.callback());
    std::cout.flush();
    progress.clear();
    (void)result;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Flies Tavri scenarios with scripted pilot input on the host stand-in."};
    app.require_subcommand(1);

    runner::FlightOptions options;
    std::string scenario, script, hud;
    double until = -1.0;
    bool jsonl = false;
    std::string save, telemetry, hud_png;
    auto* run = app.add_subcommand("run", "Fly a scenario, with a flight script if given; the event log goes to stdout.");
    run->add_option("SCENARIO", scenario, "scenario file")->required();
    run->add_option("--script", script, "flight script");
    run->add_option("--until", until, "end time in seconds (default: the time of the script's last command)");
    run->add_option("--dt", options.dt, "step length in seconds")->capture_default_str();
    run->add_option("--save", save, "save the final scenario to this file");
    run->add_option("--hud", hud, "HUD size WxH of hud commands without one; also draws a HUD at the end");
    run->add_flag("--jsonl", jsonl, "write each event as a JSON object");
    run->add_option("--telemetry", telemetry, "write telemetry to this CSV file");
    run->add_option("--telemetry-every", options.telemetry_interval, "telemetry interval in seconds")
        ->capture_default_str();
    run->add_option("--hud-png", hud_png, "write each HUD as a PNG picture into this folder");

    std::string csv, plot_out;
    auto* plot = app.add_subcommand("plot", "Plot a telemetry file (altitude, speed, spin rate, mass) with gnuplot.");
    plot->add_option("CSV", csv, "telemetry file")->required();
    plot->add_option("--out", plot_out, "folder for the plots (default: beside the telemetry file)");

    std::string fly_out, fly_date, fly_mission;
    auto* fly = app.add_subcommand("fly", "Fly a mission (by default the flight to the Moon) into a record folder and print a summary.");
    fly->add_option("MISSION", fly_mission, "mission list, one \"SCENARIO SCRIPT\" a line (default: tavri/mission.txt)");
    fly->add_option("--date", fly_date, "launch day of the default mission, YYYY-MM-DD or a Modified Julian Date");
    fly->add_option("--out", fly_out, "record folder (default: the first free tavri-flight folder here)");

    std::string plan_date, plan_out = ".";
    auto* plan = app.add_subcommand(
        "plan", "Plan the flight from the pad onto the path to the Moon for a launch day; write it as transfer.scn and transfer.txt.");
    plan->add_option("--date", plan_date, "launch day, YYYY-MM-DD or a Modified Julian Date (default 2023-02-25)");
    plan->add_option("--out", plan_out, "folder for the scenario and the script")->capture_default_str();

    CLI11_PARSE(app, argc, argv);

    try {
        const runner::Layout layout = runner::find_layout(program_dir(), build_tree_layout());
        if (*run) {
            options.scenario = scenario;
            if (run->count("--until") > 0) options.until = until;
            if (!save.empty()) options.save = save;
            if (!telemetry.empty()) options.telemetry = telemetry;
            if (!hud_png.empty()) options.hud_png_dir = hud_png;
            const int status = run_command(layout, options, script, hud, jsonl);
            host::ModuleRegistry::instance().unload_all();
            return status;
        }
        if (*plot) {
            const std::filesystem::path file = csv;
            const std::filesystem::path out = plot_out.empty() ? file.parent_path() : std::filesystem::path(plot_out);
            for (const auto& p : runner::plot_telemetry(file, out.empty() ? "." : out)) std::cout << p.string() << '\n';
            return 0;
        }
        if (*plan) {
            const double day = plan_date.empty() ? runner::default_launch_day : runner::parse_day(plan_date);
            const runner::TransferPlan p = runner::plan_transfer(layout.host, day);
            runner::write_transfer(p, plan_out);
            host::ModuleRegistry::instance().unload_all();
            std::printf("launch day MJD %.0f: lower stages lit at MJD %.8f (%.0f s into the day)\n", p.day, p.launch_mjd,
                        (p.launch_mjd - p.day) * 86400.0);
            std::printf("fourth stage lit at %.2f s, kick stage at %.2f s of the flight\n", p.stage4_ignition,
                        p.kick_ignition);
            std::printf("closest to the Moon's centre at %.0f s: %.0f km (%d trial trajectories)\n", p.arrival,
                        p.closest / 1000.0, p.trials);
            std::printf("written: %s, %s\n", (std::filesystem::path(plan_out) / "transfer.scn").c_str(),
                        (std::filesystem::path(plan_out) / "transfer.txt").c_str());
            return 0;
        }
        if (*fly) {
            const auto out = fly_out.empty() ? runner::default_record_dir(".") : std::filesystem::path(fly_out);
            if (!fly_date.empty() && !fly_mission.empty())
                throw runner::InputError("--date plans the default mission; a mission list gives its own phases");
            std::vector<runner::Phase> phases = runner::read_mission(
                fly_mission.empty() ? layout.scenario_dir / "tavri" / "mission.txt" : runner::resolve_input(fly_mission, layout));
            if (!fly_date.empty()) {
                // The default mission's first phase is the planned flight: planned anew for the day.
                const runner::TransferPlan p = runner::plan_transfer(layout.host, runner::parse_day(fly_date));
                std::error_code ec;
                std::filesystem::create_directories(out, ec);
                if (ec) throw runner::InputError(out.string() + ": cannot make the record folder: " + ec.message());
                runner::write_transfer(p, out);
                phases.front() = runner::Phase{out / "transfer.scn", out / "transfer.txt", 0};
            }
            ProgressLine progress("mission");
            runner::fly_mission(layout, phases, out, std::cout, progress.callback(),
                                [&](const std::string& line) { progress.print(line); });
            progress.clear();
            host::ModuleRegistry::instance().unload_all();
            return 0;
        }
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "tavri-sim: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
