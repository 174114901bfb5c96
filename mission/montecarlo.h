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

// A place's distance from another along the Moon's surface (m).
double surface_distance(double lat1, double lng1, double lat2, double lng2);

// The host's flight of a plan to its end at the Moon with a run's draws applied to it (none:
// the plan's own flight, its correction as planned).
FlownPlan fly_planned(const host::HostPaths& paths, const TransferPlan& plan, const Draws* draws);

// Flies run `index` of an analysis of `plan`: the draws of (seed, index) applied to the flight,
// the course correction planned from the tracked state. Returns its JSON line's object:
// {"run", "draws": {error: value or [values]}, "result": "arrived" | "missed" | "no correction",
// "cause" and "reason" when it did not arrive, "uncorrected_closest" (km, when no correction
// could be planned), "stage4_off_prograde" (deg), "correction" (m/s), "propellant" (kg), and on
// arrival "arrival_utc", "time_of_flight" (s from the lower stages' ignition), "latitude",
// "longitude", "miss" (km from the target), "speed", "angle", "sun_elevation"; "closest"
// (km, a miss)}.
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
