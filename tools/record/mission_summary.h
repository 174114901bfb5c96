// The story of a flight told from its events: when it was launched, staged and in orbit, the
// burns, the spacecraft's release and course correction, and where and how fast it arrived.
// It listens to the events as they come and tells only what the flight did.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "world/world.h"

namespace runner {

class MissionSummary {
public:
    // The events of one phase, in order; `start_mjd` is the phase's date at its start (UTC).
    void begin_phase(double start_mjd);
    void event(const host::Event& e);

    // One line a milestone, "  WHAT  DETAIL", in the order they happened.
    std::vector<std::string> lines() const;
    // The same milestones as JSON objects {"t", "mjd", "what", ...}.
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

private:
    struct Milestone {
        double t = 0.0;
        double mjd = 0.0;
        std::string what;
        std::string text;
        nlohmann::ordered_json data;
    };
    void add(const host::Event& e, std::string what, std::string text, nlohmann::ordered_json data = {});

    double start_mjd_ = 0.0;
    double liftoff_ = -1.0;  // s, of the phase
    struct Burn {
        std::string vessel;
        double t = 0.0;
        std::optional<double> mass;  // kg, from the last state before it
    };
    std::vector<Burn> burning_;
    std::vector<std::pair<std::string, double>> last_mass_;  // vessel, kg
    std::vector<std::string> awaited_orbit_;                 // vessels whose next state tells their orbit
    std::vector<Milestone> milestones_;
    std::string focus_;
    std::optional<Arrival> arrival_;
};

// A UTC date as "YYYY-MM-DD hh:mm:ss UTC".
std::string utc_text(double mjd);

}  // namespace runner
