// Monte Carlo analysis of a planned flight: the flight flown many times, each run with its own
// draw of the errors a real flight has, the course correction planned anew in each from the
// state as tracked; then what the runs came to, taken together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mission/dispersions.h"
#include "mission/plan.h"
#include "world/world.h"

namespace runner {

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

// The Sun's elevation (deg) at a place on the Moon (deg) at a date (UTC MJD), from the
// bodies of a world.
double sun_elevation(const host::World& world, double mjd, double lat, double lng);

// A place's distance from another along the Moon's surface (m).
double surface_distance(double lat1, double lng1, double lat2, double lng2);

// The host's flight of a plan to its end at the Moon, with a run's draws applied to it (none:
// the plan's own flight, its correction as planned).
struct FlownPlan {
    Arrival arrival;
    std::optional<double> correction;  // m/s, as given; none when none could be planned
    std::string no_correction;         // why not
    std::string reason;                // why it did not land, when it did not
    // The parking orbit the launcher left: perigee and apogee above Earth's mean radius (m),
    // inclination to Earth's equator (deg).
    double perigee = 0.0, apogee = 0.0, inclination = 0.0;
};
FlownPlan fly_planned(const host::HostPaths& paths, const TransferPlan& plan, const Draws* draws);

// Flies run `index` of an analysis of `plan`: the draws of (seed, index) applied to the flight,
// the course correction planned from the tracked state. Returns its JSON line's object:
// {"run", "draws": {error: value or [values]}, "result": "arrived" | "missed" | "no correction",
// "reason", "correction" (m/s), "propellant" (kg), "arrival_utc", "arrival_time" (s from
// lift-off), "latitude", "longitude", "miss" (km from the target), "speed", "angle",
// "sun_elevation", "closest" (km, a miss)}.
nlohmann::ordered_json fly_run(const host::HostPaths& paths, const TransferPlan& plan, const Dispersions& dispersions,
                               std::uint64_t seed, std::uint64_t index);

// What the runs (their JSON objects, in order of index) came to: the text of the summary and
// its numbers as JSON.
struct MonteCarloSummary {
    std::string text;
    nlohmann::ordered_json json;
};
MonteCarloSummary summarize_runs(const std::vector<nlohmann::ordered_json>& runs, const TransferPlan& plan);

// The arrivals' spread about the target, in km east and north of it as seen from the target:
// the mean and the 3-sigma ellipse (semi-axes, and the major axis' angle from east towards
// north, deg).
struct ArrivalEllipse {
    std::size_t count = 0;
    double mean_east = 0.0, mean_north = 0.0;
    double major = 0.0, minor = 0.0, angle = 0.0;
};
ArrivalEllipse arrival_ellipse(const std::vector<nlohmann::ordered_json>& runs, const TransferPlan& plan);
// A place on the Moon (deg) as km east and north of the target along the surface.
void offset_from_target(const Site& target, double lat, double lng, double& east, double& north);

}  // namespace runner
