/*
 * Plans and flies one day at a time and turns each day into a JSON row; writes rows as CSV lines
 * in the fixed column order; and sums many rows into a text and JSON summary. fly_day calls
 * plan_transfer and copies the flown result into the row. window_csv_line looks up each column by
 * name, so a row may lack any key. summarize_days reads the rows in the order given, which its
 * runs of sunlit days rely on.
 */
#include "mission/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "mission/summary_text.h"
#include "physics/ephemeris.h"
#include "runner/stop.h"

namespace runner {

namespace {

constexpr double seconds_per_day = 86400.0;

// The UTC date of `t` seconds into a plan's scenario, which starts a second before lift-off.
std::string utc_of(const TransferPlan& p, double t) {
    // The scenario starts one second before lift-off, so t = 1 gives launch_mjd, and t = 86401
    // gives one day later.
    return host::ephemeris::utc_iso(p.launch_mjd + (t - 1.0) / seconds_per_day);
}

// The header and every line walk this list, so a row's keys not named here are never written, and
// a named key the row lacks gives an empty field.
const char* const columns[] = {"day", "mjd", "result", "liftoff_utc", "perigee_km", "apogee_km", "inclination_deg",
                               "stage4_ignition_utc", "kick_ignition_utc", "correction_utc", "correction",
                               "time_of_flight_h", "arrival_utc", "latitude", "longitude", "speed", "angle",
                               "sun_elevation", "reason"};

// Integers print exactly, and other numbers with %.6g, so 384400.7 gives 384401. A non-string
// value is written as its JSON text, and it is quoted only when it holds a comma, a quote or a
// line feed.
std::string csv_field(const nlohmann::ordered_json& v) {
    if (v.is_null()) return {};
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6g", v.get<double>());
        return buf;
    }
    const std::string s = v.is_string() ? v.get<std::string>() : v.dump();
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        // Quotes are doubled and line feeds become spaces, so each row stays on one line.
        q += c == '\n' ? ' ' : c;
    }
    return q + "\"";
}

using summary_text::fixed;

}  // namespace

nlohmann::ordered_json fly_day(const host::HostPaths& paths, double day, Site target, const TransferPlan* seed,
                               std::optional<TransferPlan>* plan) {
    nlohmann::ordered_json row;
    row["day"] = host::ephemeris::utc_text(day).substr(0, 10);
    row["mjd"] = day;
    TransferPlan p;
    FlownPlan f;
    try {
        p = plan_transfer(paths, day, target, seed, &f);
    } catch (const Stopped&) {
        throw;
    } catch (const std::exception& e) {
        row["result"] = "not planned";
        row["reason"] = e.what();
        return row;
    }
    // The plan is handed out whenever planning succeeded, even if the flight then missed.
    if (plan != nullptr) *plan = p;
    const Arrival& a = f.arrival;
    row["result"] = a.landed ? "arrived" : "missed";
    row["liftoff_utc"] = host::ephemeris::utc_iso(p.launch_mjd);
    row["perigee_km"] = f.perigee / 1000.0;
    row["apogee_km"] = f.apogee / 1000.0;
    row["inclination_deg"] = f.inclination;
    row["stage4_ignition_utc"] = utc_of(p, p.stage4_ignition);
    row["kick_ignition_utc"] = utc_of(p, p.kick_ignition);
    row["correction_utc"] = utc_of(p, p.burn_start);
    row["correction"] = p.correction_dv;
    if (a.landed) {
        row["time_of_flight_h"] = (a.mjd - p.launch_mjd) * 24.0;
        row["arrival_utc"] = host::ephemeris::utc_iso(a.mjd);
        row["latitude"] = a.lat;
        row["longitude"] = a.lng;
        row["speed"] = a.speed;
        row["angle"] = a.angle;
        row["sun_elevation"] = a.sun_elevation;
    } else {
        row["reason"] = f.reason;
    }
    return row;
}

std::string window_csv_header() {
    std::string s;
    for (const char* c : columns) {
        s += s.empty() ? "" : ",";
        s += c;
    }
    return s + "\n";
}

std::string window_csv_line(const nlohmann::ordered_json& row) {
    std::string s;
    bool first = true;
    for (const char* c : columns) {
        if (!first) s += ',';
        first = false;
        if (row.contains(c)) s += csv_field(row.at(c));
    }
    return s + "\n";
}

WindowSummary summarize_days(const std::vector<nlohmann::ordered_json>& rows) {
    std::size_t arrived = 0, sunlit = 0;
    std::map<std::string, std::size_t> failures;
    std::vector<double> corrections;
    // Runs of consecutive days that arrive in sunlight, as first and last day.
    std::vector<std::pair<std::string, std::string>> sunlit_spans;
    // A sunlit day joins the last span only when its MJD is exactly one more than the previous
    // sunlit day's. Sunlit days 60000, 60001 and 60003 give the spans 60000 to 60001 and 60003
    // alone. A day between them that did not arrive in sunlight also breaks the span.
    double last_sunlit = -2.0;
    for (const auto& r : rows) {
        if (r.value("result", std::string()) == "arrived") {
            ++arrived;
            corrections.push_back(r.at("correction").get<double>());
            if (r.at("sun_elevation").get<double>() > 0.0) {
                ++sunlit;
                const double mjd = r.at("mjd").get<double>();
                const std::string day = r.at("day").get<std::string>();
                if (mjd == last_sunlit + 1.0 && !sunlit_spans.empty()) sunlit_spans.back().second = day;
                else sunlit_spans.emplace_back(day, day);
                last_sunlit = mjd;
            }
        } else {
            // Failures are keyed by result and reason together, so a missed day and an unplanned
            // day with the same reason are counted apart.
            std::string why = r.value("result", std::string());
            why += ": ";
            why += r.value("reason", std::string());
            ++failures[why];
        }
    }
    WindowSummary s;
    auto& j = s.json;
    j["days"] = rows.size();
    j["arrived"] = arrived;
    j["arrived_in_sunlight"] = sunlit;
    std::string text = "Days: " + std::to_string(rows.size());
    if (!rows.empty()) {
        text += " (" + rows.front().value("day", std::string()) + " to " + rows.back().value("day", std::string()) + ")";
    }
    text += "\nArrived: " + std::to_string(arrived) + "; in sunlight: " + std::to_string(sunlit) + "\n";
    if (!corrections.empty()) {
        std::sort(corrections.begin(), corrections.end());
        // For an even count this takes the lower middle value; with four corrections it takes the
        // one at index 1.
        const double median = corrections[(corrections.size() - 1) / 2];
        j["correction_min"] = corrections.front();
        j["correction_median"] = median;
        j["correction_max"] = corrections.back();
        text += "Course correction: " + fixed(corrections.front(), 2) + " to " + fixed(corrections.back(), 2) +
                " m/s, median " + fixed(median, 2) + " m/s\n";
    }
    nlohmann::ordered_json spans = nlohmann::ordered_json::array();
    std::string spans_text;
    for (const auto& [from, to] : sunlit_spans) {
        spans.push_back({from, to});
        spans_text += spans_text.empty() ? "" : ", ";
        spans_text += from == to ? from : from + " to " + to;
    }
    j["sunlit_days"] = spans;
    if (!spans_text.empty()) text += "Arrive in sunlight: " + spans_text + "\n";
    // The lines for the days that did not arrive go after the other lines.
    j["not_arrived"] = summary_text::not_arrived(failures, "day", text);
    s.text = text;
    return s;
}

}  // namespace runner
