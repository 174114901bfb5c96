// Scenario files read into the world and written from it: the environment, the focus, each
// vessel's block with its module's own lines, and what the host does not use kept as it came.
#include "world/scenario.h"

#include <cmath>
#include <numbers>

#include "files/error.h"
#include "files/input_file.h"
#include "files/text.h"

namespace host {

namespace {

constexpr double deg = std::numbers::pi / 180.0;
// Environment lines this host does not use are warned of one by one up to this many; the rest
// in one warning.
constexpr std::size_t max_kept_lines_warned = 10;

}  // namespace

void World::apply_load_state(Vessel& v, const LoadState& ls) {
    auto fail = [&](const std::string& what) { throw HostError(ls.file, ls.first_line, "vessel \"" + v.name + "\": " + what); };
    Body* b = v.ref != nullptr ? v.ref : body("Earth");
    if (ls.status_body) {
        b = body(*ls.status_body);
        if (b == nullptr) fail("unknown body \"" + excerpt(*ls.status_body) + "\" in STATUS");
    }
    v.ref = b;
    if (ls.landed) {
        set_landed(v, *b, ls.lng_deg.value_or(0.0) * deg, ls.lat_deg.value_or(0.0) * deg,
                   ls.heading_deg.value_or(0.0) * deg);
    } else {
        v.landed = false;
        if (ls.rpos) v.rpos = *ls.rpos;
        if (ls.rvel) v.rvel = *ls.rvel;
        // A free vessel placed inside its body strikes it in the first frame: likely a slip of
        // the file (kilometres for metres, a missing digit), so it is said, though it flies so.
        if (ls.rpos && !ls.attached && ls.rpos->norm() < b->radius) {
            auto km = [](double m) { return std::to_string(std::llround(m / 1000.0)); };
            std::string why = ls.file;
            why += ':';
            why += std::to_string(ls.first_line);
            why += ": vessel \"";
            why += v.name;
            why += "\": RPOS is ";
            why += km(ls.rpos->norm());
            why += " km from the centre of ";
            why += b->name == "Moon" || b->name == "Sun" ? "the " + b->name : b->name;
            why += ", inside its radius of ";
            why += km(b->radius);
            why += " km: it strikes the surface at once (RPOS is in metres)";
            warn(why);
        }
        if (ls.arot_deg) v.rot = rotation_from_euler(*ls.arot_deg * deg);
        if (ls.vrot_deg) v.avel = *ls.vrot_deg * deg;
    }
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
    if (!ls.guidance.empty() || ls.cutoff || ls.gravity_turn) {
        if (!v.pilot.program)
            fail("GUIDANCE, CUTOFF and GRAVITY_TURN are for a launcher whose class file gives a program");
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
        if (ls.gravity_turn) {
            program->turn_from = ls.gravity_turn->first;
            program->turn_to = ls.gravity_turn->second;
            v.pilot.turn_given = true;
        }
        v.pilot.program = std::move(program);
    }
}

void World::load_scenario(const std::filesystem::path& path) {
    load_scenario_text(read_text_file(path, "scenario"), path.string());
}

void World::load_scenario_text(const std::string& text, const std::string& file_name) {
    if (!vessels_.empty()) throw HostError(file_name + ": a scenario is loaded into an empty simulation only");
    if (text.find('\0') != std::string::npos) throw HostError(file_name + ": not a text file");
    // Editors on some systems begin a UTF-8 file with a byte-order mark. The lines are read in
    // place, one after another: a copy of each would take many times the text's own size.
    TextLines lines(without_bom(text));
    enum class Section { none, desc, environment, focus, ships, other } section = Section::none;
    std::string other_end;  // END_X of the block BEGIN_X being kept
    std::string other_text;  // its lines as they are
    std::string focus_name;
    int focus_line = 0;
    struct Pending {
        Vessel* vessel;
        LoadState* ls;
    };
    std::vector<Pending> loaded;
    bool saw_ships = false;
    std::size_t guidance_rows = 0;  // of the vessels read so far
    std::size_t environment_kept = 0;  // lines of the environment kept, the first few warned of

    std::string_view raw;
    while (lines.next(raw)) {
        const int line_no = lines.number();
        const std::string line = trim(raw);
        auto fail = [&](const std::string& what) { throw HostError(file_name, line_no, what); };
        switch (section) {
        case Section::none:
            if (line.empty() || line[0] == ';') break;
            if (line == "BEGIN_DESC") section = Section::desc;
            else if (line == "BEGIN_ENVIRONMENT") section = Section::environment;
            else if (line == "BEGIN_FOCUS") section = Section::focus;
            else if (line == "BEGIN_SHIPS") section = Section::ships, saw_ships = true;
            else if (line.rfind("BEGIN_", 0) == 0) {
                // A block this host does not use (a camera, a HUD mode, an MFD, a panel):
                // kept as it is and written back on save. "BEGIN_MFD Left" ends with "END_MFD".
                const auto name = words(line.substr(6));
                if (name.empty()) fail("a block's name must follow BEGIN_");
                section = Section::other;
                other_end = "END_" + name.front();
                other_text = raw;
                other_text += '\n';
            } else fail("unexpected line \"" + excerpt(line) + "\" outside a section");
            break;
        case Section::desc:
            if (line == "END_DESC") {
                section = Section::none;
            } else {
                if (!description_.empty()) description_ += '\n';
                description_ += raw;
            }
            break;
        case Section::other:
            other_text += raw;
            other_text += '\n';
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
                if (w[1] != "Sol") fail("unknown planetary system \"" + excerpt(w[1]) + "\" (this host knows Sol)");
                system_ = w[1];
            } else if (w[0] == "Date") {
                double mjd = 0;
                if (w.size() != 3 || w[1] != "MJD" || !parse_double(w[2], mjd) || mjd < 0 || mjd > 1e6)
                    fail("Date must be \"MJD\" and a modified Julian date");
                start_mjd_ = mjd;
            } else {
                // A setting of another host (a context, a script, a help page): kept for the save.
                // The first few are named; a warning for each of millions would be a flood.
                if (++environment_kept <= max_kept_lines_warned)
                    warn(file_name + ":" + std::to_string(line_no) + ": environment line \"" + excerpt(line) +
                         "\" is not used here; it is kept");
                kept_environment_ += line;
                kept_environment_ += '\n';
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
            const auto colon = line.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == line.size())
                fail("expected \"NAME:CLASS\" to begin a vessel, found \"" + excerpt(line) + "\"");
            const std::string name = trim(line.substr(0, colon));
            const std::string cls = trim(line.substr(colon + 1));
            auto ls_owned = std::make_unique<LoadState>();
            LoadState* ls = ls_owned.get();
            ls->file = file_name;
            ls->first_line = line_no;
            ls->guidance_before = guidance_rows;
            // The vessel's lines up to its END, handed to its module one by one from the text.
            TextLines block = lines;
            bool ended = false;
            std::string_view l;
            while (lines.next(l)) {
                const std::string t = trim(l);
                if (t == "END") {
                    ended = true;
                    break;
                }
                if (t == "END_SHIPS") break;
            }
            if (!ended) fail("vessel \"" + excerpt(name) + "\" has no END line");
            ScenarioReader reader(block.between(lines));
            reader.load_state = ls;
            // Room at once for every line of the block the vessel may leave to be kept: grown by
            // doubling, the kept text would leave freed blocks behind of twice its size.
            ls->kept.reserve(reader.lines.bytes_left());
            Vessel* v = nullptr;
            try {
                v = &make_vessel(name, cls);
            } catch (const HostError& e) {
                fail(e.what());
            }
            load_states_.push_back(std::move(ls_owned));
            static_cast<VESSEL2*>(v->iface)->clbkLoadStateEx(reader.handle(), ls);
            if (!ls->error.empty()) throw HostError(file_name, ls->error_line, ls->error);
            apply_load_state(*v, *ls);
            v->kept_lines = std::move(ls->kept);
            v->kept_lines.shrink_to_fit();  // kept for the whole flight: without the room it grew into
            guidance_rows += ls->guidance.size();
            loaded.push_back(Pending{v, ls});
            break;
        }
        }
    }
    if (section != Section::none) throw HostError(file_name, lines.number(), "the file ends inside a section");
    if (!saw_ships) throw HostError(file_name + ": no BEGIN_SHIPS section");
    if (environment_kept > max_kept_lines_warned)
        warn(file_name + ": " + std::to_string(environment_kept - max_kept_lines_warned) +
             " more environment lines are not used here; they are kept");

    // Attachments may name parents defined later in the file.
    for (const auto& p : loaded) {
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
    if (!focus_name.empty()) {
        Vessel* f = find(focus_name);
        if (f == nullptr) throw HostError(file_name, focus_line, "the focus names no vessel \"" + excerpt(focus_name) + "\"");
        set_focus(f);
    } else if (!vessels_.empty()) {
        set_focus(vessels_.front().get());
    }
    for (const auto& p : loaded) {
        if (live_.count(p.vessel) != 0 && p.vessel->iface != nullptr)
            static_cast<VESSEL2*>(p.vessel->iface)->clbkPostCreation();
    }
    load_states_.clear();
}

std::string World::save_scenario_text() const {
    std::string out;
    out += "BEGIN_DESC\n";
    if (!description_.empty()) out += description_ + "\n";
    out += "END_DESC\n\n";
    out += "BEGIN_ENVIRONMENT\n  System " + system_ + "\n";
    // The date as the shortest text that reads back to the same double: a saved and reloaded
    // scenario goes on from the same instant.
    out += "  Date MJD " + exact(mjd()) + "\n";
    for_each_line(kept_environment_, [&](std::string_view l) {
        out += "  ";
        out += l;
        out += '\n';
    });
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
    // The reader reads a scenario up to max_input_bytes; a save it would refuse is no save. The
    // limits of what is read keep a save far below this; lines kept as they were read grow by
    // their indent, so one read near the limit may pass it.
    if (out.size() > max_input_bytes)
        throw HostError("the scenario would take " + std::to_string(out.size()) + " bytes, more than the " +
                        std::to_string(max_input_bytes >> 20) + " MiB a scenario is read up to; it is not saved");
    return out;
}

void World::save_scenario(const std::filesystem::path& path) const {
    std::string text;
    try {
        text = save_scenario_text();
    } catch (const HostError& e) {
        throw HostError(path.string() + ": " + e.what());
    }
    write_whole_file(path, text, "scenario");
}

}  // namespace host
