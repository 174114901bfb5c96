// Telemetry: each vessel's flight figures sampled at a fixed interval of
// simulation time, as a CSV file with one row per vessel and sample:
//
//   t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels
//
// (s, -, m, m/s, rad/s x3, rad/s, kg, levels of every thruster in creation
// order separated by spaces). The file appears only once the run is complete.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "world.h"

namespace runner {

class TelemetryWriter {
public:
    // Opens the file (as path + ".partial" until finish); throws InputError when it cannot.
    explicit TelemetryWriter(std::filesystem::path path);
    // Removes the unfinished file of a run that did not complete.
    ~TelemetryWriter();
    TelemetryWriter(const TelemetryWriter&) = delete;
    TelemetryWriter& operator=(const TelemetryWriter&) = delete;

    // One row per vessel at the world's current time.
    void sample(const host::World& world);
    // Completes the file and puts it in place; throws InputError on a write failure.
    void finish();

private:
    std::filesystem::path path_;
    std::filesystem::path partial_;
    std::ofstream out_;
    bool finished_ = false;
};

// One row of a telemetry file, as the plot command reads it.
struct TelemetryRow {
    double t = 0.0;
    std::string vessel;
    double altitude = 0.0;
    double speed = 0.0;
    double spin_rate = 0.0;
    double mass = 0.0;
};

// Reads a telemetry file; throws InputError naming the file and line of a bad row.
std::vector<TelemetryRow> read_telemetry(const std::filesystem::path& path);

// Splits one CSV line into its fields ("..." quoting with "" for a quote).
std::vector<std::string> csv_fields(const std::string& line);

}  // namespace runner
