// Plots of a telemetry file, drawn by gnuplot: altitude, speed, spin rate and
// mass against time, one line per vessel.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "telemetry.h"

namespace runner {

// The gnuplot script that draws the four plots of rows into out_dir.
std::string plot_script(const std::vector<TelemetryRow>& rows, const std::filesystem::path& out_dir);

// A text as a gnuplot single-quoted string.
std::string gnuplot_string(const std::string& s);
// Where a picture is drawn until it is complete: path + ".partial".
std::filesystem::path partial(const std::filesystem::path& picture);
// Runs gnuplot on a script that draws each picture at its partial path, then puts the
// pictures in place; what names the input in messages. Throws InputError when gnuplot
// fails, removing what it left.
void run_gnuplot(const std::string& script, const std::vector<std::filesystem::path>& pictures,
                 const std::string& what);

// Reads the telemetry file and runs gnuplot on it; returns the pictures written.
// Throws InputError when the file is bad or gnuplot fails.
std::vector<std::filesystem::path> plot_telemetry(const std::filesystem::path& csv, const std::filesystem::path& out_dir);

}  // namespace runner
