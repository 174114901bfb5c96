// The fourth stage's configuration as the host recorded it, and what a new
// stage shows on its HUD.
#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace {

using host::Vec3;

// Fixture type only; new_stage comes from StageTest.
class StageConfig : public test::StageTest {};

// Exact-literal checks as for the spacecraft; size, cw, rot_drag, touchdown points and camera
// offset match the spacecraft's values, while mass, inertia and cross sections differ.
TEST_F(StageConfig, MassInertiaDragAndCameraAreTheStages) {
    host::Vessel& v = new_stage();
    EXPECT_EQ(v.size, 2.0);
    EXPECT_EQ(v.empty_mass, 1678.0);
    EXPECT_EQ(v.pmi, Vec3(0.28, 0.28, 0.2));
    EXPECT_EQ(v.cross_sections, Vec3(1.0, 1.0, 0.5));
    EXPECT_EQ(v.cw, (std::array<double, 4>{0.5, 0.5, 0.1, 0.3}));
    EXPECT_EQ(v.rot_drag, Vec3(2.0, 2.0, 1.0));
    EXPECT_EQ(v.touchdown[0], Vec3(0, -1, 5));
    EXPECT_EQ(v.touchdown[1], Vec3(-2, -1, -5));
    EXPECT_EQ(v.touchdown[2], Vec3(2, -1, -5));
    EXPECT_EQ(v.camera_offset, Vec3(0, 2, -4));
}

TEST_F(StageConfig, MeshesComeInTheOrderStageKickStageSpacecraft) {
    host::Vessel& v = new_stage();
    struct Row {
        const char* name;
        std::optional<Vec3> offset;
    };
    // The stage mesh has no offset; the kick stage and the spacecraft follow along +z at 1.812 m
    // and 3.852 m.
    const Row rows[] = {
        {"tavri/corvel_stg4", std::nullopt},
        {"tavri/dravon", Vec3(0, 0, 1.812)},
        {"tavri/tavri", Vec3(0, 0, 3.852)},
    };
    ASSERT_EQ(v.meshes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("mesh " + std::to_string(i));
        EXPECT_EQ(v.meshes[i].name, rows[i].name);
        EXPECT_EQ(v.meshes[i].offset, rows[i].offset);
        // All three meshes carry the same visibility value, and none is deleted on a new stage.
        EXPECT_EQ(v.meshes[i].visibility, 3);
        EXPECT_FALSE(v.meshes[i].deleted);
    }
}

TEST_F(StageConfig, TwoTanksStartFull) {
    host::Vessel& v = new_stage();
    ASSERT_EQ(v.tanks.size(), 2u);
    // Tank 0 feeds the main motor and tank 1 the attitude thrusters, as the thruster table below
    // shows.
    EXPECT_EQ(v.tanks[0].max_mass, 2060.0);
    EXPECT_EQ(v.tanks[0].mass, 2060.0);
    EXPECT_EQ(v.tanks[1].max_mass, 1.0);
    EXPECT_EQ(v.tanks[1].mass, 1.0);
    for (const auto& t : v.tanks) EXPECT_EQ(t.efficiency, 1.0);
}

TEST_F(StageConfig, ThirteenThrustersInCreationOrder) {
    host::Vessel& v = new_stage();
    struct Row {
        Vec3 pos, dir;
        double thrust;
        int tank;
        double isp;
    };
    // Index 0 is the 55400 N main motor on tank 0; 1 to 12 are 50 N attitude thrusters on tank 1,
    // placed at ±1 m on x or z and firing sideways in opposed pairs.
    const Row rows[] = {
        {{0, 0, -1.7}, {0, 0, 1}, 55400, 0, 1936.31068},
        {{1, 0, 0}, {0, -1, 0}, 50, 1, 100000},
        {{-1, 0, 0}, {0, 1, 0}, 50, 1, 100000},
        {{1, 0, 0}, {0, 1, 0}, 50, 1, 100000},
        {{-1, 0, 0}, {0, -1, 0}, 50, 1, 100000},
        {{0, 0, 1}, {0, 1, 0}, 50, 1, 100000},
        {{0, 0, -1}, {0, -1, 0}, 50, 1, 100000},
        {{0, 0, 1}, {0, -1, 0}, 50, 1, 100000},
        {{0, 0, -1}, {0, 1, 0}, 50, 1, 100000},
        {{0, 0, 1}, {-1, 0, 0}, 50, 1, 100000},
        {{0, 0, -1}, {1, 0, 0}, 50, 1, 100000},
        {{0, 0, 1}, {1, 0, 0}, 50, 1, 100000},
        {{0, 0, -1}, {-1, 0, 0}, 50, 1, 100000},
    };
    ASSERT_EQ(v.thrusters.size(), 13u);
    for (std::size_t i = 0; i < 13; ++i) {
        SCOPED_TRACE("thruster " + std::to_string(i));
        const auto& t = v.thrusters[i];
        EXPECT_EQ(t.pos, rows[i].pos);
        EXPECT_EQ(t.dir, rows[i].dir);
        EXPECT_EQ(t.max_thrust, rows[i].thrust);
        // The tank index from the table is turned into an address within v.tanks for the
        // comparison.
        EXPECT_EQ(t.tank, &v.tanks[static_cast<std::size_t>(rows[i].tank)]);
        EXPECT_EQ(t.isp, rows[i].isp);
        EXPECT_EQ(t.isp_ref, 0.0);
        EXPECT_EQ(t.p_ref, 101400.0);
        EXPECT_EQ(t.level(), 0.0);
    }
}

TEST_F(StageConfig, SevenGroupsMainFirst) {
    host::Vessel& v = new_stage();
    struct Row {
        int type;
        std::vector<int> members;  // thruster indices
    };
    // The main group with thruster 0 comes first, then six pairs of attitude thrusters; types are
    // the host's integer group codes.
    const Row rows[] = {{0, {0}}, {3, {5, 6}}, {4, {7, 8}}, {7, {3, 4}}, {8, {1, 2}}, {5, {9, 10}}, {6, {11, 12}}};
    ASSERT_EQ(v.groups.size(), 7u);
    for (std::size_t g = 0; g < 7; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        EXPECT_EQ(v.groups[g].type, rows[g].type);
        std::vector<int> members;
        for (const auto* t : v.groups[g].thrusters) members.push_back(v.index_of(t));
        EXPECT_EQ(members, rows[g].members);
    }
}

// A group command fires its own thrusters and leaves every other one alone,
// also through the stage's pre-step.
TEST_F(StageConfig, AGroupCommandFiresOnlyItsThrusters) {
    struct Case {
        THGROUP_TYPE type;
        std::vector<int> fired;  // thruster indices: attitude thruster n is index n
    };
    // One attitude group and the main motor.
    const Case cases[] = {{THGROUP_ATT_PITCHUP, {5, 6}}, {THGROUP_MAIN, {0}}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("group type " + std::to_string(c.type));
        // A distinct name for each case, since the world is not restarted between cases and each
        // case needs its own stage.
        host::Vessel& v = new_stage("Stage" + std::to_string(n++));
        iface(v).SetThrusterGroupLevel(c.type, 1.0);
        // One frame, so the stage's pre-step runs before the levels are read; it must not light
        // any thruster the group left off.
        run(1);
        std::vector<int> fired;
        for (std::size_t i = 0; i < v.thrusters.size(); ++i)
            if (v.thrusters[i].level() > 0.0) fired.push_back(static_cast<int>(i));
        EXPECT_EQ(fired, c.fired);
    }
}

TEST_F(StageConfig, TheFlameSitsOnTheMainMotor) {
    host::Vessel& v = new_stage();
    ASSERT_EQ(v.exhausts.size(), 1u);
    // A single flame, on thruster 0, compared by address.
    EXPECT_EQ(v.exhausts[0].thruster, &v.thrusters[0]);
    EXPECT_EQ(v.exhausts[0].length, 4.0);
    EXPECT_EQ(v.exhausts[0].width, 0.75);
    EXPECT_EQ(v.exhausts[0].texture, "Exhaust2");
}

TEST_F(StageConfig, ANewStageShowsItsDeltaVAndTheKeyHint) {
    new_stage();
    const auto pic = world().draw_hud(1024, 768);
    // draw_hud returns an optional picture, which must be present before its rows are read.
    ASSERT_TRUE(pic.has_value());
    struct Row {
        int y;
        const char* text;
    };
    // 1550.88 m/s equals 1936.31068 × ln((1678 + 2060) / 1678), the main motor's isp with tank 0
    // full on the empty mass; the rows are 16 pixels apart at x = 10.
    const Row rows[] = {
        {167, "Remaining dV = 1550.88 m/s"},
        {183, "Dravon dV = 3000m/s"},
        {199, "J = Jettison Stage"},
    };
    ASSERT_EQ(pic->rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Row numbers in the trace count from 1.
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(pic->rows[i].x, 10);
        EXPECT_EQ(pic->rows[i].y, rows[i].y);
        EXPECT_EQ(pic->rows[i].colour, 0x66FF66u);
        EXPECT_EQ(pic->rows[i].text, rows[i].text);
    }
}

}  // namespace
