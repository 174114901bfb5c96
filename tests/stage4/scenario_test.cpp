// The stage's "STTS" line in saved and loaded scenarios, and the tanks of a
// stage as its creation leaves them.
#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace {

class StageScenario : public test::StageTest {
protected:
    // Loads a scenario of one stage whose block ends with the given lines.
    host::Vessel& load_stage(const std::string& own_lines) {
        load("BEGIN_SHIPS\n"
             "Stage:tavri/corvel_stg4\n"
             "  STATUS Orbiting Earth\n"
             "  RPOS 7000000.00 0.00 0.00\n"
             "  RVEL 0.000 7546.000 0.000\n" +
             own_lines +
             "END\n"
             "END_SHIPS\n");
        host::Vessel* v = world().find("Stage");
        if (v == nullptr) throw std::runtime_error("no stage loaded");
        return *v;
    }
};

TEST_F(StageScenario, TheLineCarriesJettisonedAndTheLatch) {
    host::Vessel& stage = new_stage();
    EXPECT_EQ(saved_stts(), "0 0");
    iface(stage).SetThrusterGroupLevel(THGROUP_MAIN, 1.0);
    run(1);
    EXPECT_EQ(saved_stts(), "0 1") << "burning";
    ASSERT_TRUE(press(OAPI_KEY_J));
    EXPECT_EQ(saved_stts(), "1 1") << "jettisoned during the burn";
}

// What a loaded line makes of the stage: the spent form only for jettisoned 1,
// missing values left at 0, and the values saved back as they were read.
TEST_F(StageScenario, ALoadedLineSetsTheStage) {
    struct Case {
        const char* line;
        bool spent;
        const char* saved;
    };
    const Case cases[] = {
        {"  STTS 1 0\n", true, "1 0"},
        {"  stts 1 0\n", true, "1 0"},
        {"  STTS 1\n", true, "1 0"},
        {"  STTS 0 1\n", false, "0 1"},
        {"  STTS x 1\n", false, "0 0"},
        {"  STTS 2 0\n", false, "2 0"},
        {"", false, "0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        start(test::project_paths());
        host::Vessel& stage = load_stage(c.line);
        EXPECT_EQ(stage.meshes.at(1).deleted, c.spent);
        EXPECT_EQ(stage.meshes.at(2).deleted, c.spent);
        EXPECT_FALSE(stage.meshes.at(0).deleted);
        EXPECT_EQ(stage.empty_mass, c.spent ? 140.0 : 1678.0);
        EXPECT_EQ(saved_stts(), c.saved);
    }
}

TEST_F(StageScenario, AStageLoadedSpentHasNoKeyHintAndJDoesNothing) {
    host::Vessel& stage = load_stage("  STTS 1 0\n");
    EXPECT_EQ(hud_texts(), (std::vector<std::string>{"Remaining dV = 5333.70 m/s", "Dravon dV = 3000m/s"}));
    EXPECT_TRUE(press(OAPI_KEY_J));
    EXPECT_EQ(world().find("Dravon"), nullptr);
    EXPECT_EQ(stage.empty_mass, 140.0);
}

TEST_F(StageScenario, AStageLoadedDuringItsBurnKeepsBurning) {
    host::Vessel& stage = load_stage("  STTS 0 1\n");
    run(1);
    EXPECT_EQ(main_level(stage), 1.0);
    EXPECT_LT(stage.tanks[0].mass, 2060.0);
}

TEST_F(StageScenario, AStageLoadedAtTheStartKeepsThePropellantOfItsBlock) {
    host::Vessel& stage = load_stage("  PRPLEVEL 0:0.500000 1:0.250000\n  STTS 0 0\n");
    EXPECT_EQ(stage.tanks[0].mass, 1030.0);
    EXPECT_EQ(stage.tanks[1].mass, 0.25);
}

// A stage created once the simulation has run more than 0.1 s fills its tanks,
// whatever propellant its creator passed; one created earlier keeps it.
TEST_F(StageScenario, AStageCreatedInFlightStartsWithFullTanks) {
    struct Case {
        double time;  // s, when the stage is created
        bool full;
    };
    const Case cases[] = {{0.0, false}, {0.1, false}, {0.125, true}, {30.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("created at " + std::to_string(c.time) + " s");
        start(test::project_paths());
        if (c.time > 0.0) run(1, c.time);
        ASSERT_EQ(world().time(), c.time);
        VESSELSTATUS vs{};
        vs.rbody = host::handle_of(world().body("Earth"));
        vs.rpos = {7.0e6, 0, 0};
        vs.fuel = 0.25;
        host::Vessel& stage = world().create_vessel("Stage", "tavri/corvel_stg4", vs);
        EXPECT_EQ(stage.tanks[0].mass, c.full ? 2060.0 : 515.0);
        EXPECT_EQ(stage.tanks[1].mass, c.full ? 1.0 : 0.25);
    }
}

}  // namespace
