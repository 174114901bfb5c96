// The pad's scenario lines "ANMT" and "LTEM", and the pad scenario with its
// flight script.
#include <gtest/gtest.h>

#include "pad_fixture.h"
#include "runner/flight.h"

namespace {

using namespace pad_test;
using host::Vec3;

const std::string pad_scn = std::string(TAVRI_SCENARIO_DIR) + "/tavri/pad/pad.scn";
const std::string pad_script = std::string(TAVRI_SCENARIO_DIR) + "/tavri/pad/pad.txt";

class PadScenario : public PadTest {};

TEST_F(PadScenario, LoadedLinesAreShownAtOnceAndDriveTheNextStep) {
    struct Case {
        const char* lines;
        double tower_loaded, mss_loaded;  // animation states before the first step
        const char* anmt;                 // after one step of 0.1 s
        const char* ltem;
    };
    const Case cases[] = {
        // The tower goes on moving without a launch.
        {"ANMT 1 0.5 0 0", 0.5, 0.0, "1 0.6000 0 0.0000", "0 0.00"},
        // Positions are taken as read; a state the pad does not name stays.
        {"ANMT 7 1.5 3 -0.25", 1.5, -0.25, "7 1.5000 0 0.0000", "0 0.00"},
        {"anmt 2 1 2 1", 1.0, 1.0, "2 1.0000 2 1.0000", "0 0.00"},
        // A line with only its first value sets only the first member.
        {"LTEM 1", 0.0, 0.0, "1 0.1000 0 0.0000", "1 0.10"},
        // A tag run into a letter still matches; the scan then finds no number.
        {"ANMTx 1 0.5 1 0.5", 0.0, 0.0, "0 0.0000 0 0.0000", "0 0.00"},
        // A launch turns a returning tower away again.
        {"ANMT 3 0.5 0 0\n  LTEM 1 5", 0.5, 0.0, "1 0.6000 0 0.0000", "1 5.10"},
        // Only 1 means launched: any other value keeps the sequence off.
        {"ANMT 3 0.5 0 0\n  LTEM 2 5", 0.5, 0.0, "3 0.4000 0 0.0000", "2 5.00"},
        {"ANMT 3 0.123456 1 0.5\n  LTEM 0 7.777", 0.123456, 0.5, "3 0.0235 1 0.5002", "0 7.78"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        start(test::project_paths());
        load(pad_scenario(std::string("  ") + c.lines, false));
        EXPECT_EQ(animation(pad(), tower), c.tower_loaded);
        EXPECT_EQ(animation(pad(), mss), c.mss_loaded);
        run(1, 0.1);
        EXPECT_EQ(own_line(pad(), "ANMT"), c.anmt);
        EXPECT_EQ(own_line(pad(), "LTEM"), c.ltem);
        // The pad's lines are never handed to the host's parser to be kept.
        EXPECT_TRUE(pad().kept_lines.empty());
        EXPECT_TRUE(events("warning").empty());
    }
}

TEST_F(PadScenario, ThePadsLinesComeAfterTheHostLinesAnmtFirst) {
    load(pad_scenario("  ANMT 1 0.25 3 0.5\n  LTEM 1 3.5"));
    const std::string text = world().save_scenario_text();
    const auto block = text.find("Pad:tavri/corvel_pad\n");
    ASSERT_NE(block, std::string::npos);
    const auto end = text.find("END\n", block);
    const std::string pad_block = text.substr(block, end - block);
    const std::string head = "Pad:tavri/corvel_pad\n  STATUS Landed Earth\n  POS ";
    EXPECT_EQ(pad_block.substr(0, head.size()), head);
    const std::string tail = "  ANMT 1 0.2500 3 0.5000\n  LTEM 1 3.50\n";
    ASSERT_GE(pad_block.size(), tail.size());
    EXPECT_EQ(pad_block.substr(pad_block.size() - tail.size()), tail);
}

TEST_F(PadScenario, SavedMidSmokeItHoldsTheRoundedTimerAndSmokesOnUntilTwoSeconds) {
    load(pad_scenario());
    throttle(vehicle(), 0.5);
    run(2, 0.617);  // launch_time 1.234 s
    const std::string saved = world().save_scenario_text();
    EXPECT_NE(saved.find("  LTEM 1 1.23\n"), std::string::npos) << saved;

    start(test::project_paths());
    world().load_scenario_text(saved, "saved.scn");
    EXPECT_EQ(vehicle().parent(), &pad());
    // 1.23 s plus tenths: smoke through 1.93 s, none at 2.03 s.
    for (int step = 1; step <= 9; ++step) {
        run(1, 0.1);
        EXPECT_EQ(smoke_level(pad(), 0), step <= 7 ? 1.0 : 0.0) << "step " << step;
    }
}

TEST_F(PadScenario, ThePadScenarioStandsThePadUprightWithTheVehicleOnMt) {
    world().load_scenario(pad_scn);
    host::Vessel& p = pad();
    host::Vessel& v = vehicle();
    EXPECT_TRUE(p.landed);
    EXPECT_EQ(v.parent(), &p);
    EXPECT_EQ(world().focus(), &p);
    EXPECT_NEAR(test::iface(p).GetAltitude(), 0.05, 1e-6);

    const Vec3 up = world().global_pos(p) - world().body("Earth")->position(world().mjd());
    const Vec3 pad_z = p.rot * Vec3::UnitZ();
    EXPECT_GT(pad_z.dot(up.normalized()), 1.0 - 1e-12);
    // The vehicle stands on the pad's axis, its +z up, its foot on "MT".
    EXPECT_GT((v.rot * Vec3::UnitZ()).dot(pad_z), 1.0 - 1e-12);
    const Vec3 mt = world().global_pos(p) + p.rot * p.attachments[0].pos;
    const Vec3 foot = world().global_pos(v) + v.rot * v.attachments[0].pos;
    EXPECT_LT((foot - mt).norm(), 1e-6);

    // Saving at once gives back the file's vessels as they were loaded.
    const std::string first = world().save_scenario_text();
    start(test::project_paths());
    world().load_scenario_text(first, "first.scn");
    EXPECT_EQ(world().save_scenario_text(), first);
}

TEST_F(PadScenario, ItsFlightScriptLaunchesTheVehicleAndThePadRemovesItself) {
    runner::FlightOptions options;
    options.scenario = pad_scn;
    options.script = runner::read_script(pad_script);
    std::vector<host::Event> log;
    const runner::FlightResult result =
        runner::fly(test::project_paths(), options, [&](const host::Event& e) { log.push_back(e); });
    EXPECT_EQ(result.warnings, 0);

    auto first = [&](const std::string& kind) -> const host::Event* {
        for (const auto& e : log)
            if (e.kind == kind) return &e;
        return nullptr;
    };
    const host::Event* key = first("key");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->data["vessel"], "Pad");
    EXPECT_EQ(key->data["consumed"], true);

    const host::Event* detached = first("detached");
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->data["child"], "Vehicle");
    EXPECT_NEAR(detached->t, 42.0, 1e-6);

    const host::Event* deleted = first("deleted");
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(deleted->data["name"], "Pad");
    EXPECT_NEAR(deleted->t, 640.0, 0.02);

    // The last state of all holds the vehicle alone, far up and climbing or coasting.
    const host::Event* last_state = nullptr;
    for (const auto& e : log)
        if (e.kind == "state") last_state = &e;
    ASSERT_NE(last_state, nullptr);
    EXPECT_EQ(last_state->data["vessel"]["name"], "Vehicle");
    EXPECT_GT(last_state->data["vessel"]["altitude"].get<double>(), 100000.0);
}

}  // namespace
