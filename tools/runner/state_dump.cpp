/*
 * Turns a flying vessel, a celestial body, a HUD picture and flight events into JSON records, and
 * turns those records back into one-line text. vessel_state collects the host's model of a vessel:
 * its place, orbit, mass, thrusters, tanks, attachments, animations and air data. Under "lines" it
 * adds the tag/value lines that the vessel's own save code writes beyond the host's; own_lines
 * finds these by saving twice and taking away the host's part. Links between parts, such as
 * thruster to tank or exhaust to thruster, are written as array indices found by address.
 * state_text and event_text read only the JSON, so every key they use is checked and a missing one
 * shows as "?", "-" or 0.
 */
#include "runner/state_dump.h"

#include <cmath>
#include <cstdio>

#include "files/text.h"
#include "physics/orbit.h"
#include "piloting/attitude.h"
#include "world/scenario.h"

namespace runner {

namespace {

using nlohmann::ordered_json;

// Both vector types become a three-number array [x, y, z].
ordered_json vec(const host::Vec3& v) { return ordered_json::array({v.x(), v.y(), v.z()}); }
ordered_json vec(const VECTOR3& v) { return ordered_json::array({v.x, v.y, v.z}); }

// An empty string becomes null, so a part with no texture shows as null rather than "".
ordered_json text_or_null(const std::string& s) { return s.empty() ? ordered_json(nullptr) : ordered_json(s); }

// Finds item's position by comparing addresses, so item must point into this very container. A
// pointer into any other container, or nullptr, gives null. Each lookup scans the whole container;
// for example, a thruster whose tank is &v.tanks[2] gets 2.
template <class C, class T>
ordered_json index_in(const C& items, const T* item) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (&items[i] == item) return i;
    return nullptr;
}

// Copies the particle stream's fields under their own names; the three enum fields are written as
// their integer values.
ordered_json stream_spec(const PARTICLESTREAMSPEC& s) {
    return {{"flags", s.flags},         {"srcsize", s.srcsize},     {"srcrate", s.srcrate},
            {"v0", s.v0},               {"srcspread", s.srcspread}, {"lifetime", s.lifetime},
            {"growthrate", s.growthrate}, {"atmslowdown", s.atmslowdown}, {"ltype", static_cast<int>(s.ltype)},
            {"levelmap", static_cast<int>(s.levelmap)}, {"lmin", s.lmin}, {"lmax", s.lmax},
            {"atmsmap", static_cast<int>(s.atmsmap)}, {"amin", s.amin}, {"amax", s.amax}};
}

// No transform gives null. Otherwise the type, mesh and group indices are written first, then each
// kind's own fields.
ordered_json transform(const MGROUP_TRANSFORM* t) {
    if (t == nullptr) return nullptr;
    ordered_json j;
    ordered_json groups = ordered_json::array();
    // The group indices are read only when grp is set; with grp null the list stays empty,
    // whatever ngrp says.
    for (UINT i = 0; t->grp != nullptr && i < t->ngrp; ++i) groups.push_back(t->grp[i]);
    switch (t->Type()) {
    case MGROUP_TRANSFORM::ROTATE: {
        // The static_cast relies on Type() naming the object's real class, and each branch reads
        // only the fields of its own class.
        const auto* r = static_cast<const MGROUP_ROTATE*>(t);
        j = {{"type", "rotate"}, {"mesh", t->mesh}, {"groups", groups}, {"ref", vec(r->ref)}, {"axis", vec(r->axis)},
             {"angle", static_cast<double>(r->angle)}};
        break;
    }
    case MGROUP_TRANSFORM::TRANSLATE: {
        const auto* s = static_cast<const MGROUP_TRANSLATE*>(t);
        j = {{"type", "translate"}, {"mesh", t->mesh}, {"groups", groups}, {"shift", vec(s->shift)}};
        break;
    }
    case MGROUP_TRANSFORM::SCALE: {
        const auto* s = static_cast<const MGROUP_SCALE*>(t);
        j = {{"type", "scale"}, {"mesh", t->mesh}, {"groups", groups}, {"ref", vec(s->ref)}, {"scale", vec(s->scale)}};
        break;
    }
    // Any other Type is written as "null", with mesh and groups only.
    default:
        j = {{"type", "null"}, {"mesh", t->mesh}, {"groups", groups}};
    }
    return j;
}

// Splits "  TAG value text" into its tag and value.
std::pair<std::string, std::string> tag_and_value(const std::string& line) {
    // The line is trimmed first, so "  FUEL 0.75 extra" gives {"FUEL", "0.75 extra"}; a line with
    // no space or tab is all tag, with an empty value.
    const std::string l = host::trim(line);
    const auto space = l.find_first_of(" \t");
    if (space == std::string::npos) return {l, ""};
    return {l.substr(0, space), host::trim(l.substr(space + 1))};
}

// A number in the text the format gives it, however long (1e300 in "%.1f" takes over 300 characters).
std::string fixed(const char* format, double v) {
    // With a null buffer, snprintf only returns the length it needs; zero or a negative result
    // gives an empty string.
    const int n = std::snprintf(nullptr, 0, format, v);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    // Passing size()+1 lets snprintf put its terminating null in the string's own terminator slot,
    // so the last digit is not cut off.
    std::snprintf(out.data(), out.size() + 1, format, v);
    return out;
}

// Strings come out without quotes; every other value comes out as its JSON text.
std::string json_text(const ordered_json& j) { return j.is_string() ? j.get<std::string>() : j.dump(); }

}  // namespace

// A vessel with no interface gives an empty object. Otherwise the whole save is written into one
// writer and only the host's lines into another, and the host's text is then taken out of the
// whole.
ordered_json own_lines(const host::World& world, const host::Vessel& v) {
    ordered_json out = ordered_json::object();
    if (v.iface == nullptr) return out;
    host::ScenarioWriter all;
    static_cast<VESSEL2*>(v.iface)->clbkSaveState(all.handle());
    host::ScenarioWriter host_part;
    host::write_host_lines(world, v, host_part);
    // The vessel writes the host's lines first (its base clbkSaveState), then its own. (A view
    // of them, not a copy: the lines a vessel keeps for the save may be many.)
    std::string_view own = all.text;
    std::string rest;
    // Common case: the host's text is an exact prefix of the whole save, so dropping that many
    // characters leaves only the vessel's lines.
    if (own.substr(0, host_part.text.size()) == host_part.text) {
        own.remove_prefix(host_part.text.size());
    } else {
        // A vessel that writes its lines before the host's: drop the host's line by line.
        std::size_t from = 0;
        // Each line of the whole save is dropped if its text, line feed included, occurs anywhere
        // in the host's text. This also drops a vessel line that repeats a host line.
        const std::string& hosts = host_part.text;
        while (from < own.size()) {
            const auto eol = own.find('\n', from);
            // The line keeps its line feed, so it matches only whole host lines that end the same
            // way; a last line with no line feed is matched as it stands.
            const std::string_view line = own.substr(from, eol == std::string_view::npos ? std::string_view::npos : eol - from + 1);
            from = eol == std::string_view::npos ? own.size() : eol + 1;
            if (hosts.find(line) == std::string::npos) rest += line;
        }
        // own now views rest, which lives until the function returns.
        own = rest;
    }
    // Each non-blank line becomes one key. A repeated tag overwrites the earlier value, so the
    // last value wins, while ordered_json keeps the key at its first position.
    std::size_t from = 0;
    while (from < own.size()) {
        const auto eol = own.find('\n', from);
        const std::string line(own.substr(from, eol == std::string_view::npos ? std::string_view::npos : eol - from));
        from = eol == std::string_view::npos ? own.size() : eol + 1;
        if (host::trim(line).empty()) continue;
        auto [tag, value] = tag_and_value(line);
        out[tag] = value;
    }
    return out;
}

// Keys are written in a fixed order, so every dump lists them the same way.
ordered_json vessel_state(const host::World& world, const host::Vessel& v) {
    ordered_json j;
    j["name"] = v.name;
    j["class"] = v.class_name;
    j["status"] = v.landed ? "landed" : "free";
    j["ref"] = v.ref != nullptr ? ordered_json(v.ref->name) : ordered_json(nullptr);
    j["rpos"] = vec(v.rpos);
    j["rvel"] = vec(v.rvel);
    j["avel"] = vec(v.avel);
    // Altitude is the distance from the body's centre minus its mean radius: 6,571,000 m from a
    // body of radius 6,371,000 m gives 200,000 m. With no reference body the altitude is 0.
    j["altitude"] = v.ref != nullptr ? v.rpos.norm() - v.ref->radius : 0.0;
    // Landed vessels, and vessels with no reference body, get no periapsis or apoapsis keys at
    // all, not null.
    if (v.ref != nullptr && !v.landed) {
        // The osculating conic's lowest and highest altitudes; an open path has no highest.
        const host::Apsides a = host::apsides(v.ref->mu, v.rpos, v.rvel);
        j["periapsis"] = a.periapsis - v.ref->radius;
        // An open path (parabolic or hyperbolic) has an infinite apoapsis, which is written as
        // null.
        j["apoapsis"] = std::isfinite(a.apoapsis) ? ordered_json(a.apoapsis - v.ref->radius) : ordered_json(nullptr);
    }
    j["empty_mass"] = v.empty_mass;
    j["mass"] = v.mass();
    j["size"] = v.size;
    j["pmi"] = vec(v.pmi);
    j["cross_sections"] = vec(v.cross_sections);
    j["cw"] = v.cw;
    j["rot_drag"] = vec(v.rot_drag);
    j["touchdown"] = ordered_json::array({vec(v.touchdown[0]), vec(v.touchdown[1]), vec(v.touchdown[2])});
    j["camera_offset"] = vec(v.camera_offset);

    // The reference points into j, and each such reference is used only before the next key is
    // added. An ordered_json object keeps its entries in a vector that can move as it grows.
    auto& meshes = j["meshes"] = ordered_json::array();
    for (const auto& m : v.meshes)
        meshes.push_back({{"name", m.name},
                          {"offset", m.offset ? vec(*m.offset) : ordered_json(nullptr)},
                          {"visibility", m.visibility},
                          {"deleted", m.deleted}});

    auto& tanks = j["tanks"] = ordered_json::array();
    // These tank positions are what each thruster's "tank" index refers to.
    for (const auto& t : v.tanks) tanks.push_back({{"max", t.max_mass}, {"mass", t.mass}, {"efficiency", t.efficiency}});

    auto& thrusters = j["thrusters"] = ordered_json::array();
    // A thruster with no tank, or with a tank outside v.tanks, gets null for "tank".
    for (const auto& t : v.thrusters)
        thrusters.push_back({{"pos", vec(t.pos)},
                             {"dir", vec(t.dir)},
                             {"max_thrust", t.max_thrust},
                             {"tank", index_in(v.tanks, t.tank)},
                             {"isp", t.isp},
                             {"isp_ref", t.isp_ref},
                             {"p_ref", t.p_ref},
                             {"level", t.level()}});

    auto& groups = j["groups"] = ordered_json::array();
    for (const auto& g : v.groups) {
        ordered_json members = ordered_json::array();
        // A group lists its thrusters by their indices in the "thrusters" array above.
        for (const auto* t : g.thrusters) members.push_back(index_in(v.thrusters, t));
        groups.push_back({{"type", static_cast<int>(g.type)}, {"thrusters", members}});
    }

    auto& exhausts = j["exhausts"] = ordered_json::array();
    for (const auto& e : v.exhausts)
        exhausts.push_back({{"thruster", index_in(v.thrusters, e.thruster)},
                            {"length", e.length},
                            {"width", e.width},
                            {"texture", text_or_null(e.texture)}});

    auto& streams = j["streams"] = ordered_json::array();
    for (const auto& s : v.streams)
        streams.push_back({{"thruster", index_in(v.thrusters, s.thruster)},
                           {"pos", s.pos ? vec(*s.pos) : ordered_json(nullptr)},
                           {"spec", stream_spec(s.spec)},
                           {"texture", text_or_null(s.texture)}});

    auto& attachments = j["attachments"] = ordered_json::array();
    for (const auto& a : v.attachments)
        attachments.push_back({{"id", a.id},
                               {"to_parent", a.to_parent},
                               {"pos", vec(a.pos)},
                               {"dir", vec(a.dir)},
                               {"rot", vec(a.rot)},
                               {"loose", a.loose},
                               {"child", a.child != nullptr ? ordered_json(a.child->name) : ordered_json(nullptr)}});

    auto& lights = j["lights"] = ordered_json::array();
    for (const auto& l : v.lights)
        lights.push_back({{"pos", vec(l.pos)}, {"dir", vec(l.dir)}, {"range", l.range}, {"active", l.IsActive()}});

    auto& animations = j["animations"] = ordered_json::array();
    for (const auto& a : v.animations) {
        ordered_json components = ordered_json::array();
        for (const auto& c : a.components) {
            // The parent is an index among the same animation's components, or null for a
            // component with no parent.
            ordered_json cj{{"state0", c.state0}, {"state1", c.state1}, {"transform", transform(c.transform)},
                            {"parent", c.parent != nullptr ? index_in(a.components, c.parent) : ordered_json(nullptr)}};
            components.push_back(std::move(cj));
        }
        animations.push_back({{"state", a.state}, {"components", components}});
    }

    // The vessel's axes in the global frame: the columns of its rotation.
    j["axes"] = ordered_json::array({vec(host::Vec3(v.rot.col(0))), vec(host::Vec3(v.rot.col(1))), vec(host::Vec3(v.rot.col(2)))});
    // The list holds at most one name, and is empty when no navmode is on.
    auto& navmodes = j["navmodes"] = ordered_json::array();
    if (v.pilot.navmode != host::NavMode::none) navmodes.push_back(host::navmode_name(v.pilot.navmode));
    const host::AirData air = world.air_data(v);
    j["air_density"] = air.density;
    j["air_pressure"] = air.pressure;
    j["airspeed"] = air.flow.norm();
    j["dynamic_pressure"] = air.dynamic_pressure;
    // The vessel's own save lines go last, after all the host's fields.
    j["lines"] = own_lines(world, v);
    return j;
}

// Every time-dependent field is read at the world's current MJD, so the position, velocity, spin
// and rotation all describe the same moment.
ordered_json body_state(const host::World& world, const host::Body& b) {
    const double t = world.mjd();
    return {{"name", b.name},
            {"pos", vec(b.position(t))},
            {"vel", vec(b.velocity(t))},
            {"mu", b.mu},
            {"radius", b.radius},
            {"spin", vec(b.spin(t))},
            {"rotation", ordered_json::array({vec(b.rotation(t).col(0)), vec(b.rotation(t).col(1)),
                                              vec(b.rotation(t).col(2))})},
            {"j2", b.j2},
            {"j2_radius", b.j2_radius},
            {"sphere_of_influence", b.sphere_of_influence}};
}

// Only the low 24 bits are shown, as six hex digits, so 0x00FF8000 gives "0xFF8000".
std::string colour_text(DWORD colour) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(colour & 0xFFFFFFu));
    return buf;
}

ordered_json hud_fields(const host::HudPicture& hud) {
    ordered_json rows = ordered_json::array();
    for (const auto& r : hud.rows)
        rows.push_back({{"x", r.x}, {"y", r.y}, {"colour", colour_text(r.colour)}, {"text", r.text}});
    return {{"vessel", hud.vessel}, {"width", hud.width}, {"height", hud.height}, {"rows", rows}};
}

// Reads a record made by vessel_state. A missing or non-number field counts as 0, and a missing
// ref shows as "-".
std::string state_text(const ordered_json& s) {
    auto num = [&](const char* key) { return s.contains(key) && s[key].is_number() ? s[key].get<double>() : 0.0; };
    // The Euclidean length of an array, with any non-number part counted as 0: an rvel of [3, 4,
    // 0] prints as speed 5.00 m/s.
    auto norm = [&](const char* key) {
        double sum = 0.0;
        if (s.contains(key))
            for (const auto& c : s[key]) sum += c.is_number() ? c.get<double>() * c.get<double>() : 0.0;
        return std::sqrt(sum);
    };
    const bool has_ref = s.contains("ref") && s["ref"].is_string();
    std::string out = s.value("name", std::string()) + " " + s.value("status", std::string()) + " " +
                      (has_ref ? s["ref"].get<std::string>() : std::string("-")) + ", altitude " +
                      fixed("%.1f", num("altitude")) + " m, speed " + fixed("%.2f", norm("rvel")) + " m/s, spin " +
                      fixed("%.4f", norm("avel")) + " rad/s, mass " + fixed("%.3f", num("mass")) + " kg";
    // The vessel's own lines follow as "; TAG value", in the order they were stored.
    if (s.contains("lines"))
        for (const auto& [tag, value] : s["lines"].items()) out += "; " + tag + " " + json_text(value);
    return out;
}

ordered_json event_json(const host::Event& e) {
    // The time and kind come first, then the event's data. A data key named "t" or "event" would
    // overwrite them.
    ordered_json j{{"t", host::clean_time(e.t)}, {"event", e.kind}};
    if (e.data.is_object())
        for (const auto& [k, val] : e.data.items()) j[k] = val;
    return j;
}

std::string event_text(const host::Event& e) {
    char head[48];
    // The time is right-aligned in 10 columns with 3 decimals, and the kind is left-aligned in 9:
    // t=12.5 for "key" gives "    12.500  key      ". Longer output is cut at the buffer's size.
    std::snprintf(head, sizeof head, "%10.3f  %-9s ", e.t, e.kind.c_str());
    const ordered_json& d = e.data;
    // A key that is missing shows as "?".
    auto str = [&](const char* key) { return d.contains(key) ? json_text(d[key]) : std::string("?"); };
    std::string body;
    if (e.kind == "created") {
        body = str("name") + " (" + str("class") + ")";
    } else if (e.kind == "deleted" || e.kind == "focus") {
        body = str("name");
    } else if (e.kind == "key") {
        // consumed counts as false when it is absent.
        const bool consumed = d.value("consumed", false);
        body = str("key") + " -> " + (d.contains("vessel") && d["vessel"].is_string() ? str("vessel") : "no focus vessel") +
               (consumed ? ", consumed" : ", not consumed");
        if (d.contains("hold") && d["hold"].is_number()) body += ", held for " + host::exact(d["hold"].get<double>()) + " s";
    } else if (e.kind == "released") {
        body = str("key") + " -> " + (d.contains("vessel") && d["vessel"].is_string() ? str("vessel") : "no focus vessel");
    } else if (e.kind == "detached") {
        body = str("child") + " from " + str("parent") + " at \"" + str("attachment") + "\"";
    } else if (e.kind == "landed") {
        body = str("name") + " on " + str("body");
        // Speed and latitude/longitude are each added only when they are numbers; "impact" chooses
        // between the wordings "impact at" and "at".
        if (d.contains("speed") && d["speed"].is_number())
            body += std::string(d.value("impact", false) ? ", impact at " : ", at ") +
                    fixed("%.2f", d["speed"].get<double>()) + " m/s (vertical " +
                    fixed("%.2f", d.value("vertical_speed", 0.0)) + " m/s)";
        if (d.contains("latitude") && d["latitude"].is_number() && d.contains("longitude") && d["longitude"].is_number())
            body += ", latitude " + fixed("%.3f", d["latitude"].get<double>()) + ", longitude " +
                    fixed("%.3f", d["longitude"].get<double>());
    } else if (e.kind == "throttle") {
        body = str("vessel") + " " + str("group") + " " + str("level");
    } else if (e.kind == "depleted") {
        body = str("name") + ", tank " + str("tank") + " empty";
    } else if (e.kind == "reference") {
        body = str("name") + ": " + str("from") + " -> " + str("to");
    } else if (e.kind == "warning") {
        body = str("message");
    } else if (e.kind == "saved") {
        body = str("file");
    } else if (e.kind == "hud") {
        body = str("vessel") + " " + str("width") + "x" + str("height") + ":";
        // With no rows, or an empty rows list, the picture reads "nothing drawn"; otherwise its
        // row texts are joined by " | ".
        if (!d.contains("rows") || d["rows"].empty()) body += " nothing drawn";
        if (d.contains("rows"))
            for (std::size_t i = 0; i < d["rows"].size(); ++i)
                body += (i == 0 ? " " : " | ") + d["rows"][i].value("text", std::string());
    } else if (e.kind == "state" && d.contains("vessel") && d["vessel"].is_object()) {
        // A state event holds either a vessel or a body record. One with neither falls through to
        // the generic key=value form.
        body = state_text(d["vessel"]);
    } else if (e.kind == "state" && d.contains("body") && d["body"].is_object()) {
        const ordered_json& b = d["body"];
        body = b.value("name", std::string()) + " at " + json_text(b["pos"]) + " m, moving " + json_text(b["vel"]) + " m/s";
    } else if (e.kind == "start") {
        // The script part appears only when "script" is a string, and the run reads "live" unless
        // "until" is a number.
        body = str("scenario");
        if (d.contains("script") && d["script"].is_string()) body += " with " + str("script");
        // A live flight has no end of its own: its "until" is null.
        body += ", step " + str("dt") + " s, " + (d.contains("until") && d["until"].is_number() ? "until " + str("until") + " s" : "live");
    } else if (e.kind == "end") {
        // "1 vessel", "2 vessels".
        auto counted = [&](const char* key, const char* one, const char* many) {
            // Singular only for exactly 1, and an absent count counts as 0: frames 1 gives "1
            // frame", frames 0 gives "0 frames".
            return str(key) + " " + (d.value(key, 0) == 1 ? one : many);
        };
        body = counted("frames", "frame", "frames") + ", " + counted("vessels", "vessel", "vessels");
    } else {
        for (const auto& [k, val] : d.items()) body += (body.empty() ? "" : " ") + k + "=" + json_text(val);
    }
    // The head is padded with spaces, so an event with an empty body would otherwise end in
    // trailing spaces; these are trimmed.
    std::string line = head + body;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace runner
