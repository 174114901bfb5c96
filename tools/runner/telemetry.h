// Telemetry: each vessel's flight figures sampled at a fixed interval of
// simulation time, as a CSV file with one row per vessel and sample:
//
//   t,vessel,ref,latitude,longitude,altitude,speed,ground_speed,
//   avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels
//
// t in s; ref the reference body; latitude and longitude (degrees) of the point
// below the vessel on its turning body; altitude above the body's mean radius
// (m); speed relative to the body's centre and ground_speed relative to its
// turning surface (m/s); the angular velocity in the vessel frame (rad/s);
// spin_rate the signed rate about the vessel's long (z) axis (rad/s); mass
// (kg); the levels of every thruster in creation order separated by spaces.
// Numbers are the shortest text that reads back to the same double; a figure that is not
// finite (a speed that overflows) is "inf", "-inf" or "nan", and reads back so.
// The file appears only once the run is complete.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "world/world.h"

namespace runner {

class TelemetryWriter {
public:
    // Opens the file (an OutputFile, in place only once finished), or standard output
    // for "-"; throws InputError when it cannot.
    explicit TelemetryWriter(std::filesystem::path path);
    // An unfinished file of a run that did not complete is removed.
    ~TelemetryWriter();
    TelemetryWriter(const TelemetryWriter&) = delete;
    TelemetryWriter& operator=(const TelemetryWriter&) = delete;

    // One row per vessel at the world's current time.
    void sample(const host::World& world);
    // Completes the file and puts it in place; throws InputError on a write failure.
    void finish();

private:
    std::filesystem::path path_;
    std::unique_ptr<host::OutputFile> file_;  // none for standard output
    std::ostream* out_ = nullptr;             // the file's stream, or standard output
};

// One row of a telemetry file, as the plot command reads it.
struct TelemetryRow {
    double t = 0.0;
    std::string vessel;
    std::string ref;               // empty in files written before the column was there
    double latitude = 0.0;         // degrees
    double longitude = 0.0;        // degrees
    double altitude = 0.0;
    double speed = 0.0;
    double ground_speed = 0.0;
    double spin_rate = 0.0;
    double mass = 0.0;
};

// Reads a telemetry file, also one of the earlier form without the reference body,
// position and ground speed (t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,
// mass,thruster_levels); "-" reads standard input. Figures that are not finite read back
// as they were written. Throws InputError naming the file and line of a bad row.
std::vector<TelemetryRow> read_telemetry(const std::filesystem::path& path);

// Splits one CSV line into its fields ("..." quoting with "" for a quote).
std::vector<std::string> csv_fields(const std::string& line);

}  // namespace runner
