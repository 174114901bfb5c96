// Plots of a telemetry file, drawn by gnuplot: altitude, speed, spin rate and
// mass against time, one line per vessel.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "telemetry.h"

namespace runner {

// The gnuplot script that draws the four plots of rows into out_dir (altitude.png, speed.png,
// spin.png, mass.png), or into the four files of write_to when given.
std::string plot_script(const std::vector<TelemetryRow>& rows, const std::filesystem::path& out_dir,
                        const std::vector<std::filesystem::path>& write_to = {});

// Reads the telemetry file and runs gnuplot on it; returns the pictures written.
// Throws InputError when the file is bad or gnuplot fails.
std::vector<std::filesystem::path> plot_telemetry(const std::filesystem::path& csv, const std::filesystem::path& out_dir);

}  // namespace runner
