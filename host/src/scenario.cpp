/*
 * Reads and writes scenario text. load_scenario_text splits the file into lines and walks it as a
 * state machine over its sections: description, environment, focus and ships, plus unknown BEGIN_
 * blocks that are kept as they are. For each vessel it gathers the lines up to END into a
 * ScenarioReader tied to a LoadState and passes them to the vessel's clbkLoadStateEx; the
 * LoadState is then applied to the vessel. parse_host_line turns host tags into LoadState fields.
 * Attachments, focus and post-creation callbacks wait until every vessel exists. Saving runs the
 * other way: write_host_lines writes the same tags through a ScenarioWriter, and HostFile keeps a
 * registry that FILEHANDLE values are checked against.
 */
#include "scenario.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include "error.h"
#include "input_file.h"
#include "text.h"

namespace host {

namespace {

// Degrees to radians: the file holds degrees, and everything in memory is in radians.
constexpr double deg = std::numbers::pi / 180.0;

// A function-local static, so the set is built on first use, before any HostFile registers,
// whatever the order of static initialisation.
std::unordered_set<const HostFile*>& live_files() {
    static std::unordered_set<const HostFile*> files;
    return files;
}

// Splits on whitespace; an empty or all-blank line gives an empty vector, which callers treat as
// "no tag".
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// w[0] is the tag, so a valid line has exactly four words; out is left untouched on failure.
bool parse_vec3(const std::vector<std::string>& w, Vec3& out) {
    if (w.size() != 4) return false;
    double x = 0, y = 0, z = 0;
    if (!parse_double(w[1], x) || !parse_double(w[2], y) || !parse_double(w[3], z)) return false;
    out = Vec3(x, y, z);
    return true;
}

// "i:value i:value ..." after the tag.
bool parse_levels(const std::vector<std::string>& w, std::vector<std::pair<int, double>>& out) {
    // Appends to out, so repeated lines of the same tag add up. On a bad entry the entries already
    // read stay appended. "2:0.5" gives (2, 0.5); "2.5:1", "-1:1" and "x" are rejected; a tag with
    // no entries succeeds and adds nothing.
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
    // A null buffer of size 0 makes snprintf return the length needed, not counting the
    // terminator; the second call gets size n+1 so its terminator lands on the string's own
    // trailing null. A negative result, an encoding error, gives an empty text.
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
    // For "-0.000 1.500 -2.000": at index 0 the scan skips "0.000" up to the space, so the sign is
    // erased; at "-2" it stops on '2' and keeps the sign. "-0.001" keeps its sign because the scan
    // stops on '1'.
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

// A line's index: decimal digits only, small enough for an int.
bool parse_index(std::string_view s, int& out) {
    // At most six digits keeps the value under 999999, and the digit-only check means stoi cannot
    // throw; signs and spaces are rejected.
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
    out = std::stoi(std::string(s));
    return true;
}

// Index of a among the attachments of its vessel of the same side.
int attachment_index(const Attachment& a) {
    // Counts only the attachments before a that are on the same side; -1 if a is not in its
    // owner's list. This is the inverse of attachment_by_index, which load uses.
    int i = 0;
    for (const auto& other : a.owner->attachments) {
        if (&other == &a) return i;
        if (other.to_parent == a.to_parent) ++i;
    }
    return -1;
}

// Null when the vessel has no more than index attachments on that side.
Attachment* attachment_by_index(Vessel& v, bool to_parent, int index) {
    int i = 0;
    for (auto& a : v.attachments) {
        if (a.to_parent != to_parent) continue;
        if (i++ == index) return &a;
    }
    return nullptr;
}

}  // namespace

// Every HostFile registers itself for its whole lifetime, so from() can tell a live handle from
// one whose file is gone.
HostFile::HostFile(Kind k) : kind(k) { live_files().insert(this); }
HostFile::~HostFile() { live_files().erase(this); }

// Returns null both for a null handle and for one not in the live set, such as a file already
// destroyed.
HostFile* HostFile::from(FILEHANDLE h) {
    auto* f = reinterpret_cast<HostFile*>(h);
    return (f != nullptr && live_files().count(f) != 0) ? f : nullptr;
}

// Each host line is indented two spaces; an empty value writes the tag alone.
void ScenarioWriter::line(const std::string& item, const std::string& value) {
    text += "  ";
    text += item;
    if (!value.empty()) {
        text += ' ';
        text += value;
    }
    text += '\n';
}

// Returning false means the line is empty or not a host tag, and error is untouched. Returning
// true means the line was consumed, so the caller must still check error, which is set when the
// line was malformed.
bool parse_host_line(const std::string& line, LoadState& ls, std::string& error) {
    const auto w = words(line);
    if (w.empty()) return false;
    const std::string& tag = w[0];
    Vec3 v;
    if (iequals(tag, "STATUS")) {
        // The body name is only stored here; apply_load_state checks that it exists.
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
        // Latitude must lie within ±90; longitude is not bounded.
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
        // Both tags share the "index:level" parser; range checks against the vessel's tanks and
        // thrusters happen in apply_load_state.
        auto& list = iequals(tag, "PRPLEVEL") ? ls.prplevel : ls.thlevel;
        if (!parse_levels(w, list)) {
            error = tag + " must be entries \"index:level\"";
            return true;
        }
    } else if (iequals(tag, "ATTACHED")) {
        // ATTACHED i:j,PARENT
        int i = 0, j = 0;
        // With the wrong word count the view is empty, so both finds give npos and the line fails.
        // "1:0,Station" gives own point 1, parent point 0 and parent "Station". "1:0," and
        // "1:0,a,b" are rejected, as is a comma before the colon.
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
        // Values stay in degrees until apply_load_state converts them; the time or altitude is not
        // bounded.
        if (w.size() != 4 || !parse_double(w[1], at) || !parse_double(w[2], pitch) || !parse_double(w[3], heading) ||
            std::abs(pitch) > 90.0 || std::abs(heading) > 360.0) {
            error = "GUIDANCE must be a time (s) or altitude (m), a pitch from -90 to 90 and a heading (degrees)";
            return true;
        }
        // Rows must be strictly increasing, so rows at 0, 10, 10 fail on the third.
        if (!ls.guidance.empty() && !(at > ls.guidance.back().at)) {
            error = "GUIDANCE rows must come in increasing order of time or altitude";
            return true;
        }
        ls.guidance.push_back(LaunchProgram::Point{at, pitch, heading});
    } else if (iequals(tag, "CUTOFF")) {
        double speed = 0;
        // 0 is accepted here; the launcher's guidance only cuts on speed when cutoff_speed is
        // above 0.
        if (w.size() != 2 || !parse_double(w[1], speed) || speed < 0.0 || speed > 3e8) {
            error = "CUTOFF must be one speed from 0 to the speed of light (m/s)";
            return true;
        }
        ls.cutoff = speed;
    } else {
        // An unknown tag is left to the caller.
        return false;
    }
    return true;
}

std::string guidance_text(const LaunchProgram::Point& row) {
    // The program holds radians, so pitch and heading are written back in degrees with six
    // decimals, and the row's time or altitude through exact().
    return exact(row.at) + " " + fmt("%0.6f", row.pitch / deg) + " " + fmt("%0.6f", row.heading / deg);
}

std::string cutoff_text(double speed) { return fmt("%0.3f", speed); }

void write_host_lines(const World& world, const Vessel& v, ScenarioWriter& out) {
    // Without a reference body the status names Earth, which apply_load_state also falls back to.
    const std::string body = v.ref != nullptr ? v.ref->name : "Earth";
    // A landed vessel saves its surface position and heading; a vessel in flight saves its state
    // vectors, with the attitude as Euler angles and the angular velocity in degrees.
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
            // Each tank is written as a fraction of its capacity, empty ones too; a tank with no
            // capacity writes 0 rather than divide by zero.
            const double level = t.max_mass > 0.0 ? t.mass / t.max_mass : 0.0;
            if (!s.empty()) s += ' ';
            s += std::to_string(i++) + ":" + fmt("%0.6f", level);
        }
        out.line("PRPLEVEL", s);
    }
    {
        std::string s;
        int i = 0;
        // Only firing thrusters are written, but i counts every thruster so the indices match
        // v.thrusters; with none firing the THLEVEL line is left out.
        for (const auto& t : v.thrusters) {
            if (t.level() > 0.0) {
                if (!s.empty()) s += ' ';
                s += std::to_string(i) + ":" + fmt("%0.6f", t.level());
            }
            ++i;
        }
        if (!s.empty()) out.line("THLEVEL", s);
    }
    // Writes the child-side index of the vessel's own point and the parent-side index of its
    // partner, the "i:j,PARENT" form that the load pass resolves.
    if (v.parent_point != nullptr && v.parent_point->partner != nullptr) {
        const Attachment& pp = *v.parent_point->partner;
        out.line("ATTACHED", std::to_string(attachment_index(*v.parent_point)) + ":" +
                                 std::to_string(attachment_index(pp)) + "," + pp.owner->name);
    }
    // Rows and cutoff are written only when the scenario gave them, so a program that comes from
    // the class file alone is not copied into the save.
    if (v.pilot.program && v.pilot.rows_given)
        for (const auto& p : v.pilot.program->points)
            out.line("GUIDANCE", guidance_text(p));
    if (v.pilot.program && v.pilot.cutoff_given) out.line("CUTOFF", cutoff_text(v.pilot.program->cutoff_speed));
    // Lines kept from the load are written back unchanged, after the host's own lines.
    for (const auto& k : v.kept_lines) out.text += "  " + k + "\n";
    (void)world;
}

void World::apply_load_state(Vessel& v, const LoadState& ls) {
    // Every error here points at the vessel's "NAME:CLASS" line.
    auto fail = [&](const std::string& what) { throw HostError(ls.file, ls.first_line, "vessel \"" + v.name + "\": " + what); };
    // The vessel's current body, else Earth, unless STATUS names another; an unknown name fails.
    Body* b = v.ref != nullptr ? v.ref : body("Earth");
    if (ls.status_body) {
        b = body(*ls.status_body);
        if (b == nullptr) fail("unknown body \"" + excerpt(*ls.status_body) + "\" in STATUS");
    }
    v.ref = b;
    // A landed vessel defaults a missing POS or HEADING to 0; in flight only the given fields
    // replace the state the vessel already has.
    if (ls.landed) {
        set_landed(v, *b, ls.lng_deg.value_or(0.0) * deg, ls.lat_deg.value_or(0.0) * deg,
                   ls.heading_deg.value_or(0.0) * deg);
    } else {
        v.landed = false;
        if (ls.rpos) v.rpos = *ls.rpos;
        if (ls.rvel) v.rvel = *ls.rvel;
        if (ls.arot_deg) v.rot = rotation_from_euler(*ls.arot_deg * deg);
        if (ls.vrot_deg) v.avel = *ls.vrot_deg * deg;
    }
    // parse_levels already refused negative indices, so only the upper bound is checked. Levels
    // are clamped, so 1.2 fills the tank and -0.5 empties it.
    for (const auto& [i, level] : ls.prplevel) {
        if (i >= static_cast<int>(v.tanks.size()))
            fail("PRPLEVEL names tank " + std::to_string(i) + " of " + std::to_string(v.tanks.size()));
        auto& t = v.tanks[static_cast<std::size_t>(i)];
        t.mass = std::clamp(level, 0.0, 1.0) * t.max_mass;
    }
    for (const auto& [i, level] : ls.thlevel) {
        if (i >= static_cast<int>(v.thrusters.size()))
            fail("THLEVEL names thruster " + std::to_string(i) + " of " + std::to_string(v.thrusters.size()));
        v.thrusters[static_cast<std::size_t>(i)].set_level(std::clamp(level, 0.0, 1.0));
    }
    // The program is copied before it is changed, so whoever still holds the old shared program
    // keeps it unchanged; the rows' degrees become radians here.
    if (!ls.guidance.empty() || ls.cutoff) {
        if (!v.pilot.program) fail("GUIDANCE and CUTOFF are for a launcher whose class file gives a program");
        auto program = std::make_shared<LaunchProgram>(*v.pilot.program);
        if (!ls.guidance.empty()) {
            program->points = ls.guidance;
            for (auto& p : program->points) {
                p.pitch *= deg;
                p.heading *= deg;
            }
            v.pilot.rows_given = true;
        }
        if (ls.cutoff) {
            program->cutoff_speed = *ls.cutoff;
            v.pilot.cutoff_given = true;
        }
        v.pilot.program = std::move(program);
    }
    // Replaces, not appends, the lines kept for the save.
    v.kept_lines = ls.kept;
}

void World::load_scenario(const std::filesystem::path& path) {
    load_scenario_text(read_text_file(path, "scenario"), path.string());
}

void World::load_scenario_text(const std::string& text, const std::string& file_name) {
    // Loading only into an empty world means every name found later refers to a vessel of this
    // file.
    if (!vessels_.empty()) throw HostError(file_name + ": a scenario is loaded into an empty simulation only");
    if (text.find('\0') != std::string::npos) throw HostError(file_name + ": not a text file");
    std::vector<std::string> lines;
    {
        // Editors on some systems begin a UTF-8 file with a byte-order mark.
        constexpr std::string_view bom = "\xEF\xBB\xBF";
        // The mark is stripped only as a prefix; rfind at position 0 is a prefix test.
        std::istringstream in(text.rfind(bom, 0) == 0 ? text.substr(bom.size()) : text);
        std::string l;
        while (std::getline(in, l)) {
            // Files with CRLF endings leave a '\r' that getline keeps.
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
        }
    }
    enum class Section { none, desc, environment, focus, ships, other } section = Section::none;
    std::string other_end;  // END_X of the block BEGIN_X being kept
    std::string other_text;  // its lines as they are
    std::string focus_name;
    int focus_line = 0;
    struct Pending {
        Vessel* vessel;
        LoadState* ls;
    };
    // Vessels waiting for the passes that need every vessel to exist; their LoadStates live in
    // load_states_ until it is cleared at the end.
    std::vector<Pending> loaded;
    bool saw_ships = false;

    for (std::size_t n = 0; n < lines.size(); ++n) {
        const int line_no = static_cast<int>(n) + 1;
        // Tags are matched on the trimmed line, while the description and kept blocks take the raw
        // lines[n] so their indentation survives.
        const std::string line = trim(lines[n]);
        auto fail = [&](const std::string& what) { throw HostError(file_name, line_no, what); };
        switch (section) {
        case Section::none:
            // Outside a section, blank lines and lines starting with ';' are skipped.
            if (line.empty() || line[0] == ';') break;
            if (line == "BEGIN_DESC") section = Section::desc;
            else if (line == "BEGIN_ENVIRONMENT") section = Section::environment;
            else if (line == "BEGIN_FOCUS") section = Section::focus;
            else if (line == "BEGIN_SHIPS") section = Section::ships, saw_ships = true;
            else if (line.rfind("BEGIN_", 0) == 0) {
                // A block this host does not use (a camera, a HUD mode, an MFD, a panel):
                // kept as it is and written back on save. "BEGIN_MFD Left" ends with "END_MFD".
                const auto name = words(line.substr(6));
                // A bare "BEGIN_" has no name to build the END_ tag from.
                if (name.empty()) fail("a block's name must follow BEGIN_");
                section = Section::other;
                other_end = "END_" + name.front();
                other_text = lines[n] + "\n";
            } else fail("unexpected line \"" + excerpt(line) + "\" outside a section");
            break;
        case Section::desc:
            // Description lines are joined with newlines and kept untrimmed.
            if (line == "END_DESC") section = Section::none;
            else description_ += (description_.empty() ? "" : "\n") + lines[n];
            break;
        case Section::other:
            other_text += lines[n] + "\n";
            // A line of blanks that trimming leaves (a vertical tab) has no words at all.
            if (const auto w = words(line); !w.empty() && w.front() == other_end) {
                section = Section::none;
                kept_blocks_.push_back(std::move(other_text));
                other_text.clear();
            }
            break;
        case Section::environment: {
            if (line == "END_ENVIRONMENT") {
                section = Section::none;
                break;
            }
            const auto w = words(line);
            if (w.empty()) break;
            if (w[0] == "System") {
                if (w.size() != 2) fail("System must name one planetary system");
                // Sol is the only system accepted.
                if (w[1] != "Sol") fail("unknown planetary system \"" + excerpt(w[1]) + "\" (this host knows Sol)");
                system_ = w[1];
            } else if (w[0] == "Date") {
                double mjd = 0;
                // The date must be "MJD" followed by a value from 0 to 1e6.
                if (w.size() != 3 || w[1] != "MJD" || !parse_double(w[2], mjd) || mjd < 0 || mjd > 1e6)
                    fail("Date must be \"MJD\" and a modified Julian date");
                start_mjd_ = mjd;
            } else {
                // A setting of another host (a context, a script, a help page): kept for the save.
                warn(file_name + ":" + std::to_string(line_no) + ": environment line \"" + excerpt(line) +
                     "\" is not used here; it is kept");
                // Stored trimmed; the save writes it back with a two-space indent.
                kept_environment_.push_back(line);
            }
            break;
        }
        case Section::focus: {
            if (line == "END_FOCUS") {
                section = Section::none;
                break;
            }
            const auto w = words(line);
            if (w.empty()) break;
            // A later Ship line replaces an earlier one; its line number is kept for the error if
            // the name matches no vessel.
            if (w[0] != "Ship" || w.size() != 2) fail("the focus must be \"Ship NAME\"");
            focus_name = w[1];
            focus_line = line_no;
            break;
        }
        case Section::ships: {
            if (line.empty()) break;
            if (line == "END_SHIPS") {
                section = Section::none;
                break;
            }
            // The colon needs text on both sides; the name and class are trimmed separately.
            const auto colon = line.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == line.size())
                fail("expected \"NAME:CLASS\" to begin a vessel, found \"" + excerpt(line) + "\"");
            const std::string name = trim(line.substr(0, colon));
            const std::string cls = trim(line.substr(colon + 1));
            // The LoadState is moved into load_states_ only once the vessel is made; the raw
            // pointer stays valid because moving a unique_ptr does not move the object it owns.
            auto ls_owned = std::make_unique<LoadState>();
            LoadState* ls = ls_owned.get();
            ls->file = file_name;
            ls->first_line = line_no;
            ScenarioReader reader;
            reader.load_state = ls;
            std::size_t k = n + 1;
            bool ended = false;
            // Reaching END_SHIPS or the end of the file before END leaves ended false, and the
            // vessel fails. Blank lines are skipped, and line_numbers runs in parallel with lines
            // for error reports.
            for (; k < lines.size(); ++k) {
                const std::string l = trim(lines[k]);
                if (l == "END") {
                    ended = true;
                    break;
                }
                if (l == "END_SHIPS") break;
                if (l.empty()) continue;
                reader.lines.push_back(l);
                reader.line_numbers.push_back(static_cast<int>(k) + 1);
            }
            if (!ended) fail("vessel \"" + excerpt(name) + "\" has no END line");
            Vessel* v = nullptr;
            try {
                // make_vessel's error is thrown again with the line number of the vessel's name.
                v = &make_vessel(name, cls);
            } catch (const HostError& e) {
                fail(e.what());
            }
            load_states_.push_back(std::move(ls_owned));
            static_cast<VESSEL2*>(v->iface)->clbkLoadStateEx(reader.handle(), ls);
            // An error the vessel's callback recorded in the LoadState stops the load at the line
            // recorded with it.
            if (!ls->error.empty()) throw HostError(file_name, ls->error_line, ls->error);
            apply_load_state(*v, *ls);
            loaded.push_back(Pending{v, ls});
            // Skips past END; the loop's ++n then moves to the line after it.
            n = k;
            break;
        }
        }
    }
    // An unclosed section is reported at the last line of the file.
    if (section != Section::none) throw HostError(file_name, static_cast<int>(lines.size()), "the file ends inside a section");
    if (!saw_ships) throw HostError(file_name + ": no BEGIN_SHIPS section");

    // Attachments may name parents defined later in the file.
    for (const auto& p : loaded) {
        // Runs after every vessel exists, so a child may name a parent defined later. The parent
        // must be another vessel, both points must exist, the parent's point must be free, and the
        // parent must not already ride on the child; each failure is reported at the child's name
        // line.
        if (!p.ls->attached) continue;
        const auto& a = *p.ls->attached;
        auto fail = [&](const std::string& what) { throw HostError(file_name, p.ls->first_line, what); };
        Vessel* parent = find(a.parent);
        if (parent == nullptr || parent == p.vessel) fail("ATTACHED names no other vessel \"" + excerpt(a.parent) + "\"");
        Attachment* own = attachment_by_index(*p.vessel, true, a.own_point);
        Attachment* theirs = attachment_by_index(*parent, false, a.parent_point);
        if (own == nullptr) fail("vessel \"" + p.vessel->name + "\" has no child-side attachment " + std::to_string(a.own_point));
        if (theirs == nullptr) fail("vessel \"" + parent->name + "\" has no attachment " + std::to_string(a.parent_point));
        if (theirs->child != nullptr) fail("attachment " + std::to_string(a.parent_point) + " of \"" + parent->name + "\" is taken");
        if (rides_on(*parent, *p.vessel))
            fail("ATTACHED makes a circle: \"" + parent->name + "\" already rides on \"" + p.vessel->name + "\"");
        attach(*parent, *theirs, *p.vessel, *own);
    }
    // Without a focus section the first vessel takes the focus.
    if (!focus_name.empty()) {
        Vessel* f = find(focus_name);
        if (f == nullptr) throw HostError(file_name, focus_line, "the focus names no vessel \"" + excerpt(focus_name) + "\"");
        set_focus(f);
    } else if (!vessels_.empty()) {
        set_focus(vessels_.front().get());
    }
    for (const auto& p : loaded) {
        // Post-creation callbacks run only for vessels still in live_ that have an interface,
        // after attachments and focus are set.
        if (live_.count(p.vessel) != 0 && p.vessel->iface != nullptr)
            static_cast<VESSEL2*>(p.vessel->iface)->clbkPostCreation();
    }
    // Frees the LoadStates, after which the pointers held in loaded are no longer used.
    load_states_.clear();
}

std::string World::save_scenario_text() const {
    // Writes the sections in the order the loader reads them, with the kept blocks before the
    // ships; each vessel is its "NAME:CLASS" line, its saved lines and END.
    std::string out;
    out += "BEGIN_DESC\n";
    if (!description_.empty()) out += description_ + "\n";
    out += "END_DESC\n\n";
    out += "BEGIN_ENVIRONMENT\n  System " + system_ + "\n";
    // The date as the shortest text that reads back to the same double: a saved and reloaded
    // scenario goes on from the same instant.
    out += "  Date MJD " + exact(mjd()) + "\n";
    for (const auto& l : kept_environment_) out += "  " + l + "\n";
    out += "END_ENVIRONMENT\n\n";
    if (focus_ != nullptr) out += "BEGIN_FOCUS\n  Ship " + focus_->name + "\nEND_FOCUS\n\n";
    for (const auto& block : kept_blocks_) out += block + "\n";
    out += "BEGIN_SHIPS\n";
    for (const auto& v : vessels_) {
        ScenarioWriter w;
        static_cast<VESSEL2*>(v->iface)->clbkSaveState(w.handle());
        out += v->name + ":" + v->class_name + "\n" + w.text + "END\n";
    }
    out += "END_SHIPS\n";
    return out;
}

// The whole text is built before anything is written to the file.
void World::save_scenario(const std::filesystem::path& path) const { write_whole_file(path, save_scenario_text(), "scenario"); }

}  // namespace host
