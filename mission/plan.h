// The flight from the pad onto the path to the Moon, planned for a day and written as an
// ordinary scenario and flight script.
#pragma once

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "mission/guidance.h"
#include "mission/planner.h"
#include "world/world.h"

namespace runner {

// The launch day of the default flight, 2023-02-25 (UTC MJD).
constexpr double default_launch_day = 60000.0;

// A place on the Moon (degrees of the Moon's own frame, longitude east positive).
struct Site {
    double lat = 0.0;
    double lng = 0.0;
};

// Where the spacecraft is aimed unless the user names a place: in Oceanus Procellarum, on
// the Moon's western near side, which the paths of these launches meet steeply.
constexpr Site default_target{18.0, -57.0};

// The planned numbers of a flight. Times are seconds from the scenario's start, which is a
// second before the lower stages are lit.
struct TransferPlan {
    double day = 0.0;              // the launch day (UTC MJD of its start)
    double launch_mjd = 0.0;       // the lower stages lit (UTC MJD)
    double stage4_ignition = 0.0;  // s
    double kick_ignition = 0.0;    // s
    double arrival = 0.0;          // s, the trial's closest approach to the Moon
    double closest = 0.0;          // m from the Moon's centre, as the trial flew it
    int trials = 0;                // trial trajectories flown

    // The lower stages' guidance, planned for the parking orbit: the program's rows (pitch and
    // heading in rad), the cutoff speed (m/s about Earth) and the gravity turn, and what the
    // ascent flown on it gave.
    host::guidance::Program guidance;
    host::guidance::Law ascent_law;  // the pitch law the program's rows follow
    double parking_altitude = 0.0; // m above Earth's mean radius, the level cutoff aimed at
    host::guidance::Flown ascent;
    int ascent_trials = 0;

    // The course correction: the spacecraft's reaction wheels turn it about its z axis, then
    // its x axis, each turn a key held and then the wheels' kill-rotation, and its engine burns.
    Site target;
    double separation = 0.0;       // s: the spacecraft goes free
    double correction = 0.0;       // s: the first turn starts
    double bank = 0.0, pitch = 0.0;            // deg
    double bank_hold = 0.0, pitch_hold = 0.0;  // s, each key held
    double pitch_start = 0.0;      // s
    double burn_start = 0.0;       // s
    double burn_time = 0.0;        // s
    double correction_dv = 0.0;    // m/s
    double pointing_error = 0.0;   // deg: the engine's axis as flown against the planned direction

    // The arrival the planner foresees from the flight's state after the correction.
    double arrival_time = 0.0;     // s
    Site arrival_site;
    double arrival_speed = 0.0;    // m/s, relative to the Moon's centre
    double arrival_incidence = 0.0;  // deg from the vertical

    // Checkpoints of the flight as the plan flew it: ordinary scenarios saved on the way, each
    // with the script that flies it on to the same arrival.
    struct Checkpoint {
        std::string name;       // file name without extension
        double t = 0.0;         // s of the whole flight at which it was saved
        std::string scenario;
        std::string script;
    };
    std::vector<Checkpoint> checkpoints;
};

// What the host's flight of a plan came to at the Moon (or did not).
struct Arrival {
    bool landed = false;           // met the Moon's surface
    double t = 0.0;                // s of the flight (from the scenario's start)
    double mjd = 0.0;              // UTC
    double lat = 0.0, lng = 0.0;   // deg, the Moon's frame
    double speed = 0.0;            // m/s, relative to the ground
    double angle = 0.0;            // deg below the horizon
    double sun_elevation = 0.0;    // deg, the Sun above the horizon at the place
    double closest = 0.0;          // m from the Moon's centre, for a flight that missed
};

// A flight of a plan flown on to its end at the Moon.
struct FlownPlan {
    Arrival arrival;
    std::optional<double> correction;  // m/s, as given; none when none could be planned
    std::string no_correction;         // why not
    std::string reason;                // why it did not land, when it did not
    // The parking orbit the launcher left: perigee and apogee above Earth's mean radius (m),
    // inclination to Earth's equator (deg).
    double perigee = 0.0, apogee = 0.0, inclination = 0.0;
    // The largest angle between the fourth stage's axis and its velocity while it burnt (deg):
    // a stage that could not hold its attitude shows here.
    double stage4_off_prograde = 0.0;
    // The path's closest approach to the Moon's centre as it was before the correction (m,
    // from the tracked state), when no correction could be planned.
    double uncorrected_closest = 0.0;
};

// The Sun's elevation (deg) at a place on the Moon (deg) at a date (UTC MJD), from the
// bodies of a world.
double sun_elevation(const host::World& world, double mjd, double lat, double lng);

// Watches a flight of a plan frame by frame for what FlownPlan tells (the parking orbit, the
// fourth stage's attitude in its burn, the spacecraft's approach to the Moon) and ends it at
// the spacecraft's arrival, or when it has passed the Moon.
class ArrivalWatch {
public:
    explicit ArrivalWatch(const TransferPlan& plan) : plan_(plan) {}
    // Each event of the flight.
    void event(const host::Event& e);
    // After each frame; false once the flight is over.
    bool frame(const host::World& world, FlownPlan& out);
    // Fills in the arrival at the end.
    void finish(const host::World& world, FlownPlan& out) const;

private:
    const TransferPlan& plan_;
    std::optional<host::Event> landed_;
    bool parked_ = false;
    bool stage4_done_ = false;
    double closest_ = std::numeric_limits<double>::infinity();
};

// The parking orbit's altitude, where the lower stages' engines cut off with the path level.
constexpr double parking_altitude = 200e3;  // m above Earth's mean radius

// An ascent flown with the host from the pad at the start of the day `day` on a program, at
// steps of `step` seconds: what it gave at cutoff and, when the launcher let it go, the fourth
// stage's state then (relative to Earth, global frame).
struct AscentFlight {
    host::guidance::Flown flown;
    std::optional<host::planner::Epoch> insertion;
};
AscentFlight fly_ascent(const host::HostPaths& paths, double day, const host::guidance::Program& program, double step);

// The lower stages' guidance for a circular parking orbit `altitude` metres up, planned from
// trial ascents launched at the start of the day `day` (UTC MJD); throws InputError.
// From `start`, another day's guidance, when given; `last_fine`, when given, gets the last trial
// flown with the flight's own step (the one on the returned program).
host::guidance::Ascent plan_ascent(const host::HostPaths& paths, double day, double altitude,
                                   const host::guidance::Ascent* start = nullptr, AscentFlight* last_fine = nullptr);

// A place on the Moon from "LAT,LON" in degrees; throws InputError.
Site parse_site(const std::string& text);

// A launch day from "YYYY-MM-DD" or a Modified Julian Date, from 1900 to 2100; throws InputError
// naming the option it came with.
double parse_day(const std::string& text, const std::string& option = "--date");

// When a flight may be launched: a day, whose launch opportunity is flown, or a moment (UTC),
// at or after which the first opportunity is flown.
struct LaunchDate {
    double day = default_launch_day;  // UTC MJD of the day's start
    std::optional<double> earliest;   // UTC MJD: no launch before it (a moment was given)
};

// A launch date from a day "YYYY-MM-DD", a UTC date and time "YYYY-MM-DDThh:mm[:ss[.s...]]"
// (a space for the T and a closing Z taken as well) or a Modified Julian Date with its
// fraction; a moment of 00:00 or a whole MJD is the day. Throws InputError naming the option.
LaunchDate parse_launch_date(const std::string& text, const std::string& option = "--date");

// The plan of the first launch opportunity at or after `when.earliest` (each day has one), or
// of `when.day` when no moment was given; the plan's `day` tells which day's it is.
TransferPlan plan_first_launch(const host::HostPaths& paths, const LaunchDate& when, Site target = default_target);

// What a user is told of the launch a date asked for: "the first launch opportunity at or
// after 2027-05-05 12:00:00 UTC, that of 2027-05-06, lifts off at 2027-05-06 03:12:08 UTC";
// for a day alone, its opportunity's lift-off.
std::string launch_text(const LaunchDate& when, const TransferPlan& plan);

// Flies the ascent once with the host, then plans the transfer for the day.
// The course correction aims the spacecraft at `target`; throws InputError when it cannot.
// With `seed`, the plan of a day near this one, the ascent's guidance is sought from that
// day's. With `flown`, the plan's flight goes on to its end at the Moon and tells it there.
TransferPlan plan_transfer(const host::HostPaths& paths, double day, Site target = default_target,
                           const TransferPlan* seed = nullptr, FlownPlan* flown = nullptr);

// How the course correction is carried out against how it was planned: the burn larger by
// `scale`, its direction turned by `tilt_x` and `tilt_y` (rad) about two axes square to it.
struct Execution {
    double scale = 1.0;
    double tilt_x = 0.0;
    double tilt_y = 0.0;
};

// Plans the course correction onto the plan's target from the spacecraft's state a second
// before the correction starts (`before`, about Earth) and its attitude then, as carried out
// with `execution`: sets the plan's correction fields (the burn, the wheels' turns) and returns
// the change of velocity the burn gives (m/s, global axes). Throws InputError when no burn
// reaches the target.
host::Vec3 aim_correction(TransferPlan& p, const host::planner::Sky& sky, const host::planner::Epoch& before,
                          const host::Mat3& attitude, const Execution& execution = {});

// The propellant (kg) the spacecraft's engine burns for a change of velocity of dv m/s from a
// full tank, and the whole tank's.
double correction_propellant(double dv);
double spacecraft_propellant();

// The scenario and the flight script of a plan.
std::string transfer_scenario(const TransferPlan& plan);
std::string transfer_script(const TransferPlan& plan);
// The script's lines of the course correction: the wheels' turns and the burn.
std::string correction_script(const TransferPlan& plan);

// Writes DIR/transfer.scn and DIR/transfer.txt, and each checkpoint's NAME.scn and NAME.txt;
// throws InputError when it cannot.
void write_transfer(const TransferPlan& plan, const std::filesystem::path& dir);

}  // namespace runner
