// Navigation modes held with a vessel's own attitude groups: kill-rotation from
// a tumble, prograde and retrograde pointing, at every time acceleration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "host_fixture.h"
#include "piloting/attitude.h"

namespace {

using host::NavMode;
using host::Vec3;

constexpr double deg = std::numbers::pi / 180.0;

// One vessel of a class in a 400 km circular orbit: on +x, moving along +y, turned by the
// given AROT angles (degrees; none: its +z along the global z, at right angles to its velocity).
class Navmodes : public test::HostTest {
protected:
    // The whole sky: the direction a mode holds turns with the true path, not a point mass's.
    void SetUp() override {
        HostTest::SetUp();
        world().set_force_models({});
    }
    host::Vessel& in_orbit(const std::string& class_name, const std::string& arot = "0 0 0") {
        load("BEGIN_SHIPS\nShip:" + class_name + "\n  STATUS Orbiting Earth\n  RPOS 6778000 0 0\n  RVEL 0 7668.633 0\n  AROT " +
             arot + "\nEND\nEND_SHIPS\n");
        return *world().find("Ship");
    }
    void restart() {
        start(test::project_paths());
        world().set_force_models({});
    }
    static double angle(const Vec3& a, const Vec3& b) { return std::acos(std::clamp(a.normalized().dot(b.normalized()), -1.0, 1.0)); }
};

// Each attitude pair of the fourth stage and of the kick stage is a couple of two
// thrusters on a lever of 1 m: 2 x 50 N and 2 x 25 N. Inertia is PMI x mass:
// stage (0.28, 0.28, 0.2) m^2 x 3739 kg, kick stage (0.28, 0.28, 0.19) m^2 x 1536.96 kg.
TEST_F(Navmodes, KillRotationStopsATumbleAtFullThrustWithoutOvershootAndEndsItself) {
    struct Case {
        const char* class_name;
        Vec3 angular_accel;  // rad/s^2 at full thrust about x, y, z
    };
    const Case cases[] = {
        {"tavri/corvel_stg4", Vec3(100.0 / (0.28 * 3739), 100.0 / (0.28 * 3739), 100.0 / (0.2 * 3739))},
        {"tavri/dravon", Vec3(50.0 / (0.28 * 1536.96248), 50.0 / (0.28 * 1536.96248), 50.0 / (0.19 * 1536.96248))},
    };
    const Vec3 tumble(0.05, -0.03, 0.04);  // rad/s
    for (const auto& c : cases) {
        SCOPED_TRACE(c.class_name);
        restart();
        host::Vessel& v = in_orbit(c.class_name);
        v.avel = tumble;
        const double attitude_fuel = v.tanks.back().mass;
        ASSERT_TRUE(world().set_navmode(v, NavMode::killrot));
        // Each axis has its own couple and brakes on its own: the slowest one sets the time.
        const double stop_time = tumble.cwiseAbs().cwiseQuotient(c.angular_accel).maxCoeff();
        double ended = -1.0;
        for (int step = 0; step < 200 && ended < 0.0; ++step) {
            const Vec3 before = v.avel;
            run(1);
            for (int k = 0; k < 3; ++k) {
                EXPECT_LE(std::abs(v.avel[k]), std::abs(before[k]) + 1e-9) << "axis " << k << " at step " << step;
                EXPECT_GE(v.avel[k] * tumble[k], -1e-6) << "axis " << k << " overshot at step " << step;
            }
            if (v.pilot.navmode == NavMode::none) ended = world().time();
        }
        // Within two steps of 0.01 s, and 1 % for the spin's own coupling of the axes.
        EXPECT_NEAR(ended, stop_time, 0.02 + 0.01 * stop_time);
        EXPECT_LT(v.avel.norm(), 1e-4);
        EXPECT_LT(v.tanks.back().mass, attitude_fuel) << "the attitude tank paid for it";
        for (const auto& t : v.thrusters) EXPECT_EQ(t.level(), 0.0) << "all quiet once still";
    }
}

// The angle between the axis a mode points and where it should point, worked out here
// from the vessel's path: +z along the velocity, against it, along the orbit's angular
// momentum r x v, against it, away from the body, towards it; +y away from the body (level).
double off_target(const host::Vessel& v, NavMode mode) {
    const Vec3 r = v.rpos, u = v.rvel, h = r.cross(u);
    auto between = [](const Vec3& a, const Vec3& b) {
        return std::acos(std::clamp(a.normalized().dot(b.normalized()), -1.0, 1.0));
    };
    switch (mode) {
    case NavMode::prograde: return between(v.rot.col(2), u);
    case NavMode::retrograde: return between(v.rot.col(2), -u);
    case NavMode::normal: return between(v.rot.col(2), h);
    case NavMode::antinormal: return between(v.rot.col(2), -h);
    case NavMode::radial: return between(v.rot.col(2), r);
    case NavMode::antiradial: return between(v.rot.col(2), -r);
    case NavMode::level: return between(v.rot.col(1), r);
    default: return 0.0;
    }
}

TEST_F(Navmodes, PointingModesTurnWithoutOvershootAndHoldWithinADegree) {
    struct Case {
        const char* class_name;
        NavMode mode;
    };
    const Case cases[] = {
        {"tavri/corvel_stg4", NavMode::prograde},  {"tavri/corvel_stg4", NavMode::retrograde},
        {"tavri/dravon", NavMode::prograde},       {"tavri/dravon", NavMode::retrograde},
        {"tavri/tavri", NavMode::prograde},        {"tavri/tavri", NavMode::retrograde},
        {"tavri/corvel_stg4", NavMode::normal},    {"tavri/corvel_stg4", NavMode::antinormal},
        {"tavri/corvel_stg4", NavMode::radial},    {"tavri/corvel_stg4", NavMode::antiradial},
        {"tavri/dravon", NavMode::level},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.class_name) + " " + host::navmode_name(c.mode));
        restart();
        host::Vessel& v = in_orbit(c.class_name, "30 40 50");
        ASSERT_TRUE(world().set_navmode(v, c.mode));
        // 60 s to turn and settle, closing the angle all the way: an overshoot would open it again.
        double last = off_target(v, c.mode);
        EXPECT_GT(last, 20.0 * deg) << "a turn to make";
        for (int tenth = 0; tenth < 600; ++tenth) {
            run(10);
            const double now = off_target(v, c.mode);
            ASSERT_LE(now, last + 0.001 * deg) << "at " << world().time() << " s";
            last = now;
        }
        // Holding takes small steady firings, not full-thrust pulses back and forth.
        double strongest = 0.0;
        for (int second = 0; second < 120; ++second) {
            for (int step = 0; step < 100; ++step) {
                run(1);
                for (const auto& t : v.thrusters) strongest = std::max(strongest, t.level());
            }
            ASSERT_LT(off_target(v, c.mode), 1.0 * deg) << "at " << world().time() << " s";
        }
        EXPECT_LT(strongest, 0.05);
    }
}

// A step of 100 s (time acceleration 10^4 on a step of 0.01 s) is longer than any turn:
// the modes must still settle and not blow up.
TEST_F(Navmodes, ModesSettleAtEveryTimeAcceleration) {
    for (double dt : {0.1, 1.0, 10.0, 100.0}) {
        SCOPED_TRACE("step " + std::to_string(dt) + " s");
        restart();
        host::Vessel& v = in_orbit("tavri/corvel_stg4");
        v.avel = Vec3(0.02, 0.01, -0.03);
        ASSERT_TRUE(world().set_navmode(v, NavMode::prograde));
        const int steps = static_cast<int>(std::ceil(3000.0 / dt));
        run(steps, dt);
        EXPECT_LT(angle(v.rot.col(2), v.rvel), 1.0 * deg);
        EXPECT_LT(v.avel.norm(), 0.01) << "turning about with the orbit (0.0011 rad/s), no faster";

        ASSERT_TRUE(world().set_navmode(v, NavMode::killrot));
        run(std::max(3, static_cast<int>(10.0 / dt)), dt);
        EXPECT_EQ(v.pilot.navmode, NavMode::none);
        EXPECT_LT(v.avel.norm(), 1e-4);
    }
}

}  // namespace
