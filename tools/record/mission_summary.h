// The story of a flight told from its events: when it was launched, staged and in orbit, the
// burns, the spacecraft's release and course correction, and where and how fast it arrived.
// It listens to the events as they come, and after each frame looks at the vessels for what
// the events leave out (their masses, what each tank feeds); it tells only what the flight did.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runner/flight.h"

namespace runner {

class MissionSummary final : public FlightObserver {
public:
    // A phase begins; its milestones follow under the heading when the mission has several.
    void begin_phase(std::string heading);
    // The phase's "start" event gives its date (UTC).
    void event(const host::Event& e) override;
    std::optional<std::string> frame(const host::World& world) override;

    // What the summary reads of a vessel after a frame.
    struct VesselFacts {
        std::string name;
        double mass = 0.0;                // kg
        double main_exhaust_speed = 0.0;  // m/s, of its main engine in vacuum; 0: none
        std::vector<std::string> tanks;   // what each tank feeds: "main engine", "spin motors", ...
    };
    void seen(const VesselFacts& v);
    // The facts of a vessel of the world.
    static VesselFacts facts(const host::Vessel& v);

    // The milestones, one line each ("  WHAT  DETAIL") in the order they happened, under a
    // heading per phase when there are several.
    std::vector<std::string> lines() const;
    // The same milestones as JSON objects {"phase", "t", "utc", "what", "text", "vessel", ...}.
    nlohmann::ordered_json json() const;

    // The arrival on the Moon of the vessel that reached it last, if any did.
    struct Arrival {
        std::string vessel, body;
        double t = 0.0, mjd = 0.0;
        double latitude = 0.0, longitude = 0.0;  // deg
        double speed = 0.0, vertical_speed = 0.0;
        bool impact = false;
    };
    const std::optional<Arrival>& arrival() const { return arrival_; }

    // A path that reaches this far from Earth is on its way to the Moon: a burn on it corrects it.
    static constexpr double outbound_apoapsis = 200e6;  // m above the surface

private:
    struct Milestone {
        int phase = 0;
        double t = 0.0;
        double mjd = 0.0;
        std::string what;
        std::string text;
        nlohmann::ordered_json data;
    };
    struct Burn {
        std::string vessel;
        double t = 0.0;
        double mass = 0.0;       // kg, when it began
        bool correction = false;  // on a path already bound for the Moon
    };
    void add(const host::Event& e, std::string what, std::string text, nlohmann::ordered_json data);
    const VesselFacts* known(const std::string& name) const;
    void end_burn(const host::Event& e, std::vector<Burn>::iterator burn, bool burnt_out);

    std::vector<std::string> headings_;
    double start_mjd_ = 0.0;
    double liftoff_ = -1.0;  // s, of the phase
    std::vector<Burn> burning_;
    // A finished burn whose end mass the next frame tells: its milestone's index.
    std::vector<std::pair<std::size_t, Burn>> ended_;
    std::vector<VesselFacts> vessels_;                          // as last seen
    std::vector<std::pair<std::string, bool>> outbound_;        // vessel, its last orbit reaches the Moon
    std::vector<std::string> awaited_orbit_;                    // vessels whose next state tells their orbit
    std::vector<Milestone> milestones_;
    std::string focus_;
    std::optional<Arrival> arrival_;
};

// A UTC date as "YYYY-MM-DD hh:mm:ss UTC".
std::string utc_text(double mjd);

// A body's name as a sentence has it: "the Moon", "Earth".
std::string body_name(const std::string& body);

// "1 vessel", "2 vessels".
std::string count_of(std::size_t n, const std::string& one, const std::string& many);

}  // namespace runner
