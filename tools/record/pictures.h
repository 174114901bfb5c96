// The pictures of a flown phase, all drawn by one gnuplot process:
//
//   altitude.png, speed.png, spin.png, mass.png   against mission time, one line per
//       vessel, the phase's moments as labelled vertical lines. A phase that goes from
//       Earth to another body shows altitude above Earth and speed relative to Earth for
//       every vessel throughout (a vessel's own reference body changes on the way), with
//       the Moon's distance for comparison. A long phase whose moments crowd its start is
//       drawn in two panels, its first hours and the rest.
//   ground-track.png   latitude and longitude of the vessels in flight over Earth from
//       lift-off until the next vessel lights its engine (the transfer burn) over the
//       world's coastlines, the pad marked (phases with a lift-off only).
//   trajectory-earth-centred.png   the paths about Earth in the plane of the Moon's orbit,
//       x towards the Moon where the flight meets it, with the Moon's path over the phase;
//   trajectory-moon-rotating.png   the same in a frame turning with the Moon: Earth at the
//       origin, the Moon on the x axis (phases that reach the Moon's sphere of influence).
//   ascent.png   a launcher's climb while its engines burn: altitude, speed through the air,
//       dynamic pressure with its maximum, and the pitch it held against its path's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "record/milestones.h"
#include "record/trajectory.h"
#include "runner/telemetry.h"

namespace runner {

struct PhaseRecordData {
    std::vector<TelemetryRow> telemetry;
    std::vector<TrajectorySample> trajectory;
    double earth_radius = 0.0;  // m
    double moon_radius = 0.0;   // m
    std::vector<Mark> marks;
    // A shapefile of the world's coastlines for the ground track; none, or one that cannot be
    // read: the track is drawn on the bare grid, saying so.
    std::optional<std::filesystem::path> coastlines;
    // The vessels' spin rates as they changed, finer than the telemetry's rows; none: the spin
    // is drawn from the telemetry.
    std::vector<SpinSample> spins;
    // A launcher's ascent, for ascent.png; none: no such picture.
    std::vector<AscentSample> ascent;
};

// The gnuplot script of the phase's pictures in out_dir; pictures receives their paths. Each
// is drawn at its path, or into the file of write_to in the same place when given.
std::string phase_picture_script(const PhaseRecordData& data, const std::filesystem::path& out_dir,
                                 std::vector<std::filesystem::path>& pictures,
                                 const std::vector<std::filesystem::path>& write_to = {});

// Draws the pictures into out_dir; returns their paths. Throws InputError when gnuplot fails
// or the folder cannot be made.
std::vector<std::filesystem::path> draw_phase_pictures(const PhaseRecordData& data,
                                                       const std::filesystem::path& out_dir);

}  // namespace runner
