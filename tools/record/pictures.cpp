/*
 * Turns a phase's record, or a telemetry CSV with an optional event log, into one gnuplot script
 * and runs it. Each entry builds a pictures::Builder, whose script grows as each picture is begun.
 * The script is built once to learn the pictures' paths. It is built again inside run_gnuplot's
 * callback so that each picture can be written into the file that write_to gives at its position.
 */
#include "record/pictures.h"

#include <algorithm>

#include "record/pictures/builder.h"
#include "record/plot.h"
#include "runner/script.h"

namespace runner {

// The pictures in the order they are drawn.
std::string pictures::Builder::script() {
    // No telemetry gives an empty script with no picture begun, so the caller's list of pictures
    // stays empty.
    if (d_.telemetry.empty()) return {};
    time_plots();
    ground_track();
    ascent();
    // The trajectory pictures need Earth-centred values (earth_frame_), a known Moon radius and at
    // least one telemetry row referred to the Moon.
    if (earth_frame_ && d_.moon_radius > 0.0 && reaches_moon()) trajectories();
    return s_;
}

std::string pictures::Builder::time_plots_script() {
    if (d_.telemetry.empty()) return {};
    time_plots();
    return s_;
}

std::string phase_picture_script(const PhaseRecordData& data, const std::filesystem::path& out_dir,
                                 std::vector<std::filesystem::path>& pictures,
                                 const std::vector<std::filesystem::path>& write_to) {
    return runner::pictures::Builder(data, out_dir, pictures, write_to).script();
}

std::vector<std::filesystem::path> draw_phase_pictures(const PhaseRecordData& data,
                                                       const std::filesystem::path& out_dir) {
    if (data.telemetry.empty()) throw InputError(out_dir.string() + ": the phase has no telemetry to draw");
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) throw InputError(out_dir.string() + ": cannot make the plot folder: " + ec.message());
    // Which pictures the phase has, then their script for the files they are drawn into.
    std::vector<std::filesystem::path> pictures;
    // This first pass only fills pictures; its script is dropped.
    phase_picture_script(data, out_dir, pictures);
    run_gnuplot(
        pictures,
        [&](const std::vector<std::filesystem::path>& write_to) {
            // The rebuilt script begins the same pictures again, in the same order, so it gets a
            // throwaway list; appending to pictures would list each picture twice.
            std::vector<std::filesystem::path> again;
            return phase_picture_script(data, out_dir, again, write_to);
        },
        out_dir.string());
    return pictures;
}

std::string plot_script(const std::vector<TelemetryRow>& rows, const std::filesystem::path& out_dir,
                        const std::vector<std::filesystem::path>& write_to, const std::vector<Mark>& marks) {
    // Only telemetry and marks are set: with no trajectory and zero radii the Builder is never in
    // the Earth frame, so the time plots use the telemetry's own altitude and speed.
    PhaseRecordData data;
    data.telemetry = rows;
    data.marks = marks;
    std::vector<std::filesystem::path> pictures;
    return pictures::Builder(data, out_dir, pictures, write_to).time_plots_script();
}

std::vector<std::filesystem::path> plot_telemetry(const std::filesystem::path& csv, const std::filesystem::path& out_dir,
                                                  const std::optional<std::filesystem::path>& events) {
    const auto rows = read_telemetry(csv);
    if (rows.empty()) throw InputError(csv.string() + ": the telemetry file has no rows to plot");
    // The log's moments, with its own changes of reference body; the telemetry's spin-ups and despins.
    std::vector<Mark> marks = telemetry_marks(rows, !events);
    if (events) {
        auto logged = log_marks(*events);
        marks.insert(marks.end(), logged.begin(), logged.end());
        // The sort is stable, so marks at the same time keep the telemetry's marks ahead of the
        // logged ones.
        std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.t < b.t; });
    }
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) throw InputError(out_dir.string() + ": cannot make the plot folder: " + ec.message());
    std::vector<std::filesystem::path> out;
    // The four paths are listed here, not collected from the Builder as draw_phase_pictures
    // collects them.
    for (const char* name : {"altitude.png", "speed.png", "spin.png", "mass.png"}) out.push_back(out_dir / name);
    run_gnuplot(
        out,
        [&](const std::vector<std::filesystem::path>& write_to) { return plot_script(rows, out_dir, write_to, marks); },
        csv.string());
    return out;
}

}  // namespace runner
