/*
 * Reads a mission list of phases, each a scenario and a flight script, and flies them in order
 * into a record folder. Each phase leaves a log, telemetry, HUD pictures, plots, an end scenario
 * and a trajectory. All scripts are read and all scenarios loaded before anything is flown or
 * written, so a bad input stops the run early. Host errors come back as InputError. The summary
 * text is built in memory and reaches summary_out only after every phase has been flown.
 */
#include "mission.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

#include "error.h"
#include "input_file.h"
#include "milestones.h"
#include "output_file.h"
#include "pictures.h"
#include "script.h"
#include "state_dump.h"
#include "text.h"

namespace runner {

namespace {

// Telemetry rows per vessel of a long phase at most (a days-long coast sampled every second
// would make a file of hundreds of megabytes).
constexpr double telemetry_samples = 5000.0;

// Gives "none" for an empty list, so a summary line never ends blank; otherwise the names are
// joined with commas, e.g. {"A", "B"} gives "A, B".
std::string joined(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

std::vector<Phase> read_mission(const std::filesystem::path& list) {
    try {
        return parse_mission(host::read_text_file(list, "mission list"), list);
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

std::vector<Phase> parse_mission(std::string_view text, const std::filesystem::path& list) {
    // A NUL byte marks the file as binary, so it is rejected before any line is parsed.
    if (text.find('\0') != std::string_view::npos) throw InputError(list.string() + ": not a text file");
    // A file saved by an editor that marks UTF-8 begins with a byte-order mark.
    std::istringstream in{std::string(host::without_bom(text))};
    const auto folder = list.parent_path();
    std::vector<Phase> phases;
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        // Everything after '#' is dropped first, so blank lines and lines holding only a comment
        // yield no word and are skipped.
        std::istringstream words{std::string(host::strip_comment(line, '#'))};
        std::string scenario, script, extra;
        if (!(words >> scenario)) continue;
        // Exactly two words are needed: "a.scn" alone, or "a.scn b.txt c", throws with the line
        // number.
        if (!(words >> script) || (words >> extra))
            throw InputError(list.string(), line_no, "a phase is \"SCENARIO SCRIPT\"");
        // Both paths are taken from the list's own folder, not from the working directory.
        phases.push_back(Phase{folder / scenario, folder / script, line_no});
    }
    if (phases.empty()) throw InputError(list.string() + ": the mission has no phases");
    return phases;
}

std::filesystem::path default_record_dir(const std::filesystem::path& parent) {
    std::error_code ec;
    auto dir = parent / "tavri-flight";
    // Takes the first free name: if the base folder and its "-2" form exist, the "-3" form is
    // returned. An error while checking counts as not existing.
    for (int n = 2; std::filesystem::exists(dir, ec); ++n) dir = parent / ("tavri-flight-" + std::to_string(n));
    return dir;
}

std::vector<PhaseRecord> fly_mission(const Layout& layout, const std::filesystem::path& list,
                                     const std::filesystem::path& out_dir, std::ostream& summary_out,
                                     const ProgressFn& progress, const TimelineFn& timeline) {
    return fly_mission(layout, read_mission(list), out_dir, summary_out, progress, timeline);
}

std::vector<PhaseRecord> fly_mission(const Layout& layout, const std::vector<Phase>& phases,
                                     const std::filesystem::path& out_dir, std::ostream& summary_out,
                                     const ProgressFn& progress, const TimelineFn& timeline) {
    // The check is repeated here because this overload can be called directly, and records.back()
    // below needs at least one phase.
    if (phases.empty()) throw InputError("the mission has no phases");
    std::ostringstream summary;
    summary << "Summary\n";
    // Every script is read and every scenario loaded once before anything is flown.
    std::vector<Script> scripts;
    for (const auto& p : phases) scripts.push_back(read_script(p.script.string()));
    for (const auto& p : phases) {
        // Each scenario gets a throwaway world, only to prove that it loads.
        host::World trial(layout.host);
        try {
            trial.load_scenario(p.scenario);
        } catch (const host::HostError& e) {
            throw InputError(e.what());
        }
    }

    std::error_code ec;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(out_dir, ec);
    if (ec) throw InputError(out_dir.string() + ": cannot make the record folder: " + ec.message());

    std::vector<PhaseRecord> records;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        char prefix[32];
        // A two-digit, one-based prefix keeps the files in phase order, e.g. phase 3 of
        // "orbit.scn" gives the base "03-orbit". From phase 100 on the prefix has three digits.
        std::snprintf(prefix, sizeof prefix, "%02zu-", i + 1);
        const std::string base = prefix + phases[i].scenario.stem().string();
        PhaseRecord rec;
        rec.phase = phases[i];
        rec.log = out_dir / (base + ".log");
        rec.telemetry = out_dir / (base + ".csv");
        rec.hud_dir = out_dir / (base + "-hud");
        rec.plot_dir = out_dir / (base + "-plots");
        rec.final_scenario = out_dir / (base + "-end.scn");
        rec.trajectory = out_dir / (base + "-trajectory.csv");

        FlightOptions options;
        options.scenario = phases[i].scenario;
        options.script = scripts[i];
        options.telemetry = rec.telemetry;
        // A second a sample, and no more than telemetry_samples samples of a long phase.
        options.telemetry_interval = std::max(1.0, scripts[i].last_time() / telemetry_samples);
        options.hud_png_dir = rec.hud_dir;
        options.final_hud = true;
        options.save = rec.final_scenario;
        TrajectoryRecorder recorder;
        Milestones milestones;
        // The observers are raw pointers to locals of this iteration, so they are valid only for
        // this phase's fly call.
        options.observers = {&recorder, &milestones};

        // The log is put in place once the phase is flown, so a failed phase leaves none.
        std::optional<host::OutputFile> log;
        try {
            // The log is opened before the flight, so a log that cannot be made stops the mission
            // before the phase is flown.
            log.emplace(rec.log, "event log");
        } catch (const host::HostError& e) {
            throw InputError(e.what());
        }
        if (timeline)
            timeline("Phase " + std::to_string(i + 1) + ": " + phases[i].scenario.filename().string() + " with " +
                     phases[i].script.filename().string());
        std::vector<std::string> touchdowns;  // the phase's landed events, as the log has them
        rec.result = fly(
            layout.host, options,
            [&](const host::Event& e) {
                const std::string text = event_text(e);
                // Landed events are kept trimmed, for the summary's "landed:" lines.
                if (e.kind == "landed") touchdowns.push_back(host::trim(text));
                log->stream() << text << '\n';
                if (timeline) timeline(text);
            },
            progress);
        try {
            log->commit();
        } catch (const host::HostError& e) {
            throw InputError(e.what());
        }
        recorder.write(rec.trajectory);
        // The plots re-read the telemetry file that fly wrote, and add the recorder's samples and
        // the milestone marks.
        draw_phase_pictures(PhaseRecordData{read_telemetry(rec.telemetry), recorder.samples(), recorder.earth_radius(),
                                            recorder.moon_radius(), milestones.marks()},
                            rec.plot_dir);

        char flown[128];
        std::snprintf(flown, sizeof flown, "%.3f s in %llu frames", rec.result.end_time,
                      static_cast<unsigned long long>(rec.result.frames));
        summary << "  Phase " << i + 1 << ": " << phases[i].scenario.filename().string() << " with "
                << phases[i].script.filename().string() << ", " << flown << ", "
                << rec.result.hud_pictures.size() << " HUD pictures, " << rec.result.warnings << " host warnings\n"
                << "    created: " << joined(rec.result.created) << "\n"
                << "    deleted: " << joined(rec.result.deleted) << "\n";
        for (const auto& t : touchdowns) summary << "    landed: " << t << "\n";
        records.push_back(std::move(rec));
    }
    // The final state is taken from the last phase only.
    const auto& last = records.back().result;
    if (last.focus_state) {
        char when[48];
        std::snprintf(when, sizeof when, "at %.3f s: ", last.end_time);
        summary << "  Final state " << when << state_text(*last.focus_state) << "\n";
    } else {
        summary << "  Final state: no focus vessel\n";
    }
    summary << "Flight record: " << out_dir.string() << "\n";
    // Written only here, so an exception in any phase leaves summary_out untouched.
    summary_out << summary.str();
    return records;
}

}  // namespace runner
