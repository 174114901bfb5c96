#include "record/pictures.h"

#include "record/pictures/builder.h"
#include "record/plot.h"
#include "runner/script.h"

namespace runner {

// The pictures in the order they are drawn.
std::string pictures::Builder::script() {
    if (d_.telemetry.empty()) return {};
    time_plots();
    ground_track();
    if (earth_frame_ && d_.moon_radius > 0.0 && reaches_moon()) trajectories();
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
    phase_picture_script(data, out_dir, pictures);
    run_gnuplot(
        pictures,
        [&](const std::vector<std::filesystem::path>& write_to) {
            std::vector<std::filesystem::path> again;
            return phase_picture_script(data, out_dir, again, write_to);
        },
        out_dir.string());
    return pictures;
}

}  // namespace runner
