// The kick stage's flight sequence, flown through the host with the real module.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_fixture.h"
#include "scratch_dir.h"

namespace {

using host::Vec3;

// Flies the real kick stage module through the host. Each test spawns the stage, focuses it and
// presses its keys one frame at a time. It then reads back thruster levels, tank masses, angular
// velocity, created vessels, HUD rows and the stage's saved scenario lines. The sequence is
// spin-up on N, yoyo despin and release on M, and spacecraft separation on J, each acting once.
// Tests also cover the main motor latch, the despin's frozen reference rate and its end cases,
// reloading saved states, and a separation the host cannot carry out. run(n, dt) uses dt as the
// step where given.
class KickStageFlight : public test::HostTest {
protected:
    // Spawns the stage and gives it focus, since keys reach only the focus vessel.
    host::Vessel& stage() {
        host::Vessel& v = spawn("Dravon", "tavri/dravon");
        world().set_focus(&v);
        return v;
    }
    // Each press is followed by one frame, so its effect is visible when this returns.
    void press(DWORD key, std::vector<DWORD> modifiers = {}) {
        world().press_key(key, modifiers, std::to_string(key));
        run(1);
    }
    // The stage's own lines as it saves them now.
    std::string lines() { return world().save_scenario_text(); }
    std::vector<std::string> hud_texts() {
        std::vector<std::string> out;
        // draw_hud at 1024 by 768 may return nothing, and then the list stays empty.
        const auto pic = world().draw_hud(1024, 768);
        if (pic)
            for (const auto& r : pic->rows) out.push_back(r.text);
        return out;
    }
    bool has(const char* name) { return world().find(name) != nullptr; }
};

// Thruster and tank indices in creation order, as the configuration tests check them.
constexpr int main_motor = 0, spin_motor_1 = 13, spin_motor_2 = 14;
constexpr int main_tank = 0, spin_tank_1 = 1, spin_tank_2 = 2;

TEST_F(KickStageFlight, AnyMainLevelLatchesTheMotorAtFullUntilTheTankIsEmpty) {
    host::Vessel& v = stage();
    // Any level above zero, 0.05 here, is enough to start the motor.
    test::iface(v).SetThrusterGroupLevel(THGROUP_MAIN, 0.05);
    int frames = 0;
    // Capped at 20000 frames so that a tank that never empties ends the loop.
    while (v.tanks[main_tank].mass > 0.0 && frames < 20000) {
        run(1, 0.1);
        ++frames;
        ASSERT_EQ(v.thrusters[main_motor].level(), 1.0) << "frame " << frames;
        test::iface(v).SetThrusterGroupLevel(THGROUP_MAIN, 0.0);  // the pilot cannot throttle back
    }
    EXPECT_EQ(v.tanks[main_tank].mass, 0.0);
    // 1068 kg at the motor's flow; the burn takes as long as the tank and thrust give.
    const double flow = v.thrusters[main_motor].max_thrust / v.thrusters[main_motor].isp;
    EXPECT_NEAR(frames * 0.1, 1068.0 / flow, 0.1);
    run(1, 0.1);
    // After burnout, the stage's saved SPIN line must read as given, compared as text.
    EXPECT_NE(lines().find("SPIN 2 0 0.0000"), std::string::npos) << lines();
}

TEST_F(KickStageFlight, SpinMotorsSpinTheStageUpAndStopTogether) {
    host::Vessel& v = stage();
    press(OAPI_KEY_N);
    EXPECT_EQ(v.thrusters[spin_motor_1].level(), 1.0);
    EXPECT_EQ(v.thrusters[spin_motor_2].level(), 1.0);
    // Torque about z of the two motors, as the host has them.
    double torque = 0.0;
    // Each motor's torque about z is the z part of pos × dir times thrust. For both motors, -0.623
    // × 0.9659 × 1037 is about -624, so the total is about -1248: the negative sense.
    for (int i : {spin_motor_1, spin_motor_2})
        torque += v.thrusters[i].pos.cross(v.thrusters[i].dir).z() * v.thrusters[i].max_thrust;
    // Burn time is tank mass times isp over thrust: 0.48124 × 2603.7 / 1037 is about 1.208 s,
    // about 121 frames.
    const double burn = 0.48124 * v.thrusters[spin_motor_1].isp / v.thrusters[spin_motor_1].max_thrust;
    while (v.thrusters[spin_motor_1].level() > 0.0 && world().time() < 100) run(1);
    EXPECT_EQ(v.tanks[spin_tank_1].mass, 0.0);
    EXPECT_EQ(v.tanks[spin_tank_2].mass, 0.0);
    EXPECT_EQ(v.thrusters[spin_motor_2].level(), 0.0);
    EXPECT_NEAR(world().time(), burn, 0.02);
    // The spin expected from a constant torque over the burn, divided by pmi.z times mass, within
    // 1% of the result.
    EXPECT_NEAR(v.avel.z(), torque * burn / (v.pmi.z() * v.mass()), 0.01 * std::abs(v.avel.z()));
    EXPECT_NE(v.avel.z(), 0.0);

    log_.clear();
    const double spin = v.avel.z();
    // A second N after the spin motors are spent is consumed, but gives no thrust and no change in
    // spin.
    press(OAPI_KEY_N);
    EXPECT_EQ(events("key")[0].data["consumed"], true);
    EXPECT_EQ(v.thrusters[spin_motor_1].level(), 0.0) << "a second N does nothing";
    EXPECT_EQ(v.avel.z(), spin);
}

// The spin motors turn the stage the negative way about z, so both senses are flown.
TEST_F(KickStageFlight, YoyoDespinEndsInTheReleaseAndASmallOppositeSpin) {
    for (const double s : {2.0, -2.0}) {
        SCOPED_TRACE(s);
        start(test::project_paths());
        host::Vessel& v = stage();
        // A small wobble: it turns about z with the spin, but keeps its size through the despin.
        const Vec3 wobble(0.01, -0.02, 0);
        // The loop flies s = 2 and s = -2 from a fresh world each time.
        v.avel = wobble + Vec3(0, 0, s);
        run(2);
        // M starts the deployment. At 0.002 of the animation per 0.01 s step, 500 steps reach 1
        // and the release follows near 5.02 s, counting the two frames run before.
        press(OAPI_KEY_M);
        while (!has("Yoyo1") && world().time() < 10) run(1);
        EXPECT_NEAR(world().time(), 5.02, 0.011) << "deployment ends just after 5 s";
        EXPECT_EQ(v.meshes[1].visibility, MESHVIS_NEVER);
        // After release the spin is -0.0475 × s, so -0.095 for s = 2: smaller and of the opposite
        // sense.
        EXPECT_NEAR(v.avel.z(), -0.0475 * s, 1e-12);
        // The x–y wobble may turn, but its magnitude stays at wobble.norm().
        EXPECT_NEAR(std::hypot(v.avel.x(), v.avel.y()), wobble.norm(), 1e-9);
        EXPECT_EQ(v.animations[0].state, 1.0);
        struct Yoyo {
            const char* name;
            Vec3 point, dv;
        };
        // Each yoyo's release point and push in stage coordinates, on opposite sides of the stage.
        for (const Yoyo& y :
             {Yoyo{"Yoyo1", {7.009, -0.607, 0.455}, {0, -1, 0}}, Yoyo{"Yoyo2", {-7.009, 0.607, 0.455}, {0, 1, 0}}}) {
            SCOPED_TRACE(y.name);
            host::Vessel& yoyo = *world().find(y.name);
            // Released from the stage's state of that step, then flown with it for one step.
            EXPECT_LT((yoyo.rpos - (v.rpos + v.rot * y.point)).norm(), 0.05);
            EXPECT_LT((yoyo.rvel - (v.rvel + v.rot * y.dv)).norm(), 0.01);
            // The yoyo's spin about z is expected at 0.05 × s + 0.1, within 0.002 × |s|.
            EXPECT_NEAR(yoyo.avel.z(), 0.05 * s + 0.1, 0.002 * std::abs(s));
        }
    }
}

// The despin rate is frozen from the last stowed step; a stage that has lost
// spin since reaches zero first, and the step that would pass zero ends on it.
TEST_F(KickStageFlight, ADespinThatReachesZeroReleasesBeforeTheDeploymentEnds) {
    for (const double s : {2.0, -2.0}) {
        SCOPED_TRACE(s);
        start(test::project_paths());
        host::Vessel& v = stage();
        v.avel = Vec3(0, 0, s);
        run(2);                        // reference 0.38 s: 0.0038 s a step
        v.avel = Vec3(0, 0, s / 4.0);  // 131 steps bring it to 0.0022 s, the 132nd to zero
        press(OAPI_KEY_M);
        while (!has("Yoyo1") && world().time() < 10) run(1);
        // Released at the 132nd step of 0.002, so the animation stops at 0.264 rather than 1.
        EXPECT_NEAR(v.animations[0].state, 132 * 0.002, 1e-9);
        EXPECT_TRUE(has("Yoyo2"));
        EXPECT_EQ(v.meshes[1].visibility, MESHVIS_NEVER);
        // The release spin is -0.25 times the reference 0.19 × s, the same as in the full
        // deployment, although the stage had slowed.
        EXPECT_NEAR(v.avel.z(), -0.25 * 0.19 * s, 1e-12);
    }
}

TEST_F(KickStageFlight, DespinWithoutSpinReleasesAtTheFirstStep) {
    host::Vessel& v = stage();
    // One frame first; M is then pressed with zero spin.
    run(1);
    press(OAPI_KEY_M);
    EXPECT_TRUE(has("Yoyo1"));
    EXPECT_TRUE(has("Yoyo2"));
    // With no spin to remove, the release comes in the first deployment step and leaves the z spin
    // at exactly zero.
    EXPECT_EQ(v.avel.z(), 0.0);
    EXPECT_NEAR(v.animations[0].state, 0.002, 1e-15) << "one step of deployment";

    log_.clear();
    press(OAPI_KEY_M);
    EXPECT_EQ(events("key")[0].data["consumed"], true);
    // The log was cleared, so any vessel made by this M would show here.
    EXPECT_TRUE(events("created").empty()) << "a second M releases nothing";
    EXPECT_NEAR(v.animations[0].state, 0.002, 1e-15);
}

TEST_F(KickStageFlight, ADeploymentLandingOnExactlyOneDoesNotRelease) {
    host::Vessel& v = stage();
    v.avel = Vec3(0, 0, 10.0);  // so that the despin cannot end it first
    // A 1.25 s step makes each deployment step 0.25 of the animation, the same rate as 0.002 per
    // 0.01 s, so four steps land exactly on 1.
    run(1, 1.25);
    world().press_key(OAPI_KEY_M, {}, "M");
    run(4, 1.25);  // 0.25 a step: 0.25, 0.5, 0.75, 1.0
    EXPECT_EQ(v.animations[0].state, 1.0);
    // Reaching exactly 1.0 does not release; the release comes on the following step.
    EXPECT_FALSE(has("Yoyo1"));
    run(1, 1.25);
    EXPECT_TRUE(has("Yoyo1"));
}

TEST_F(KickStageFlight, JReleasesTheSpacecraftAheadAndHandsItTheFocus) {
    host::Vessel& v = stage();
    // An orbital velocity gives the stage motion that the spacecraft must inherit.
    v.rvel = Vec3(0, 7500, 0);
    press(OAPI_KEY_J);
    ASSERT_TRUE(has("TAVRI"));
    host::Vessel& sc = *world().find("TAVRI");
    EXPECT_EQ(world().focus(), &sc);
    EXPECT_EQ(sc.class_name, "tavri/tavri");
    EXPECT_LT((sc.rvel - v.rvel - v.rot * Vec3(0, 0, 0.3)).norm(), 1e-6);  // one step of tidal difference
    // Separation runs along the stage's z axis: the 2.04 mesh offset plus 0.3 over one 0.01 s
    // step, 2.043 in all.
    EXPECT_NEAR((sc.rpos - v.rpos).dot(v.rot * Vec3::UnitZ()), 2.04 + 0.3 * 0.01, 1e-6);
    for (const auto& t : sc.tanks) EXPECT_EQ(t.mass, t.max_mass);
    EXPECT_TRUE(v.meshes[2].deleted);
    // The empty mass drops from 465 to 82 with the spacecraft gone.
    EXPECT_EQ(v.empty_mass, 82.0);

    // J handed the focus to the spacecraft, so it is given back for the second J. The two
    // creations counted below are the stage and the spacecraft.
    world().set_focus(&v);
    press(OAPI_KEY_J);
    EXPECT_EQ(events("key").back().data["consumed"], true);
    EXPECT_EQ(events("created").size(), 2u) << "a second J creates nothing";
}

TEST_F(KickStageFlight, KeysPassOnlyAsPlainPresses) {
    host::Vessel& v = stage();
    struct Case {
        const char* what;
        std::vector<DWORD> modifiers;
        bool consumed;
    };
    // Shift and right control leave N unconsumed, while alt does not.
    for (const Case& c : {Case{"shift", {OAPI_KEY_LSHIFT}, false}, Case{"right ctrl", {OAPI_KEY_RCONTROL}, false},
                          Case{"alt", {OAPI_KEY_LALT}, true}}) {
        SCOPED_TRACE(c.what);
        log_.clear();
        world().set_focus(&v);
        // K is not one of the stage's keys, so it serves as the unconsumed baseline in each round.
        press(OAPI_KEY_K);  // not one of the stage's keys
        EXPECT_EQ(events("key")[0].data["consumed"], false);
        log_.clear();
        press(OAPI_KEY_N, c.modifiers);
        EXPECT_EQ(events("key")[0].data["consumed"], c.consumed);
    }
}

TEST_F(KickStageFlight, TheHudShowsDeltaVAndTheKeysStillToUse) {
    host::Vessel& v = stage();
    const auto pic = world().draw_hud(1024, 768);
    ASSERT_TRUE(pic.has_value());
    ASSERT_EQ(pic->rows.size(), 4u);
    // Rows sit at x 10. After the first row there is a gap of 32, then steps of 16.
    const int ys[] = {167, 199, 215, 231};
    const char* texts[] = {"Remaining dV = 3000.14 m/s", "Fire Spin Motors = N", "Despin Yoyos = M", "Jettison TAVRI = J"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pic->rows[i].x, 10);
        EXPECT_EQ(pic->rows[i].y, ys[i]);
        EXPECT_EQ(pic->rows[i].text, texts[i]);
        EXPECT_EQ(pic->rows[i].colour, 0x66FF66u);
    }
    // Each key used removes its row from the HUD.
    press(OAPI_KEY_N);
    EXPECT_EQ(hud_texts().size(), 3u);
    press(OAPI_KEY_M);  // not spinning yet: released at once
    EXPECT_EQ(hud_texts().size(), 2u);
    press(OAPI_KEY_J);
    // J gave the focus to the spacecraft, so the stage is focused again to draw its HUD.
    world().set_focus(&v);
    const auto rows = hud_texts();
    ASSERT_EQ(rows.size(), 1u);
    // substr(15) skips "Remaining dV = ", which is 15 characters, leaving the number.
    EXPECT_GT(std::stod(rows[0].substr(15)), 3000.14) << "lighter after the separation";
}

// The readout adds the spin motors' axial share to the main motor's term; the
// attitude propellant is dead mass in both, and the spin term carries the main propellant.
TEST_F(KickStageFlight, TheDeltaVRowAddsTheSpinAndMainMotorTerms) {
    host::Vessel& v = stage();
    struct Case {
        const char* what;
        double empty, main, spin;
        const char* row;
    };
    // Spent spin motors leave 2524.02 × ln((465 + 3 + 1068) / 468), about 2999.72. Full spin tanks
    // add 2603.7 × 0.2588 × ln(1536.96 / 1536), about 0.42, giving a fresh stage's 3000.14. With
    // the main tank empty, the spin term alone is 2603.7 × 0.2588 × ln(468.96 / 468), about 1.38.
    const Case cases[] = {
        {"separated, full tanks", 82.0, 1068.0, 0.48124, "Remaining dV = 6581.87 m/s"},
        {"spin motors spent", 465.0, 1068.0, 0.0, "Remaining dV = 2999.72 m/s"},
        {"main motor burnt out", 465.0, 0.0, 0.48124, "Remaining dV = 1.38 m/s"},
        {"all burnt out", 82.0, 0.0, 0.0, "Remaining dV = 0.00 m/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        v.empty_mass = c.empty;
        v.tanks[main_tank].mass = c.main;
        v.tanks[spin_tank_1].mass = c.spin;
        v.tanks[spin_tank_2].mass = c.spin;
        // at(0) throws if the HUD drew no rows.
        EXPECT_EQ(hud_texts().at(0), c.row);
    }
}

TEST_F(KickStageFlight, SavedStateLinesRoundTripAndResume) {
    host::Vessel& v = stage();
    v.avel = Vec3(0, 0, 1.0);
    run(1);
    // The press runs the first deployment step, so 199 more make 200.
    press(OAPI_KEY_M);
    run(199);  // 200 steps of 0.002
    const std::string saved = lines();
    // The YOYO line's last field matches the state 0.4 after 200 steps. The SPIN line's last field
    // matches the frozen reference 0.19 for a spin of 1.
    EXPECT_NE(saved.find("YOYO 0 1 0.4000"), std::string::npos) << saved;
    EXPECT_NE(saved.find("SPIN 0 0 0.1900"), std::string::npos) << saved;

    // The old world is destroyed before start builds a new one, so only the saved text carries
    // state across.
    world_.reset();
    start(test::project_paths());
    load(saved);
    host::Vessel& again = *world().find("Dravon");
    world().set_focus(&again);
    EXPECT_EQ(again.animations[0].state, 0.0) << "the animation waits for the first step";
    const double wz = again.avel.z();
    run(1);
    // One step removes 0.19 × 0.01 from the spin, and the animation moves 0.002 on from the
    // restored 0.4.
    EXPECT_NEAR(again.avel.z(), wz - 0.19 * 0.01, 1e-9) << "despin with the frozen reference";
    EXPECT_NEAR(again.animations[0].state, 0.402, 1e-9);
}

TEST_F(KickStageFlight, LoadedStatesRestoreTheirReducedForms) {
    struct Case {
        const char* what;
        const char* yoyo;
        bool yoyos_hidden, spacecraft_gone, released_at_first_step;
    };
    // Each case loads only a YOYO line. The expected mesh states, empty mass, release at the first
    // step and effect of J all follow from it.
    const Case cases[] = {
        {"release due", "YOYO 0 2 0.3000", true, false, true},
        {"released", "YOYO 0 3 1.0000", true, false, false},
        {"spacecraft gone", "YOYO 1 0 0.0000", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world_.reset();
        start(test::project_paths());
        // A minimal scenario: one stage orbiting Earth at 7000000 from its centre.
        load(std::string("BEGIN_SHIPS\nDravon:tavri/dravon\n  STATUS Orbiting Earth\n  RPOS 7000000 0 0\n  ") + c.yoyo +
             "\nEND\nEND_SHIPS\n");
        host::Vessel& v = *world().find("Dravon");
        world().set_focus(&v);
        EXPECT_EQ(v.meshes[1].visibility == MESHVIS_NEVER, c.yoyos_hidden);
        EXPECT_EQ(v.meshes[2].deleted, c.spacecraft_gone);
        EXPECT_EQ(v.empty_mass, c.spacecraft_gone ? 82.0 : 465.0);
        run(1);
        EXPECT_EQ(has("Yoyo1"), c.released_at_first_step);
        // J creates the spacecraft only where it is still aboard.
        press(OAPI_KEY_J);
        EXPECT_EQ(has("TAVRI"), !c.spacecraft_gone);
    }
}

// When the host cannot create the spacecraft, the stage keeps it aboard as it
// was, and J separates it once the host can.
TEST_F(KickStageFlight, AFailedSeparationLeavesTheStageAsItWasAndJCanBeTriedAgain) {
    allow_warnings = true;
    struct Case {
        const char* what;
        const char* spacecraft_class_file;  // nullptr: none
    };
    // Two ways the spacecraft's creation fails: no tavri.cfg, or a class file naming a module that
    // does not exist.
    for (const Case& c : {Case{"class file missing", nullptr}, Case{"module missing", "Module = no_such_module\n"}}) {
        SCOPED_TRACE(c.what);
        const test::ScratchDir config;
        const auto classes = config.path() / "tavri";
        std::filesystem::create_directories(classes);
        const std::filesystem::path project_classes = std::filesystem::path(TAVRI_CONFIG_DIR) / "tavri";
        // Only the stage's class file is copied into the scratch directory, which start uses along
        // with the module directory.
        std::filesystem::copy_file(project_classes / "dravon.cfg", classes / "dravon.cfg");
        if (c.spacecraft_class_file != nullptr) std::ofstream(classes / "tavri.cfg") << c.spacecraft_class_file;
        start({config.path(), TAVRI_MODULE_DIR});

        host::Vessel& v = stage();
        press(OAPI_KEY_J);
        EXPECT_EQ(events("key").back().data["consumed"], true);
        EXPECT_FALSE(has("TAVRI"));
        EXPECT_FALSE(v.meshes[2].deleted);
        EXPECT_EQ(v.empty_mass, 465.0);
        EXPECT_EQ(world().focus(), &v);
        // The saved YOYO line still begins 0 0, and the HUD still offers J.
        EXPECT_NE(lines().find("YOYO 0 0"), std::string::npos);
        EXPECT_EQ(hud_texts().back(), "Jettison TAVRI = J");

        // Putting the real class file in place lets the retry succeed without restarting the
        // world.
        std::filesystem::copy_file(project_classes / "tavri.cfg", classes / "tavri.cfg",
                                   std::filesystem::copy_options::overwrite_existing);
        press(OAPI_KEY_J);
        ASSERT_TRUE(has("TAVRI"));
        EXPECT_EQ(world().focus(), world().find("TAVRI"));
        EXPECT_TRUE(v.meshes[2].deleted);
        EXPECT_EQ(v.empty_mass, 82.0);
    }
}

}  // namespace
