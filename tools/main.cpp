// tavri-sim: flies scenarios with scripted pilot input on the host stand-in.
//
//   tavri-sim run SCENARIO [--script FILE] [--until T] [--dt S] [--save FILE]
//                 [--hud WxH] [--jsonl] [--telemetry FILE.csv] [--hud-png DIR]
//   tavri-sim plot FILE.csv [--out DIR] [--events LOG]
//   tavri-sim fly [MISSION] [--date DATE] [--target LAT,LON] [--out DIR] [--jsonl]
//   tavri-sim plan [--date DATE] [--target LAT,LON] [--out DIR]
//   tavri-sim list
//   tavri-sim view [RECORD] [--port N] [--listen ADDR] [--open]
//   tavri-sim pilot SCENARIO [--script FILE] [--dt S] [--port N] [--listen ADDR] [--open]
//
// Exit status: 0 done, 1 a fault in the input or an output that could not be
// written (with a message on stderr), 2 a command line that is not understood.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>

#include "analysis/batch.h"
#include "analysis/commands.h"
#include "files/text.h"
#include "mission/plan.h"
#include "record/hud_png.h"
#include "record/mission.h"
#include "record/plot.h"
#include "record/record_folder.h"
#include "runner/flight.h"
#include "runner/layout.h"
#include "runner/scenario_list.h"
#include "runner/script.h"
#include "runner/state_dump.h"
#include "runner/stop.h"
#include "runner/suggest.h"
#include "view/pilot.h"
#include "view/server.h"

namespace {

constexpr const char* program_name = "tavri-sim";
constexpr int usage_status = 2;  // a command line that is not understood

// The files of the build tree this program was built in.
runner::Layout build_tree_layout() {
    return {{TAVRI_CONFIG_DIR, TAVRI_MODULE_DIR}, TAVRI_SCENARIO_DIR};
}

// The view's page: beside the installed program (Web/), else in the build tree.
std::filesystem::path web_dir(const std::filesystem::path& bin_dir) {
    std::error_code ec;
    const auto installed = bin_dir.parent_path() / "Web";
    return std::filesystem::is_regular_file(installed / "index.html", ec) ? installed : std::filesystem::path(TAVRI_WEB_DIR);
}

std::filesystem::path program_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// Throws when standard output has failed (a full disk, a closed pipe); error is
// the errno of the failed write.
void check_stdout(int error = errno) {
    if (std::cout) return;
    throw runner::InputError(std::string("cannot write to standard output") +
                             (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

// The event log on stdout, with a progress line on stderr for runs that take
// more than a second when stderr is a terminal. The progress line reads the
// wall clock, which nothing else here does, and changes nothing that is
// written to stdout or to files.
//
// A write to stdout that fails is remembered and reported between frames,
// before the first one for a log that cannot be written at all.
class Console {
public:
    explicit Console(std::string label) : label_(std::move(label)), shown_(isatty(STDERR_FILENO) != 0) {}
    ~Console() { clear(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    runner::ProgressFn callback() {
        return [this](double t, double until) {
            if (failed_) check_stdout(error_);
            if (shown_) update(t, until);
        };
    }
    // Writes a line of the event log to stdout, clearing the progress line first
    // so that the two never share a terminal line. The first line goes out at
    // once, so that a log that cannot be written stops the run before it flies.
    void print(const std::string& line) {
        if (failed_) return;
        clear();
        std::cout << line << '\n';
        if (shown_ || first_) std::cout.flush();
        first_ = false;
        failed_ = !std::cout;
        if (failed_) error_ = errno;
    }
    void clear() {
        if (drawn_) std::fprintf(stderr, "\r\033[K");
        drawn_ = false;
    }
    // Flushes stdout; throws when anything written to it was lost.
    void finish() {
        clear();
        if (failed_) check_stdout(error_);
        std::cout.flush();
        check_stdout();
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
    bool first_ = true;
    bool failed_ = false;
    int error_ = 0;  // errno of the failed write
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

struct RunArgs {
    std::string scenario, script, hud, save, telemetry, hud_png;
    double until = -1.0;
    bool jsonl = false;
};

int run_command(const runner::Layout& layout, runner::FlightOptions options, const RunArgs& args, bool until_given) {
    if (!args.hud.empty()) {
        const auto size = runner::parse_size(args.hud);
        if (!size)
            throw runner::InputError("--hud \"" + args.hud + "\" is not a size WxH of 1 to " +
                                     std::to_string(runner::max_hud_side) + " pixels");
        options.hud_size = *size;
        options.final_hud = true;
    }
    if (args.scenario == "-" && args.script == "-")
        throw runner::InputError("the scenario and the flight script cannot both be read from standard input");
    if (until_given) options.until = args.until;
    if (!args.save.empty()) options.save = args.save;
    if (!args.telemetry.empty()) options.telemetry = args.telemetry;
    if (!args.hud_png.empty()) {
        options.hud_png_dir = args.hud_png;
        options.hud_png_writer = runner::write_hud_png;
    }
    runner::check_options(options);
    if (!args.script.empty())
        options.script = runner::read_script(runner::find_input(args.script, layout, ".txt", "flight script").string());
    options.scenario = runner::find_input(args.scenario, layout, ".scn", "scenario");
    runner::check_options(options);  // the script's save commands

    // A file written to stdout takes the place of the event log; warnings then go to stderr.
    const bool log_on_stdout = args.save != "-" && args.telemetry != "-";
    Console console("flying");
    runner::FlightResult result;
    try {
        result = runner::fly(
            layout.host, options,
            [&](const host::Event& e) {
                if (!log_on_stdout) {
                    if (e.kind == "warning") std::cerr << program_name << ": warning: " << runner::event_text(e) << '\n';
                    return;
                }
                if (args.jsonl)
                    console.print(runner::event_json(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                else
                    console.print(runner::event_text(e));
            },
            console.callback());
    } catch (runner::Stopped& stopped) {
        std::string lost;
        for (const auto& [file, what] : {std::pair{args.telemetry, "the telemetry "}, {args.save, "the final scenario "}})
            if (!file.empty()) lost += (lost.empty() ? "" : " and ") + std::string(what) + file;
        stopped.during += lost.empty() ? std::string("; files written whole before are kept")
                                       : "; not written: " + lost +
                                             " (their unfinished files are removed); files written whole before "
                                             "(HUD pictures, the script's saves) are kept";
        throw;
    }
    console.finish();
    if (!options.script && !options.until) {
        std::cerr << program_name << ": no --script or --until: flew " << result.frames
                  << (result.frames == 1 ? " frame" : " frames") << " of "
                  << host::exact(options.dt) << " s, to t = " << host::exact(host::clean_time(result.end_time))
                  << " s\n";
    }
    return 0;
}

int fly_command(const runner::Layout& layout, const std::string& out_arg, const std::string& date,
                const std::string& target, const std::string& mission, const std::string& script, bool jsonl, bool force) {
    if ((!date.empty() || !target.empty()) && !mission.empty())
        throw runner::InputError(script.empty() ? "--date and --target plan the default mission; a mission list gives its own phases"
                                                : "--date and --target plan the default mission; a scenario flies as it is");
    if (!script.empty() && mission.empty()) throw runner::InputError("--script flies with a scenario: fly SCENARIO --script FILE");
    if (force && out_arg.empty()) throw runner::InputError("--force replaces the record of --out, and there is none");
    // The default mission aims at the default target unless planned for another.
    runner::MissionAim aim;
    if (mission.empty()) aim.target = runner::SurfacePlace{"Moon", runner::default_target.lat, runner::default_target.lng};
    // A scenario and its script are a mission of one phase.
    std::vector<runner::Phase> phases;
    if (!script.empty()) {
        runner::Phase phase;
        phase.scenario = runner::find_input(mission, layout, ".scn", "scenario");
        phase.script = runner::find_input(script, layout, ".txt", "flight script");
        phases.push_back(std::move(phase));
    } else {
        phases = runner::read_mission(mission.empty() ? layout.scenario_dir / "tavri" / "mission.txt"
                                                      : runner::find_input(mission, layout, ".txt", "mission list"),
                                      layout.scenario_dir);
    }
    const bool planned = !date.empty() || !target.empty();
    const runner::LaunchDate when = date.empty() ? runner::LaunchDate{} : runner::parse_launch_date(date);
    const runner::Site site = target.empty() ? runner::default_target : runner::parse_site(target);

    // The folder is this flight's alone from here; given back if the flight fails before it flies.
    runner::RecordFolder folder = out_arg.empty() ? runner::RecordFolder::next_free(".")
                                                  : runner::RecordFolder::take(out_arg, force);
    const auto& out = folder.path();
    if (planned) {
        // The default mission's first phase is the planned flight: planned anew for the day.
        try {
            const runner::TransferPlan p = runner::plan_first_launch(layout.host, when, site);
            runner::write_transfer(p, out);
            aim.launch = runner::launch_text(when, p);
        } catch (runner::Stopped& stopped) {
            stopped.during = "while planning the flight, before it flew; no record was kept";
            throw;
        }
        phases.front() = runner::Phase{out / "transfer.scn", out / "transfer.txt", 0};
        aim.target = runner::SurfacePlace{"Moon", site.lat, site.lng};
    }
    Console console("mission");
    bool flying = false;
    try {
        runner::fly_mission(layout, phases, out, std::cout, console.callback(),
                            [&](const std::string& line) { console.print(line); }, jsonl, aim, [&] { flying = true; });
    } catch (runner::Stopped& stopped) {
        if (!flying) throw;
        folder.keep_incomplete(std::string("the flight was stopped by ") + runner::signal_name(stopped.signal()) + " " +
                               stopped.during + ".");
        stopped.during += "; the record " + out.string() + " keeps only whole files, and its " +
                          runner::incomplete_file + " says that it is incomplete";
        throw;
    } catch (const std::exception& e) {
        if (flying) folder.keep_incomplete(std::string("the flight failed: ") + e.what());
        throw;
    }
    folder.finish();
    console.finish();
    return 0;
}

// The record a view shows: the one named, else the folder here whose view data is newest.
std::filesystem::path record_to_view(const std::string& given) {
    auto has_view = [](const std::filesystem::path& dir) -> std::optional<std::filesystem::file_time_type> {
        std::error_code ec;
        std::optional<std::filesystem::file_time_type> newest;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().filename().string().ends_with("-view.json")) {
                const auto t = e.last_write_time(ec);
                if (!newest || t > *newest) newest = t;
            }
        return newest;
    };
    std::error_code ec;
    if (!given.empty()) {
        if (!std::filesystem::is_directory(given, ec)) throw runner::InputError(given + ": no such record folder");
        if (!has_view(given))
            throw runner::InputError(given + ": the record has no view data (a *-view.json file); records flown "
                                             "by this version of tavri-sim have it: fly it again");
        return given;
    }
    std::optional<std::pair<std::filesystem::file_time_type, std::filesystem::path>> newest;
    for (const auto& e : std::filesystem::directory_iterator(".", ec))
        if (e.is_directory(ec))
            if (const auto t = has_view(e.path()); t && (!newest || *t > newest->first)) newest.emplace(*t, e.path());
    if (!newest) throw runner::InputError("no flight record with view data here: fly one (tavri-sim fly) or name its folder");
    return newest->second.lexically_normal();
}

// The signals that stop a server, blocked in this thread and every thread it starts, so that
// they wait to be asked for.
sigset_t block_stop_signals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

const char* stop_signal_name(int signal) { return signal == SIGINT ? "Ctrl-C" : "SIGTERM"; }

void open_in_browser(const std::string& url) {
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        std::cerr << program_name << ": warning: could not start xdg-open to open the page; open the address by hand\n";
}

// Flies a scenario live for the browser until Ctrl-C or SIGTERM.
int pilot_command(const runner::Layout& layout, view::PilotOptions options, const std::string& scenario,
                  const std::string& script, bool open_page) {
    if (!script.empty())
        options.flight.script = runner::read_script(runner::find_input(script, layout, ".txt", "flight script").string());
    options.flight.scenario = runner::find_input(scenario, layout, ".scn", "scenario");
    options.web_dir = web_dir(program_dir());
    const sigset_t stop = block_stop_signals();
    int signal = 0;
    try {
        view::fly_live(
            layout.host, options,
            [](const std::string& line) {
                std::cout << line << '\n';
                std::cout.flush();
            },
            [&](const std::string& url) {
                std::cout << "Flying " << options.flight.scenario.string() << " live at\n  " << url
                          << "\nOpen that address in a browser; its keyboard flies the focus vessel. Ctrl-C stops the flight."
                          << std::endl;
                if (open_page) open_in_browser(url);
            },
            [&] {
                const timespec now{0, 0};
                const int got = sigtimedwait(&stop, nullptr, &now);
                if (got > 0) signal = got;
                return got > 0;
            });
    } catch (const std::runtime_error& e) {
        if (dynamic_cast<const runner::InputError*>(&e) != nullptr) throw;
        throw runner::InputError(e.what());
    }
    std::cerr << program_name << ": the live flight stopped (" << stop_signal_name(signal) << ")\n";
    return 0;
}

// Serves a record to the browser until Ctrl-C or SIGTERM.
int view_command(const std::string& record, const std::string& listen, int port, bool open_page) {
    view::ServerOptions options;
    options.record_dir = record_to_view(record);
    options.web_dir = web_dir(program_dir());
    options.listen = listen;
    options.port = port;
    const sigset_t stop = block_stop_signals();
    std::unique_ptr<view::Server> server;
    try {
        server = std::make_unique<view::Server>(options);
    } catch (const std::runtime_error& e) {
        throw runner::InputError(e.what());
    }
    std::cout << "Serving the flight record " << options.record_dir.string() << " at\n  " << server->url()
              << "\nOpen that address in a browser; Ctrl-C stops the server." << std::endl;
    check_stdout();
    if (open_page) open_in_browser(server->url());
    int signal = 0;
    sigwait(&stop, &signal);
    server.reset();
    std::cerr << program_name << ": the view's server stopped (" << stop_signal_name(signal) << ")\n";
    return 0;
}

int plan_command(const runner::Layout& layout, const std::string& date, const std::string& target,
                 const std::string& out) {
    const runner::LaunchDate when = date.empty() ? runner::LaunchDate{} : runner::parse_launch_date(date);
    const runner::Site site = target.empty() ? runner::default_target : runner::parse_site(target);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) throw runner::InputError(out + ": cannot make the folder for the plan: " + ec.message());
    const runner::TransferPlan p = runner::plan_first_launch(layout.host, when, site);
    runner::write_transfer(p, out);
    std::printf("launch: %s (MJD %.8f, %.0f s into the day of MJD %.0f)\n", runner::launch_text(when, p).c_str(),
                p.launch_mjd, (p.launch_mjd - p.day) * 86400.0, p.day);
    const std::vector<host::LaunchProgram::Point>& rows = p.guidance.rows;
    std::printf("lower stages' guidance: %zu rows, pitched over to %.2f deg at %.0f s, a gravity turn to %.0f s, "
                "cutoff at %.2f m/s; the ascent flown cuts off at %.1f km climbing %.4f deg (%d trial ascents)\n",
                rows.size(), rows.size() > 2 ? rows[2].pitch * 180.0 / M_PI : 90.0, rows.size() > 2 ? rows[2].at : 0.0,
                p.guidance.turn_to, p.guidance.cutoff_speed, p.ascent.altitude / 1000.0, p.ascent.climb * 180.0 / M_PI,
                p.ascent_trials);
    std::printf("maximum dynamic pressure %.1f kPa at %.0f s (%.1f km up); largest q times angle of attack %.2f kPa deg "
                "at %.0f s\n",
                p.ascent.max_q / 1000.0, p.ascent.max_q_time, p.ascent.max_q_altitude / 1000.0, p.ascent.max_q_alpha / 1000.0,
                p.ascent.max_q_alpha_time);
    std::printf("fourth stage lit at %.2f s, kick stage at %.2f s of the flight\n", p.stage4_ignition, p.kick_ignition);
    std::printf("closest to the Moon's centre at %.0f s: %.0f km (%d trial trajectories)\n", p.arrival,
                p.closest / 1000.0, p.trials);
    std::printf("course correction at %.2f s: %.3f m/s, turned by %.2f deg in bank and %.2f deg in pitch "
                "(the engine's axis %.3f deg off as flown), aimed at latitude %.3f, longitude %.3f\n",
                p.burn_start, p.correction_dv, p.bank, p.pitch, p.pointing_error, p.target.lat, p.target.lng);
    std::printf("arrival foreseen at %.1f s: latitude %.3f, longitude %.3f, %.1f m/s, %.1f deg from the vertical\n",
                p.arrival_time, p.arrival_site.lat, p.arrival_site.lng, p.arrival_speed, p.arrival_incidence);
    std::printf("written: %s, %s\n", (std::filesystem::path(out) / "transfer.scn").c_str(),
                (std::filesystem::path(out) / "transfer.txt").c_str());
    for (const auto& c : p.checkpoints)
        std::printf("checkpoint at %.2f s: %s, %s\n", c.t, (std::filesystem::path(out) / (c.name + ".scn")).c_str(),
                    (std::filesystem::path(out) / (c.name + ".txt")).c_str());
    // The report goes through C's stdout, whose failures std::cout does not see.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        throw runner::InputError(std::string("cannot write to standard output: ") + std::strerror(errno));
    return 0;
}

int list_command(const runner::Layout& layout) {
    std::cout << runner::list_text(runner::list_scenarios(layout.scenario_dir));
    std::cout.flush();
    check_stdout();
    return 0;
}

// The script commands and key names, for `run --help`, from the script reader's own tables.
std::string script_help() {
    std::string s = "\nFlight script: one command a line, \"TIME COMMAND ARGS\" ('#' starts a comment), or\n"
                    "\"after SECONDS COMMAND ARGS\" (that long after the command before it), or\n"
                    "\"when CONDITION COMMAND ARGS\"; a condition is " + runner::condition_forms() + ".\nCommands:\n";
    for (const auto& usage : runner::command_usages()) s += "  " + usage + "\n";
    s += "KEYS: modifiers and a key joined by '+' (\"shift+NUM5\"), in any letter case.\n";
    s += "  Modifiers: " + runner::modifier_names() + "\n";
    s += "  Keys: " + runner::key_names() + "\n";
    s += "A file named \"-\" is standard input (SCENARIO, --script) or standard output (--save, --telemetry;\n"
         "it then takes the place of the event log).\n";
    return s;
}

// A command line that is not understood: the program's name, what was wrong, where to look.
int usage_error(const std::string& what, const std::string& help_of) {
    std::cerr << program_name << ": " << what << "\nRun '" << help_of << " --help' for the usage.\n";
    return usage_status;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on stdout is a write error reported like any other, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // A standard stream that is closed would be taken by the first file this opens, and what
    // is meant for it would go into that file. Each is held by /dev/null instead; a closed
    // standard output, where every command writes, is then refused before anything is done.
    bool stdout_closed = false;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
        if (fd == STDOUT_FILENO) stdout_closed = true;
    }
    const std::string closed_stdout = std::string(program_name) + ": cannot write to standard output: it is closed\n";

    CLI::App app{"Flies Tavri scenarios with scripted pilot input on the host stand-in.", program_name};
    app.set_version_flag("-V,--version", std::string(program_name) + " " + TAVRI_VERSION);
    app.require_subcommand(1);

    runner::FlightOptions options;
    RunArgs args;
    auto* run = app.add_subcommand("run", "Fly a scenario, with a flight script if given; the event log goes to stdout.");
    run->add_option("SCENARIO", args.scenario, "scenario: a file, or a name under the scenario folder; .scn may be left out")
        ->required();
    run->add_option("--script", args.script, "flight script");
    run->add_option("--until", args.until, "end time in seconds (default: the time of the script's last command)");
    run->add_option("--dt", options.dt, "step length in seconds")->capture_default_str();
    run->add_option("--save", args.save, "save the final scenario to this file");
    run->add_option("--hud", args.hud, "HUD size WxH of hud commands without one; also draws a HUD at the end");
    run->add_flag("--jsonl", args.jsonl, "write each event as a JSON object");
    run->add_option("--telemetry", args.telemetry, "write telemetry to this CSV file");
    run->add_option("--telemetry-every", options.telemetry_interval, "telemetry interval in seconds")
        ->capture_default_str();
    run->add_option("--hud-png", args.hud_png, "write each HUD that shows something as a PNG picture into this folder");
    run->footer(script_help());

    std::string csv, plot_out, plot_events;
    auto* plot = app.add_subcommand("plot", "Plot a telemetry file (altitude, speed, spin rate, mass) with gnuplot.");
    plot->add_option("CSV", csv, "telemetry file (\"-\": standard input)")->required();
    plot->add_option("--out", plot_out, "folder for the plots (default: beside the telemetry file)");
    plot->add_option("--events", plot_events, "the flight's event log, whose moments the plots mark");

    std::string fly_out, fly_date, fly_target, fly_mission;
    bool fly_jsonl = false;
    auto* fly = app.add_subcommand("fly", "Fly a mission (by default the flight to the Moon) into a record folder and print a summary.");
    fly->add_option("MISSION", fly_mission,
                    "mission list, one \"SCENARIO SCRIPT\" a line (default: tavri/mission.txt); with --script, a scenario");
    std::string fly_script;
    fly->add_option("--script", fly_script, "flight script: fly the scenario MISSION names with it, as a mission of one phase");
    fly->add_option("--date", fly_date,
                    "launch of the default mission: a day YYYY-MM-DD, or the first opportunity at or after a UTC "
                    "time YYYY-MM-DDThh:mm[:ss] or a Modified Julian Date with its fraction");
    fly->add_option("--target", fly_target, "place on the Moon to aim the default mission at, LAT,LON in degrees (default 18,-57)");
    fly->add_option("--out", fly_out, "record folder (default: the first free tavri-flight folder here)");
    fly->add_flag("--jsonl", fly_jsonl, "write each event and the summary as a JSON object a line");
    bool fly_force = false;
    fly->add_flag("--force", fly_force, "replace the flight record that --out holds");

    std::string plan_date, plan_target, plan_out = ".";
    auto* plan = app.add_subcommand(
        "plan", "Plan the flight from the pad onto the path to the Moon for a launch day; write it as transfer.scn and transfer.txt.");
    plan->add_option("--date", plan_date,
                     "launch: a day YYYY-MM-DD (default 2023-02-25), or the first opportunity at or after a UTC time "
                     "YYYY-MM-DDThh:mm[:ss] or a Modified Julian Date with its fraction");
    plan->add_option("--target", plan_target, "place on the Moon to aim at, LAT,LON in degrees (default 18,-57)");
    plan->add_option("--out", plan_out, "folder for the scenario and the script")->capture_default_str();

    auto* list = app.add_subcommand("list", "List the scenarios with the first line of each description.");

    std::string view_record, view_listen = "127.0.0.1";
    int view_port = 0;
    bool view_open = false;
    auto* view = app.add_subcommand("view", "Show a flight record in 3-D in a browser: serve it on this machine and print the page's address.");
    view->add_option("RECORD", view_record, "record folder (default: the one here flown last)");
    view->add_option("--port", view_port, "port to listen on (default: a free one)")->check(CLI::Range(0, 65535));
    view->add_option("--listen", view_listen, "address to listen on; other machines reach it only if it is not 127.0.0.1")
        ->capture_default_str();
    view->add_flag("--open", view_open, "open the page in the desktop's browser");

    view::PilotOptions pilot_options;
    std::string pilot_scenario, pilot_script;
    bool pilot_open = false;
    auto* pilot = app.add_subcommand("pilot", "Fly a scenario live in the browser view: its keyboard flies the focus vessel in real time.");
    pilot->add_option("SCENARIO", pilot_scenario, "scenario: a file, or a name under the scenario folder")->required();
    pilot->add_option("--script", pilot_script, "flight script flown alongside until the pilot takes over");
    pilot->add_option("--dt", pilot_options.flight.dt, "step length in seconds, and of wall time a frame at 1x")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 1.0));
    pilot->add_option("--port", pilot_options.port, "port to listen on (default: a free one)")->check(CLI::Range(0, 65535));
    pilot->add_option("--listen", pilot_options.listen, "address to listen on")->capture_default_str();
    pilot->add_flag("--open", pilot_open, "open the page in the desktop's browser");

    runner::AnalysisArgs analysis;
    runner::add_analysis_commands(app, analysis);

    std::string help_command;
    auto* help = app.add_subcommand("help", "Print the help of the program, or of a command: help COMMAND.");
    help->add_option("COMMAND", help_command, "the command whose help to print");

    // A value that cannot be what its option takes is a command line not understood (exit 2 and
    // the help hint), found before anything runs: each is read here as it will be read later.
    auto valid = [](auto read) {
        return [read](const std::string& value) -> std::string {
            if (value.empty()) return "must not be empty";
            try {
                read(value);
                return {};
            } catch (const std::exception& e) {
                // The option's own name comes first in the message that CLI11 prints.
                const std::string what = e.what();
                return what.starts_with("--") && what.find(' ') != std::string::npos ? what.substr(what.find(' ') + 1) : what;
            }
        };
    };
    auto at_least = [](double least, bool inclusive) {
        return [least, inclusive](const std::string& value) -> std::string {
            if (value.empty()) return "must not be empty";
            double v = 0.0;
            if (!host::parse_double(value, v)) return "\"" + value + "\" is not a number";
            if (inclusive ? v >= least : v > least) return {};
            return "\"" + value + "\" must be " + (inclusive ? "at least " : "more than ") + host::exact(least);
        };
    };
    run->get_option("--dt")->check(at_least(0.0, false));
    run->get_option("--until")->check(at_least(0.0, true));
    run->get_option("--telemetry-every")->check(at_least(0.0, false));
    run->get_option("--hud")->check([](const std::string& value) -> std::string {
        if (value.empty()) return "must not be empty";
        return runner::parse_size(value) ? std::string() : "\"" + value + "\" is not a size WxH (1 to 4096 pixels each)";
    });
    for (auto* sub : {fly, plan, analysis.montecarlo}) {
        sub->get_option("--date")->check(valid([](const std::string& v) { runner::parse_launch_date(v); }));
        sub->get_option("--target")->check(valid([](const std::string& v) { runner::parse_site(v); }));
    }
    analysis.window->get_option("--from")->check(valid([](const std::string& v) { runner::parse_day(v, "--from"); }));
    analysis.window->get_option("--to")->check(valid([](const std::string& v) { runner::parse_day(v, "--to"); }));
    analysis.window->get_option("--target")->check(valid([](const std::string& v) { runner::parse_site(v); }));
    for (auto* sub : {analysis.window, analysis.montecarlo})
        sub->get_option("--shard")->check(valid([](const std::string& v) { runner::parse_shard(v); }));

    // An empty value (an unset variable in a shell) is a mistake, never the default or no file.
    for (auto* sub : {run, plot, fly, plan, view, pilot, analysis.window, analysis.montecarlo, analysis.merge})
        for (auto* option : sub->get_options())
            if (option->get_expected_min() > 0)
                option->check([](const std::string& value) {
                    return value.empty() ? std::string("must not be empty") : std::string();
                });

    // A first word that is no option and no subcommand is named as an unknown subcommand.
    const CLI::App* subcommands[] = {run, plot, fly, plan, list, view, pilot, analysis.window, analysis.montecarlo, analysis.merge, help};
    std::string names;
    for (const auto* sub : subcommands) names += (names.empty() ? "" : ", ") + sub->get_name();
    if (argc < 2) return usage_error("a subcommand is required (" + names + ")", program_name);
    if (argv[1][0] != '-') {
        bool known = false;
        for (const auto* sub : subcommands) known = known || sub->get_name() == argv[1];
        if (!known) {
            std::vector<std::string> known_names;
            for (const auto* sub : subcommands) known_names.push_back(sub->get_name());
            std::string what = std::string("unknown subcommand \"") + argv[1] + "\" (" + names + ")";
            if (const auto near = runner::closest_name(argv[1], known_names)) {
                what += "; did you mean ";
                what += *near;
                what += '?';
            }
            return usage_error(what, program_name);
        }
    }
    // The help and the version are the output asked for: one that cannot be written fails.
    auto print_help = [&](const CLI::Error& e) {
        if (stdout_closed) {
            std::cerr << closed_stdout;
            return 1;
        }
        const int status = app.exit(e);
        std::cout.flush();
        if (std::cout) return status;
        std::cerr << program_name << ": cannot write to standard output: " << std::strerror(errno) << '\n';
        return 1;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return print_help(e);
    } catch (const CLI::CallForAllHelp& e) {
        return print_help(e);
    } catch (const CLI::CallForVersion& e) {
        return print_help(e);
    } catch (const CLI::ParseError& e) {
        std::string help_of = program_name;
        const CLI::App* given = &app;
        for (const auto* sub : app.get_subcommands()) {
            help_of += " " + sub->get_name();
            given = sub;
        }
        std::string what = e.what();
        // An option that is not the command's, when one of them is near it: "did you mean".
        if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
            std::vector<std::string> option_names;
            for (const auto* o : given->get_options())
                for (const auto& name : o->get_lnames()) option_names.push_back("--" + name);
            std::istringstream words(what.substr(what.find(':') + 1));
            for (std::string word; words >> word;)
                if (word.starts_with("--"))
                    if (const auto near = runner::closest_name(word.substr(0, word.find('=')), option_names)) {
                        what += "; did you mean ";
                        what += *near;
                        what += '?';
                        break;
                    }
        }
        return usage_error(what, help_of);
    }
    if (*help) {
        const CLI::App* of = &app;
        if (!help_command.empty()) {
            of = nullptr;
            std::vector<std::string> known_names;
            for (const auto* sub : subcommands) {
                known_names.push_back(sub->get_name());
                if (sub->get_name() == help_command) of = sub;
            }
            if (of == nullptr) {
                std::string what = "help: unknown command \"" + help_command + "\" (" + names + ")";
                if (const auto near = runner::closest_name(help_command, known_names)) {
                    what += "; did you mean ";
                    what += *near;
                    what += '?';
                }
                return usage_error(what, program_name);
            }
        }
        if (stdout_closed) {
            std::cerr << closed_stdout;
            return 1;
        }
        // The program's own help: App::help() of the program gives the chosen subcommand's.
        std::cout << (of == &app ? app.get_formatter()->make_help(&app, "", CLI::AppFormatMode::Normal) : of->help(app.get_name()));
        std::cout.flush();
        if (std::cout) return 0;
        std::cerr << program_name << ": cannot write to standard output: " << std::strerror(errno) << '\n';
        return 1;
    }

    if (stdout_closed) {
        std::cerr << closed_stdout;
        return 1;
    }
    // A flight stopped by a signal ends at a frame and removes its unfinished files.
    if (*run || *fly || *analysis.window || *analysis.montecarlo) runner::catch_stop_signals();
    try {
        const runner::Layout layout = runner::find_layout(program_dir(), build_tree_layout());
        int status = 0;
        if (*run) {
            status = run_command(layout, options, args, run->count("--until") > 0);
        } else if (*plot) {
            const std::filesystem::path file = csv;
            const std::filesystem::path out =
                !plot_out.empty() ? std::filesystem::path(plot_out)
                                  : (csv == "-" || file.parent_path().empty() ? std::filesystem::path(".")
                                                                              : file.parent_path());
            const auto events = plot->count("--events") > 0 ? std::optional<std::filesystem::path>(plot_events) : std::nullopt;
            for (const auto& p : runner::plot_telemetry(file, out, events)) std::cout << p.string() << '\n';
            std::cout.flush();
            check_stdout();
        } else if (*plan) {
            status = plan_command(layout, plan_date, plan_target, plan_out);
        } else if (*fly) {
            status = fly_command(layout, fly_out, fly_date, fly_target, fly_mission, fly_script, fly_jsonl, fly_force);
        } else if (*list) {
            status = list_command(layout);
        } else if (*view) {
            status = view_command(view_record, view_listen, view_port, view_open);
        } else if (*pilot) {
            status = pilot_command(layout, pilot_options, pilot_scenario, pilot_script, pilot_open);
        } else {
            status = runner::run_analysis_command(layout, analysis);
        }
        host::ModuleRegistry::instance().unload_all();
        return status;
    } catch (const runner::Stopped& e) {
        std::cout.flush();
        std::cerr << program_name << ": " << e.what() << ' '
                  << (e.during.empty() ? std::string("before the first frame; nothing was written") : e.during) << '\n';
        return runner::stopped_status(e.signal());
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << program_name << ": " << e.what() << '\n';
        // An error that a stop signal brought about (gnuplot ended by the same Ctrl-C) is a stop.
        if (const int signal = runner::stop_signal(); signal != 0) {
            std::cerr << program_name << ": stopped by " << runner::signal_name(signal) << '\n';
            return runner::stopped_status(signal);
        }
        return 1;
    }
}
