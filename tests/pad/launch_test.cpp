// The release watch on the vehicle's main thrust and the launch sequence:
// smoke, the tower turning away, and the pad's removal ten minutes later.
#include <gtest/gtest.h>

#include <cmath>

#include "pad_fixture.h"

namespace {

using namespace pad_test;

class PadLaunch : public PadTest {
protected:
    void SetUp() override {
        PadTest::SetUp();
        load(pad_scenario());
    }
    bool attached() { return vehicle().parent() == &pad(); }
};

TEST_F(PadLaunch, TheMainLevelStartsTheLaunchAboveZeroAndReleasesAboveEightTenths) {
    struct Case {
        double level;
        bool launched;
        bool released;
    };
    const Case cases[] = {
        {0.0, false, false},
        {0.5, true, false},
        {0.8, true, false},
        {std::nextafter(0.8, 1.0), true, true},
        {1.0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("main level " + std::to_string(c.level));
        start(test::project_paths());
        load(pad_scenario());
        throttle(vehicle(), c.level);
        run(1, 0.1);
        EXPECT_EQ(own_line(pad(), "LTEM"), c.launched ? "1 0.10" : "0 0.00");
        EXPECT_EQ(smoke_level(pad(), 0), c.launched ? 1.0 : 0.0);
        EXPECT_EQ(smoke_level(pad(), 1), c.launched ? 1.0 : 0.0);
        EXPECT_EQ(animation(pad(), tower), c.launched ? 0.1 : 0.0);
        EXPECT_EQ(attached(), !c.released);
        EXPECT_EQ(events("detached").size(), c.released ? 1u : 0u);
        EXPECT_TRUE(events("warning").empty());  // the next case starts a fresh log
    }
}

TEST_F(PadLaunch, TheVehicleIsReleasedInTheFirstStepAboveEightTenthsAndLiftsOff) {
    const double levels[] = {0.5, 0.5, 0.8, 0.8, 0.85};
    for (std::size_t step = 0; step < std::size(levels); ++step) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        throttle(vehicle(), levels[step]);
        EXPECT_TRUE(attached());
        run(1, 0.5);
    }
    EXPECT_FALSE(attached());
    const auto detached = events("detached");
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0].t, 2.0);  // the fifth step began at 2 s
    EXPECT_EQ(detached[0].data["child"], "Vehicle");
    EXPECT_EQ(detached[0].data["parent"], "Pad");
    EXPECT_EQ(detached[0].data["attachment"], "MT");
    // The launch began with the first step: five steps of the launch timer.
    EXPECT_EQ(own_line(pad(), "LTEM"), "1 2.50");

    const double start_altitude = test::iface(vehicle()).GetAltitude();
    run(20, 0.5);
    EXPECT_GT(test::iface(vehicle()).GetAltitude(), start_altitude + 20.0);
}

TEST_F(PadLaunch, OnceLaunchedThePadGoesOnWhateverTheVehicleDoes) {
    throttle(vehicle(), 0.3);
    run(1, 0.1);
    throttle(vehicle(), 0.0);
    run(4, 0.1);
    EXPECT_EQ(own_line(pad(), "LTEM"), "1 0.50");
    EXPECT_TRUE(attached());
}

TEST_F(PadLaunch, WithNothingAttachedNothingStarts) {
    start(test::project_paths());
    load(pad_scenario("", false));
    run(50, 0.1);
    EXPECT_EQ(own_line(pad(), "LTEM"), "0 0.00");
    EXPECT_EQ(own_line(pad(), "ANMT"), "0 0.0000 0 0.0000");
    EXPECT_EQ(smoke_level(pad(), 0), 0.0);
}

TEST_F(PadLaunch, SmokeStopsAtExactlyTwoSecondsAfterTheLaunch) {
    throttle(vehicle(), 1.0);
    // Steps of a quarter second add up exactly: the eighth step ends at 2 s.
    for (int step = 1; step <= 12; ++step) {
        run(1, 0.25);
        const double want = step < 8 ? 1.0 : 0.0;
        EXPECT_EQ(smoke_level(pad(), 0), want) << "step " << step;
        EXPECT_EQ(smoke_level(pad(), 1), want) << "step " << step;
    }
}

TEST_F(PadLaunch, ThePadRemovesItselfInTheFirstStepAfterTenMinutesAndTheVehicleFliesOn) {
    throttle(vehicle(), 1.0);
    run(1200, 0.5);  // launch_time is exactly 600 s now
    ASSERT_NE(world().find("Pad"), nullptr);
    EXPECT_EQ(own_line(pad(), "LTEM"), "1 600.00");
    EXPECT_TRUE(events("deleted").empty());

    run(1, 0.5);
    EXPECT_EQ(world().find("Pad"), nullptr);
    const auto deleted = events("deleted");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].data["name"], "Pad");
    EXPECT_EQ(deleted[0].t, 600.0);  // after the callbacks of the frame that began at 600 s

    host::Vessel& v = vehicle();
    EXPECT_EQ(v.parent(), nullptr);
    const double altitude = test::iface(v).GetAltitude();
    EXPECT_GT(altitude, 100000.0);
    run(10, 0.5);
    EXPECT_NE(test::iface(v).GetAltitude(), altitude);
}

TEST_F(PadLaunch, WithStepsOfATenthOfASecondTheTowerIsAwayInTheEleventhStep) {
    throttle(vehicle(), 0.5);
    run(10, 0.1);
    // Ten tenths add up to just below 1: the tower is still moving.
    EXPECT_LT(animation(pad(), tower), 1.0);
    EXPECT_GT(animation(pad(), tower), 0.9999);
    EXPECT_EQ(own_line(pad(), "ANMT").substr(0, 2), "1 ");
    run(1, 0.1);
    EXPECT_EQ(animation(pad(), tower), 1.0);
    EXPECT_EQ(own_line(pad(), "ANMT"), "2 1.0000 0 0.0000");
    run(5, 0.1);
    EXPECT_EQ(animation(pad(), tower), 1.0);
}

}  // namespace
