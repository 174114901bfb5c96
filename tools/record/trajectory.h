// The trajectory record: where every vessel and the Moon are relative to Earth's
// centre, in the host's global axes, sampled at the telemetry's times. Telemetry
// gives each vessel over its own reference body only; pictures of a flight from
// Earth to the Moon need one frame for the whole flight.
//
// As a CSV file, one row per vessel and sample:
//
//   t,vessel,x,y,z,vx,vy,vz,moon_x,moon_y,moon_z,moon_vx,moon_vy,moon_vz
//
// t in s; the vessel's position (m) and velocity (m/s) relative to Earth's centre;
// the Moon's likewise, repeated on each row of a sample so that every row stands
// alone. A world without Earth or the Moon gives no rows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/flight.h"
#include "world/world.h"

namespace runner {

struct TrajectorySample {
    double t = 0.0;  // s
    std::string vessel;
    host::Vec3 pos = host::Vec3::Zero();       // m, relative to Earth
    host::Vec3 vel = host::Vec3::Zero();       // m/s
    host::Vec3 moon_pos = host::Vec3::Zero();  // m, relative to Earth
    host::Vec3 moon_vel = host::Vec3::Zero();  // m/s
};

// Keeps the samples of a flight; write() puts them in a file.
class TrajectoryRecorder final : public FlightObserver {
public:
    void sample(const host::World& world) override;
    const std::vector<TrajectorySample>& samples() const { return samples_; }
    // The bodies' mean radii (m), once sampled.
    double earth_radius() const { return earth_radius_; }
    double moon_radius() const { return moon_radius_; }
    // Writes the CSV (replacing path only once it is complete); throws InputError when it cannot.
    void write(const std::filesystem::path& path) const;

private:
    std::vector<TrajectorySample> samples_;
    double earth_radius_ = 0.0;
    double moon_radius_ = 0.0;
};

// Every vessel's rate about its long axis (rad/s, as the telemetry's spin_rate) whenever it has
// changed by spin_step since its last sample: a spin-up of a second and a despin by yo-yos, which
// a long phase's telemetry passes over between two of its rows, drawn as they went.
struct SpinSample {
    double t = 0.0;  // s
    std::string vessel;
    double rate = 0.0;  // rad/s
};

class SpinRecorder final : public FlightObserver {
public:
    static constexpr double spin_step = 0.01;  // rad/s

    std::optional<std::string> frame(const host::World& world) override;
    const std::vector<SpinSample>& samples() const { return samples_; }

private:
    struct Last {
        std::string vessel;
        SpinSample kept;      // the last sample taken
        SpinSample previous;  // the frame before this one
    };
    std::vector<Last> last_;
    std::vector<SpinSample> samples_;
};

// A launcher's ascent while its engines burn, every half second of flight: what the ascent
// picture shows (the climb, the speed and dynamic pressure in the air, the pitch it held against
// the pitch of its path through the air).
struct AscentSample {
    double t = 0.0;  // s
    std::string vessel;
    double altitude = 0.0;    // m above the mean radius
    double airspeed = 0.0;    // m/s relative to the air, which turns with the body
    double q = 0.0;           // dynamic pressure (Pa)
    double pitch = 0.0;       // of the vehicle's +z above the horizon (degrees)
    double path_pitch = 0.0;  // of its path through the air above the horizon (degrees)
};

class AscentRecorder final : public FlightObserver {
public:
    static constexpr double every = 0.5;  // s

    std::optional<std::string> frame(const host::World& world) override;
    const std::vector<AscentSample>& samples() const { return samples_; }

private:
    std::vector<AscentSample> samples_;
    std::optional<double> next_;  // s
};

}  // namespace runner
