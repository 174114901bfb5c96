// The moments that matter in a flight, for the plots' event lines and the HUD
// pictures: lift-off, staging and separations, main-engine ignitions and
// burn-outs, spin-up and despin, and the focus vessel's change of reference body
// and arrival on a surface. The host's events give some; the others are seen by
// watching every vessel after each frame (an engine burns while a main-group
// thruster has a level and propellant; a vessel is spun up while it turns about
// its long axis faster than spun_up_rate).
//
// The HUD of the focus vessel is asked for at: the first frame; a second after a
// vessel released in flight takes the focus; five seconds into a main-engine burn
// of the focus vessel; and once the focus vessel, after a change of reference
// body, comes within approach_altitude of its new body's surface.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runner/flight.h"
#include "runner/telemetry.h"

namespace runner {

struct Mark {
    enum class Kind { lift_off, max_q, staging, separation, ignition, burn_out, spin_up, despin, reference, arrival };
    double t = 0.0;  // s
    Kind kind = Kind::separation;
    std::string vessel;
    std::string label;  // a short text for the plot: "Stage4 lit"
};

class Milestones final : public FlightObserver {
public:
    static constexpr double spun_up_rate = 1.0;           // rad/s, about 10 revolutions a minute
    static constexpr double approach_altitude = 200e3;    // m
    static constexpr double after_release = 1.0;          // s from a released vessel's focus to its picture
    static constexpr double into_burn = 5.0;              // s from ignition to the picture
    static constexpr double staging_pause = 2.0;          // s: a burn-out and a new burn this close are staging

    void event(const host::Event& e) override;
    std::optional<std::string> frame(const host::World& world) override;
    // In the order they happened; marks of one kind at one time are one mark ("Yoyo1, Yoyo2 free").
    const std::vector<Mark>& marks() const { return marks_; }

private:
    struct Watched {
        const host::Vessel* vessel = nullptr;
        std::string name;
        bool burning = false;
        std::optional<double> burnt_out_at;  // s
        bool spun_up = false;
        bool landed = false;
    };
    struct Picture {
        double at = 0.0;  // s, the first frame ending at or after it
        std::string vessel;
        std::string moment;
    };
    void add(double t, Mark::Kind kind, const std::string& vessel, const std::string& what);
    Watched* watched(const std::string& name);

    std::vector<Mark> marks_;
    std::vector<Watched> vessels_;
    std::vector<Picture> pictures_;
    std::vector<std::string> released_;  // vessels created in flight
    std::string focus_;
    bool started_ = false;
    bool approaching_ = false;  // the focus vessel has changed its reference body
};

// The moments the telemetry shows itself: each vessel's change of reference body, and its
// spin-up and despin.
std::vector<Mark> telemetry_marks(const std::vector<TelemetryRow>& rows, bool references = true);
// The moments of an event log as tavri-sim run or fly writes it ("  TIME  KIND  ..."): lift-off,
// separations, staging, ignitions and burn-outs, changes of reference body, the arrival.
// Throws InputError naming the file and line of a line that is no event.
std::vector<Mark> log_marks(const std::filesystem::path& log);

}  // namespace runner
