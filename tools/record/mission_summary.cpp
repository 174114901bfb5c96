#include "record/mission_summary.h"

#include <algorithm>
#include <cstdio>

#include "physics/ephemeris.h"

namespace runner {

namespace {

constexpr double seconds_per_day = 86400.0;

std::string text_of(const nlohmann::ordered_json& d, const char* key) {
    return d.contains(key) && d[key].is_string() ? d[key].get<std::string>() : std::string();
}

double number_of(const nlohmann::ordered_json& d, const char* key) {
    return d.contains(key) && d[key].is_number() ? d[key].get<double>() : 0.0;
}

std::string format(const char* f, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, a);
    return buf;
}

std::string km(double m) { return format("%.0f km", m / 1000.0); }

}  // namespace

std::string utc_text(double mjd) { return host::ephemeris::utc_text(mjd); }

void MissionSummary::begin_phase(double start_mjd) {
    start_mjd_ = start_mjd;
    burning_.clear();
    awaited_orbit_.clear();
    last_mass_.clear();
    focus_.clear();
}

void MissionSummary::add(const host::Event& e, std::string what, std::string text, nlohmann::ordered_json data) {
    milestones_.push_back(Milestone{e.t, start_mjd_ + e.t / seconds_per_day, std::move(what), std::move(text), std::move(data)});
}

void MissionSummary::event(const host::Event& e) {
    const auto& d = e.data;
    if (e.kind == "focus") {
        focus_ = text_of(d, "name");
    } else if (e.kind == "detached") {
        const bool first = liftoff_ < 0.0;
        if (first) liftoff_ = e.t;
        add(e, first ? "Lift-off" : "Released", text_of(d, "child") + " leaves " + text_of(d, "parent"));
    } else if (e.kind == "staged") {
        add(e, "Staging", text_of(d, "name") + " drops a spent stage");
    } else if (e.kind == "cutoff") {
        add(e, "Cutoff", text_of(d, "name") + " shuts down in orbit");
    } else if (e.kind == "created" && e.t > 0.0) {
        const std::string name = text_of(d, "name");
        add(e, "Separation", name + " goes free");
        awaited_orbit_.push_back(name);
    } else if (e.kind == "state" && d.contains("vessel") && d["vessel"].is_object()) {
        const auto& v = d["vessel"];
        const std::string name = text_of(v, "name");
        const double mass = number_of(v, "mass");
        auto known = std::find_if(last_mass_.begin(), last_mass_.end(), [&](const auto& m) { return m.first == name; });
        if (known != last_mass_.end()) known->second = mass;
        else last_mass_.emplace_back(name, mass);
        auto waiting = std::find(awaited_orbit_.begin(), awaited_orbit_.end(), name);
        if (waiting != awaited_orbit_.end() && v.contains("periapsis") && v["periapsis"].is_number()) {
            awaited_orbit_.erase(waiting);
            std::string text = name + " about " + text_of(v, "ref") + ": periapsis " + km(number_of(v, "periapsis"));
            text += v["apoapsis"].is_number() ? ", apoapsis " + km(number_of(v, "apoapsis")) : ", on an open path";
            add(e, "Orbit", text,
                {{"vessel", name}, {"periapsis", v["periapsis"]}, {"apoapsis", v["apoapsis"]}});
        }
    } else if (e.kind == "throttle") {
        const std::string name = text_of(d, "vessel");
        auto on = std::find_if(burning_.begin(), burning_.end(), [&](const Burn& b) { return b.vessel == name; });
        if (number_of(d, "level") > 0.0 && on == burning_.end()) {
            burning_.push_back(Burn{name, e.t, std::nullopt});
            add(e, "Ignition", name + " fires its " + text_of(d, "group") + " engine");
        } else if (number_of(d, "level") == 0.0 && on != burning_.end()) {
            add(e, "Shutdown", name + " shuts its engine down after " + format("%.2f s", e.t - on->t),
                {{"vessel", name}, {"duration", e.t - on->t}});
            burning_.erase(on);
        }
    } else if (e.kind == "depleted") {
        const std::string name = text_of(d, "name");
        auto on = std::find_if(burning_.begin(), burning_.end(), [&](const Burn& b) { return b.vessel == name; });
        if (on != burning_.end()) {
            add(e, "Burnout", name + " burns out after " + format("%.2f s", e.t - on->t),
                {{"vessel", name}, {"duration", e.t - on->t}});
            burning_.erase(on);
        } else {
            // A tank that runs dry without a burn of the flight's own (a module's motors).
            add(e, "Tank empty", name + "'s tank " + format("%.0f", number_of(d, "tank")) + " runs dry",
                {{"vessel", name}, {"tank", d.value("tank", 0)}});
        }
    } else if (e.kind == "key" && d.value("consumed", false) && text_of(d, "key").find('+') == std::string::npos) {
        add(e, "Key", text_of(d, "key") + " on " + text_of(d, "vessel"));
    } else if (e.kind == "reference" && text_of(d, "name") == focus_) {
        add(e, "Arriving", focus_ + " enters the sphere of influence of " + text_of(d, "to"));
    } else if (e.kind == "landed" && text_of(d, "name") == focus_ && e.t > 0.0) {
        Arrival a;
        a.vessel = focus_;
        a.body = text_of(d, "body");
        a.t = e.t;
        a.mjd = start_mjd_ + e.t / seconds_per_day;
        a.latitude = number_of(d, "latitude");
        a.longitude = number_of(d, "longitude");
        a.speed = number_of(d, "speed");
        a.vertical_speed = number_of(d, "vertical_speed");
        a.impact = d.value("impact", false);
        add(e, "Arrival",
            a.vessel + " on " + text_of(d, "body") + " at latitude " + format("%.3f", a.latitude) + ", longitude " +
                format("%.3f", a.longitude) + ", " + format("%.1f m/s", a.speed) + (a.impact ? " (impact)" : ""),
            {{"vessel", a.vessel}, {"body", text_of(d, "body")}, {"latitude", a.latitude}, {"longitude", a.longitude},
             {"speed", a.speed}, {"vertical_speed", a.vertical_speed}, {"impact", a.impact}});
        arrival_ = a;
    }
}

std::vector<std::string> MissionSummary::lines() const {
    std::vector<std::string> out;
    for (const auto& m : milestones_) {
        char head[96];
        std::snprintf(head, sizeof head, "%12.2f s  %-10s  ", m.t, m.what.c_str());
        const bool dated = m.what == "Lift-off" || m.what == "Arrival";
        out.push_back(head + m.text + (dated ? ", " + utc_text(m.mjd) : std::string()));
    }
    return out;
}

nlohmann::ordered_json MissionSummary::json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& m : milestones_) {
        nlohmann::ordered_json j{{"t", m.t}, {"utc", utc_text(m.mjd)}, {"what", m.what}, {"text", m.text}};
        if (m.data.is_object())
            for (const auto& [k, v] : m.data.items()) j[k] = v;
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace runner
