// The planned flight from the pad onto the path to the Moon, flown as one scenario: its events
// come in the order of the launch and the transfer, and the spacecraft reaches the Moon's
// sphere of influence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flight.h"
#include "host_fixture.h"
#include "script.h"

namespace {

constexpr double earth_mu = 3.986004418e14;  // m^3/s^2, IERS 2010
constexpr double moon_distance = 3.633e8;    // m, the Moon's least distance from Earth (perigee)

// An event told as "kind vessel [detail]", enough to follow the flight's order.
std::string told(const host::Event& e) {
    const auto& d = e.data;
    std::string s = e.kind;
    for (const char* key : {"name", "child", "vessel", "key", "to", "mode"})
        if (d.contains(key) && d[key].is_string()) s += " " + d[key].get<std::string>();
    return s;
}

TEST(TransferToTheMoon, FliesFromThePadIntoTheMoonsSphereInTheOrderOfTheLaunch) {
    const std::filesystem::path dir = std::filesystem::path(TAVRI_SCENARIO_DIR) / "tavri" / "moon";
    runner::FlightOptions o;
    o.scenario = dir / "transfer.scn";
    o.script = runner::read_script((dir / "transfer.txt").string());
    std::vector<host::Event> events;
    runner::fly(test::project_paths(), o, [&](const host::Event& e) {
        if (e.kind == "warning") ADD_FAILURE() << "host warning at t=" << e.t << ": " << e.data.dump();
        events.push_back(e);
    });

    const char* const steps[] = {
        "key Pad M",                 // the service structure turns away
        "detached Launcher",         // let go above 80 % thrust
        "staged Launcher",           // the first stage falls away
        "cutoff Launcher",           // in the parking orbit
        "created Stage4",
        "navmode Stage4 prograde",
        "deleted Pad",               // 600 s after the launch
        "navmode Stage4 off",        // burnt out
        "created Dravon",
        "navmode Dravon prograde",
        "navmode Dravon off",
        "key Dravon N",              // spin-up
        "key Dravon M",              // despin
        "created Yoyo1",
        "created Yoyo2",
        "created TAVRI",
        "focus TAVRI",
        "reference TAVRI Moon",
    };
    std::size_t at = 0;
    for (const char* step : steps) {
        while (at < events.size() && told(events[at]) != step) ++at;
        ASSERT_LT(at, events.size()) << "missing, or out of order: " << step;
        ++at;
    }

    // The spacecraft just after its release: on a path about Earth whose apoapsis lies beyond
    // the Moon's distance (two-body elements from its state and Earth's parameter).
    bool released = false;
    for (const auto& e : events) {
        if (e.kind != "state" || !e.data.contains("vessel") || e.data["vessel"]["name"] != "TAVRI") continue;
        const auto& v = e.data["vessel"];
        ASSERT_EQ(v["ref"], "Earth");
        const host::Vec3 r(v["rpos"][0].get<double>(), v["rpos"][1].get<double>(), v["rpos"][2].get<double>());
        const host::Vec3 w(v["rvel"][0].get<double>(), v["rvel"][1].get<double>(), v["rvel"][2].get<double>());
        const double energy = 0.5 * w.squaredNorm() - earth_mu / r.norm();
        const double a = -earth_mu / (2.0 * energy);
        const double e_ = std::sqrt(1.0 - r.cross(w).squaredNorm() / (earth_mu * a));
        EXPECT_GT(a * (1.0 + e_), moon_distance);
        released = true;
        break;
    }
    EXPECT_TRUE(released);
}

}  // namespace
