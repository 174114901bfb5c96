// The host's own lines of a vessel's scenario block, read and written, and the file handles
// behind FILEHANDLE that a module reads and writes them through.
#include "world/scenario.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "files/error.h"
#include "files/input_file.h"
#include "files/text.h"

namespace host {

namespace {

constexpr double deg = std::numbers::pi / 180.0;

std::unordered_set<const HostFile*>& live_files() {
    static std::unordered_set<const HostFile*> files;
    return files;
}

bool parse_vec3(const std::vector<std::string>& w, Vec3& out) {
    if (w.size() != 4) return false;
    double x = 0, y = 0, z = 0;
    if (!parse_double(w[1], x) || !parse_double(w[2], y) || !parse_double(w[3], z)) return false;
    out = Vec3(x, y, z);
    return true;
}

// "i:value i:value ..." after the tag.
bool parse_levels(const std::vector<std::string>& w, std::vector<std::pair<int, double>>& out) {
    for (std::size_t k = 1; k < w.size(); ++k) {
        const auto colon = w[k].find(':');
        if (colon == std::string::npos) return false;
        double idx = 0, level = 0;
        if (!parse_double(w[k].substr(0, colon), idx) || !parse_double(w[k].substr(colon + 1), level)) return false;
        if (idx < 0 || idx > 1e6 || idx != std::floor(idx)) return false;
        out.emplace_back(static_cast<int>(idx), level);
    }
    return true;
}

// Formats numbers into a text of the length they need: a value read from a
// file may be as large as 1e308, over 300 characters in fixed notation.
template <class... Numbers>
std::string fmt(const char* format, Numbers... numbers) {
    const int n = std::snprintf(nullptr, 0, format, numbers...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, numbers...);
    return out;
}

// Three numbers in fixed notation; a value that rounds to zero is written "0.000", not "-0.000",
// so that an angle of -1e-15 that a reload turns into +1e-15 saves to the same text.
std::string fmt3(const char* format, const Vec3& v) {
    std::string out = fmt(format, v.x(), v.y(), v.z());
    for (std::size_t i = 0; (i = out.find('-', i)) != std::string::npos;) {
        std::size_t end = i + 1;
        while (end < out.size() && (out[end] == '0' || out[end] == '.')) ++end;
        const bool zero = end > i + 1 && (end == out.size() || out[end] == ' ');
        if (zero)
            out.erase(i, 1);
        else
            ++i;
    }
    return out;
}

// A tank's or thruster's level to six decimals; one that would read back as 0 and is not (a
// tank's last drops, a thruster barely open) as its shortest exact text, so that a reload does
// not find the tank empty or the thruster off.
std::string level_text(double level) {
    std::string text = fmt("%0.6f", level);
    return level != 0.0 && text == "0.000000" ? exact(level) : text;
}

// A line's index: decimal digits only, small enough for an int.
bool parse_index(std::string_view s, int& out) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
    out = std::stoi(std::string(s));
    return true;
}

// Index of a among the attachments of its vessel of the same side.
int attachment_index(const Attachment& a) {
    int i = 0;
    for (const auto& other : a.owner->attachments) {
        if (&other == &a) return i;
        if (other.to_parent == a.to_parent) ++i;
    }
    return -1;
}

}  // namespace

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

Attachment* attachment_by_index(Vessel& v, bool to_parent, int index) {
    int i = 0;
    for (auto& a : v.attachments) {
        if (a.to_parent != to_parent) continue;
        if (i++ == index) return &a;
    }
    return nullptr;
}

HostFile::HostFile(Kind k) : kind(k) { live_files().insert(this); }
HostFile::~HostFile() { live_files().erase(this); }

HostFile* HostFile::from(FILEHANDLE h) {
    auto* f = reinterpret_cast<HostFile*>(h);
    return (f != nullptr && live_files().count(f) != 0) ? f : nullptr;
}

void ScenarioWriter::line(const std::string& item, const std::string& value) {
    text += "  ";
    text += item;
    if (!value.empty()) {
        text += ' ';
        text += value;
    }
    text += '\n';
}

bool parse_host_line(const std::string& line, LoadState& ls, std::string& error) {
    const auto w = words(line);
    if (w.empty()) return false;
    const std::string& tag = w[0];
    Vec3 v;
    if (iequals(tag, "STATUS")) {
        if (w.size() != 3 || !(iequals(w[1], "Orbiting") || iequals(w[1], "Landed"))) {
            error = "STATUS must be \"Orbiting BODY\" or \"Landed BODY\"";
            return true;
        }
        ls.landed = iequals(w[1], "Landed");
        ls.status_body = w[2];
    } else if (iequals(tag, "RPOS") || iequals(tag, "RVEL") || iequals(tag, "AROT") || iequals(tag, "VROT")) {
        if (!parse_vec3(w, v)) {
            error = tag + " must be three finite numbers";
            return true;
        }
        if (iequals(tag, "RPOS")) ls.rpos = v;
        if (iequals(tag, "RVEL")) ls.rvel = v;
        if (iequals(tag, "AROT")) ls.arot_deg = v;
        if (iequals(tag, "VROT")) ls.vrot_deg = v;
    } else if (iequals(tag, "POS")) {
        double lng = 0, lat = 0;
        if (w.size() != 3 || !parse_double(w[1], lng) || !parse_double(w[2], lat) || std::abs(lat) > 90.0) {
            error = "POS must be a longitude and a latitude in degrees";
            return true;
        }
        ls.lng_deg = lng;
        ls.lat_deg = lat;
    } else if (iequals(tag, "HEADING")) {
        double h = 0;
        if (w.size() != 2 || !parse_double(w[1], h)) {
            error = "HEADING must be one number of degrees";
            return true;
        }
        ls.heading_deg = h;
    } else if (iequals(tag, "PRPLEVEL") || iequals(tag, "THLEVEL")) {
        auto& list = iequals(tag, "PRPLEVEL") ? ls.prplevel : ls.thlevel;
        if (!parse_levels(w, list)) {
            error = tag + " must be entries \"index:level\"";
            return true;
        }
    } else if (iequals(tag, "ATTACHED")) {
        // ATTACHED i:j,PARENT
        int i = 0, j = 0;
        const std::string_view value = w.size() == 2 ? std::string_view(w[1]) : std::string_view();
        const auto colon = value.find(':');
        const auto comma = value.find(',');
        if (w.size() != 2 || colon == std::string_view::npos || comma == std::string_view::npos || comma < colon ||
            !parse_index(value.substr(0, colon), i) || !parse_index(value.substr(colon + 1, comma - colon - 1), j) ||
            comma + 1 == value.size() || value.find(',', comma + 1) != std::string_view::npos) {
            error = "ATTACHED must be \"i:j,PARENT\"";
            return true;
        }
        ls.attached = LoadState::Attached{i, j, std::string(value.substr(comma + 1))};
    } else if (iequals(tag, "GUIDANCE")) {
        // GUIDANCE AT PITCH HEADING: a row of a launcher's program planned for this flight.
        double at = 0, pitch = 0, heading = 0;
        if (w.size() != 4 || !parse_double(w[1], at) || !parse_double(w[2], pitch) || !parse_double(w[3], heading) ||
            std::abs(pitch) > 90.0 || std::abs(heading) > 360.0) {
            error = "GUIDANCE must be a time (s) or altitude (m), a pitch from -90 to 90 and a heading (degrees)";
            return true;
        }
        if (ls.guidance_before + ls.guidance.size() >= max_guidance_rows) {
            error = "more than " + std::to_string(max_guidance_rows) + " GUIDANCE rows in the scenario";
            return true;
        }
        if (!ls.guidance.empty() && !(at > ls.guidance.back().at)) {
            error = "GUIDANCE rows must come in increasing order of time or altitude";
            return true;
        }
        ls.guidance.push_back(LaunchProgram::Point{at, pitch, heading});
    } else if (iequals(tag, "CUTOFF")) {
        double speed = 0;
        if (w.size() != 2 || !parse_double(w[1], speed) || speed < 0.0 || speed > 3e8) {
            error = "CUTOFF must be one speed from 0 to the speed of light (m/s)";
            return true;
        }
        ls.cutoff = speed;
    } else if (iequals(tag, "GRAVITY_TURN")) {
        // GRAVITY_TURN FROM TO: the gravity turn planned for this flight (s since ignition).
        double from = 0, to = 0;
        if (w.size() != 3 || !parse_double(w[1], from) || !parse_double(w[2], to) || from < 0.0 || to < from ||
            to > 1e9) {
            error = "GRAVITY_TURN must be two times since ignition, the second not before the first (s)";
            return true;
        }
        ls.gravity_turn = std::pair{from, to};
    } else {
        return false;
    }
    return true;
}

// The longest line guidance_text gives, with its tag: "  GUIDANCE ", an exact double (at most
// 24 characters), a pitch of at most "-90.000000", a heading of at most "-360.000000", a line end.
constexpr std::size_t longest_guidance_line = 11 + 24 + 1 + 10 + 1 + 11 + 1;
static_assert(max_guidance_rows * longest_guidance_line < max_input_bytes / 10,
              "a save of the most GUIDANCE rows a scenario holds must stay far within what the reader takes");

std::string guidance_text(const LaunchProgram::Point& row) {
    return exact(row.at) + " " + fmt("%0.6f", row.pitch / deg) + " " + fmt("%0.6f", row.heading / deg);
}

// The speed as the shortest text that reads back to the same double: rounded, a speed of a
// fraction of a millimetre a second (cut off at once) would read back as 0 (no cutoff at all).
std::string cutoff_text(double speed) { return exact(speed); }

void write_host_lines(const World& world, const Vessel& v, ScenarioWriter& out) {
    const std::string body = v.ref != nullptr ? v.ref->name : "Earth";
    if (v.landed) {
        out.line("STATUS", "Landed " + body);
        out.line("POS", fmt("%0.7f %0.7f", v.lng / deg, v.lat / deg));
        out.line("HEADING", fmt("%0.3f", v.hdg / deg));
    } else {
        out.line("STATUS", "Orbiting " + body);
        out.line("RPOS", fmt3("%0.2f %0.2f %0.2f", v.rpos));
        out.line("RVEL", fmt3("%0.3f %0.3f %0.3f", v.rvel));
        out.line("AROT", fmt3("%0.3f %0.3f %0.3f", euler_from_rotation(v.rot) / deg));
        out.line("VROT", fmt3("%0.4f %0.4f %0.4f", v.avel / deg));
    }
    if (!v.tanks.empty()) {
        std::string s;
        int i = 0;
        for (const auto& t : v.tanks) {
            const double level = t.max_mass > 0.0 ? t.mass / t.max_mass : 0.0;
            if (!s.empty()) s += ' ';
            s += std::to_string(i++) + ":" + level_text(level);
        }
        out.line("PRPLEVEL", s);
    }
    {
        std::string s;
        int i = 0;
        for (const auto& t : v.thrusters) {
            if (t.level() > 0.0) {
                if (!s.empty()) s += ' ';
                s += std::to_string(i) + ":" + level_text(t.level());
            }
            ++i;
        }
        if (!s.empty()) out.line("THLEVEL", s);
    }
    if (v.parent_point != nullptr && v.parent_point->partner != nullptr) {
        const Attachment& pp = *v.parent_point->partner;
        out.line("ATTACHED", std::to_string(attachment_index(*v.parent_point)) + ":" +
                                 std::to_string(attachment_index(pp)) + "," + pp.owner->name);
    }
    if (v.pilot.program && v.pilot.rows_given)
        for (const auto& p : v.pilot.program->points)
            out.line("GUIDANCE", guidance_text(p));
    if (v.pilot.program && v.pilot.cutoff_given) out.line("CUTOFF", cutoff_text(v.pilot.program->cutoff_speed));
    if (v.pilot.program && v.pilot.turn_given)
        out.line("GRAVITY_TURN", exact(v.pilot.program->turn_from) + " " + exact(v.pilot.program->turn_to));
    for_each_line(v.kept_lines, [&](std::string_view k) {
        out.text += "  ";
        out.text += k;
        out.text += '\n';
    });
    (void)world;
}

}  // namespace host
