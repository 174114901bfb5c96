// The plot command: a telemetry file drawn by gnuplot as altitude, speed, spin rate and mass
// against time, one line per vessel, in the units that suit the flight, with the changes of
// reference body and, from the flight's event log, its moments marked (drawn as the record's
// time plots are, in pictures.cpp); and the running of gnuplot that every picture shares.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "record/milestones.h"
#include "runner/telemetry.h"

namespace runner {

// The gnuplot script that draws the four plots of rows into out_dir (altitude.png, speed.png,
// spin.png, mass.png), or into the four files of write_to when given, marked with marks.
std::string plot_script(const std::vector<TelemetryRow>& rows, const std::filesystem::path& out_dir,
                        const std::vector<std::filesystem::path>& write_to = {}, const std::vector<Mark>& marks = {});

// A text as a gnuplot single-quoted string.
std::string gnuplot_string(const std::string& s);

// Draws pictures with gnuplot: script_for(write_to) is the script that draws each picture
// into the file of write_to in the same place (a file of its own beside the picture). The
// pictures are put in place once all are whole; what names the input in messages. Throws
// InputError when gnuplot is missing or fails, or a picture cannot be written.
void run_gnuplot(const std::vector<std::filesystem::path>& pictures,
                 const std::function<std::string(const std::vector<std::filesystem::path>& write_to)>& script_for,
                 const std::string& what);

// Reads the telemetry file (and the event log, when given) and runs gnuplot on it; returns the
// pictures written. Throws InputError when a file is bad or gnuplot fails.
std::vector<std::filesystem::path> plot_telemetry(const std::filesystem::path& csv, const std::filesystem::path& out_dir,
                                                  const std::optional<std::filesystem::path>& events = std::nullopt);

}  // namespace runner
