/*
 * Reads a mission list into phases and flies every phase in order into one record folder, then
 * writes the mission's summary. parse_mission turns each "SCENARIO SCRIPT" line into a Phase, and
 * with a scenario folder phase_file finds each file. fly_mission works in three passes: it reads
 * every script and loads every scenario, then checks every phase's options and output paths, then
 * flies each phase. One MissionSummary watches every phase, while the trajectory, milestone, view,
 * spin and ascent recorders are made fresh for each phase. A phase's log, pictures and plots are
 * written after its flight, and the summary text and JSON only after the last phase.
 */
#include "record/mission.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>

#include "files/error.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/text.h"
#include "record/coastlines.h"
#include "record/hud_png.h"
#include "record/milestones.h"
#include "record/mission_summary.h"
#include "record/pictures.h"
#include "runner/script.h"
#include "runner/state_dump.h"
#include "runner/stop.h"

namespace runner {

namespace {

// Telemetry rows per vessel of a long phase at most (a days-long coast sampled every second
// would make a file of hundreds of megabytes).
constexpr double telemetry_samples = 5000.0;

// Names as "A, B, C" for the summary's created and deleted lines; an empty list reads "none".
std::string joined(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

// A HostError from reading the file is rethrown as an InputError with the same message, so callers
// catch one kind of error.
std::vector<Phase> read_mission(const std::filesystem::path& list, const std::filesystem::path& scenario_dir) {
    try {
        return parse_mission(host::read_text_file(list, "mission list"), list, scenario_dir);
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

namespace {

// A phase's file as the list names it: beside the list or under the scenario folder, with or
// without its extension; InputError at the list's line when it is in neither.
std::filesystem::path phase_file(const std::string& name, const std::string& extension, const std::string& what,
                                 const std::filesystem::path& list, int line, const std::filesystem::path& scenario_dir) {
    // For an absolute name, folder / given is the name itself, so only the list's folder is tried
    // and the scenario folder is left out.
    const std::filesystem::path given(name);
    std::vector<std::filesystem::path> folders{list.parent_path()};
    if (!given.is_absolute()) folders.push_back(scenario_dir);
    // A filesystem error counts as "not a regular file", so an unreadable candidate is passed over
    // rather than thrown.
    std::error_code ec;
    for (const auto& folder : folders) {
        // For "ascent" with ".scn" the tries are listdir/ascent, listdir/ascent.scn,
        // scenario_dir/ascent, scenario_dir/ascent.scn; the first regular file wins.
        const std::filesystem::path p = folder / given;
        if (std::filesystem::is_regular_file(p, ec)) return p;
        if (!given.has_extension())
            if (const auto with = std::filesystem::path(p) += extension; std::filesystem::is_regular_file(with, ec)) return with;
    }
    // The message speaks of the scenario folder only when it was searched, that is only for a
    // relative name.
    std::string why = "no ";
    why += what;
    why += " \"";
    why += name;
    why += "\" beside the list";
    if (!given.is_absolute()) {
        why += " or in ";
        why += scenario_dir.string();
    }
    throw InputError(list.string(), line, why);
}

}  // namespace

std::vector<Phase> parse_mission(std::string_view text, const std::filesystem::path& list, const std::filesystem::path& scenario_dir) {
    // A NUL byte means a binary file, which is refused as a whole rather than line by line.
    if (text.find('\0') != std::string_view::npos) throw InputError(list.string() + ": not a text file");
    // A file saved by an editor that marks UTF-8 begins with a byte-order mark.
    std::istringstream in{std::string(host::without_bom(text))};
    const auto folder = list.parent_path();
    std::vector<Phase> phases;
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        // Text after '#' is dropped before the words are split.
        std::istringstream words{std::string(host::strip_comment(line, '#'))};
        std::string scenario, script, extra;
        // A blank or comment-only line has no first word and is skipped, though it still counts
        // toward the line numbers.
        if (!(words >> scenario)) continue;
        // A phase needs exactly two words: one word or three words are both errors at this line.
        if (!(words >> script) || (words >> extra))
            throw InputError(list.string(), line_no, "a phase is \"SCENARIO SCRIPT\"");
        // Checked before the push, so the list's 101st phase is the one named in the error.
        if (phases.size() == max_phases)
            throw InputError(list.string(), line_no,
                             "more than " + std::to_string(max_phases) + " phases, the most a mission has");
        // Without a scenario folder the names are only joined to the list's folder, and whether
        // the files exist is not checked here.
        if (scenario_dir.empty())
            phases.push_back(Phase{folder / scenario, folder / script, line_no});
        else
            phases.push_back(Phase{phase_file(scenario, ".scn", "scenario", list, line_no, scenario_dir),
                                   phase_file(script, ".txt", "flight script", list, line_no, scenario_dir), line_no});
    }
    // A list with only comments and blank lines is an error, not an empty mission.
    if (phases.empty()) throw InputError(list.string() + ": the mission has no phases");
    return phases;
}

std::vector<PhaseRecord> fly_mission(const Layout& layout, const std::filesystem::path& list,
                                     const std::filesystem::path& out_dir, std::ostream& summary_out,
                                     const ProgressFn& progress, const TimelineFn& timeline, bool jsonl) {
    // Reads the list with no scenario folder, so its names are taken beside the list as they
    // stand.
    return fly_mission(layout, read_mission(list), out_dir, summary_out, progress, timeline, jsonl);
}

std::vector<PhaseRecord> fly_mission(const Layout& layout, const std::vector<Phase>& phases,
                                     const std::filesystem::path& out_dir, std::ostream& summary_out,
                                     const ProgressFn& progress, const TimelineFn& timeline, bool jsonl,
                                     const MissionAim& aim, const std::function<void()>& flying) {
    // Phases handed in directly have not passed parse_mission, so its limits are checked again
    // here.
    if (phases.empty()) throw InputError("the mission has no phases");
    if (phases.size() > max_phases)
        throw InputError("the mission has " + std::to_string(phases.size()) + " phases, more than the " +
                         std::to_string(max_phases) + " a mission has");
    std::ostringstream summary;
    MissionSummary story;
    nlohmann::ordered_json phase_json = nlohmann::ordered_json::array();
    // Every script is read and every scenario loaded once before anything is flown.
    std::vector<Script> scripts;
    for (const auto& p : phases) scripts.push_back(read_script(p.script.string()));
    std::vector<std::size_t> vessels_at_start;  // of each phase's scenario, for the telemetry's limit
    for (const auto& p : phases) {
        // A throwaway world loads each scenario only to count its vessels; a scenario that fails
        // to load stops the mission before anything flies.
        host::World trial(layout.host);
        try {
            trial.load_scenario(p.scenario);
        } catch (const host::HostError& e) {
            throw InputError(e.what());
        }
        vessels_at_start.push_back(trial.vessels().size());
    }

    // Every phase's options and outputs are checked before the first phase flies, so that a
    // phase that cannot fly or an output that cannot be written is found before anything is.
    std::vector<PhaseRecord> records;
    std::vector<FlightOptions> flights;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        // A phase's end is its script's last time, so a script whose last commands wait on the
        // flight has no end and is refused.
        if (const Command* open = scripts[i].open_end())
            throw scripts[i].error(*open, "the script ends with commands that wait for the flight, so the phase's end "
                                          "is not known: a phase flies to its script's last time, so end the script "
                                          "with a timed command");
        // The phase number is zero-padded to two digits: phase 1 of "ascent.scn" gives files named
        // "01-ascent…", and phase 100 gives "100-".
        char prefix[32];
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
        rec.view = out_dir / (base + "-view.json");

        FlightOptions options;
        options.scenario = phases[i].scenario;
        options.script = scripts[i];
        // A second a sample, and no more than telemetry_samples samples of a long phase.
        options.telemetry_interval = std::max(1.0, scripts[i].last_time() / telemetry_samples);
        options.final_hud = true;
        // This check runs before the record's telemetry and save paths are set, so it covers only
        // the script's own settings.
        check_options(options);  // the limits and the script's own save files
        options.telemetry = rec.telemetry;
        options.save = rec.final_scenario;
        records.push_back(std::move(rec));
        flights.push_back(std::move(options));
    }

    std::error_code ec;
    // The folder is made before the output checks, so a failed check leaves it made but empty of
    // flights.
    std::filesystem::create_directories(out_dir, ec);
    if (ec) throw InputError(out_dir.string() + ": cannot make the record folder: " + ec.message());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PhaseRecord& rec = records[i];
        // Checked again now that the record's telemetry and final-scenario paths are set in the
        // options.
        check_options(flights[i]);
        try {
            // The row limit depends on the scenario's starting vessel count; the error gains the
            // script's path so the user knows which phase is too long.
            check_telemetry_rows(flights[i], vessels_at_start[i]);
        } catch (const InputError& e) {
            throw InputError(phases[i].script.string() + ": " + e.what());
        }
        try {
            // The summary's path is the same for every phase, so it is checked once per phase.
            for (const auto& [file, what] : {std::pair{rec.log, "event log"}, {rec.trajectory, "trajectory file"},
                                             {rec.view, "view data"}, {out_dir / summary_file, "summary"}})
                host::check_output_path(file, what);
        } catch (const host::HostError& e) {
            throw InputError(e.what());
        }
        // A path that is missing is fine because it is made after the flight; only an existing
        // non-folder is refused.
        if (std::filesystem::exists(rec.plot_dir, ec) && !std::filesystem::is_directory(rec.plot_dir, ec))
            throw InputError(rec.plot_dir.string() + ": cannot write the plots: it is not a folder");
        if (std::filesystem::exists(rec.hud_dir, ec) && !std::filesystem::is_directory(rec.hud_dir, ec))
            throw InputError(rec.hud_dir.string() + ": cannot write the HUD pictures: it is not a folder");
    }
    // Missing coastlines are only noted; the plots are drawn from the empty optional instead.
    const auto coastlines = find_coastlines();
    if (!coastlines) std::cerr << "tavri-sim: " << no_coastlines_note << "\n";
    throw_if_stopped();  // a stop before the first frame leaves nothing flown
    // The flight has begun once the first phase has shown its start: an output that failed
    // at it (a full standard output) stops the mission before its first frame.
    bool began = false;
    // Wraps the caller's progress; `began` lives outside the phase loop, so `flying` runs once, on
    // the first progress report of the first phase.
    const ProgressFn phase_progress = [&](double t, double until) {
        if (progress) progress(t, until);
        if (!began) {
            began = true;
            if (flying) flying();
        }
    };

    for (std::size_t i = 0; i < phases.size(); ++i) {
        PhaseRecord& rec = records[i];
        FlightOptions& options = flights[i];
        // Each recorder is made afresh for each phase, but `story` is shared by all phases and
        // begins a new phase at begin_phase.
        TrajectoryRecorder recorder;
        Milestones milestones;
        ViewRecorder view;
        SpinRecorder spins;
        AscentRecorder ascent;
        // The observers are locals of this iteration, and fly uses them only while the phase runs.
        options.observers = {&recorder, &milestones, &view, &story, &spins, &ascent};
        const std::string phase_name = "phase " + std::to_string(i + 1) + " of " + std::to_string(phases.size()) +
                                       " (" + phases[i].scenario.filename().string() + " with " +
                                       phases[i].script.filename().string() + ")";
        // For the stop message: at phase 1 "no phase is whole…", at phase 2 "phase 1 is whole…",
        // at phase 4 "phases 1 to 3 are whole…".
        const std::string whole = i == 0 ? std::string("no phase is whole in the record")
                                         : (i == 1 ? std::string("phase 1 is") : "phases 1 to " + std::to_string(i) + " are") +
                                               " whole in the record";

        // The log is put in place once the phase is flown, so a failed phase leaves none.
        std::vector<host::Event> huds;  // drawn once the phase's moments are all known
        // The "start" event's MJD is used to date the phase's HUD pictures; it stays 0 if no start
        // event comes.
        double start_mjd = 0.0;
        std::optional<host::OutputFile> log;
        try {
            // The event log is opened before the flight, but it appears at its path only at commit
            // below.
            log.emplace(rec.log, "event log");
        } catch (const host::HostError& e) {
            throw InputError(e.what());
        }
        const std::string heading = "Phase " + std::to_string(i + 1) + ": " + phases[i].scenario.filename().string() +
                                    " with " + phases[i].script.filename().string();
        story.begin_phase(heading);
        // In JSONL mode each line of the timeline must be JSON, so no plain-text heading goes to
        // it.
        if (timeline && !jsonl) timeline(heading);
        try {
            rec.result = fly(
                layout.host, options,
                [&](const host::Event& e) {
                    // HUD events are only kept here, because their pictures are drawn after the
                    // flight once every mark is known.
                    if (e.kind == "hud") huds.push_back(e);
                    if (e.kind == "start") start_mjd = e.data.value("mjd", 0.0);
                    const std::string text = event_text(e);
                    log->stream() << text << '\n';
                    if (timeline)
                        timeline(jsonl ? event_json(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                       : text);
                },
                phase_progress);
        } catch (Stopped& stopped) {
            // The stop message gains which phase was flying and how many earlier phases are
            // complete, and the exception is rethrown.
            stopped.during = "in " + phase_name + " " + stopped.during + "; " + whole;
            throw;
        }
        try {
            log->commit();
        } catch (const host::HostError& e) {
            throw InputError(e.what());
        }
        try {
            // A stop signal that came during the last frames is honoured before any recording work
            // begins.
            throw_if_stopped();
            recorder.write(rec.trajectory);
            view.write(rec.view, milestones.marks(), aim.target);
            std::filesystem::create_directories(rec.hud_dir, ec);
            if (ec) throw InputError(rec.hud_dir.string() + ": cannot make the HUD picture folder: " + ec.message());
            // The HUD pictures are drawn from the kept HUD events, using this phase's marks and
            // start date.
            rec.result.hud_pictures = write_phase_huds(huds, milestones.marks(), start_mjd, rec.hud_dir);
            // The telemetry is read back from the CSV the flight just wrote, and joined with the
            // recorders' samples for the plots.
            draw_phase_pictures(PhaseRecordData{read_telemetry(rec.telemetry), recorder.samples(),
                                                recorder.earth_radius(), recorder.moon_radius(), milestones.marks(),
                                                coastlines, spins.samples(), ascent.samples()},
                                rec.plot_dir);
        } catch (Stopped& stopped) {
            stopped.during = "while recording " + phase_name + " after its flight (its pictures were not all drawn); " +
                             whole;
            throw;
        }

        // For example "3600.000 s in 72000 frames".
        char flown[128];
        std::snprintf(flown, sizeof flown, "%.3f s in %llu frames", rec.result.end_time,
                      static_cast<unsigned long long>(rec.result.frames));
        summary << "  Phase " << i + 1 << ": " << phases[i].scenario.filename().string() << " with "
                << phases[i].script.filename().string() << ", " << flown << ", "
                << count_of(rec.result.hud_pictures.size(), "HUD picture", "HUD pictures") << ", "
                << count_of(static_cast<std::size_t>(rec.result.warnings), "host warning", "host warnings") << "\n"
                << "    created: " << joined(rec.result.created) << "\n"
                << "    deleted: " << joined(rec.result.deleted) << "\n";
        // Shown only when some commands of the phase's script never ran.
        if (!rec.result.never_ran.empty()) summary << "    never ran: " << rec.result.never_ran << "\n";
        phase_json.push_back({{"scenario", phases[i].scenario.string()},
                              {"script", phases[i].script.string()},
                              {"end_time", rec.result.end_time},
                              {"frames", rec.result.frames},
                              {"hud_pictures", rec.result.hud_pictures.size()},
                              {"warnings", rec.result.warnings},
                              {"created", rec.result.created},
                              {"deleted", rec.result.deleted},
                              {"never_ran", rec.result.never_ran}});
    }
    // The final state comes from the last phase; `records` is not empty because an empty mission
    // was refused at the start.
    const auto& last = records.back().result;
    // The summary's arrival is kept across phases, so it is the latest landing of a focus vessel
    // in any phase.
    const auto& arrival = story.arrival();
    // The head (launch, milestones, arrival) goes before the per-phase lines collected in
    // `summary`.
    std::ostringstream head;
    head << "Summary\n";
    if (!aim.launch.empty()) head << "Launch: " << aim.launch << "\n";
    for (const auto& line : story.lines()) head << line << "\n";
    if (arrival) {
        char where[256];
        std::snprintf(where, sizeof where,
                      "Arrived: %s on %s at %s (%.2f s after the start), latitude %.3f, longitude %.3f, "
                      "%.1f m/s (vertical %.1f m/s)\n",
                      arrival->vessel.c_str(), body_name(arrival->body).c_str(), utc_text(arrival->mjd).c_str(), arrival->t, arrival->latitude,
                      arrival->longitude, arrival->speed, arrival->vertical_speed);
        head << where;
    }
    if (last.focus_state) {
        char when[48];
        std::snprintf(when, sizeof when, "at %.3f s: ", last.end_time);
        summary << "  Final state " << when << state_text(*last.focus_state) << "\n";
    } else {
        summary << "  Final state: no focus vessel\n";
    }
    summary << "Flight record: " << out_dir.string() << "\n";
    // The record keeps the summary as text beside the files it speaks of.
    try {
        // The text summary is written to the record folder in both modes, even when JSONL goes to
        // summary_out.
        host::write_whole_file(out_dir / summary_file, head.str() + summary.str(), "summary");
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
    // In JSONL mode summary_out gets only the one JSON line, and not the text.
    if (jsonl) {
        nlohmann::ordered_json j{{"event", "summary"}, {"milestones", story.json()}, {"phases", phase_json}};
        if (!aim.launch.empty()) j["launch"] = aim.launch;
        if (arrival)
            j["arrival"] = {{"vessel", arrival->vessel}, {"body", arrival->body}, {"t", arrival->t}, {"utc", utc_text(arrival->mjd)},
                            {"latitude", arrival->latitude}, {"longitude", arrival->longitude},
                            {"speed", arrival->speed}, {"vertical_speed", arrival->vertical_speed},
                            {"impact", arrival->impact}};
        // With no focus vessel at the end, "final_state" is JSON null rather than missing.
        j["final_state"] = last.focus_state ? *last.focus_state : nlohmann::ordered_json(nullptr);
        j["record"] = out_dir.string();
        summary_out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return records;
    }
    summary_out << head.str() << summary.str();
    return records;
}

}  // namespace runner
