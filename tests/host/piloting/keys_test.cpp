// The host's own keys: the keypad's attitude and translation groups, the
// throttle, the navigation-mode and time-acceleration keys, and the keys a
// vessel keeps for itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig.h"

namespace {

using host::NavMode;

// Piloting fixture helpers: focused() spawns "Ship" of a class and gives it the keyboard,
// in_group() tells a thruster's group membership, and navmode_events() lists the mode switches in
// the order they were recorded.
class Piloting : public test::HostTest {
protected:
    // Giving the vessel focus is what routes the world's key presses to it. Each test must call
    // this after start(), because start() resets the world.
    host::Vessel& focused(const std::string& class_name) {
        host::Vessel& v = spawn("Ship", class_name);
        world().set_focus(&v);
        return v;
    }
    // Membership is decided by the thruster's address, not its position in the list, so the
    // pointer passed must come from v.thrusters itself. A vessel with no group of that type
    // answers false for every thruster.
    static bool in_group(const host::Vessel& v, THGROUP_TYPE type, const host::Thruster* t) {
        const host::ThrusterGroup* g = v.group(type);
        if (g == nullptr) return false;
        for (const host::Thruster* m : g->thrusters)
            if (m == t) return true;
        return false;
    }
    // Reads the "mode" field of each navmode event, so a test can compare the whole sequence at
    // once, including the "off" entries.
    std::vector<std::string> navmode_events() const {
        std::vector<std::string> out;
        for (const auto& e : events("navmode")) out.push_back(e.data["mode"].get<std::string>());
        return out;
    }
};

// Each case restarts the world, so no level or mode is carried over from the case before.
TEST_F(Piloting, EachKeypadKeyFiresExactlyItsGroupWhileHeld) {
    struct Case {
        const char* class_name;
        DWORD key;
        bool translation;  // the keypad switched to translation first
        std::vector<DWORD> modifiers;
        THGROUP_TYPE group;
        double level;
    };
    // With Ctrl the group fires at a tenth of full. Keypad 6 fires bank right in attitude mode but
    // the forward group once the keypad is in translation mode.
    const Case cases[] = {
        {"tavri/tavri", OAPI_KEY_NUMPAD2, false, {}, THGROUP_ATT_PITCHUP, 1.0},
        {"tavri/tavri", OAPI_KEY_NUMPAD8, false, {}, THGROUP_ATT_PITCHDOWN, 1.0},
        {"tavri/tavri", OAPI_KEY_NUMPAD1, false, {}, THGROUP_ATT_YAWLEFT, 1.0},
        {"tavri/tavri", OAPI_KEY_NUMPAD3, false, {}, THGROUP_ATT_YAWRIGHT, 1.0},
        {"tavri/tavri", OAPI_KEY_NUMPAD4, false, {}, THGROUP_ATT_BANKLEFT, 1.0},
        {"tavri/tavri", OAPI_KEY_NUMPAD6, false, {}, THGROUP_ATT_BANKRIGHT, 1.0},
        {"tavri/tavri", OAPI_KEY_NUMPAD6, true, {}, THGROUP_ATT_FORWARD, 1.0},
        {"tavri/tavri", OAPI_KEY_NUMPAD2, false, {OAPI_KEY_LCONTROL}, THGROUP_ATT_PITCHUP, 0.1},
        {"tavri/corvel_stg4", OAPI_KEY_NUMPAD8, false, {}, THGROUP_ATT_PITCHDOWN, 1.0},
        {"tavri/dravon", OAPI_KEY_NUMPAD4, false, {}, THGROUP_ATT_BANKLEFT, 1.0},
    };
    for (const auto& c : cases) {
        // The trace names the class, the key code and the group, so a failure inside the loop
        // shows which case broke.
        SCOPED_TRACE(std::string(c.class_name) + " key " + std::to_string(c.key) + " group " + std::to_string(c.group));
        start(test::project_paths());
        host::Vessel& v = focused(c.class_name);
        // The divide key switches the keypad to translation before the key is held.
        if (c.translation) world().press_key(OAPI_KEY_DIVIDE, {});
        world().hold_key(c.key, c.modifiers, 0.05);
        // This one step runs while the 0.05 s hold is still on, so the levels read below are the
        // levels while the key is held.
        run(1);
        for (std::size_t i = 0; i < v.thrusters.size(); ++i)
            EXPECT_EQ(v.thrusters[i].level(), in_group(v, c.group, &v.thrusters[i]) ? c.level : 0.0) << "thruster " << i;
        run(10);  // released after 0.05 s
        for (std::size_t i = 0; i < v.thrusters.size(); ++i)
            EXPECT_EQ(v.thrusters[i].level(), 0.0) << "thruster " << i << " after the release";
    }
}

// Shift with the keypad commands the spacecraft's reaction wheels, not its thrusters.
TEST_F(Piloting, TheSpacecraftsShiftKeypadKeysFireNoThruster) {
    // Keypad 5 and 9 are included as well. Each key is pressed once with left Shift and then held
    // with right Shift, so both Shift keys and both ways of keying are covered.
    const DWORD keys[] = {OAPI_KEY_NUMPAD1, OAPI_KEY_NUMPAD2, OAPI_KEY_NUMPAD3, OAPI_KEY_NUMPAD4,
                          OAPI_KEY_NUMPAD5, OAPI_KEY_NUMPAD6, OAPI_KEY_NUMPAD8, OAPI_KEY_NUMPAD9};
    for (DWORD key : keys) {
        SCOPED_TRACE("key " + std::to_string(key));
        start(test::project_paths());
        host::Vessel& v = focused("tavri/tavri");
        world().press_key(key, {OAPI_KEY_LSHIFT});
        world().hold_key(key, {OAPI_KEY_RSHIFT}, 0.05);
        run(3);
        for (std::size_t i = 0; i < v.thrusters.size(); ++i) EXPECT_EQ(v.thrusters[i].level(), 0.0) << "thruster " << i;
        // Even Shift with keypad 5, which alone starts kill-rotation, must leave no navigation
        // mode.
        EXPECT_EQ(v.pilot.navmode, NavMode::none);
    }
    // The wheels did turn it (Shift with keypad 2 raises the pitch rate).
    start(test::project_paths());
    host::Vessel& v = focused("tavri/tavri");
    world().hold_key(OAPI_KEY_NUMPAD2, {OAPI_KEY_LSHIFT}, 0.05);
    run(1);
    EXPECT_GT(v.avel.x(), 0.0);
}

// Three + presses from 0 make 0.3. EXPECT_DOUBLE_EQ tolerates the rounding that comes from adding
// tenths.
TEST_F(Piloting, ThrottleKeysStepTheMainEngineByTenthsAndTheStarCutsIt) {
    host::Vessel& v = focused("tavri/tavri");
    for (int i = 0; i < 3; ++i) world().press_key(OAPI_KEY_ADD, {});
    run(1);
    EXPECT_DOUBLE_EQ(v.group_level(THGROUP_MAIN), 0.3);
    world().press_key(OAPI_KEY_SUBTRACT, {});
    run(1);
    EXPECT_DOUBLE_EQ(v.group_level(THGROUP_MAIN), 0.2);
    // From 0.2, twelve more tenths would reach 1.4, so the level must stop at 1.0. The check below
    // uses an exact comparison.
    for (int i = 0; i < 12; ++i) world().press_key(OAPI_KEY_ADD, {});
    run(1);
    EXPECT_EQ(v.group_level(THGROUP_MAIN), 1.0) << "ten tenths are exactly full, and no more";
    world().press_key(OAPI_KEY_MULTIPLY, {});
    run(1);
    EXPECT_EQ(v.group_level(THGROUP_MAIN), 0.0);
    world().press_key(OAPI_KEY_NUMPAD0, {});  // hover: the spacecraft has none, nothing happens
    run(1);
    EXPECT_EQ(v.group_level(THGROUP_HOVER), 0.0);
}

// Five T presses go 1, 10, 100, 1000, 10000. The fifth changes nothing and records no warp event,
// which leaves four events. Five R presses bring the factor back down to 1.
TEST_F(Piloting, TimeAccelerationKeysGoByTensFrom1To10000) {
    focused("tavri/dravon");
    for (int i = 0; i < 5; ++i) world().press_key(OAPI_KEY_T, {});
    run(1);
    EXPECT_EQ(world().time_acceleration(), 1e4);
    ASSERT_EQ(events("warp").size(), 4u) << "10, 100, 1000, 10000, then no change";
    EXPECT_EQ(events("warp").back().data["factor"], 1e4);
    for (int i = 0; i < 5; ++i) world().press_key(OAPI_KEY_R, {});
    run(1);
    EXPECT_EQ(world().time_acceleration(), 1.0);
}

TEST_F(Piloting, NavigationModeKeysSwitchModesThatExcludeEachOther) {
    host::Vessel& v = focused("tavri/corvel_stg4");
    // A velocity along z gives prograde and retrograde a direction to point.
    v.rvel = host::Vec3(0, 0, 7500);
    world().press_key(OAPI_KEY_LBRACKET, {});
    run(1);
    EXPECT_EQ(v.pilot.navmode, NavMode::prograde);
    world().press_key(OAPI_KEY_RBRACKET, {});
    run(1);
    EXPECT_EQ(v.pilot.navmode, NavMode::retrograde) << "retrograde takes over from prograde";
    world().press_key(OAPI_KEY_RBRACKET, {});
    run(1);
    EXPECT_EQ(v.pilot.navmode, NavMode::none) << "its own key again switches it off";
    world().press_key(OAPI_KEY_L, {});
    world().press_key(OAPI_KEY_NUMPAD5, {});
    run(1);
    EXPECT_EQ(v.pilot.navmode, NavMode::killrot) << "kill-rotation takes over from level";
    run(100);
    EXPECT_EQ(v.pilot.navmode, NavMode::none) << "and ends itself once the vessel is still";
    // A mode replaced by another records only the new mode. "off" appears only when a key switches
    // a mode off or the mode ends itself.
    EXPECT_EQ(navmode_events(), (std::vector<std::string>{"prograde", "retrograde", "off", "level", "killrot", "off"}));
}

// A vessel whose groups cannot turn it every way a mode needs gets no mode.
TEST_F(Piloting, AVesselWithoutTheGroupsAModeNeedsGetsAWarningAndNoMode) {
    allow_warnings = true;
    start(test::probe_paths());
    host::Vessel& v = focused("test/rig");  // one bank-right pair
    // set_navmode reports failure with false. The warning lists the four groups prograde needs, in
    // that order.
    EXPECT_FALSE(world().set_navmode(v, NavMode::prograde));
    EXPECT_EQ(v.pilot.navmode, NavMode::none);
    ASSERT_EQ(events("warning").size(), 1u);
    EXPECT_EQ(events("warning")[0].data["message"],
              "vessel \"Ship\" has no pitch up, pitch down, yaw left, yaw right attitude thrusters for navigation mode "
              "prograde");
    EXPECT_TRUE(events("navmode").empty());
}

class KeysTheVesselKeeps : public test::RigTest {};

TEST_F(KeysTheVesselKeeps, AKeyTheVesselConsumesNeverReachesTheHost) {
    host::Vessel& v = rig("R");
    world().set_focus(&v);
    world().press_key(OAPI_KEY_T, {});  // the rig consumes T
    run(1);
    EXPECT_EQ(world().time_acceleration(), 1.0);
    // The held keys: with right Alt the rig takes the keyboard, and its bank-right pair stays idle.
    world().hold_key(OAPI_KEY_NUMPAD6, {OAPI_KEY_RALT}, 0.05);
    run(1);
    EXPECT_EQ(v.group_level(THGROUP_ATT_BANKRIGHT), 0.0);
    // Ten steps outlast the 0.05 s hold, so the Alt-held key is released before the same key is
    // held again without Alt.
    run(10);
    world().hold_key(OAPI_KEY_NUMPAD6, {}, 0.05);
    run(1);
    EXPECT_EQ(v.group_level(THGROUP_ATT_BANKRIGHT), 1.0) << "left to the host, the key fires the pair";
}

}  // namespace
