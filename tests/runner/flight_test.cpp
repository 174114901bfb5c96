// Flights: every script command's effect, when commands run, run-time script
// errors, scenario errors and the telemetry file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "host_fixture.h"
#include "record/hud_png.h"
#include "runner/flight.h"
#include "runner/state_dump.h"
#include "runner/telemetry.h"
#include "scratch_dir.h"

namespace {

using nlohmann::ordered_json;

// The kick stage at rest in orbit with a passive vessel beside it.
constexpr const char* two_vessels = R"(BEGIN_SHIPS
Dravon:tavri/dravon
  STATUS Orbiting Earth
  RPOS 6778000.00 0.00 0.00
  RVEL 0.000 7668.633 0.000
END
Probe:tavri/yoyo1
  STATUS Orbiting Earth
  RPOS 6778000.00 0.00 30.00
  RVEL 0.000 7668.633 0.000
END
END_SHIPS
)";

class Flight : public ::testing::Test {
protected:
    void TearDown() override {
        if (!allow_warnings)
            for (const auto& e : events_)
                if (e.kind == "warning") ADD_FAILURE() << "host warning at t=" << e.t << ": " << e.data.dump();
    }

    std::filesystem::path write(const std::string& name, const std::string& text) {
        const auto path = dir_.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    runner::FlightOptions options(const std::string& script, const std::string& scenario = two_vessels) {
        runner::FlightOptions o;
        o.scenario = write("flight.scn", scenario);
        o.script = runner::parse_script(script, "flight.txt");
        return o;
    }

    runner::FlightResult fly(const runner::FlightOptions& o) {
        events_.clear();
        return runner::fly(test::project_paths(), o, [this](const host::Event& e) { events_.push_back(e); });
    }
    runner::FlightResult fly(const std::string& script) { return fly(options(script)); }

    std::vector<host::Event> events(const std::string& kind) const {
        std::vector<host::Event> out;
        for (const auto& e : events_)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    // The vessel object of the only state event of a vessel.
    ordered_json state_of(const std::string& name) const {
        std::vector<ordered_json> found;
        for (const auto& e : events("state"))
            if (e.data["vessel"]["name"] == name) found.push_back(e.data["vessel"]);
        EXPECT_EQ(found.size(), 1u) << "state events of " << name;
        return found.empty() ? ordered_json() : found.front();
    }

    test::ScratchDir dir_;
    std::vector<host::Event> events_;
    bool allow_warnings = false;
};

constexpr double dt = 0.01;  // s, the default step

TEST_F(Flight, KeyPressesTheKeyForTheFocusVessel) {
    fly("1 key N\n2 state Dravon\n");
    const auto keys = events("key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_NEAR(keys[0].t, 1.0, 1e-9);
    EXPECT_EQ(keys[0].data["key"], "N");
    EXPECT_EQ(keys[0].data["vessel"], "Dravon");
    EXPECT_EQ(keys[0].data["consumed"], true);
    // The spin motors fired.
    EXPECT_NE(state_of("Dravon")["lines"]["SPIN"].get<std::string>().substr(0, 3), "0 0");
}

TEST_F(Flight, AKeyThatHandsTheFocusOnIsLoggedForTheVesselThatGotIt) {
    fly("1 key J\n");
    const auto keys = events("key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].data["vessel"], "Dravon");
    const auto focus = events("focus");
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus[1].data["name"], "TAVRI");
}

TEST_F(Flight, KeyWithShiftIsNotAPlainPressForTheKickStage) {
    fly("1 key shift+N\n2 state Dravon\n");
    const auto keys = events("key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].data["key"], "shift+N");
    EXPECT_EQ(keys[0].data["consumed"], false);
    EXPECT_EQ(state_of("Dravon")["lines"]["SPIN"], "0 0 0.0000");
}

TEST_F(Flight, HoldPressesTheKeyAtItsTimeAndLogsItsRelease) {
    fly("1 hold M 0.5\n2 state Dravon\n");
    const auto keys = events("key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_NEAR(keys[0].t, 1.0, 1e-9);
    EXPECT_EQ(keys[0].data["key"], "M");
    EXPECT_EQ(keys[0].data["hold"], 0.5);
    const auto released = events("released");
    ASSERT_EQ(released.size(), 1u);
    EXPECT_NEAR(released[0].t, 1.5, 1e-9);
    EXPECT_EQ(released[0].data["key"], "M");
    EXPECT_EQ(released[0].data["vessel"], "Dravon");
    EXPECT_EQ(runner::event_text(keys[0]), "     1.000  key       M -> Dravon, consumed, held for 0.5 s");
    EXPECT_EQ(runner::event_text(released[0]), "     1.500  released  M -> Dravon");
    // The despin has begun (without spin it ends at once and the yo-yos are released).
    EXPECT_NE(state_of("Dravon")["lines"]["YOYO"].get<std::string>().substr(0, 3), "0 0");
}

TEST_F(Flight, ThrottleSetsTheGroupLevel) {
    fly("1 throttle Dravon main 1\n1.5 state Dravon\n");
    const auto s = state_of("Dravon");
    EXPECT_EQ(s["thrusters"][0]["level"], 1.0);
    EXPECT_LT(s["tanks"][0]["mass"].get<double>(), s["tanks"][0]["max"].get<double>());
}

TEST_F(Flight, ThrottleOfAGroupAVesselLacksIsAWarning) {
    allow_warnings = true;
    fly("1 throttle Probe hover 1\n");
    const auto w = events("warning");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].data["message"].get<std::string>().find("has no thruster group hover"), std::string::npos);
}

TEST_F(Flight, FocusMovesTheFocusAndTheKeysWithIt) {
    fly("1 focus Probe\n2 key N\n");
    const auto focus = events("focus");
    ASSERT_EQ(focus.size(), 2u);  // the scenario's, then the script's
    EXPECT_EQ(focus[0].data["name"], "Dravon");
    EXPECT_EQ(focus[1].data["name"], "Probe");
    EXPECT_NEAR(focus[1].t, 1.0, 1e-9);
    ASSERT_EQ(events("key").size(), 1u);
    EXPECT_EQ(events("key")[0].data["vessel"], "Probe");
}

TEST_F(Flight, HudDrawsTheFocusVesselsHudAtTheAskedSize) {
    auto o = options("1 hud\n2 hud 640x480\n");
    o.hud_size = {800, 600};
    fly(o);
    const auto huds = events("hud");
    ASSERT_EQ(huds.size(), 2u);
    EXPECT_EQ(huds[0].data["vessel"], "Dravon");
    EXPECT_EQ(huds[0].data["width"], 800);
    EXPECT_EQ(huds[0].data["height"], 600);
    EXPECT_EQ(huds[1].data["width"], 640);
    EXPECT_EQ(huds[1].data["height"], 480);
    ASSERT_EQ(huds[0].data["rows"].size(), 4u);
    EXPECT_EQ(huds[0].data["rows"][1]["text"], "Fire Spin Motors = N");
    EXPECT_EQ(huds[0].data["rows"][1]["colour"], "0x66FF66");
}

TEST_F(Flight, HudDefaultsTo1024x768AndTheFinalHudIsDrawnWhenAsked) {
    auto o = options("1 hud\n");
    o.final_hud = true;
    const auto result = fly(o);
    const auto huds = events("hud");
    ASSERT_EQ(huds.size(), 2u);
    EXPECT_EQ(huds[0].data["width"], 1024);
    EXPECT_EQ(huds[0].data["height"], 768);
    EXPECT_EQ(huds[1].t, result.end_time);
}

TEST_F(Flight, StateAllDumpsEveryVesselInCreationOrder) {
    fly("1 state all\n");
    const auto states = events("state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].data["vessel"]["name"], "Dravon");
    EXPECT_EQ(states[1].data["vessel"]["name"], "Probe");
}

TEST_F(Flight, SaveWritesAScenarioThatLoadsAgain) {
    const auto file = dir_.path() / "saved.scn";
    fly("1 key N\n3 save " + file.string() + "\n");
    const auto saved = events("saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].data["file"], file.string());
    ASSERT_TRUE(std::filesystem::exists(file));
    host::World again(test::project_paths());
    again.load_scenario(file);
    ASSERT_NE(again.find("Dravon"), nullptr);
    ASSERT_NE(again.find("Probe"), nullptr);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("SPIN 0 2"), std::string::npos) << text.str();
    // Saved again, the loaded scenario gives the same text: the date to the last bit among it.
    EXPECT_EQ(again.save_scenario_text(), text.str());
}

TEST_F(Flight, SetGivesAngularAndLinearVelocity) {
    fly("1 set Dravon avel 0.1 -0.2 0.3\n1 set Probe rvel 1 2 3.5\n1 state Dravon\n1 state Probe\n");
    EXPECT_EQ(state_of("Dravon")["avel"], ordered_json::array({0.1, -0.2, 0.3}));
    EXPECT_EQ(state_of("Probe")["rvel"], ordered_json::array({1.0, 2.0, 3.5}));
}

TEST_F(Flight, SpawnCreatesAVesselInTheParentsFrame) {
    // The parent turned a quarter about y: its +z points along global +x.
    const std::string scenario = R"(BEGIN_SHIPS
Dravon:tavri/dravon
  STATUS Orbiting Earth
  RPOS 6778000.00 0.00 0.00
  RVEL 0.000 7668.633 0.000
  AROT 0.000 90.000 0.000
END
END_SHIPS
)";
    fly(options("1 spawn Probe tavri/yoyo1 Dravon 0 0 10 0 0 2\n1 state Dravon\n1 state Probe\n", scenario));
    const auto created = events("created");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1].data["name"], "Probe");
    EXPECT_EQ(created[1].data["class"], "tavri/yoyo1");
    const auto parent = state_of("Dravon");
    const auto probe = state_of("Probe");
    EXPECT_NEAR(probe["rpos"][0].get<double>() - parent["rpos"][0].get<double>(), 10.0, 1e-6);
    EXPECT_NEAR(probe["rpos"][1].get<double>() - parent["rpos"][1].get<double>(), 0.0, 1e-6);
    EXPECT_NEAR(probe["rpos"][2].get<double>() - parent["rpos"][2].get<double>(), 0.0, 1e-6);
    EXPECT_NEAR(probe["rvel"][0].get<double>() - parent["rvel"][0].get<double>(), 2.0, 1e-9);
    EXPECT_NEAR(probe["rvel"][1].get<double>() - parent["rvel"][1].get<double>(), 0.0, 1e-9);
}

TEST_F(Flight, ACommandRunsAtTheFirstFrameStartingAtOrAfterItsTime) {
    const auto result = fly("0.5 state Dravon\n0.505 state Probe\n");
    const auto states = events("state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_NEAR(states[0].t, 0.50, 1e-9);
    EXPECT_NEAR(states[1].t, 0.51, 1e-9);
    // Without --until the run flies the frame of the last command and stops.
    EXPECT_EQ(result.frames, 52u);
    EXPECT_NEAR(result.end_time, 0.52, 1e-9);
}

// Time is the frame's index times the step, not a running sum: the frame of a command at 3 s
// starts at 3 exactly, and 10^6 frames of 0.01 s end at 10000 exactly.
TEST_F(Flight, FramesStartAtTheirIndexTimesTheStep) {
    fly("3 state Dravon\n");
    ASSERT_EQ(events("state").size(), 1u);
    EXPECT_EQ(events("state")[0].t, 3.0);
    host::World w(test::project_paths());
    for (int i = 0; i < 1000000; ++i) w.frame(0.01);
    EXPECT_EQ(w.time(), 10000.0);
}

// "state BODY" tells where a body is and what a user needs to place a vessel by it: Earth's
// published gravitational parameter, its spin of 7.292115e-5 rad/s, and the Moon at 356,000
// to 407,000 km from it.
TEST_F(Flight, StateOfABodyGivesItsPlaceMotionAndConstants) {
    fly("1 state Earth\n1 state Moon\n");
    const auto states = events("state");
    ASSERT_EQ(states.size(), 2u);
    const ordered_json& earth = states[0].data["body"];
    const ordered_json& moon = states[1].data["body"];
    EXPECT_EQ(earth["name"], "Earth");
    EXPECT_EQ(earth["mu"].get<double>(), 3.986004418e14);
    const auto vec = [](const ordered_json& j) { return host::Vec3(j[0].get<double>(), j[1].get<double>(), j[2].get<double>()); };
    EXPECT_NEAR(vec(earth["spin"]).norm(), 7.292115e-5, 1e-10);
    const double distance = (vec(moon["pos"]) - vec(earth["pos"])).norm();
    EXPECT_GT(distance, 356e6);
    EXPECT_LT(distance, 407e6);
    EXPECT_NEAR((vec(moon["vel"]) - vec(earth["vel"])).norm(), 1020.0, 60.0) << "the Moon's orbital speed";
    for (const char* k : {"radius", "rotation", "j2", "sphere_of_influence"}) EXPECT_TRUE(earth.contains(k)) << k;
}

TEST_F(Flight, UntilEndsTheRunAndLaterCommandsAreNotRun) {
    auto o = options("1 state Dravon\n5 state Probe\n");
    o.until = 2.0;
    o.dt = 0.1;
    const auto result = fly(o);
    EXPECT_EQ(result.frames, 21u);
    ASSERT_EQ(events("state").size(), 1u);
    const auto end = events("end");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].data["skipped_commands"], 1);
    EXPECT_EQ(events_.front().kind, "start");
    EXPECT_EQ(events_.front().data["until"], 2.0);
    EXPECT_EQ(events_.back().kind, "end");
}

TEST_F(Flight, CommandsHeldBackByAConditionThatNeverCameTrueAreAWarning) {
    // The wait blocks the commands after it; the run ends at the last timed command, and the
    // warning names the condition, its line and how many never ran. Commands cut off by --until
    // are no such news.
    allow_warnings = true;
    const auto result = fly("0.5 state Dravon\nwhen Dravon altitude > 123456789 key N\nafter 1 state Probe\n2 state Dravon\n");
    const auto w = events("warning");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].data["message"].get<std::string>(),
              "flight.txt:2: \"when Dravon altitude > 123456789\" never came true, so 3 commands from there on never ran");
    EXPECT_EQ(result.never_ran, w[0].data["message"].get<std::string>());
    auto o = options("1 state Dravon\n5 state Probe\n");
    o.until = 2.0;
    EXPECT_EQ(fly(o).never_ran, "");
    EXPECT_TRUE(events("warning").empty());
}

TEST_F(Flight, CommandsNamingAMissingVesselFailWithTheirLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"1 state Dravon\n2 state Nobody\n", "flight.txt:2: state: there is no vessel \"Nobody\""},
        {"1 focus Nobody\n", "flight.txt:1: focus: there is no vessel \"Nobody\""},
        {"1 throttle Nobody main 1\n", "flight.txt:1: throttle: there is no vessel"},
        {"1 set Nobody avel 0 0 1\n", "flight.txt:1: set: there is no vessel"},
        {"1 spawn P tavri/yoyo1 Nobody 0 0 1\n", "flight.txt:1: spawn: there is no vessel"},
        {"1 spawn P tavri/none Dravon 0 0 1\n", "flight.txt:1: spawn: "},
        {"1 spawn Probe tavri/yoyo1 Dravon 0 0 1\n", "flight.txt:1: spawn: vessel \"Probe\" already exists"},
        {"1 save no/such/folder/x.scn\n", "flight.txt:1: no/such/folder/x.scn: cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        try {
            fly(c.script);
            ADD_FAILURE() << "no error";
        } catch (const runner::InputError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST_F(Flight, AScenarioThatDoesNotLoadNamesItsLineAndLogsNothing) {
    const std::string bad = "BEGIN_SHIPS\nDravon:tavri/dravon\n  RPOS 1 2\nEND\nEND_SHIPS\n";
    try {
        fly(options("1 state all\n", bad));
        ADD_FAILURE() << "no error";
    } catch (const runner::InputError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("flight.scn:3: "), std::string::npos) << what;
        EXPECT_NE(what.find("RPOS"), std::string::npos) << what;
    }
    EXPECT_TRUE(events_.empty());
}

TEST_F(Flight, BadOptionsAreRefusedBeforeFlying) {
    struct Case {
        double dt;
        std::optional<double> until;
        double interval;
    };
    const Case cases[] = {{0.0, std::nullopt, 1.0}, {-0.01, std::nullopt, 1.0}, {NAN, std::nullopt, 1.0},
                          {0.01, -1.0, 1.0},        {0.01, INFINITY, 1.0},      {0.01, std::nullopt, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        auto o = options("1 state all\n");
        o.dt = c.dt;
        o.until = c.until;
        o.telemetry_interval = c.interval;
        EXPECT_THROW(fly(o), runner::InputError);
        EXPECT_TRUE(events_.empty());
    }
}

TEST_F(Flight, TwoRunsGiveTheSameEvents) {
    const std::string script = "1 key N\n2 throttle Dravon main 1\n4 key M\n4 hud\n6 state all\n";
    fly(script);
    std::string first;
    for (const auto& e : events_) first += runner::event_json(e).dump() + "\n";
    fly(script);
    std::string second;
    for (const auto& e : events_) second += runner::event_json(e).dump() + "\n";
    EXPECT_EQ(first, second);
}

TEST_F(Flight, TelemetrySamplesEveryVesselAtTheInterval) {
    auto o = options("2.5 key N\n");
    o.telemetry = dir_.path() / "t.csv";
    o.telemetry_interval = 1.0;
    const auto result = fly(o);
    const auto rows = runner::read_telemetry(*o.telemetry);
    // t = 0, 1, 2 and the end, two vessels each.
    ASSERT_EQ(rows.size(), 8u);
    const double times[] = {0.0, 1.0, 2.0, result.end_time};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rows[i].t, times[i / 2], 1e-9);
        EXPECT_EQ(rows[i].vessel, i % 2 == 0 ? "Dravon" : "Probe");
    }
    EXPECT_DOUBLE_EQ(rows[0].mass, 1536.96248);
    EXPECT_NEAR(rows[0].altitude, 407000.0, 1e-6);
    EXPECT_NE(rows[6].spin_rate, 0.0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "t.csv.partial"));
}

TEST_F(Flight, AFailedRunLeavesNoTelemetryOrSavedScenario) {
    auto o = options("1 state Nobody\n");
    o.telemetry = dir_.path() / "t.csv";
    o.save = dir_.path() / "end.scn";
    EXPECT_THROW(fly(o), runner::InputError);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "t.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "t.csv.partial"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "end.scn"));
}

TEST_F(Flight, SaveOptionWritesTheFinalScenario) {
    auto o = options("1 key N\n");
    o.save = dir_.path() / "end.scn";
    fly(o);
    ASSERT_EQ(events("saved").size(), 1u);
    EXPECT_EQ(events("saved")[0].data["file"], o.save->string());
    host::World again(test::project_paths());
    EXPECT_NO_THROW(again.load_scenario(*o.save));
}

TEST_F(Flight, HudPicturesAreWrittenForEveryHudThatDrawsSomething) {
    // The passive probe's HUD draws nothing: its event says so, and it makes no picture.
    auto o = options("1 hud\n1.5 focus Probe\n2 hud\n2.5 focus Dravon\n3 hud 320x200\n");
    o.hud_png_dir = dir_.path() / "hud";
    o.hud_png_writer = runner::write_hud_png;
    const auto result = fly(o);
    ASSERT_EQ(events("hud").size(), 3u);
    EXPECT_EQ(runner::event_text(events("hud")[1]), "     2.000  hud       Probe 1024x768: nothing drawn");
    ASSERT_EQ(result.hud_pictures.size(), 2u);
    for (const auto& p : result.hud_pictures) EXPECT_TRUE(std::filesystem::exists(p)) << p;
    EXPECT_EQ(result.hud_pictures[0].filename(), "hud-0001-Dravon-1.000s.png");
    EXPECT_EQ(result.hud_pictures[1].filename(), "hud-0002-Dravon-3.000s.png");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*o.hud_png_dir), {}), 2);
}

// The columns of a telemetry file by name, row by row.
std::vector<std::map<std::string, std::string>> csv_table(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    const auto names = runner::csv_fields(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        const auto f = runner::csv_fields(line);
        EXPECT_EQ(f.size(), names.size()) << line;
        auto& row = rows.emplace_back();
        for (std::size_t i = 0; i < names.size() && i < f.size(); ++i) row[names[i]] = f[i];
    }
    return rows;
}

double number(const std::map<std::string, std::string>& row, const std::string& column) {
    const auto it = row.find(column);
    EXPECT_NE(it, row.end()) << column;
    return it == row.end() ? NAN : std::stod(it->second);
}

TEST_F(Flight, TelemetryTellsWhereEachVesselIsAndHowItMovesOverTheGround) {
    // The kick stage resting on the ground at 28.5 deg N, 80.6 deg W; the probe in orbit,
    // spinning backwards about its long axis at 0.1 rad/s.
    const std::string scenario = R"(BEGIN_SHIPS
Dravon:tavri/dravon
  STATUS Landed Earth
  POS -80.6 28.5
  HEADING 90
END
Probe:tavri/yoyo1
  STATUS Orbiting Earth
  RPOS 6778000.00 0.00 0.00
  RVEL 0.000 7668.633 0.000
  VROT 0.0000 0.0000 -5.7295779513
END
END_SHIPS
)";
    auto o = options("2 state all\n", scenario);
    o.telemetry = dir_.path() / "t.csv";
    fly(o);
    const auto rows = csv_table(test::read_file(*o.telemetry));
    ASSERT_EQ(rows.size(), 8u);  // t = 0, 1, 2 and the end, two vessels each
    const auto& pad = rows[0];
    const auto& probe = rows[1];
    EXPECT_EQ(pad.at("ref"), "Earth");
    EXPECT_EQ(probe.at("ref"), "Earth");
    // A landed vessel is where its scenario put it, and still over the ground.
    EXPECT_NEAR(number(pad, "latitude"), 28.5, 1e-9);
    EXPECT_NEAR(number(pad, "longitude"), -80.6, 1e-9);
    EXPECT_NEAR(number(pad, "ground_speed"), 0.0, 1e-6);
    // Its speed is the ground's, carried round by Earth's turn: one sidereal day
    // (86164.0905 s, IERS) per turn at (radius + altitude) cos(latitude) from the axis.
    // Mean radius 6371.0 km (IUGG); the two tables agree to about 1e-6.
    const double omega = 2.0 * M_PI / 86164.0905;
    const double from_axis = (6371.0e3 + number(pad, "altitude")) * std::cos(28.5 * M_PI / 180.0);
    EXPECT_NEAR(number(pad, "speed"), omega * from_axis, 1e-5 * omega * from_axis);
    // The probe, 407 km up on the line to the equinox of J2000 (the global x axis), its spin
    // rate signed. That line lies off the equator of date by the precession since 2000:
    // latitude asin(sin e sin p), e = 23.4393 deg, p = 5028.796 arcsec a century (IAU 2006)
    // over the 0.23151 centuries to MJD 60000.5. Nutation moves it by up to 0.002 deg.
    const double precession = 5028.796 / 3600.0 * (60000.5 - 51544.5) / 36525.0 * M_PI / 180.0;
    const double off_equator = std::asin(std::sin(23.4393 * M_PI / 180.0) * std::sin(precession)) * 180.0 / M_PI;
    EXPECT_NEAR(number(probe, "latitude"), off_equator, 0.003);
    EXPECT_NEAR(number(probe, "altitude"), 407000.0, 1e-6);
    EXPECT_NEAR(number(probe, "speed"), 7668.633, 1e-9);
    EXPECT_NEAR(number(probe, "spin_rate"), -0.1, 1e-9);
    EXPECT_NE(number(probe, "ground_speed"), number(probe, "speed"));
    // Times are the clean numbers they stand for.
    EXPECT_EQ(rows[2].at("t"), "1");
    EXPECT_EQ(rows[4].at("t"), "2");
    EXPECT_EQ(rows[0].at("thruster_levels"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

}  // namespace

namespace {

// The kick stage on an orbit from 400 km at 1 % over circular speed: it climbs towards
// an apoapsis about 280 km higher, half an orbit on.
constexpr const char* climbing = R"(BEGIN_SHIPS
Dravon:tavri/dravon
  STATUS Orbiting Earth
  RPOS 6778000.00 0.00 0.00
  RVEL 0.000 7745.319 0.000
END
END_SHIPS
)";

double climb_rate(const ordered_json& state) {
    const auto r = state["rpos"], v = state["rvel"];
    double rr = 0.0, rv = 0.0;
    for (int k = 0; k < 3; ++k) {
        rr += r[k].get<double>() * r[k].get<double>();
        rv += r[k].get<double>() * v[k].get<double>();
    }
    return rv / std::sqrt(rr);
}

TEST_F(Flight, ACommandWaitingForAnAltitudeRunsInTheFirstFrameAboveIt) {
    auto o = options("when Dravon altitude > 407100 state Dravon\n", climbing);
    o.until = 60.0;
    fly(o);
    const auto s = state_of("Dravon");
    const double altitude = s["altitude"].get<double>();
    EXPECT_GT(altitude, 407100.0) << "from 407 km above the mean radius";
    // A frame earlier it was still below: it climbs by its climb rate times the step.
    EXPECT_LE(altitude - climb_rate(s) * dt, 407100.0);
}

TEST_F(Flight, CommandsWaitForTheApoapsisForAVesselAndForADelayInTurn) {
    auto o = options(R"(0 warp 10
when Dravon passes apoapsis state Dravon
after 0 warp 1
1 spawn Probe tavri/yoyo1 Dravon 0 0 5
when Probe exists state Probe
after 0.5 navmode Dravon killrot
)",
                     climbing);
    o.until = 4000.0;
    fly(o);
    const auto states = events("state");
    ASSERT_EQ(states.size(), 2u);
    // At the apoapsis the vessel stops climbing: one step of 0.1 s before it still climbed,
    // at the radial pull left over there (about 0.2 m/s^2).
    EXPECT_LE(climb_rate(states[0].data["vessel"]), 0.0);
    EXPECT_GT(climb_rate(states[0].data["vessel"]), -0.05);
    EXPECT_GT(states[0].t, 2000.0) << "half an orbit on";
    // The commands after it waited for it: the probe comes at once, the delay after that.
    EXPECT_EQ(states[1].t, states[0].t);
    ASSERT_FALSE(events("navmode").empty());
    EXPECT_NEAR(events("navmode")[0].t, states[0].t + 0.5, 1e-6);
    ASSERT_EQ(events("warp").size(), 2u);
    EXPECT_EQ(events("warp")[1].data["factor"], 1.0);
}

TEST_F(Flight, AScriptThatEndsWaitingForTheFlightNeedsUntil) {
    try {
        fly("0 state Dravon\nwhen Dravon altitude > 1e9 hud\n");
        ADD_FAILURE() << "flown";
    } catch (const runner::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("flight.txt:2: "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("give --until"), std::string::npos) << e.what();
    }
}

TEST_F(Flight, NavmodeHoldsTheVesselAndTheStateShowsItsAxesAndModes) {
    fly("0 navmode Dravon retrograde\n60 state Dravon\n");
    const auto s = state_of("Dravon");
    EXPECT_EQ(s["navmodes"], ordered_json::array({"retrograde"}));
    const auto z = s["axes"][2], v = s["rvel"];
    double dot = 0.0, speed = 0.0;
    for (int k = 0; k < 3; ++k) {
        dot += z[k].get<double>() * v[k].get<double>();
        speed += v[k].get<double>() * v[k].get<double>();
    }
    EXPECT_LT(dot / std::sqrt(speed), -std::cos(1.0 * M_PI / 180.0)) << "+z against the velocity";
}

// The same coast at two time accelerations: a step of 0.1 s and one of 10 s. RK4's error
// over an orbit at 10 s steps is about (n h)^4 of the radius per radian flown (n h = 0.011),
// under a metre over 6000 s; 5 m leaves room for the other bodies' pulls and Earth's
// flattening, which the two step lengths sample at different times.
// Under warp a frame is --dt times the factor, but the frames still meet the times of the
// script and --until: a frame that would pass one ends on it, and the frame that starts at the
// end is one --dt long, as at warp 1.
TEST_F(Flight, WarpedFramesMeetTheScriptsTimesAndTheEnd) {
    struct Case {
        const char* script;
        double until;                // s
        std::vector<double> states;  // when the state commands ran (s)
        std::uint64_t frames;
        double end;                  // s
    };
    const Case cases[] = {
        {"0 warp 10000\n5 state Dravon\n", 20.0, {5.0}, 3, 20.01},  // 0-5, 5-20, 20-20.01
        // Steps of 1 s: to 2, then 2.5, then on from there, the last cut to end at 7.
        {"0 warp 100\nafter 2.5 state Dravon\n7 state Probe\n", 7.0, {2.5, 7.0}, 9, 7.01},
        {"0 warp 1000\n0.005 state Dravon\n", 0.03, {0.01}, 3, 0.04},  // off the --dt grid: the next frame
        {"0 warp 0.5\n0.02 state Dravon\n", 0.03, {0.02}, 7, 0.035},   // below 1 the step is shorter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto o = options(c.script);
        o.until = c.until;
        const auto result = fly(o);
        const auto states = events("state");
        ASSERT_EQ(states.size(), c.states.size());
        for (std::size_t i = 0; i < states.size(); ++i) EXPECT_NEAR(states[i].t, c.states[i], 1e-9) << "state " << i;
        EXPECT_EQ(result.frames, c.frames);
        EXPECT_NEAR(result.end_time, c.end, 1e-9);
    }
}

// The frames a run takes are counted at the warps its script sets: at warp 10^4 a run to
// 2000 s at steps of 10 microseconds is 2 10^4 frames, far within the limit, and without the
// warp it is refused. A warp that waits for the flight counts, the lower of it and the one
// before, from the timed command before it.
TEST_F(Flight, TheFrameLimitCountsTheFramesAtTheScriptsWarps) {
    struct Case {
        const char* script;
        double dt, until;  // s
        double frames;
    };
    const Case cases[] = {
        {"0 warp 10000\n2000 state Dravon\n", 1e-5, 2000.0, 2e4},
        {"0 warp 10\n10 warp 1\n20 state Dravon\n", 0.01, 20.0, 1100.0},
        {"0 warp 10\nwhen Dravon exists warp 0.5\n10 state Dravon\n", 0.01, 10.0, 2000.0},
        {"5 state Dravon\n", 0.01, 20.0, 2000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto o = options(c.script);
        o.dt = c.dt;
        o.until = c.until;
        EXPECT_NEAR(runner::count_frames(o, c.until), c.frames, 1e-6 * c.frames);
        EXPECT_NO_THROW(runner::check_options(o));
    }
    auto unwarped = options("2000 state Dravon\n");
    unwarped.dt = 1e-5;
    EXPECT_THROW(runner::check_options(unwarped), runner::InputError);
}

// A step too long for the orbit cannot follow it: at 1000 s, a fifth of a low orbit, each
// vessel is told so once, with what makes the step and the period it is set against
// (2 pi sqrt(r^3 / mu) at 6778 km from Earth: 5553 s).
TEST_F(Flight, AStepTooLongForAVesselsOrbitIsAWarning) {
    allow_warnings = true;
    auto o = options("1 state all\n5000 state all\n");
    o.dt = 1000.0;
    fly(o);
    const auto warnings = events("warning");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].data.value("message", std::string()),
              "a step of 1000 s (--dt 1000 s, warp 1) is longer than 1/20 of the 5553 s period of an orbit at "
              "vessel \"Dravon\"'s distance of 6778000 m from Earth, and cannot follow its orbit: take a shorter --dt "
              "or a lower warp");
    EXPECT_NE(warnings[1].data.value("message", std::string()).find("vessel \"Probe\""), std::string::npos);
}

// The telemetry's rows are bounded, one per vessel at each sample: the scenario's two vessels
// and the one the script spawns, 4 10^5 samples each, are too many, and the run is refused
// before its first frame.
TEST_F(Flight, TheTelemetryOfEveryVesselIsBoundedBeforeFlying) {
    auto o = options("0 spawn Extra tavri/yoyo1 Dravon 0 5 0\n4000 state all\n");
    o.telemetry = dir_.path() / "t.csv";
    o.telemetry_interval = 0.01;
    try {
        fly(o);
        ADD_FAILURE() << "no error";
    } catch (const runner::InputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "telemetry every 0.01 s (--telemetry-every) to 4000 s of 3 vessels (1 spawned by the script) is "
                  "1200000 rows, more than the limit of 1000000: take a longer interval");
    }
    EXPECT_TRUE(events_.empty()) << "nothing flown, nothing logged";
    EXPECT_FALSE(std::filesystem::exists(*o.telemetry));
}

// A vessel's name may be long and hold any character but a blank: its HUD pictures' names
// take its first 64 characters, those a file name may hold as they are and '_' for the rest.
TEST_F(Flight, AHudPictureOfAVesselWithALongNameHasAShortSafeName) {
    std::string name;
    while (name.size() < 240) name += "Far*Away|";
    auto o = options("0 spawn " + name + " tavri/dravon Dravon 0 5 0\n0.5 focus " + name + "\n1 hud\n");
    o.hud_png_dir = dir_.path() / "hud";
    o.hud_png_writer = runner::write_hud_png;
    const auto result = fly(o);
    ASSERT_EQ(result.hud_pictures.size(), 1u);
    std::string expected = "hud-0001-";
    for (const char c : name.substr(0, 64)) expected += c == '*' || c == '|' ? '_' : c;
    expected += "-1.000s.png";
    EXPECT_EQ(result.hud_pictures[0].filename(), expected);
    EXPECT_TRUE(std::filesystem::exists(result.hud_pictures[0]));
}

TEST_F(Flight, WarpTenAndAThousandFlyTheSameOrbit) {
    auto final_position = [&](const char* script) {
        fly(options(script, climbing));
        return state_of("Dravon");
    };
    const auto slow = final_position("0 warp 10\n6000 state Dravon\n");
    const auto fast = final_position("0 warp 1000\n6000 state Dravon\n");
    double gap = 0.0;
    for (int k = 0; k < 3; ++k) gap += std::pow(slow["rpos"][k].get<double>() - fast["rpos"][k].get<double>(), 2);
    EXPECT_LT(std::sqrt(gap), 5.0);
    EXPECT_GT(std::sqrt(gap), 0.0) << "two different integrations";
}

}  // namespace

namespace {

// A probe 80,000 km short of the Moon on the line from Earth, closing at 2 km/s, passing it
// at the miss distance given (m) across that line.
std::string probe_towards_the_moon(double miss) {
    constexpr double mjd = 60000.5;
    host::World sky(test::project_paths());
    const host::Body& earth = *sky.body("Earth");
    const host::Body& moon = *sky.body("Moon");
    const host::Vec3 to_moon = moon.position(mjd) - earth.position(mjd);
    const host::Vec3 moon_vel = moon.velocity(mjd) - earth.velocity(mjd);
    const host::Vec3 across = to_moon.cross(moon_vel).cross(to_moon).normalized();  // in the Moon's plane
    const host::Vec3 pos = to_moon - 80.0e6 * to_moon.normalized() + miss * across;
    const host::Vec3 vel = moon_vel + 2000.0 * to_moon.normalized();
    char block[512];
    std::snprintf(block, sizeof block,
                  "BEGIN_ENVIRONMENT\n  Date MJD %.1f\nEND_ENVIRONMENT\nBEGIN_SHIPS\nProbe:tavri/yoyo1\n"
                  "  STATUS Orbiting Earth\n  RPOS %.3f %.3f %.3f\n  RVEL %.3f %.3f %.3f\nEND\nEND_SHIPS\n",
                  mjd, pos.x(), pos.y(), pos.z(), vel.x(), vel.y(), vel.z());
    return block;
}

TEST_F(Flight, ACommandWaitingForAReferenceBodyRunsOnceTheVesselEntersTheMoonsSphere) {
    auto o = options("0 warp 100\nwhen Probe ref Moon state Probe\n", probe_towards_the_moon(0.0));
    o.until = 30000.0;
    fly(o);
    const auto changes = events("reference");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].data["to"], "Moon");
    const auto s = state_of("Probe");
    EXPECT_EQ(s["ref"], "Moon");
    // The change happens in a frame's step; the command runs at the start of the next one.
    ASSERT_EQ(events("state").size(), 1u);
    EXPECT_NEAR(events("state")[0].t, changes[0].t + 100 * dt, 1e-6);
}

// At the edge of the Moon's sphere the probe still climbs away from Earth and already falls
// towards the Moon: the climb measured from the reference body turns from up to down, which is
// no apoapsis. Past the edge the watch goes on from the Moon and finds the periapsis of the
// flyby, where the hyperbola with 2 km/s at infinity and a miss of 15,000 km passes at
// -mu/v^2 + sqrt((mu/v^2)^2 + b^2) = 13,800 km from the Moon's centre (Earth's pull on the
// way moves that by some hundreds of kilometres).
TEST_F(Flight, AChangeOfReferenceBodyIsNoApsis) {
    struct Case {
        const char* apsis;
        bool passed;  // before the probe leaves the Moon's sphere again
    };
    for (const Case c : {Case{"apoapsis", false}, Case{"periapsis", true}}) {
        SCOPED_TRACE(c.apsis);
        auto o = options(std::string("0 warp 100\nwhen Probe passes ") + c.apsis + " state Probe\n",
                         probe_towards_the_moon(15.0e6));
        o.until = 60000.0;
        fly(o);
        const auto changes = events("reference");
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].data["to"], "Moon");
        if (!c.passed) {
            EXPECT_TRUE(events("state").empty()) << "taken for an apsis at t = " << events("state").front().t
                                                 << ", the change at " << changes[0].t;
            continue;
        }
        const auto s = state_of("Probe");
        EXPECT_EQ(s["ref"], "Moon");
        EXPECT_GT(events("state")[0].t, changes[0].t);
        double r = 0.0;
        for (int k = 0; k < 3; ++k) r += std::pow(s["rpos"][k].get<double>(), 2);
        EXPECT_NEAR(std::sqrt(r), 13.8e6, 1.0e6);
    }
}

}  // namespace
