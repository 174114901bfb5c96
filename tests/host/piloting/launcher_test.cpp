// The stand-in launcher flown from the pad by its class file's program: it
// follows its pitch program, drops its first stage when empty, cuts off at the
// speed it aims at, level at the altitude it aims at, and lets the fourth stage go.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "files/error.h"
#include "files/input_file.h"
#include "host_fixture.h"
#include "launch_pad_fixture.h"
#include "scratch_dir.h"
#include "world/scenario.h"

namespace {

using host::Vec3;

constexpr double deg = std::numbers::pi / 180.0;

// What config/vessels/tavri/corvel_launcher.cfg gives the launcher.
constexpr double first_stage_thrust = 2.45e6;    // N
constexpr double first_stage_exhaust = 2900.0;   // m/s
constexpr double first_stage_propellant = 120e3; // kg
constexpr double first_stage_dry = 10e3;         // kg
constexpr double cutoff_speed = 7780.0;          // m/s
constexpr double aimed_altitude = 200e3;         // m, where the program levels off
constexpr double payload_mass = 3739.0;          // kg
constexpr double release_delay = 5.0;            // s

using test::launch_scenario;

class Launcher : public test::HostTest {
protected:
    // The whole sky: the other bodies, Earth's flattening and its air.
    void SetUp() override {
        HostTest::SetUp();
        world().set_force_models({});
    }
    // East: the way the ground below turns.
    Vec3 east_of(const host::Vessel& v) { return v.ref->spin(world().mjd()).cross(v.rpos).normalized(); }
    // The launcher's +z above the local horizontal (rad) and the heading of its horizontal part.
    void attitude(const host::Vessel& v, double& pitch, double& heading) {
        const Vec3 up = v.rpos.normalized();
        const Vec3 east = east_of(v);
        const Vec3 north = east.cross(up);
        const Vec3 z = v.rot.col(2);
        pitch = std::asin(z.dot(up));
        heading = std::atan2(z.dot(east), z.dot(north));
    }
};

TEST_F(Launcher, ClimbsByItsProgramStagesAndReachesTheSpeedAndAltitudeItAimsAt) {
    load(launch_scenario);
    host::Vessel& v = *world().find("Launcher");
    const double liftoff_mass = v.mass();
    run(100);
    v.set_group_level(THGROUP_MAIN, 1.0);  // lit at t = 1 s: the program's clock starts
    const double ignition = world().time();
    const double dt = 0.01;

    // Pitching over: the rows ask for 90 degrees at 6 s and 86.4 at 16 s, so 88.2 at 11 s. The
    // vehicle turns at up to 2 degrees/s, well above the program's 0.36: it lags by a step's turn.
    while (world().time() < ignition + 11.0 - 1e-6) run(1, dt);
    double pitch = 0.0, heading = 0.0;
    attitude(v, pitch, heading);
    EXPECT_NEAR(pitch, 88.2 * deg, 0.05 * deg);
    EXPECT_NEAR(heading, 90.0 * deg, 0.05 * deg);

    // In the gravity turn it points as its path through the air climbs, whatever its rows say,
    // and stays on the program's heading; the path bends over as gravity pulls it.
    double turn_pitch_at_40 = 0.0;
    for (const double at : {40.0, 70.0, 110.0}) {
        SCOPED_TRACE(at);
        while (world().time() < ignition + at - 1e-6) run(1, dt);
        attitude(v, pitch, heading);
        const Vec3 flow = v.rvel - v.ref->spin(world().mjd()).cross(v.rpos);
        const double path = std::asin(v.rpos.normalized().dot(flow.normalized()));
        EXPECT_NEAR(pitch, path, 0.05 * deg);
        EXPECT_LT(std::abs(std::remainder(heading - 90.0 * deg, 2 * std::numbers::pi)), 1.0 * deg);
        if (at == 40.0) turn_pitch_at_40 = pitch;
        else EXPECT_LT(pitch, turn_pitch_at_40);
    }

    // The first stage empties at propellant / mass flow and falls away.
    const double burn_time = first_stage_propellant / (first_stage_thrust / first_stage_exhaust);
    while (events("staged").empty() && world().time() < ignition + 200.0) run(1, dt);
    ASSERT_EQ(events("staged").size(), 1u);
    EXPECT_NEAR(events("staged")[0].t, ignition + burn_time, 2 * dt);
    // Its propellant and dry mass are gone; the second stage has burnt for a step at 127 kg/s.
    EXPECT_NEAR(v.mass(), liftoff_mass - first_stage_propellant - first_stage_dry, 2.0);

    while (events("cutoff").empty() && world().time() < ignition + 600.0) run(1, dt);
    ASSERT_EQ(events("cutoff").size(), 1u);
    // Cut within the step that reached the speed, not a whole step's 0.5 m/s later: what the
    // step's mass loss and Earth's flattening change in that share of a step is far below
    // a centimetre a second.
    EXPECT_NEAR(v.rvel.norm(), cutoff_speed, 0.01);
    EXPECT_EQ(v.group_level(THGROUP_MAIN), 0.0);
    // East, with the ground's turn: the orbit is prograde, faster than the ground below it.
    EXPECT_GT(v.rvel.dot(east_of(v)), 7000.0);
    // The program is open loop, its rows the planner's for one day rounded, so it levels off
    // within some kilometres of 200 km on any day.
    EXPECT_NEAR(v.rpos.norm() - v.ref->radius, aimed_altitude, 10e3);
    EXPECT_LT(std::abs(std::asin(v.rpos.normalized().dot(v.rvel.normalized()))), 1.0 * deg) << "flying level";
    // In orbit: the periapsis of the path, from its energy and angular momentum, is above the air.
    const double mu = v.ref->mu, r = v.rpos.norm();
    const double energy = 0.5 * v.rvel.squaredNorm() - mu / r;
    const double h2 = v.rpos.cross(v.rvel).squaredNorm();
    const double e = std::sqrt(1.0 + 2.0 * energy * h2 / (mu * mu));
    EXPECT_GT(h2 / mu / (1.0 + e) - v.ref->radius, 120e3);

    // The payload goes after the delay, ahead of the launcher with its state.
    const double cut = events("cutoff")[0].t;
    const double mass_before = v.mass();
    while (world().find("Stage4") == nullptr && world().time() < cut + 10.0) run(1, dt);
    host::Vessel* payload = world().find("Stage4");
    ASSERT_NE(payload, nullptr);
    EXPECT_NEAR(world().time(), cut + release_delay + dt, dt + 1e-9);
    EXPECT_NEAR(v.mass(), mass_before - payload_mass, 1e-6);
    EXPECT_NEAR((payload->rpos - v.rpos).norm(), 16.0 + 0.5 * dt, 0.1);
    EXPECT_NEAR((payload->rvel - v.rvel).norm(), 0.5, 0.01);
    EXPECT_NEAR(payload->rot.col(2).dot(v.rot.col(2)), 1.0, 1e-9) << "pointing as the launcher does";
}

// A program by altitude, followed at once (a turn rate far above what one step needs):
// between its rows the pitch goes in a straight line with the altitude.
TEST_F(Launcher, AProgramByAltitudeGivesThePitchBetweenItsRows) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "t");
    std::ofstream(dir.path() / "t" / "climber.cfg") << "EmptyMass = 1000\n"
                                                       "Stage = 1 3000 10 0\n"
                                                       "GuidanceBy = altitude\n"
                                                       "Guidance = 600000 90 0\n"
                                                       "Guidance = 700000 0 0\n"
                                                       "TurnRate = 100000\n";
    start(host::HostPaths{dir.path(), dir.path()});
    host::Vessel& v = spawn("Climber", "t/climber");  // 629 km up, at rest, falling
    v.set_group_level(THGROUP_MAIN, 1.0);
    for (int step = 0; step < 5; ++step) {
        run(1);
        double pitch = 0.0, heading = 0.0;
        attitude(v, pitch, heading);
        // The pitch was set for the altitude at the step's start; the fall changes it by millimetres.
        const double altitude = v.rpos.norm() - v.ref->radius;
        EXPECT_NEAR(pitch / deg, 90.0 - 90.0 * (altitude - 600000.0) / 100000.0, 1e-3) << "step " << step;
        if (std::abs(pitch) < 89.0 * deg) {
            EXPECT_NEAR(heading, 0.0, 1e-6) << "due north, step " << step;
        }
    }
}

TEST_F(Launcher, BadGuidanceLinesAreRefusedNamingFileAndLine) {
    struct Case {
        const char* lines;
        const char* message;
    };
    const Case cases[] = {
        {"Stage = 1000 2900 100\n", "3: Stage must be a thrust (N)"},
        {"Stage = 1000 0 100 10\n", "3: Stage must be a thrust (N)"},
        {"Guidance = 0 90 90\nGuidance = 0 80 90\n", "4: Guidance rows must come in increasing order"},
        {"Guidance = 10 95 90\n", "3: Guidance must be a time (s) or altitude (m), a pitch from -90 to 90"},
        {"GuidanceBy = speed\n", "3: GuidanceBy must be time or altitude"},
        {"Cutoff = -1\n", "3: Cutoff must be a speed above 0"},
        {"GravityTurn = 30 10\n", "3: GravityTurn must be two times since ignition"},
        {"DragCoefficients = 0.4 1 1.2\n", "3: DragCoefficients must be four numbers of 0 or more"},
        {"Payload = P tavri/yoyo1 0 0 1 0 0 0\n", "3: Payload must be a name, a class, a point (m)"},
        {"Tank = 10\nMainThruster = 0 0 0 0 0 1 100 2900\nStage = 1000 2900 100 10\n",
         "5: a class gives its engines either as MainThruster lines or as Stage lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        test::ScratchDir dir;
        std::filesystem::create_directories(dir.path() / "t");
        std::ofstream(dir.path() / "t" / "l.cfg") << "ClassName = t/l\nEmptyMass = 100\n" << c.lines;
        start(host::HostPaths{dir.path(), dir.path()});
        VESSELSTATUS vs{};
        try {
            world().create_vessel("L", "t/l", vs);
            ADD_FAILURE() << "accepted";
        } catch (const host::HostError& e) {
            EXPECT_NE(std::string(e.what()).find("l.cfg:" + std::string(c.message)), std::string::npos) << e.what();
        }
    }
}

// A scenario may give a launcher the program planned for its flight: its rows, cutoff and gravity
// turn (here none) take the class file's place, and a save writes them back.
TEST_F(Launcher, AScenariosGuidanceAndCutoffTakeTheClassFilesPlace) {
    std::string with_program = launch_scenario;
    const std::string attached = "  ATTACHED 0:0,Pad\n";
    // Rows a ten-thousandth of a second apart stay apart and in order through a save.
    with_program.insert(with_program.find(attached) + attached.size(),
                        "  GUIDANCE 0 90 0\n  GUIDANCE 0.0001 90 0\n  GUIDANCE 1000 90 0\n  CUTOFF 500\n"
                        "  GRAVITY_TURN 0 0\n");
    load(with_program);
    host::Vessel& v = *world().find("Launcher");
    v.set_group_level(THGROUP_MAIN, 1.0);
    const double dt = 0.01;
    while (events("cutoff").empty() && world().time() < 60.0) run(1, dt);
    ASSERT_EQ(events("cutoff").size(), 1u) << "cut off at 500 m/s, not the class file's 7780";
    EXPECT_NEAR(events("cutoff")[0].data["speed"].get<double>(), 500.0, 1.0);
    double pitch = 0.0, heading = 0.0;
    attitude(v, pitch, heading);
    EXPECT_GT(pitch, 89.0 * deg) << "straight up all the way, as the rows say";

    const std::string saved = world().save_scenario_text();
    for (const char* line : {"  GUIDANCE 0 90.000000 0.000000\n", "  GUIDANCE 1e-04 90.000000 0.000000\n",
                             "  GUIDANCE 1000 90.000000 0.000000\n",
                             "  CUTOFF 500\n", "  GRAVITY_TURN 0 0\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " missing from\n" << saved;
    start(test::project_paths());
    load(saved);
    EXPECT_EQ(world().save_scenario_text(), saved);
}

TEST_F(Launcher, BadScenarioGuidanceLinesAreRefusedNamingTheLine) {
    struct Case {
        const char* vessel;  // the block the line goes into
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"Launcher", "GUIDANCE 0 95 90", ":10: vessel \"Launcher\": GUIDANCE must be a time (s) or altitude (m), a pitch"},
        {"Launcher", "GUIDANCE 0 90", ":10: vessel \"Launcher\": GUIDANCE must be"},
        {"Launcher", "GUIDANCE 10 90 90\n  GUIDANCE 5 80 90", ":11: vessel \"Launcher\": GUIDANCE rows must come in increasing order"},
        {"Launcher", "CUTOFF -5", ":10: vessel \"Launcher\": CUTOFF must be one speed"},
        {"Launcher", "GRAVITY_TURN 20 10", ":10: vessel \"Launcher\": GRAVITY_TURN must be two times since ignition"},
        {"Launcher", "GRAVITY_TURN 20", ":10: vessel \"Launcher\": GRAVITY_TURN must be"},
        {"Pad", "CUTOFF 7000",
         ":2: vessel \"Pad\": GUIDANCE, CUTOFF and GRAVITY_TURN are for a launcher whose class file gives a program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string text = launch_scenario;
        const std::string block = std::string(c.vessel) == "Pad" ? "  HEADING 0.000\n" : "  ATTACHED 0:0,Pad\n";
        text.insert(text.find(block) + block.size(), "  " + std::string(c.line) + "\n");
        start(test::project_paths());
        try {
            world().load_scenario_text(text, "planned.scn");
            ADD_FAILURE() << "accepted";
        } catch (const host::HostError& e) {
            EXPECT_NE(std::string(e.what()).find("planned.scn" + std::string(c.message)), std::string::npos) << e.what();
        }
    }
}

// A save gives back the cutoff the scenario gave, so the reload flies the same: 0 is no cutoff,
// any speed above it, however small, cuts off in the first step, and a planned speed keeps all
// its digits.
TEST_F(Launcher, ACutoffSavesAsTheSpeedItIsAndTheReloadFliesTheSame) {
    struct Case {
        const char* cutoff;  // as the scenario gives it
        const char* saved;   // as the save writes it back
        bool cuts_off;       // within the first second of the burn
    };
    const Case cases[] = {{"0", "0", false},
                          {"1e-320", "1e-320", true},
                          {"0.0004", "4e-04", true},
                          {"7788.488123456789", "7788.488123456789", false}};
    const std::string attached = "  ATTACHED 0:0,Pad\n";
    // Lit at once; the cutoff events of the first second, and the saved text it was flown from.
    auto fly = [&](const std::string& text) {
        start(test::project_paths());
        world().set_force_models({});
        load(text);
        const std::string saved = world().save_scenario_text();
        world().find("Launcher")->set_group_level(THGROUP_MAIN, 1.0);
        run(100, 0.01);
        std::vector<double> cutoffs;
        for (const auto& e : events("cutoff")) cutoffs.push_back(e.t);
        return std::pair{saved, cutoffs};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("CUTOFF ") + c.cutoff);
        std::string text = launch_scenario;
        text.insert(text.find(attached) + attached.size(), std::string("  CUTOFF ") + c.cutoff + "\n");
        const auto [saved, cutoffs] = fly(text);
        EXPECT_NE(saved.find(std::string("  CUTOFF ") + c.saved + "\n"), std::string::npos) << saved;
        EXPECT_EQ(cutoffs.size(), c.cuts_off ? 1u : 0u);
        const auto [saved_again, cutoffs_again] = fly(saved);
        EXPECT_EQ(saved_again, saved);
        EXPECT_EQ(cutoffs_again, cutoffs) << "the reload flies as the scenario did";
    }
}

// A scenario holds a bounded number of GUIDANCE rows, all its launchers together, so that its
// save, whose rows may be longer than they were read, loads again. The row past the limit is
// refused by its line.
TEST_F(Launcher, GuidanceRowsBeyondTheLimitAreRefusedAndTheLimitsSaveLoadsAgain) {
    auto rows = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += "  GUIDANCE " + std::to_string(i) + " 90 0\n";
        return text;
    };
    // The launcher on the pad and a second one in orbit, each block with its rows.
    auto scenario = [&](std::size_t first, std::size_t second) {
        return std::string("BEGIN_SHIPS\nPad:tavri/corvel_pad\n  STATUS Landed Earth\n  POS 12.5 36.0\nEND\n") +
               "Launcher:tavri/corvel_launcher\n  STATUS Orbiting Earth\n  ATTACHED 0:0,Pad\n" + rows(first) +
               "END\nSecond:tavri/corvel_launcher\n  STATUS Orbiting Earth\n  RPOS 7000000 0 0\n  RVEL 0 0 7546\n" +
               rows(second) + "END\nEND_SHIPS\n";
    };
    constexpr std::size_t limit = host::max_guidance_rows;
    struct Case {
        std::size_t first, second;
        int bad_line;  // 0: loads
    };
    // Lines: 1 BEGIN_SHIPS, 2-5 the pad, 6-8 the launcher's head, its rows, END, then 4 lines of
    // the second's head before its rows.
    const Case cases[] = {
        {limit, 0, 0},
        {limit + 1, 0, 8 + static_cast<int>(limit) + 1},
        {limit / 2, limit / 2, 0},
        {limit / 2, limit / 2 + 1, 8 + static_cast<int>(limit / 2) + 1 + 4 + static_cast<int>(limit / 2) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second) + " rows");
        start(test::project_paths());
        try {
            world().load_scenario_text(scenario(c.first, c.second), "long.scn");
            EXPECT_EQ(c.bad_line, 0) << "accepted";
        } catch (const host::HostError& e) {
            EXPECT_NE(std::string(e.what()).find("long.scn:" + std::to_string(c.bad_line) + ": vessel \""),
                      std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("more than 100000 GUIDANCE rows in the scenario"), std::string::npos)
                << e.what();
            continue;
        }
        const std::string saved = world().save_scenario_text();
        EXPECT_LT(saved.size(), host::max_input_bytes);
        start(test::project_paths());
        world().load_scenario_text(saved, "saved.scn");
        EXPECT_EQ(world().save_scenario_text(), saved);
    }
}

}  // namespace
