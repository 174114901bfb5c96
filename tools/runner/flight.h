// A flight: a scenario loaded into a fresh simulation and flown frame by frame
// with a flight script's commands, the events going to a sink.
//
// Frames start at 0, dt, 2 dt, ...; the commands due at a frame's start run
// first (a command is due once the frame's start time is at or after its time),
// then the host's frame. The last frame flown is the one that starts at the end
// time, so a command at the end time still takes effect.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runner/script.h"
#include "world/world.h"

namespace runner {

// Watches a flight as it is flown, for records beyond the event log and the telemetry;
// it reads the simulation and changes nothing in it.
class FlightObserver {
public:
    virtual ~FlightObserver() = default;
    // Each event, as the sink gets it.
    virtual void event(const host::Event&) {}
    // At the telemetry's times (whether or not telemetry is written) and at the end.
    virtual void sample(const host::World&) {}
    // After each frame. A name returned asks for a picture of the focus vessel's HUD now,
    // with that name for the moment in the picture's file name (taken when HUD pictures are
    // written and the script has no hud command of its own).
    virtual std::optional<std::string> frame(const host::World&) { return std::nullopt; }
    // How often (s of simulated time) it wants the focus vessel's HUD as its module draws it,
    // handed to hud_rows() after the first frame that ends at or past each multiple; 0: never.
    virtual double hud_rows_every() const { return 0.0; }
    virtual void hud_rows(const host::World&, const host::HudPicture&) {}
};

// The most of a vessel's name a HUD picture's file name takes (bytes): with the count, the
// time and the moment it stays far below the 255 a file name may have.
constexpr std::size_t max_name_in_file = 64;

// A name as part of a file name: letters, digits, '-', '_' and '.', anything else '_', cut to
// max_name_in_file (the picture's count before it keeps the names apart).
std::string file_safe(const std::string& s);

struct FlightOptions {
    std::filesystem::path scenario;                  // "-": read from standard input
    std::optional<std::string> scenario_text;        // the scenario itself, `scenario` its name
    std::optional<Script> script;
    std::optional<double> until;             // s; none: the time of the script's last command
    double dt = 0.01;                        // s
    std::optional<std::filesystem::path> save;       // the final scenario; "-": standard output
    std::pair<int, int> hud_size{1024, 768};         // of hud commands that give none
    bool final_hud = false;                          // a HUD of the focus vessel at the end
    std::optional<std::filesystem::path> telemetry;  // CSV file; "-": standard output
    double telemetry_interval = 1.0;                 // s
    std::optional<std::filesystem::path> hud_png_dir;
    // What draws each of those pictures (the record's write_hud_png); needed with hud_png_dir.
    std::function<void(const host::HudPicture&, const std::filesystem::path&)> hud_png_writer;
    // Shown the world after every frame (a planner's look at the flight as it goes).
    std::function<void(const host::World&)> after_frame;
    std::vector<FlightObserver*> observers;  // not owned
};

// The most frames a run flies: a run to --until at steps of --dt that would take more is
// refused before it starts, and one whose warp below 1 takes it past this stops with an error.
inline constexpr std::uint64_t max_frames = 100'000'000;
// The most telemetry rows a run writes (a row per vessel at each sample): counted before it
// flies as the samples (--until over --telemetry-every, or the frames, whichever is fewer)
// times the vessels the scenario loads and the script spawns, and while it flies.
inline constexpr std::uint64_t max_telemetry_rows = 1'000'000;
// The most HUD pictures a run draws into files (the script's hud commands are as many at most).
inline constexpr std::size_t max_hud_pictures = max_hud_commands;

struct FlightResult {
    std::uint64_t frames = 0;
    double end_time = 0.0;                   // s
    std::vector<std::string> created;        // vessel names, in order
    std::vector<std::string> deleted;
    int warnings = 0;
    std::optional<nlohmann::ordered_json> focus_state;  // the focus vessel at the end
    std::vector<std::filesystem::path> hud_pictures;
    // The script's commands that never ran for a condition that never came true, told as
    // "FILE:LINE: ..."; empty when every command ran.
    std::string never_ran;
};

// Checks the options that need no simulation, and that the folders of the
// scenarios to be saved exist and may be written; throws InputError.
void check_options(const FlightOptions& options);
// The frames a run to until (s) flies at --dt times the warps its script sets, counted before
// it flies (a warp from a command that waits for the flight counted from the timed command
// before it, so that the count is never short).
double count_frames(const FlightOptions& options, double until);
// Throws InputError when the telemetry of a run whose scenario loads `vessels` vessels would
// take more than max_telemetry_rows rows.
void check_telemetry_rows(const FlightOptions& options, std::size_t vessels);

// Called with the simulation time before the first frame and every few frames
// after it (for a progress display, and to stop a run whose output failed by
// throwing), never with anything that changes what is flown.
using ProgressFn = std::function<void(double t, double until)>;

// Loads the scenario, flies it and writes the outputs the options ask for.
// Throws InputError (a script or scenario fault naming its file and line, or an
// output that cannot be written); no event is sent for a scenario that does not load.
FlightResult fly(const host::HostPaths& paths, const FlightOptions& options, const host::EventSink& sink,
                 const ProgressFn& progress = {});

// A flight flown a frame at a time by its caller, with no end of its own: the pilot's, in
// real time. The script's commands run when they are due, as in fly(), until the pilot takes
// over; the caller may press keys and change the world between frames.
class LiveFlight {
public:
    // Loads the scenario (throws InputError when it cannot); options.until, save and
    // final_hud are not used.
    LiveFlight(const host::HostPaths& paths, FlightOptions options, host::EventSink sink);
    ~LiveFlight();
    LiveFlight(const LiveFlight&) = delete;
    LiveFlight& operator=(const LiveFlight&) = delete;

    // The commands due, one frame of --dt times the time acceleration, the observers.
    void frame();
    host::World& world();
    const host::World& world() const;
    // Drops the script's commands not yet run.
    void take_over();
    // The script's commands not yet run give way to another script's, from its first command
    // that runs at a time at or after the flight's time (nothing if it has none): a flight
    // planned anew on the way.
    void replace_script(Script script);
    std::size_t script_commands_left() const;
    // The last telemetry sample and the "end" event.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace runner
