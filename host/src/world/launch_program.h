// A passive launcher's guidance, as its class file gives it: a pitch and heading
// program by time since ignition or by altitude, a gravity turn within it, stages
// burnt in turn and each dropped when empty, a cutoff speed, and a payload vessel
// released after cutoff.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "physics/vecmath.h"

namespace host {

struct LaunchProgram {
    enum class By { time, altitude };
    // One row of the program: where it applies and the attitude to hold there.
    struct Point {
        double at = 0.0;       // s since ignition, or m above the mean radius
        double pitch = 0.0;    // of the vessel's +z above the local horizontal (rad)
        double heading = 0.0;  // of +z's horizontal part, clockwise from north (rad)
    };
    struct Stage {
        std::size_t thruster = 0;  // index in the vessel's thrusters
        std::size_t tank = 0;      // index in the vessel's tanks
        double dry_mass = 0.0;     // dropped with the stage (kg)
    };
    struct Payload {
        std::string name;
        std::string class_name;
        Vec3 pos = Vec3::Zero();   // where it is let go, launcher frame (m)
        Vec3 vel = Vec3::Zero();   // its speed away from the launcher, launcher frame (m/s)
        double mass = 0.0;         // carried until then (kg)
    };

    By by = By::time;
    std::vector<Point> points;     // in increasing order of at
    std::vector<Stage> stages;     // in burning order
    double cutoff_speed = 0.0;     // speed about the reference body that ends the burn (m/s); 0: none
    std::optional<Payload> payload;
    double release_delay = 0.0;    // from cutoff to release (s)
    double turn_rate = 0.0;        // the fastest the launcher turns to follow the program (rad/s)
    // A gravity turn between these times since ignition (s): once the launcher's path through
    // the air has come down to the pitch the program gives at turn_from, it points along that
    // path (no angle of attack) and gravity bends it over, until turn_to; then the program
    // again. turn_to <= turn_from: none.
    double turn_from = 0.0;
    double turn_to = 0.0;
    bool turns() const { return turn_to > turn_from; }

    // The program's pitch and heading at a time or altitude: the rows' values joined by
    // straight lines, the first row's before it and the last row's after it.
    Point attitude_at(double at) const;
};

}  // namespace host
