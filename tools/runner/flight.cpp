#include "runner/flight.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>

#include "files/error.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/text.h"
#include "piloting/attitude.h"
#include "runner/conditions.h"
#include "runner/state_dump.h"
#include "runner/stop.h"
#include "runner/telemetry.h"

namespace runner {

namespace {

// A frame "starts at or after" a time when it starts no more than this share of a
// step before it: the sum of many steps is not exact in binary.
constexpr double time_tolerance = 1e-3;  // of a step

// A frame's step may be at most this share of the period of a circular orbit at a vessel's
// distance from its reference body: RK4 at 1/20 of an orbit loses about 1e-4 of the orbit's
// energy a turn, and far past it the vessel is thrown out of its orbit within a few steps.
constexpr double max_step_of_period = 1.0 / 20.0;
// Below this step (s) no orbit is checked: the shortest about any body the host flies, Earth's
// at its surface, is 84 minutes, 20 times longer.
constexpr double orbit_check_floor = 60.0;

// How often the progress display is told the time.
constexpr std::uint64_t progress_every = 64;  // frames

// Stops the world's events reaching the sink once the flight is over: the host's
// own clean-up deletions are not part of the flight.
struct SinkGuard {
    host::World& world;
    ~SinkGuard() { world.set_sink({}); }
};

class Flight {
public:
    Flight(host::World& world, const FlightOptions& options, FlightResult& result)
        : world_(world), options_(options), result_(result) {}

    void run(const ProgressFn& progress);
    // The run in pieces, for a flight flown as it goes: begin() once, step() a frame at a time
    // (false once a flight that ends at its end time has reached it), end() once.
    void begin(const ProgressFn& progress);
    bool step(bool ends_at_until);
    void end();
    // The script's commands not yet run are dropped: the pilot has taken over.
    void drop_commands() { next_ = commands_->size(); watch_.reset(); }
    // The commands of options.script (which the caller has just replaced) run from `from` on.
    void restart_commands(std::size_t from) {
        commands_ = &options_.script->commands;
        next_ = from;
        watch_.reset();
    }
    std::size_t commands_left() const { return commands_->size() - next_; }

private:
    bool due(const Command& c, double t);
    void execute(const Command& c);
    host::Vessel& vessel(const Command& c, const std::string& name, const char* command) const;
    void hud(int width, int height, const std::string& moment = {});
    void state(const host::Vessel& v) { world_.emit("state", {{"vessel", vessel_state(world_, v)}}); }
    double frame_step(double t, bool ends_at_until) const;
    void check_step_against_orbits(double step);

    host::World& world_;
    const FlightOptions& options_;
    FlightResult& result_;
    std::unique_ptr<TelemetryWriter> telemetry_;
    int hud_count_ = 0;

    // The run's state between frames.
    double dt_ = 0.0, tol_ = 0.0, until_ = 0.0;
    const std::vector<Command>* commands_ = nullptr;
    std::size_t next_ = 0;               // the next command to run
    double sample_ = 0.0;                // index of the next telemetry sample (a double: a tiny interval makes it huge)
    std::uint64_t rows_ = 0;             // telemetry rows taken so far
    double sampled_at_ = -1.0;
    double previous_ran_at_ = 0.0;       // when the last command ran (s)
    std::optional<ConditionWatch> watch_;  // of the next command, when it waits for a condition
    bool sampling_ = false;
    bool script_draws_hud_ = false;
    double hud_rows_every_ = 0.0;
    double next_hud_rows_ = 0.0;
    std::set<std::string> step_warned_;  // vessels told their orbit is too short for the step
};

host::Vessel& Flight::vessel(const Command& c, const std::string& name, const char* command) const {
    host::Vessel* v = world_.find(name);
    if (v == nullptr)
        throw options_.script->error(c, std::string(command) + ": there is no vessel \"" + name + "\" at " +
                                            host::exact(world_.time()) + " s");
    return *v;
}

void Flight::hud(int width, int height, const std::string& moment) {
    const auto picture = world_.draw_hud(width, height);
    if (!picture) {
        world_.warn("hud: there is no focus vessel to draw the HUD of");
        return;
    }
    world_.emit("hud", hud_fields(*picture));
    // A HUD that drew nothing (a vessel without one) makes no picture; its event says so.
    if (options_.hud_png_dir && !picture->rows.empty()) {
        if (static_cast<std::size_t>(hud_count_) >= max_hud_pictures)
            throw InputError("the HUD pictures reached their limit of " + std::to_string(max_hud_pictures) + " at t = " +
                             host::exact(host::clean_time(world_.time())) + " s");
        char name[64];
        std::snprintf(name, sizeof name, "hud-%04d-", ++hud_count_);
        char when[48];
        std::snprintf(when, sizeof when, "-%.3fs", world_.time());
        // Appended piece by piece: GCC 12 at -O3 misreads a literal put before a string as an overlapping copy.
        std::string file = name;
        file += file_safe(picture->vessel);
        file += when;
        if (!moment.empty()) {
            file += '-';
            file += file_safe(moment);
        }
        file += ".png";
        const auto path = *options_.hud_png_dir / file;
        options_.hud_png_writer(*picture, path);
        result_.hud_pictures.push_back(path);
    }
}

void Flight::execute(const Command& c) {
    const Script& script = *options_.script;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, KeyCommand>) {
                world_.press_key(a.keys.key, a.keys.modifiers, a.keys.label);
            } else if constexpr (std::is_same_v<T, HoldCommand>) {
                world_.hold_key(a.keys.key, a.keys.modifiers, a.seconds, a.keys.label);
            } else if constexpr (std::is_same_v<T, ThrottleCommand>) {
                host::Vessel& v = vessel(c, a.vessel, "throttle");
                const auto type = static_cast<THGROUP_TYPE>(a.group);
                if (v.group(type) == nullptr) {
                    world_.warn("throttle: vessel \"" + v.name + "\" has no thruster group " + a.group_name);
                } else {
                    v.set_group_level(type, a.level);
                    world_.emit("throttle", {{"vessel", v.name}, {"group", a.group_name}, {"level", a.level}});
                }
            } else if constexpr (std::is_same_v<T, FocusCommand>) {
                world_.set_focus(&vessel(c, a.vessel, "focus"));
            } else if constexpr (std::is_same_v<T, HudCommand>) {
                const auto size = a.size.value_or(options_.hud_size);
                hud(size.first, size.second);
            } else if constexpr (std::is_same_v<T, StateCommand>) {
                if (a.vessel == "all") {
                    for (const host::Vessel* v : world_.vessels()) state(*v);
                } else if (const host::Body* b = world_.find(a.vessel) == nullptr ? world_.body(a.vessel) : nullptr) {
                    world_.emit("state", {{"body", body_state(world_, *b)}});
                } else {
                    state(vessel(c, a.vessel, "state"));
                }
            } else if constexpr (std::is_same_v<T, SaveCommand>) {
                try {
                    world_.save_scenario(a.file);
                } catch (const host::HostError& e) {
                    throw script.error(c, e.what());
                }
                world_.emit("saved", {{"file", a.file}});
            } else if constexpr (std::is_same_v<T, SetCommand>) {
                host::Vessel& v = vessel(c, a.vessel, "set");
                const host::Vec3 value(a.x, a.y, a.z);
                const char* what = a.what == SetCommand::What::avel ? "avel" : "rvel";
                if (v.parent_point != nullptr) {
                    world_.warn(std::string("set ") + what + ": vessel \"" + v.name +
                                "\" is attached and moves with its parent");
                } else if (a.what == SetCommand::What::avel) {
                    if (v.landed)
                        world_.warn("set avel: vessel \"" + v.name + "\" is landed and turns only with its body");
                    else
                        v.avel = value;
                } else {
                    // A landed vessel given a velocity leaves the ground with it.
                    v.landed = false;
                    v.rvel = value;
                }
            } else if constexpr (std::is_same_v<T, NavmodeCommand>) {
                host::Vessel& v = vessel(c, a.vessel, "navmode");
                world_.set_navmode(v, host::navmode_named(a.mode).value_or(host::NavMode::none));
            } else if constexpr (std::is_same_v<T, WarpCommand>) {
                world_.set_time_acceleration(a.factor);
            } else if constexpr (std::is_same_v<T, SpawnCommand>) {
                const host::Vessel& parent = vessel(c, a.parent, "spawn");
                try {
                    world_.create_released(parent, a.name, a.class_name, host::Vec3(a.x, a.y, a.z),
                                           host::Vec3(a.vx, a.vy, a.vz));
                } catch (const host::HostError& e) {
                    throw script.error(c, std::string("spawn: ") + e.what());
                }
            }
        },
        script.action(c));
}

void Flight::begin(const ProgressFn& progress) {
    dt_ = options_.dt;
    tol_ = dt_ * time_tolerance;
    until_ = options_.until.value_or(options_.script ? options_.script->last_time() : 0.0);
    static const std::vector<Command> no_commands;
    commands_ = options_.script ? &options_.script->commands : &no_commands;

    if (progress) progress(world_.time(), until_);  // before the first frame: a failed output stops the run here
    if (options_.hud_png_dir) {
        std::error_code ec;
        std::filesystem::create_directories(*options_.hud_png_dir, ec);
        if (ec) throw InputError(options_.hud_png_dir->string() + ": cannot make the HUD picture folder: " + ec.message());
        if (!std::filesystem::is_directory(*options_.hud_png_dir, ec))
            throw InputError(options_.hud_png_dir->string() + ": cannot make the HUD picture folder: it is a file");
    }
    if (options_.telemetry) telemetry_ = std::make_unique<TelemetryWriter>(*options_.telemetry);
    sampling_ = telemetry_ || !options_.observers.empty();
    // A script that draws the HUD itself chooses its pictures; the observers' moments are for the others.
    script_draws_hud_ = std::any_of(commands_->begin(), commands_->end(),
                                    [](const Command& c) { return c.kind == Command::Kind::hud; });
    // The HUD's rows for the observers that follow them: drawn at the least interval any asks for.
    for (const FlightObserver* o : options_.observers)
        if (const double every = o->hud_rows_every(); every > 0.0)
            hud_rows_every_ = hud_rows_every_ > 0.0 ? std::min(hud_rows_every_, every) : every;
}

// Commands run in order: each once the one before it has run and its own start has come.
bool Flight::due(const Command& c, double t) {
    switch (c.start) {
    case Command::Start::at: return t >= c.time - tol_;
    case Command::Start::after: return t >= previous_ran_at_ + c.time - tol_;
    case Command::Start::when:
        if (!watch_) watch_.emplace(options_.script->condition(c));
        return watch_->holds(world_);
    }
    return false;
}

// The time acceleration (a warp command, the host's keys) sets a frame's step, --dt times the
// factor. A frame longer than --dt that would pass the time of the next command that runs at a
// time (or after a delay), or the end time, is cut to the first whole number of --dt from its
// start that reaches it: the frame after it starts at that time, as at warp 1, where the frames
// keep to --dt. The frame that starts at the end time is at most --dt long, as at warp 1.
double Flight::frame_step(double t, bool ends_at_until) const {
    const double step = dt_ * world_.time_acceleration();
    if (ends_at_until && t >= until_ - tol_) return std::min(step, dt_);
    if (step <= dt_) return step;
    double next = ends_at_until ? until_ : std::numeric_limits<double>::infinity();
    if (next_ < commands_->size()) {
        const Command& c = (*commands_)[next_];
        if (c.start == Command::Start::at) next = std::min(next, c.time);
        if (c.start == Command::Start::after) next = std::min(next, previous_ran_at_ + c.time);
    }
    if (t + step <= next + tol_) return step;
    const double steps = std::max(1.0, std::ceil((next - t) / dt_ - time_tolerance));
    return std::min(step, steps * dt_);
}

// A step too long for a vessel's orbit cannot be integrated: RK4 throws the vessel far out
// within a few steps. Each vessel is told once (again after a step it could fly).
void Flight::check_step_against_orbits(double step) {
    if (step < orbit_check_floor) {
        step_warned_.clear();
        return;
    }
    for (const host::Vessel* v : world_.vessels()) {
        if (v->ref == nullptr || v->landed || v->parent_point != nullptr || !(v->ref->mu > 0.0)) continue;
        const double r = v->rpos.norm();
        const double period = 2.0 * std::numbers::pi * std::sqrt(r * r * r / v->ref->mu);  // circular orbit (s)
        if (!(step > period * max_step_of_period)) {
            step_warned_.erase(v->name);
            continue;
        }
        if (!step_warned_.insert(v->name).second) continue;
        std::string what = "a step of " + host::exact(step) + " s (--dt " + host::exact(dt_) + " s, warp " +
                           host::exact(world_.time_acceleration()) + ") is longer than 1/" +
                           host::exact(1.0 / max_step_of_period) + " of the " + host::exact(std::round(period)) +
                           " s period of an orbit at vessel \"";
        what += v->name;
        what += "\"'s distance of ";
        what += host::exact(std::round(r));
        what += " m from ";
        what += v->ref->name;
        what += ", and cannot follow its orbit: take a shorter --dt or a lower warp";
        world_.warn(what);
    }
}

bool Flight::step(bool ends_at_until) {
    const double t = world_.time();
    if (sampling_ && t >= sample_ * options_.telemetry_interval - tol_) {
        rows_ += world_.vessels().size();
        if (rows_ > max_telemetry_rows)
            throw InputError("the telemetry reached its limit of " + std::to_string(max_telemetry_rows) +
                             " rows (one per vessel at each sample) at t = " + host::exact(host::clean_time(t)) + " s");
        if (telemetry_) telemetry_->sample(world_);
        for (FlightObserver* o : options_.observers) o->sample(world_);
        sampled_at_ = t;
        // The next sample is the first multiple of the interval after this frame; counted
        // directly, since an interval far below the step would take forever to count up to.
        const double interval = options_.telemetry_interval;
        sample_ = std::floor((t + tol_) / interval) + 1.0;
        if (sample_ > 1.0 && (sample_ - 1.0) * interval > t + tol_)
            sample_ -= 1.0;  // the division rounded up
        else if (sample_ * interval <= t + tol_)
            sample_ += 1.0;  // or down
    }
    while (next_ < commands_->size() && due((*commands_)[next_], t)) {
        watch_.reset();
        previous_ran_at_ = t;
        execute((*commands_)[next_++]);
    }
    const double step = frame_step(t, ends_at_until);
    check_step_against_orbits(step);
    world_.frame(step);
    ++result_.frames;
    if (options_.after_frame) options_.after_frame(world_);
    for (FlightObserver* o : options_.observers)
        if (const auto moment = o->frame(world_); moment && !script_draws_hud_)
            hud(options_.hud_size.first, options_.hud_size.second, *moment);
    if (hud_rows_every_ > 0.0 && world_.time() >= next_hud_rows_ - tol_) {
        if (const auto picture = world_.draw_hud(options_.hud_size.first, options_.hud_size.second))
            for (FlightObserver* o : options_.observers)
                if (o->hud_rows_every() > 0.0) o->hud_rows(world_, *picture);
        next_hud_rows_ = (std::floor((world_.time() + tol_) / hud_rows_every_) + 1.0) * hud_rows_every_;
    }
    if (ends_at_until && t >= until_ - tol_) return false;
    // A warp below 1 makes the steps shorter than --dt; the run still ends.
    if (ends_at_until && result_.frames >= max_frames)
        throw InputError("the run reached its limit of " + std::to_string(max_frames) + " frames at t = " +
                         host::exact(host::clean_time(world_.time())) + " s, before its end at " +
                         host::exact(until_) + " s");
    return true;
}

void Flight::run(const ProgressFn& progress) {
    begin(progress);
    throw_if_stopped();
    // A stop signal ends the flight at the frame; nothing of the end (the final save) is written.
    while (step(true)) {
        throw_if_stopped();
        if (progress && result_.frames % progress_every == 0) progress(world_.time(), until_);
    }
    end();
}

void Flight::end() {
    if (sampling_ && sampled_at_ != world_.time()) {
        if (telemetry_) telemetry_->sample(world_);
        for (FlightObserver* o : options_.observers) o->sample(world_);
    }
    if (options_.final_hud) hud(options_.hud_size.first, options_.hud_size.second);
    if (options_.save == "-") {
        std::cout << world_.save_scenario_text();
        std::cout.flush();
        if (!std::cout) throw InputError("cannot write the scenario to standard output");
    } else if (options_.save) {
        try {
            world_.save_scenario(*options_.save);
        } catch (const host::HostError& e) {
            throw InputError(e.what());
        }
        world_.emit("saved", {{"file", options_.save->string()}});
    }
    if (telemetry_) telemetry_->finish();
    result_.end_time = world_.time();
    if (const host::Vessel* f = world_.focus()) result_.focus_state = vessel_state(world_, *f);
    // Commands held back by a condition that never came true are told, not passed over in
    // silence: the flight did not do what its script meant.
    if (next_ < commands_->size() && (*commands_)[next_].start == Command::Start::when) {
        const Command& c = (*commands_)[next_];
        const std::size_t left = commands_->size() - next_;
        std::string what = options_.script->file;
        what += ':';
        what += std::to_string(c.line);
        what += ": \"when ";
        what += condition_text(options_.script->condition(c));
        what += "\" never came true, so ";
        what += std::to_string(left);
        what += left == 1 ? " command" : " commands";
        what += " from there on never ran";
        result_.never_ran = what;
        world_.warn(what);
    }
    world_.emit("end", {{"frames", result_.frames},
                        {"vessels", world_.vessels().size()},
                        {"skipped_commands", commands_->size() - next_}});
}

}  // namespace

namespace {

// Throws unless the output can be written at path: its folder exists, and it is no folder.
void check_writable(const std::filesystem::path& path, const std::string& what) {
    if (path == "-") return;
    try {
        host::check_output_path(path, what);
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

}  // namespace

void check_telemetry_rows(const FlightOptions& options, std::size_t vessels) {
    if (!options.telemetry) return;
    const double until = options.until.value_or(options.script ? options.script->last_time() : 0.0);
    const double samples = std::min(until / options.telemetry_interval, count_frames(options, until));
    std::size_t spawns = 0;
    if (options.script)
        for (const Command& c : options.script->commands) spawns += c.kind == Command::Kind::spawn ? 1 : 0;
    const double rows = samples * static_cast<double>(vessels + spawns);
    if (rows <= static_cast<double>(max_telemetry_rows)) return;
    char count[32];
    std::snprintf(count, sizeof count, "%.0f", std::ceil(rows));
    std::string what = "telemetry every " + host::exact(options.telemetry_interval) + " s (--telemetry-every) to " +
                       host::exact(until) + " s of " + std::to_string(vessels + spawns) + " vessel";
    if (vessels + spawns != 1) what += 's';
    if (spawns > 0) what += " (" + std::to_string(spawns) + " spawned by the script)";
    what += " is ";
    what += count;
    what += " rows, more than the limit of " + std::to_string(max_telemetry_rows) + ": take a longer interval";
    throw InputError(what);
}

double count_frames(const FlightOptions& options, double until) {
    // The warp from each timed command on, as its warp commands set it. A warp command that
    // waits for the flight comes at a moment not known before: from the timed command before
    // it on, the lower of its factor and the one in force is counted.
    double frames = 0.0, t = 0.0, warp = 1.0;
    if (options.script)
        for (const Command& c : options.script->commands) {
            if (c.start == Command::Start::at && c.time > t) {
                const double to = std::min(c.time, until);
                if (to > t) frames += (to - t) / (options.dt * warp);
                t = std::max(t, to);
            }
            if (c.kind != Command::Kind::warp) continue;
            const double factor = std::get<WarpCommand>(options.script->action(c)).factor;
            warp = c.start == Command::Start::at ? factor : std::min(warp, factor);
        }
    if (until > t) frames += (until - t) / (options.dt * warp);
    return frames;
}

void check_options(const FlightOptions& options) {
    if (!options.until && options.script)
        if (const Command* open = options.script->open_end())
            throw options.script->error(*open, "the script ends with commands that wait for the flight, so its end is "
                                               "not known: give --until");
    if (!(options.dt > 0.0) || !std::isfinite(options.dt)) throw InputError("--dt must be a step of more than 0 s");
    if (options.until && (!(*options.until >= 0.0) || !std::isfinite(*options.until)))
        throw InputError("--until must be a time of 0 s or more");
    if (!(options.telemetry_interval > 0.0) || !std::isfinite(options.telemetry_interval))
        throw InputError("the telemetry interval must be more than 0 s");
    if (options.save == "-" && options.telemetry == "-")
        throw InputError("only one of the final scenario and the telemetry can go to standard output");
    const double until = options.until.value_or(options.script ? options.script->last_time() : 0.0);
    const double frames = count_frames(options, until);
    if (frames > static_cast<double>(max_frames)) {
        char count[32];
        std::snprintf(count, sizeof count, "%.0f", std::ceil(frames));
        const bool warped = options.script && std::any_of(options.script->commands.begin(), options.script->commands.end(),
                                                          [](const Command& c) { return c.kind == Command::Kind::warp; });
        throw InputError("a run to " + host::exact(until) + " s at steps of " + host::exact(options.dt) + " s (--dt)" +
                         (warped ? " times the script's warps" : "") + " is " + count + " frames, more than the limit of " +
                         std::to_string(max_frames) + ": take a longer step");
    }
    check_telemetry_rows(options, 1);
    if (options.save) check_writable(*options.save, "scenario");
    if (options.telemetry) check_writable(*options.telemetry, "telemetry file");
    if (options.hud_png_dir) {
        if (!options.hud_png_writer) throw std::logic_error("HUD pictures asked for with nothing to draw them");
        std::error_code ec;
        if (std::filesystem::exists(*options.hud_png_dir, ec) && !std::filesystem::is_directory(*options.hud_png_dir, ec))
            throw InputError(options.hud_png_dir->string() + ": cannot write the HUD pictures: it is not a folder");
    }
    if (options.script)
        for (const auto& c : options.script->commands)
            if (c.kind == Command::Kind::save) {
                try {
                    check_writable(std::get<SaveCommand>(options.script->action(c)).file, "scenario");
                } catch (const InputError& e) {
                    throw options.script->error(c, e.what());
                }
            }
}

namespace {

// Loads the scenario into world and hands the flight's events (the scenario's own after the
// start) to the observers, the result's counts and sink; throws InputError when it does not load.
void start_flight(host::World& world, const FlightOptions& options, FlightResult& result, const host::EventSink& sink,
                  double until) {
    // The scenario's events wait until it has loaded, so a scenario that fails to
    // load leaves no trace in the log.
    std::vector<host::Event> loading;
    world.set_sink([&](const host::Event& e) { loading.push_back(e); });
    try {
        if (options.scenario_text) {
            world.load_scenario_text(*options.scenario_text, options.scenario.string());
        } else if (options.scenario == "-") {
            world.load_scenario_text(host::read_text_stream(std::cin, "stdin", "scenario"), "stdin");
        } else {
            world.load_scenario(options.scenario);
        }
    } catch (const host::HostError& e) {
        world.set_sink({});
        throw InputError(e.what());
    }
    if (std::isfinite(until)) {
        try {
            check_telemetry_rows(options, world.vessels().size());
        } catch (const InputError&) {
            world.set_sink({});
            throw;
        }
    }

    auto deliver = [&options, &result, sink](const host::Event& e) {
        if (e.kind == "created") result.created.push_back(e.data.value("name", std::string()));
        if (e.kind == "deleted") result.deleted.push_back(e.data.value("name", std::string()));
        if (e.kind == "warning") ++result.warnings;
        for (FlightObserver* o : options.observers) o->event(e);
        if (sink) sink(e);
    };
    deliver(host::Event{world.time(), "start",
                        {{"scenario", options.scenario.string()},
                         {"script", options.script ? nlohmann::ordered_json(options.script->file)
                                                   : nlohmann::ordered_json(nullptr)},
                         {"dt", options.dt},
                         {"until", std::isfinite(until) ? nlohmann::ordered_json(until) : nlohmann::ordered_json(nullptr)},
                         {"mjd", world.mjd()}}});
    for (const auto& e : loading) deliver(e);
    world.set_sink(deliver);
}

}  // namespace

FlightResult fly(const host::HostPaths& paths, const FlightOptions& options, const host::EventSink& sink,
                 const ProgressFn& progress) {
    check_options(options);
    FlightResult result;
    host::World world(paths);
    SinkGuard guard{world};
    start_flight(world, options, result, sink,
                 options.until.value_or(options.script ? options.script->last_time() : 0.0));
    Flight flight(world, options, result);
    try {
        flight.run(progress);
    } catch (Stopped& stopped) {
        stopped.during = "at t = " + host::exact(host::clean_time(world.time())) + " s of the flight";
        throw;
    }
    return result;
}

struct LiveFlight::Impl {
    FlightOptions options;
    host::EventSink sink;
    FlightResult result;
    host::World world;
    SinkGuard guard{world};
    std::optional<Flight> flight;
    bool ended = false;
    Impl(const host::HostPaths& paths, FlightOptions o, host::EventSink s)
        : options(std::move(o)), sink(std::move(s)), world(paths) {}
};

LiveFlight::LiveFlight(const host::HostPaths& paths, FlightOptions options, host::EventSink sink)
    : impl_(std::make_unique<Impl>(paths, std::move(options), std::move(sink))) {
    Impl& i = *impl_;
    i.options.until.reset();
    i.options.save.reset();
    i.options.final_hud = false;
    if (!(i.options.dt > 0.0) || !std::isfinite(i.options.dt)) throw InputError("--dt must be a step of more than 0 s");
    start_flight(i.world, i.options, i.result, i.sink, std::numeric_limits<double>::infinity());
    i.flight.emplace(i.world, i.options, i.result);
    i.flight->begin({});
}

LiveFlight::~LiveFlight() = default;

void LiveFlight::frame() { impl_->flight->step(false); }
host::World& LiveFlight::world() { return impl_->world; }
const host::World& LiveFlight::world() const { return impl_->world; }
void LiveFlight::take_over() { impl_->flight->drop_commands(); }
void LiveFlight::replace_script(Script script) {
    const double now = impl_->world.time();
    std::size_t from = 0;
    while (from < script.commands.size() &&
           !(script.commands[from].start == Command::Start::at && script.commands[from].time >= now - impl_->options.dt * time_tolerance))
        ++from;
    impl_->options.script = std::move(script);
    impl_->flight->restart_commands(from);
}
std::size_t LiveFlight::script_commands_left() const { return impl_->flight->commands_left(); }
void LiveFlight::finish() {
    if (impl_->ended) return;
    impl_->ended = true;
    impl_->flight->end();
}

std::string file_safe(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, max_name_in_file)) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        out += ok ? c : '_';
    }
    return out;
}

}  // namespace runner
