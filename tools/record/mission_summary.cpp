/*
 * Gathers a mission's milestones across all its phases from the host's events and from each
 * frame's look at every vessel, and renders them as summary lines or JSON. begin_phase must be
 * called before each phase's events, because the milestones are numbered by how many headings
 * exist. event() turns starts, separations, staging, orbits, burns, tank exhaustion, key presses,
 * sphere changes and landings into milestones through add, which keeps each phase's milestones in
 * time order. A burn's delta-v is not known when it ends; its end milestone waits in ended_ until
 * the next frame's seen() gives the vessel's mass after the burn. lines() and json() read the
 * collected list, and arrival() gives the latest landing of a focus vessel.
 */
#include "record/mission_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "physics/ephemeris.h"

namespace runner {

namespace {

constexpr double seconds_per_day = 86400.0;

// A key that is missing or of another type reads as an empty string rather than throwing.
std::string text_of(const nlohmann::ordered_json& d, const char* key) {
    return d.contains(key) && d[key].is_string() ? d[key].get<std::string>() : std::string();
}

// Likewise, a missing or non-number value reads as 0.
double number_of(const nlohmann::ordered_json& d, const char* key) {
    return d.contains(key) && d[key].is_number() ? d[key].get<double>() : 0.0;
}

// Formats a single number; output longer than 63 characters is cut off by snprintf.
std::string format(const char* f, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, a);
    return buf;
}

// For example 185400 m gives "185 km".
std::string km(double m) { return format("%.0f km", m / 1000.0); }

// A figure to the places the text gives it: times and durations to the hundredth of a second,
// places to the thousandth of a degree, speeds to the tenth of a metre a second, distances to
// the metre.
double to_places(double v, int places) {
    // For example 3.14159 to 3 places: 3141.59 rounds to 3142, giving 3.142.
    const double scale = std::pow(10.0, places);
    return std::round(v * scale) / scale;
}

// The milestone's figures as the JSON summary gives them, cleaned to their places.
nlohmann::ordered_json cleaned(const nlohmann::ordered_json& data) {
    // The figures the JSON summary rounds, and to how many places; any other key is left as it is.
    static const std::pair<const char*, int> places[] = {
        {"duration", 2}, {"latitude", 3}, {"longitude", 3}, {"speed", 1}, {"vertical_speed", 1},
        {"delta_v", 2},  {"periapsis", 0}, {"apoapsis", 0},
    };
    nlohmann::ordered_json out = data;
    for (const auto& [key, n] : places)
        if (out.contains(key) && out[key].is_number_float()) out[key] = to_places(out[key].get<double>(), n);
    return out;
}

}  // namespace

std::string utc_text(double mjd) { return host::ephemeris::utc_text(mjd); }

std::string body_name(const std::string& body) {
    // "Moon" reads "the Moon" and "Sun" reads "the Sun"; any other body's name stands as it is.
    if (body == "Moon" || body == "Sun") return "the " + body;
    return body;
}

// 1 gives "1 HUD picture", while 0 and 2 give the plural.
std::string count_of(std::size_t n, const std::string& one, const std::string& many) {
    std::string out = std::to_string(n);
    out += ' ';
    out += n == 1 ? one : many;
    return out;
}

// Clears only per-phase state; milestones_, headings_ and arrival_ run across the whole mission.
void MissionSummary::begin_phase(std::string heading) {
    headings_.push_back(std::move(heading));
    start_mjd_ = 0.0;
    liftoff_ = -1.0;
    burning_.clear();
    ended_.clear();
    awaited_orbit_.clear();
    vessels_.clear();
    outbound_.clear();
    focus_.clear();
}

// The phase number is the count of headings so far, so the first phase's milestones are 1, or 0 if
// begin_phase was never called.
void MissionSummary::add(const host::Event& e, std::string what, std::string text, nlohmann::ordered_json data) {
    // An event told after the fact (a launcher's largest loads, known at its cutoff) goes in at
    // its time among the phase's milestones.
    const int phase = static_cast<int>(headings_.size());
    std::size_t at = milestones_.size();
    while (at > 0 && milestones_[at - 1].phase == phase && milestones_[at - 1].t > e.t) --at;
    milestones_.insert(milestones_.begin() + static_cast<std::ptrdiff_t>(at),
                       Milestone{phase, e.t, start_mjd_ + e.t / seconds_per_day, std::move(what), std::move(text),
                                 std::move(data)});
    // ended_ holds milestone indices, so each index at or after the insert moves up one to keep
    // pointing at its burn; this happens only when the new milestone did not go last.
    for (auto& [i, burn] : ended_)
        if (i >= at && at + 1 < milestones_.size()) ++i;
}

const MissionSummary::VesselFacts* MissionSummary::known(const std::string& name) const {
    for (const auto& v : vessels_)
        if (v.name == name) return &v;
    return nullptr;
}

MissionSummary::VesselFacts MissionSummary::facts(const host::Vessel& v) {
    VesselFacts f;
    f.name = v.name;
    f.mass = v.mass();
    // The main group's first thruster gives the exhaust speed used in the rocket equation; with no
    // main group it stays unset.
    const host::ThrusterGroup* main = v.group(THGROUP_MAIN);
    auto in_main = [&](const host::Thruster* th) {
        return main != nullptr && std::find(main->thrusters.begin(), main->thrusters.end(), th) != main->thrusters.end();
    };
    if (main != nullptr && !main->thrusters.empty()) f.main_exhaust_speed = main->thrusters.front()->isp;
    // Any group counts here, including the main one, but main_engine is tested first so it wins.
    auto in_group = [&](const host::Thruster* th) {
        for (const auto& g : v.groups)
            if (std::find(g.thrusters.begin(), g.thrusters.end(), th) != g.thrusters.end()) return true;
        return false;
    };
    for (const auto& tank : v.tanks) {
        // Named by the thrusters it feeds: the main engine, the attitude groups, motors outside
        // them that turn the vessel about its long axis (the spin motors), the others.
        bool feeds = false, main_engine = false, attitude = false, spins = true;
        for (const auto& th : v.thrusters) {
            if (th.tank != &tank) continue;
            feeds = true;
            main_engine = main_engine || in_main(&th);
            attitude = attitude || in_group(&th);
            // Most of the turn about the long axis that a push along the tangent would give.
            const double arm = std::hypot(th.pos.x(), th.pos.y());
            // The test is true when the thruster's turning moment about the long axis is more than
            // half of what a tangential push at the same arm would give. At (1,0,0) pushing
            // (0,1,0) it gives 1 > 0.5, so the motor spins; pushing along z gives 0, so it does
            // not. All of a tank's thrusters must pass.
            spins = spins && arm > 0.0 && std::abs(th.pos.cross(th.dir).z()) > 0.5 * arm * th.dir.norm();
        }
        // One entry per tank in tank order, so a "depleted" event's tank index finds its entry; a
        // tank that feeds nothing gets an empty name.
        f.tanks.push_back(!feeds         ? std::string()
                          : main_engine ? "main engine"
                          : attitude    ? "attitude thrusters"
                          : spins       ? "spin motors"
                                        : "thrusters");
    }
    return f;
}

void MissionSummary::seen(const VesselFacts& v) {
    // A burn that has ended: the mass now is what it left.
    for (auto it = ended_.begin(); it != ended_.end();) {
        if (it->second.vessel != v.name) {
            ++it;
            continue;
        }
        Milestone& m = milestones_[it->first];
        const double ve = v.main_exhaust_speed;
        // With no known mass at ignition (stored as 0), or no main exhaust speed, or no mass lost,
        // no delta-v is set; either way the burn leaves ended_ below.
        if (ve > 0.0 && v.mass > 0.0 && it->second.mass > v.mass) {
            // The rocket equation: what the propellant burnt gave, whatever pulled on the vessel meanwhile.
            const double dv = ve * std::log(it->second.mass / v.mass);
            m.data["delta_v"] = dv;
            if (it->second.correction) m.text = v.name + "'s course correction: " + format("%.2f m/s", dv) + " in " +
                                                 format("%.2f s", number_of(m.data, "duration"));
        }
        it = ended_.erase(it);
    }
    // Keeps one entry per vessel name, replaced with the latest facts.
    auto at = std::find_if(vessels_.begin(), vessels_.end(), [&](const VesselFacts& f) { return f.name == v.name; });
    if (at != vessels_.end()) *at = v;
    else vessels_.push_back(v);
}

std::optional<std::string> MissionSummary::frame(const host::World& world) {
    // Every vessel's facts are refreshed every frame, so ignition masses and tank names are at
    // most one frame old; no picture is asked for.
    for (const host::Vessel* v : world.vessels()) seen(facts(*v));
    return std::nullopt;
}

void MissionSummary::end_burn(const host::Event& e, std::vector<Burn>::iterator burn, bool burnt_out) {
    const std::string& name = burn->vessel;
    const double duration = e.t - burn->t;
    std::string what = burnt_out ? "Burnout" : "Shutdown";
    std::string text = name + (burnt_out ? " burns out after " : " shuts its engine down after ") + format("%.2f s", duration);
    if (burn->correction) {
        what = "Correction";
        text = name + "'s course correction, " + format("%.2f s", duration);
    }
    // The burn's milestone is kept by index together with a copy of the Burn, for seen() to add
    // the delta-v on a later frame.
    add(e, std::move(what), std::move(text), {{"vessel", name}, {"duration", duration}});
    ended_.emplace_back(milestones_.size() - 1, *burn);
    // The Burn is erased only after its name and copy have been used.
    burning_.erase(burn);
}

void MissionSummary::event(const host::Event& e) {
    const auto& d = e.data;
    if (e.kind == "start") {
        start_mjd_ = number_of(d, "mjd");
    } else if (e.kind == "focus") {
        focus_ = text_of(d, "name");
    } else if (e.kind == "detached") {
        // The first detachment of the mission (liftoff_ starts at -1) is the lift-off; every later
        // one is a release.
        const bool first = liftoff_ < 0.0;
        if (first) liftoff_ = e.t;
        add(e, first ? "Lift-off" : "Released", text_of(d, "child") + " leaves " + text_of(d, "parent"),
            {{"vessel", text_of(d, "child")}});
    } else if (e.kind == "staged") {
        add(e, "Staging", text_of(d, "name") + " drops a spent stage", {{"vessel", text_of(d, "name")}});
    } else if (e.kind == "cutoff") {
        add(e, "Cutoff", text_of(d, "name") + " shuts down in orbit", {{"vessel", text_of(d, "name")}});
    } else if (e.kind == "max_q") {
        const std::string name = text_of(d, "name");
        std::string text = name + " meets its largest dynamic pressure, ";
        text += format("%.1f kPa, ", number_of(d, "dynamic_pressure") / 1000.0);
        text += format("%.1f km up", number_of(d, "altitude") / 1000.0);
        text += format(" at %.0f m/s", number_of(d, "airspeed"));
        add(e, "Max q", std::move(text), {{"vessel", name}, {"dynamic_pressure", number_of(d, "dynamic_pressure")}});
    } else if (e.kind == "max_q_alpha") {
        const std::string name = text_of(d, "name");
        std::string text = name + " meets its largest q times angle of attack, ";
        text += format("%.1f kPa deg: ", number_of(d, "q_alpha") / 1000.0);
        text += format("%.2f degrees", number_of(d, "angle_of_attack"));
        text += format(" under %.1f kPa", number_of(d, "dynamic_pressure") / 1000.0);
        add(e, "Max q", std::move(text), {{"vessel", name}, {"q_alpha", number_of(d, "q_alpha")}});
    } else if (e.kind == "created" && e.t > 0.0) {
        const std::string name = text_of(d, "name");
        add(e, "Separation", name + " goes free", {{"vessel", name}});
        awaited_orbit_.push_back(name);
    } else if (e.kind == "state" && d.contains("vessel") && d["vessel"].is_object()) {
        const auto& v = d["vessel"];
        const std::string name = text_of(v, "name");
        if (!v.contains("periapsis") || !v["periapsis"].is_number()) return;
        const bool open = !v["apoapsis"].is_number();
        // A vessel about Earth on an open path or above outbound_apoapsis is outbound, and its
        // later ignitions count as course corrections.
        const bool outbound = text_of(v, "ref") == "Earth" && (open || number_of(v, "apoapsis") > outbound_apoapsis);
        auto known_orbit = std::find_if(outbound_.begin(), outbound_.end(), [&](const auto& o) { return o.first == name; });
        if (known_orbit != outbound_.end()) known_orbit->second = outbound;
        else outbound_.emplace_back(name, outbound);
        // Only the first state after a separation becomes an Orbit milestone; the name then leaves
        // the waiting list.
        auto waiting = std::find(awaited_orbit_.begin(), awaited_orbit_.end(), name);
        if (waiting == awaited_orbit_.end()) return;
        awaited_orbit_.erase(waiting);
        const std::string body = body_name(text_of(v, "ref"));
        const double periapsis = number_of(v, "periapsis");
        nlohmann::ordered_json data{{"vessel", name}, {"body", text_of(v, "ref")}, {"periapsis", v["periapsis"]},
                                    {"apoapsis", v["apoapsis"]}};
        // A negative periapsis means the path crosses the surface, so no apoapsis is given.
        if (periapsis < 0.0) {
            // The path dips below the surface: it ends there, whatever its shape beyond.
            data["strikes"] = true;
            add(e, "Orbit", name + " will strike " + body, std::move(data));
        } else {
            std::string text = name + " about " + body + ": periapsis " + km(periapsis);
            text += open ? ", on an open path" : ", apoapsis " + km(number_of(v, "apoapsis"));
            add(e, "Orbit", std::move(text), std::move(data));
        }
    } else if (e.kind == "throttle") {
        const std::string name = text_of(d, "vessel");
        auto on = std::find_if(burning_.begin(), burning_.end(), [&](const Burn& b) { return b.vessel == name; });
        // An ignition needs a positive level with no burn already open for the vessel; level
        // changes during a burn make no milestone.
        if (number_of(d, "level") > 0.0 && on == burning_.end()) {
            const VesselFacts* facts = known(name);
            auto orbit = std::find_if(outbound_.begin(), outbound_.end(), [&](const auto& o) { return o.first == name; });
            const bool correction = orbit != outbound_.end() && orbit->second;
            burning_.push_back(Burn{name, e.t, facts != nullptr ? facts->mass : 0.0, correction});
            add(e, "Ignition",
                name + " fires its " + text_of(d, "group") + " engine" + (correction ? " to correct its course" : ""),
                {{"vessel", name}});
        } else if (number_of(d, "level") == 0.0 && on != burning_.end()) {
            end_burn(e, on, false);
        }
    } else if (e.kind == "depleted") {
        const std::string name = text_of(d, "name");
        auto on = std::find_if(burning_.begin(), burning_.end(), [&](const Burn& b) { return b.vessel == name; });
        // The tank index defaults to 0 when the event gives none; an index outside the vessel's
        // known tanks gives an empty name.
        const int tank = d.value("tank", 0);
        const VesselFacts* facts = known(name);
        const std::string feeds =
            facts != nullptr && tank >= 0 && static_cast<std::size_t>(tank) < facts->tanks.size() ? facts->tanks[tank] : "";
        // A tank of unknown use ends an open burn as a burnout, as does a main-engine tank; any
        // other tank is only a "Tank empty" milestone.
        if (on != burning_.end() && (feeds.empty() || feeds == "main engine")) {
            end_burn(e, on, true);
        } else {
            // A tank that runs dry without a burn of the flight's own (a module's motors).
            const std::string text = feeds.empty() ? name + "'s tank " + std::to_string(tank) + " runs dry"
                                                   : name + "'s " + feeds + (feeds.ends_with('s') ? " run" : " runs") +
                                                         " out of propellant";
            add(e, "Tank empty", text, {{"vessel", name}, {"tank", tank}, {"feeds", feeds}});
        }
    } else if (e.kind == "key" && d.value("consumed", false) && text_of(d, "key").find('+') == std::string::npos) {
        // Before what the key did in the same frame: a separation the module made at once.
        const int phase = static_cast<int>(headings_.size());
        auto before = milestones_.end();
        while (before != milestones_.begin() && std::prev(before)->t == e.t && std::prev(before)->phase == phase) --before;
        const auto index = static_cast<std::size_t>(before - milestones_.begin());
        milestones_.insert(before, Milestone{phase, e.t, start_mjd_ + e.t / seconds_per_day, "Key",
                                             text_of(d, "key") + " on " + text_of(d, "vessel"),
                                             {{"vessel", text_of(d, "vessel")}, {"key", text_of(d, "key")}}});
        // Indices at or after the insert move up one, as in add.
        for (auto& [i, burn] : ended_)
            if (i >= index) ++i;
    } else if (e.kind == "reference" && text_of(d, "name") == focus_) {
        add(e, "Arriving", focus_ + " enters " + body_name(text_of(d, "to")) + "'s sphere of influence",
            {{"vessel", focus_}, {"body", text_of(d, "to")}});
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
            a.vessel + " on " + body_name(a.body) + " at latitude " + format("%.3f", a.latitude) + ", longitude " +
                format("%.3f", a.longitude) + ", " + format("%.1f m/s", a.speed) + (a.impact ? " (impact)" : ""),
            {{"vessel", a.vessel}, {"body", a.body}, {"latitude", a.latitude}, {"longitude", a.longitude},
             {"speed", a.speed}, {"vertical_speed", a.vertical_speed}, {"impact", a.impact}});
        // A later landing of a focus vessel replaces the stored arrival.
        arrival_ = a;
    }
}

std::vector<std::string> MissionSummary::lines() const {
    std::vector<std::string> out;
    // Phase headings appear only when the mission has more than one phase.
    const bool headed = headings_.size() > 1;
    int phase = 0;
    for (const auto& m : milestones_) {
        // Headings are printed for every phase up to this milestone's phase, so a phase with no
        // milestones still shows its heading before a later one; milestone phase n takes
        // headings_[n-1].
        for (; headed && phase < m.phase; ++phase) out.push_back(headings_[phase]);
        char head[96];
        // For example "      125.40 s  Staging     " followed by the text.
        std::snprintf(head, sizeof head, "%12.2f s  %-10s  ", m.t, m.what.c_str());
        // Only lift-off and arrival get their UTC date on the line.
        const bool dated = m.what == "Lift-off" || m.what == "Arrival";
        std::string line = headed ? "  " : "";
        line += head;
        line += m.text;
        if (dated) {
            line += ", ";
            line += utc_text(m.mjd);
        }
        out.push_back(std::move(line));
    }
    return out;
}

nlohmann::ordered_json MissionSummary::json() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& m : milestones_) {
        nlohmann::ordered_json j{{"phase", m.phase}, {"t", to_places(m.t, 2)}, {"utc", utc_text(m.mjd)},
                                 {"what", m.what}, {"text", m.text}};
        if (m.data.is_object()) {
            const nlohmann::ordered_json figures = cleaned(m.data);
            // The cleaned figures are merged at the top level of each entry, beside phase, t, utc,
            // what and text.
            for (const auto& [k, v] : figures.items()) j[k] = v;
        }
        out.push_back(std::move(j));
    }
    return out;
}

}  // namespace runner
