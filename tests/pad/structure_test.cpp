// The service structure on the M key, its motion, and the pad's HUD row.
#include <gtest/gtest.h>

#include "pad_fixture.h"

namespace {

using namespace pad_test;

// Each test in this fixture loads the pad without a vehicle and drives its service structure
// through key presses and steps.
class PadStructure : public PadTest {
protected:
    // The pad alone, its service structure loaded in a state and at a position.
    void load_mss(int state, double position) {
        // The four fields are tower state, tower position, structure state and structure position.
        // For example, (3, 0.5) gives "  ANMT 0 0 3 0.5000".
        char line[64];
        std::snprintf(line, sizeof line, "  ANMT 0 0 %d %.4f", state, position);
        load(pad_scenario(line, false));
    }
    // Queues one key, runs a 1 s step and checks that exactly one new "key" event was logged. It
    // then returns that event's consumed flag, so the structure has already moved for one step
    // when press returns.
    bool press(DWORD key, std::vector<DWORD> modifiers = {}) {
        const std::size_t before = events("key").size();
        world().press_key(key, modifiers, "key");
        run(1, 1.0);
        const auto keys = events("key");
        EXPECT_EQ(keys.size(), before + 1);
        return keys.back().data["consumed"].get<bool>();
    }
    // Takes the character after the second space. For "1 0.6000 3 0.4000" the spaces are at
    // indices 1 and 8, so the result is "3". Only a one-digit state is read whole.
    std::string mss_state() {
        const std::string anmt = own_line(pad(), "ANMT");  // "T P M P"
        return anmt.substr(anmt.find(' ', anmt.find(' ') + 1) + 1, 1);
    }
};

// At 0.002 per second, a full travel from 0 to 1 takes 500 s.
constexpr double d = 0.002;  // service structure motion in a step of 1 s

TEST_F(PadStructure, MStartsOrReversesTheServiceStructureAndIsAlwaysConsumed) {
    struct Case {
        int before;
        double position;
        const char* after;
        double moved_to;  // after the step that follows the key
    };
    // State 0 starts the structure out (state 1). Pressing while moving out (1) or while away (2)
    // sends it back (3), and pressing while returning (3) sends it out again.
    const Case cases[] = {
        {0, 0.0, "1", d},
        {1, 0.5, "3", 0.5 - d},
        {2, 1.0, "3", 1.0 - d},
        {3, 0.5, "1", 0.5 + d},
        {7, 0.5, "7", 0.5},  // a state the pad does not name stays, and does not move
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.before) + " at " + std::to_string(c.position));
        start(test::project_paths());
        load_mss(c.before, c.position);
        EXPECT_TRUE(press(OAPI_KEY_M));
        EXPECT_EQ(mss_state(), c.after);
        // DOUBLE_EQ allows rounding in sums like 0.5 - 0.002.
        EXPECT_DOUBLE_EQ(animation(pad(), mss), c.moved_to);
        EXPECT_TRUE(events("warning").empty());  // the next case starts a fresh log
    }
}

TEST_F(PadStructure, MWithShiftOrCtrlHeldOtherKeysAndReleasesAreNotConsumed) {
    struct Case {
        const char* what;
        DWORD key;
        std::vector<DWORD> held;
        bool consumed;
    };
    // Alt does not block the key the way shift and ctrl do.
    const Case cases[] = {
        {"left shift", OAPI_KEY_M, {OAPI_KEY_LSHIFT}, false},
        {"right shift", OAPI_KEY_M, {OAPI_KEY_RSHIFT}, false},
        {"left ctrl", OAPI_KEY_M, {OAPI_KEY_LCONTROL}, false},
        {"right ctrl", OAPI_KEY_M, {OAPI_KEY_RCONTROL}, false},
        {"J", OAPI_KEY_J, {}, false},
        {"N", OAPI_KEY_N, {}, false},
        {"alt", OAPI_KEY_M, {OAPI_KEY_LALT}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(test::project_paths());
        load_mss(0, 0.0);
        EXPECT_EQ(press(c.key, c.held), c.consumed);
        EXPECT_EQ(mss_state(), c.consumed ? "1" : "0");
        EXPECT_TRUE(events("warning").empty());
    }

    // A release of M is not consumed either and changes nothing.
    start(test::project_paths());
    load_mss(0, 0.0);
    // The all-zero key state means no key is held, and down = false passes a release; a return of
    // 0 means the key was not consumed.
    char kstate[256] = {0};
    EXPECT_EQ(static_cast<VESSEL2&>(test::iface(pad())).clbkConsumeBufferedKey(OAPI_KEY_M, false, kstate), 0);
    EXPECT_EQ(mss_state(), "0");
}

// At 0.002 per second the return from 0.3 takes 150 s. The extra step comes to rest at 0 in the
// step after arrival, as test 755 shows. The cap of 200 steps stops the loop if the structure
// never arrives.
TEST_F(PadStructure, ReversedAtThreeTenthsItIsHomeAbout150SecondsLater) {
    load_mss(1, 0.3);
    ASSERT_TRUE(press(OAPI_KEY_M));  // first step of the return
    int steps = 1;
    while (mss_state() == "3" && steps < 200) {
        run(1, 1.0);
        ++steps;
    }
    EXPECT_EQ(mss_state(), "0");
    EXPECT_GE(steps, 150);
    EXPECT_LE(steps, 151);
    EXPECT_EQ(animation(pad(), mss), 0.0);
    // Once at rest, further steps leave the structure at 0.
    run(3, 1.0);
    EXPECT_EQ(animation(pad(), mss), 0.0);
}

TEST_F(PadStructure, FromHomeItIsAwayAtTheFullTurnAfter500Seconds) {
    load_mss(0, 0.0);
    ASSERT_TRUE(press(OAPI_KEY_M));
    // The press step plus 498 steps gives 499 s, so the position is 0.998 and the structure is
    // still moving; it reaches 1 at 500 s and rests by 502 s.
    run(498, 1.0);
    EXPECT_EQ(mss_state(), "1");
    run(3, 1.0);
    EXPECT_EQ(mss_state(), "2");
    EXPECT_EQ(animation(pad(), mss), 1.0);
}

TEST_F(PadStructure, APartThatReachesAnEndExactlyComesToRestOnlyInTheNextStep) {
    // Half-second steps: the tower gains 0.5, the service structure loses 0.001.
    load(pad_scenario("  ANMT 1 0.5 3 0.001", false));
    // Both parts land exactly on their ends, yet their states still read moving (1 and 3) until
    // the next step.
    run(1, 0.5);
    EXPECT_EQ(own_line(pad(), "ANMT"), "1 1.0000 3 0.0000");
    EXPECT_EQ(animation(pad(), tower), 1.0);
    EXPECT_EQ(animation(pad(), mss), 0.0);
    run(1, 0.5);
    EXPECT_EQ(own_line(pad(), "ANMT"), "2 1.0000 0 0.0000");
    EXPECT_EQ(animation(pad(), tower), 1.0);
    EXPECT_EQ(animation(pad(), mss), 0.0);
}

TEST_F(PadStructure, TheHudShowsTheMssHintInEveryState) {
    struct Case {
        int w, h, x, y;
    };
    // The row's position differs with the screen size; both sizes are checked against fixed
    // coordinates.
    const Case sizes[] = {{1024, 768, 10, 183}, {1920, 1080, 310, 135}};
    load(pad_scenario());
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "before the launch" : "after the launch");
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
            const auto hud = world().draw_hud(s.w, s.h);
            ASSERT_TRUE(hud.has_value());
            ASSERT_EQ(hud->rows.size(), 1u);
            EXPECT_EQ(hud->rows[0].x, s.x);
            EXPECT_EQ(hud->rows[0].y, s.y);
            EXPECT_EQ(hud->rows[0].colour, 0x66FF66u);
            EXPECT_EQ(hud->rows[0].text, "Move MSS = M");
        }
        // Full throttle and 5 s launch the vehicle, so the second pass sees the same hint after
        // the launch.
        throttle(vehicle(), 1.0);
        run(5, 1.0);
    }
}

}  // namespace
