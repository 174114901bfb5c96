// The main-motor latch: any main-engine command lights the solid motor for
// good, and it burns at full thrust until its tank is empty.
#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace {

class MainMotor : public test::StageTest {};

TEST_F(MainMotor, StaysOffWithoutACommand) {
    host::Vessel& v = new_stage();
    run(5);
    // With no command the motor stays off, and the tank keeps its full 2060 kg.
    EXPECT_EQ(main_level(v), 0.0);
    EXPECT_EQ(v.tanks[0].mass, 2060.0);
    // "0 0" means not jettisoned and latch clear.
    EXPECT_EQ(saved_stts(), "0 0");
}

TEST_F(MainMotor, AnyCommandLightsItAtFullLevelAndItCannotBeShutDown) {
    host::Vessel& v = new_stage();
    // Even a 0.1 command latches the motor, which reads full level after one frame.
    iface(v).SetThrusterGroupLevel(THGROUP_MAIN, 0.1);
    run(1);
    EXPECT_EQ(main_level(v), 1.0) << "after the first step";
    EXPECT_EQ(saved_stts(), "0 1");

    // Commands of zero and half cannot dim the motor or stop it.
    for (double cut : {0.0, 0.5}) {
        SCOPED_TRACE(cut);
        const double before = v.tanks[0].mass;
        iface(v).SetThrusterGroupLevel(THGROUP_MAIN, cut);
        run(1);
        EXPECT_EQ(main_level(v), 1.0);
        // Each 0.01 s frame burns 55400 / 1936.31068 * 0.01, about 0.286 kg.
        EXPECT_NEAR(before - v.tanks[0].mass, 55400.0 / 1936.31068 * 0.01, 1e-9) << "a full step's flow";
    }
}

TEST_F(MainMotor, BurnsItsTankEmptyAtFullThrustAndThenLetsGo) {
    host::Vessel& v = new_stage();
    const double dt = 0.05;
    // 2060 * 1936.31068 / 55400 is about 72 s, roughly 1440 frames of 0.05 s.
    const double burn_time = 2060.0 * 1936.31068 / 55400.0;  // s
    iface(v).SetThrusterGroupLevel(THGROUP_MAIN, 0.1);
    int frames = 0;
    while (v.tanks[0].mass > 0.0 && frames < 10000) {
        run(1, dt);
        ++frames;
        if (v.tanks[0].mass > 0.0) {
            ASSERT_EQ(main_level(v), 1.0) << "frame " << frames;
        }
    }
    // The empty tank is reached within one frame of the computed time.
    EXPECT_NEAR(frames * dt, burn_time, dt);
    EXPECT_EQ(v.tanks[0].mass, 0.0);
    EXPECT_EQ(v.tanks[1].mass, 1.0) << "the attitude tank feeds no main motor";

    // One frame after the tank runs dry, the latch reads clear again and the HUD shows zero dV.
    run(1, dt);
    EXPECT_EQ(saved_stts(), "0 0");
    EXPECT_EQ(hud_texts().at(0), "Remaining dV = 0.00 m/s");
}

}  // namespace
