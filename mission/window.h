// Launch windows: every day of a range planned and flown, a row a day of what the day's flight
// costs and where and when it arrives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mission/plan.h"
#include "world/world.h"

namespace runner {

// Plans the day `day` (UTC MJD) for `target` and flies the plan. The row:
// {"day" (YYYY-MM-DD), "mjd", "result": "arrived" | "missed" | "not planned", "reason",
// "liftoff_utc", "perigee_km", "apogee_km", "inclination_deg", "stage4_ignition_utc",
// "kick_ignition_utc", "correction_utc", "correction" (m/s), "time_of_flight_h",
// "arrival_utc", "latitude", "longitude", "speed", "angle", "sun_elevation"}; a day that
// could not be planned has its reason and no more.
// With `seed`, the plan of the day before, the day is planned from it (and faster); `plan`, when
// given, gets the day's plan (for the next day's seed) when there is one.
nlohmann::ordered_json fly_day(const host::HostPaths& paths, double day, Site target, const TransferPlan* seed = nullptr,
                               std::optional<TransferPlan>* plan = nullptr);

// The CSV header and a row's line (each ended by a line feed); missing values are empty.
std::string window_csv_header();
std::string window_csv_line(const nlohmann::ordered_json& row);

// What the days came to: how many arrived, in sunlight, and why the others did not.
struct WindowSummary {
    std::string text;
    nlohmann::ordered_json json;
};
WindowSummary summarize_days(const std::vector<nlohmann::ordered_json>& rows);

}  // namespace runner
