// The reaction wheels: the kill-rotation switch, the keypad rate commands and
// the damping, with the HUD rows that show them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "craft_fixture.h"

namespace {

using host::Vec3;
using test::iface;
using test::craft_dt;
using test::rate_limit;
using test::wheel_step;

// Fixture type only; every test here builds its spacecraft on the CraftTest simulation with
// new_craft.
class ReactionWheels : public test::CraftTest {};

// True if any recorded HUD row carries the kill-rotation text; used once the mode should be off,
// where the row's position no longer matters.
bool kill_row_shown(const std::vector<host::RecordedText>& rows) {
    for (const auto& r : rows)
        if (r.text == "RW KillRot Active") return true;
    return false;
}

TEST_F(ReactionWheels, ShiftWithKeypad5SwitchesKillRotationOnAndOff) {
    // Turning, so that the damping does not end the mode in its first step.
    new_craft().avel = Vec3(0.1, 0, 0);
    // press_kill_rotation presses Shift with keypad 5, runs one frame and reports whether the
    // vessel consumed the key; the first value of the saved "KROT" line then reads 1 for the mode
    // on.
    EXPECT_TRUE(press_kill_rotation());
    EXPECT_EQ(saved_krot(), "1 0") << "on";
    // The same key with the other Shift must reach the same switch, and a second press turns the
    // mode off, giving "0 0".
    EXPECT_TRUE(press(OAPI_KEY_NUMPAD5, {OAPI_KEY_RSHIFT}));
    EXPECT_EQ(saved_krot(), "0 0") << "off again, with right Shift";
}

// Key events the switch leaves to the host, and those it takes.
TEST_F(ReactionWheels, OnlyAPressOfKeypad5WithShiftIsTheSwitch) {
    // One key event handed straight to the buffered-key callback, with the expected return value
    // and the saved "KROT" text it should leave.
    struct Case {
        const char* what;
        DWORD key;
        bool down;
        std::array<DWORD, 2> held;  // 0: none
        // The value clbkConsumeBufferedKey must return: 1 when the switch takes the event, 0 when
        // it leaves it to the host.
        int consumed;
        const char* krot;
    };
    // Ctrl alongside Shift still counts, Ctrl alone does not, a release is never taken, and only
    // keypad 5 switches; the main-row 5 and other keypad keys do not.
    const Case cases[] = {
        {"shift and keypad 5", OAPI_KEY_NUMPAD5, true, {OAPI_KEY_LSHIFT, 0}, 1, "1 0"},
        {"shift and ctrl and keypad 5", OAPI_KEY_NUMPAD5, true, {OAPI_KEY_LSHIFT, OAPI_KEY_RCONTROL}, 1, "1 0"},
        {"release", OAPI_KEY_NUMPAD5, false, {OAPI_KEY_LSHIFT, 0}, 0, "0 0"},
        {"keypad 5 without shift", OAPI_KEY_NUMPAD5, true, {0, 0}, 0, "0 0"},
        {"keypad 5 with ctrl", OAPI_KEY_NUMPAD5, true, {OAPI_KEY_LCONTROL, 0}, 0, "0 0"},
        {"shift and another key", OAPI_KEY_NUMPAD2, true, {OAPI_KEY_LSHIFT, 0}, 0, "0 0"},
        {"shift and 5 of the main keys", OAPI_KEY_5, true, {OAPI_KEY_LSHIFT, 0}, 0, "0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restarts the simulation so that a mode switched on by an earlier case is not carried
        // over.
        start(test::project_paths());
        host::Vessel& v = new_craft();
        // Key-state array indexed by key code; a set high bit (0x80) marks a key as down and zero
        // as up.
        char kstate[256] = {0};
        kstate[c.key] = static_cast<char>(c.down ? 0x80 : 0);
        for (DWORD k : c.held)
            if (k != 0) kstate[k] = static_cast<char>(0x80);
        // Called directly, without running a frame, so the saved line reflects only this one
        // event.
        EXPECT_EQ(callbacks(v).clbkConsumeBufferedKey(c.key, c.down, kstate), c.consumed);
        EXPECT_EQ(saved_krot(), c.krot);
    }
}

// One frame of held keys from a given rate, about one axis at a time so that
// the host's own rotation leaves the rate as the wheels set it.
TEST_F(ReactionWheels, HeldKeypadKeysWithShiftStepTheRate) {
    // d is the rate change of one frame and L the largest commanded rate, both in rad/s.
    const double d = wheel_step;
    const double L = rate_limit;
    // A starting angular velocity, the keys held together for one frame, and the angular velocity
    // expected after that frame.
    struct Case {
        const char* what;
        Vec3 start;
        std::vector<DWORD> keys;
        Vec3 want;
    };
    // Each key moves its axis one step toward its sign, cut at ±L and skipped beyond it, while a
    // key pointing back toward zero moves a full step; with both keys down the results match
    // raising first and lowering second, so from L the raise stays at L and the lower gives L - d,
    // while from rest they cancel to 0.
    const Case cases[] = {
        {"keypad 2 raises x", {0, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD2}, {d, 0, 0}},
        {"keypad 8 lowers x", {0, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD8}, {-d, 0, 0}},
        {"keypad 1 raises y", {0, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD1}, {0, d, 0}},
        {"keypad 3 lowers y", {0, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD3}, {0, -d, 0}},
        {"keypad 6 raises z", {0, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD6}, {0, 0, d}},
        {"keypad 4 lowers z", {0, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD4}, {0, 0, -d}},
        {"right shift", {0, 0, 0}, {OAPI_KEY_RSHIFT, OAPI_KEY_NUMPAD2}, {d, 0, 0}},
        {"ctrl is not looked at", {0, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_LCONTROL, OAPI_KEY_NUMPAD2}, {d, 0, 0}},
        {"shift alone", {0.05, 0, 0}, {OAPI_KEY_LSHIFT}, {0.05, 0, 0}},
        {"cut at the limit", {L - d / 2, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD2}, {L, 0, 0}},
        {"cut at the negative limit", {0, 0, -L + d / 2}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD4}, {0, 0, -L}},
        {"at the limit", {L, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD2}, {L, 0, 0}},
        {"beyond the limit, not pushed out", {0, 0.3, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD1}, {0, 0.3, 0}},
        {"beyond the negative limit, not pushed out", {0, -0.3, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD3}, {0, -0.3, 0}},
        {"beyond the limit, brought in a step", {0.3, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD8}, {0.3 - d, 0, 0}},
        {"both keys from rest", {0, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD2, OAPI_KEY_NUMPAD8}, {0, 0, 0}},
        {"both keys at the limit", {L, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD2, OAPI_KEY_NUMPAD8}, {L - d, 0, 0}},
        {"both keys near the limit", {L - d / 2, 0, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD2, OAPI_KEY_NUMPAD8},
         {L - d, 0, 0}},
        {"both keys at the negative limit", {0, -L, 0}, {OAPI_KEY_LSHIFT, OAPI_KEY_NUMPAD1, OAPI_KEY_NUMPAD3},
         {0, -L, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(test::project_paths());
        host::Vessel& v = new_craft();
        // Set after new_craft so that the case's start rate replaces the spawned rest state.
        v.avel = c.start;
        // Each key held alone for one frame; the host merges them into one key state.
        for (DWORD k : c.keys) world().hold_key(k, {}, craft_dt);
        // The single frame in which the merged key state reaches the wheels.
        run(1, craft_dt);
        // EXPECT_DOUBLE_EQ on each axis, so every step must land within a few ulps of the table,
        // including exactly L at a cut.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_DOUBLE_EQ(v.avel[axis], c.want[axis]) << "axis " << axis << ", got (" << v.avel.transpose() << ")";
    }
}

// The wheels act on the held keys but never take them from the host, whose
// own handling of the key state must still run.
TEST_F(ReactionWheels, ARateCommandLeavesTheKeysToTheHost) {
    host::Vessel& v = new_craft();
    run(1, craft_dt);  // the host now has a step length to give
    char kstate[256] = {0};
    kstate[OAPI_KEY_LSHIFT] = static_cast<char>(0x80);
    kstate[OAPI_KEY_NUMPAD2] = static_cast<char>(0x80);
    // A return of 0 leaves the key state to the host; the rate command is still applied inside
    // this same call, since no frame runs between it and the check below.
    EXPECT_EQ(callbacks(v).clbkConsumeDirectKey(kstate), 0);
    EXPECT_DOUBLE_EQ(v.avel.x(), wheel_step) << "and the command was applied";
}

// Gaining 2 degrees/s each second from rest reaches the 10 degrees/s limit after 5 s, which is 500
// frames of 0.01 s.
TEST_F(ReactionWheels, HoldingShiftWithKeypad2RaisesPitchRateTo10DegreesPerSecondIn5Seconds) {
    host::Vessel& v = new_craft();
    // Held for 7 s, so that the last 2 s check that the rate stays pinned at the limit.
    world().hold_key(OAPI_KEY_NUMPAD2, {OAPI_KEY_LSHIFT}, 7.0);
    double reached_at = -1.0;
    for (int n = 1; n <= 700; ++n) {
        run(1, craft_dt);
        const double t = n * craft_dt;
        const double x = v.avel.x();
        // 100 frames at 2 degrees/s² and 0.01 s each give 2 degrees/s; 250 frames give 5
        // degrees/s.
        if (n == 100) {
            EXPECT_NEAR(x, 2.0 * frame::degree, 1e-12) << "after 1 s";
        }
        if (n == 250) {
            EXPECT_NEAR(x, 5.0 * frame::degree, 1e-12) << "after 2.5 s";
        }
        // Records the first frame in which x equals the limit exactly; every later frame must
        // still equal it, so the cut has to land on rate_limit itself rather than near it.
        if (reached_at < 0.0 && x == rate_limit) reached_at = t;
        if (reached_at >= 0.0) {
            ASSERT_EQ(x, rate_limit) << "held on at t=" << t;
        }
        ASSERT_LE(x, rate_limit) << "at t=" << t;
        // Pitch commands must not leak into y or z, which stay exactly zero.
        ASSERT_EQ(v.avel.y(), 0.0);
        ASSERT_EQ(v.avel.z(), 0.0);
    }
    // The 0.015 s tolerance lets the frame that reaches the limit fall about one frame either side
    // of frame 500.
    EXPECT_NEAR(reached_at, 5.0, 0.015);
}

TEST_F(ReactionWheels, WhileKillRotationIsOnTheKeypadChangesNothing) {
    host::Vessel& v = new_craft();
    v.avel = Vec3(0.1, 0, 0);
    // The switching frame already damps x once, so the rate is read after it.
    ASSERT_TRUE(press_kill_rotation());
    const double after_switch = v.avel.x();
    // Each key is held 0.5 s, which is 50 frames; keypad 8 would lower x, keypad 1 raise y and
    // keypad 6 raise z if rate commands ran in this mode.
    world().hold_key(OAPI_KEY_NUMPAD8, {OAPI_KEY_LSHIFT}, 0.5);
    world().hold_key(OAPI_KEY_NUMPAD1, {OAPI_KEY_LSHIFT}, 0.5);
    world().hold_key(OAPI_KEY_NUMPAD6, {OAPI_KEY_LSHIFT}, 0.5);
    run(50, craft_dt);
    // Only the damping acted: 50 steps of it, and nothing about y or z.
    EXPECT_NEAR(v.avel.x(), after_switch - 50 * wheel_step, 1e-12);
    EXPECT_EQ(v.avel.y(), 0.0);
    EXPECT_EQ(v.avel.z(), 0.0);
}

// Losing 0.1 rad/s at about 0.0349 rad/s per second takes about 2.865 s, which is 287 frames, the
// last one cut to exactly zero.
TEST_F(ReactionWheels, KillRotationStopsAPitchOfPointOneRadianPerSecondAndSwitchesItselfOff) {
    host::Vessel& v = new_craft();
    v.avel = Vec3(0.1, 0, 0);
    ASSERT_TRUE(press_kill_rotation());
    double stopped_at = craft_dt;  // the switch's frame damps too
    int n = 1;
    // The loop ends at exact zero; the cap of 1000 frames stops it if the damping never reaches
    // zero.
    while (v.avel.x() != 0.0 && n < 1000) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const double before = v.avel.x();
        EXPECT_EQ(saved_krot(), "1 0");
        const auto rows = hud_rows();
        // While the mode is on, the HUD has the two standing rows plus the highlighted
        // kill-rotation row at index 2.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2].text, "RW KillRot Active");
        EXPECT_EQ(rows[2].colour, 0x66FFFFu);
        run(1, craft_dt);
        ++n;
        stopped_at += craft_dt;
        // The final frame may remove less than a full step, so only frames after which the axis is
        // still turning are checked for a full wheel_step.
        if (v.avel.x() != 0.0) {
            EXPECT_NEAR(v.avel.x(), before - wheel_step, 1e-15);
        }
    }
    EXPECT_EQ(v.avel.x(), 0.0);
    // stopped_at counts the switching frame too; the window from 2.86 to 2.88 s brackets the 2.865
    // s of full steps plus the partial last one.
    EXPECT_GE(stopped_at, 2.86);
    EXPECT_LE(stopped_at, 2.88);
    EXPECT_EQ(saved_krot(), "0 0") << "off in the step that stopped the rotation";
    // The mode switches itself off and its HUD row disappears in the same step.
    EXPECT_FALSE(kill_row_shown(hud_rows()));
}

TEST_F(ReactionWheels, KillRotationDampsEachAxisOnItsOwnAndStaysOnUntilTheLast) {
    host::Vessel& v = new_craft();
    v.avel = Vec3(0.1, -0.05, 0);
    ASSERT_TRUE(press_kill_rotation());
    // -1 marks an axis not yet seen at zero.
    double y_stopped = -1.0, x_stopped = -1.0;
    // n starts at 2 because the switch's own frame was frame 1, so t = n * craft_dt is the elapsed
    // time including that frame.
    for (int n = 2; n <= 400 && x_stopped < 0.0; ++n) {
        run(1, craft_dt);
        const double t = n * craft_dt;
        // y at 0.05 rad/s needs about 1.43 s and x at 0.1 rad/s about 2.87 s, since each axis
        // loses one step per frame on its own.
        if (y_stopped < 0.0 && v.avel.y() == 0.0) y_stopped = t;
        if (x_stopped < 0.0 && v.avel.x() == 0.0) x_stopped = t;
        // The mode must still be "1 0" after y has stopped, for as long as x is turning.
        if (x_stopped < 0.0) {
            ASSERT_EQ(saved_krot(), "1 0") << "x still turning at t=" << t;
        }
    }
    EXPECT_NEAR(y_stopped, 1.44, 0.011);
    EXPECT_NEAR(x_stopped, 2.87, 0.011);
    EXPECT_EQ(v.avel, Vec3(0, 0, 0));
    EXPECT_EQ(saved_krot(), "0 0");
}

// The last step of the damping: what is within one step of zero ends at exactly zero.
TEST_F(ReactionWheels, ARateWithinOneDampingStepEndsAtZero) {
    // b is one damping step in rad/s.
    const double b = wheel_step;
    struct Case {
        const char* what;
        Vec3 start;
        Vec3 want;
        const char* krot;
    };
    // A start of exactly ±b ends at 0 in the switch's frame and turns the mode off there; 2b
    // leaves b with the mode still on; a craft already at rest is switched on and back off within
    // that frame.
    const Case cases[] = {
        {"exactly one step", {b, 0, 0}, {0, 0, 0}, "0 0"},
        {"exactly one step, negative", {0, 0, -b}, {0, 0, 0}, "0 0"},
        {"two steps", {0, 2 * b, 0}, {0, b, 0}, "1 0"},
        {"already at rest", {0, 0, 0}, {0, 0, 0}, "0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(test::project_paths());
        host::Vessel& v = new_craft();
        v.avel = c.start;
        ASSERT_TRUE(press_kill_rotation());
        // Compared exactly: a rate within one step must end at zero, not at a tiny remainder.
        EXPECT_EQ(v.avel, c.want) << "got (" << v.avel.transpose() << ")";
        EXPECT_EQ(saved_krot(), c.krot);
    }
}

TEST_F(ReactionWheels, TheHudShowsDeltaVTheKeysAndTheActiveModeInHighlight) {
    new_craft();
    // Expected HUD text row: screen position, colour and text.
    struct Row {
        int x, y;
        DWORD colour;
        const char* text;
    };
    // The two rows shown with the mode off, 16 pixels apart at x = 10 in 0x66FF66.
    const Row off[] = {{10, 167, 0x66FF66, "Remaining dV = 1200.00 m/s"},
                       {10, 183, 0x66FF66, "Reaction Wheel Att.Ctrl. = SHIFT+NUMPAD"}};
    // Checks the row count first, then each row in drawing order.
    auto expect_rows = [&](const std::vector<host::RecordedText>& got, std::initializer_list<Row> want) {
        ASSERT_EQ(got.size(), want.size());
        std::size_t i = 0;
        for (const Row& w : want) {
            SCOPED_TRACE("row " + std::to_string(i));
            EXPECT_EQ(got[i].x, w.x);
            EXPECT_EQ(got[i].y, w.y);
            EXPECT_EQ(got[i].colour, w.colour);
            EXPECT_EQ(got[i].text, w.text);
            ++i;
        }
    };
    expect_rows(hud_rows(), {off[0], off[1]});
    // A slow turn keeps the mode on for a while.
    world().find("TAVRI")->avel = Vec3(0, 0, 0.05);
    ASSERT_TRUE(press_kill_rotation());
    // The active mode adds a third row 16 pixels lower, in 0x66FFFF.
    expect_rows(hud_rows(), {off[0], off[1], {10, 199, 0x66FFFF, "RW KillRot Active"}});
}

}  // namespace
