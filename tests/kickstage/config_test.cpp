// The kick stage's configuration as the host recorded it.
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace {

using host::Vec3;

// Spawns the kick stage class tavri/dravon in the host and checks the vessel record its module
// left behind. That record covers mass and shape figures, meshes, tanks, thrusters, thruster
// groups, exhaust flames and the yoyo animation. Each test reads the host's stored values
// directly, which pins the exact numbers and creation order the configuration sets. Thrusters
// refer to tanks, and groups and exhausts refer to thrusters, by address, so those links are
// checked against the vessel's own containers.
class KickStageConfig : public test::HostTest {};

// Compares exactly. On failure it prints the received vector on one line after the label.
void expect_vec(const Vec3& got, const Vec3& want, const std::string& what) {
    EXPECT_EQ(got, want) << what << ": got (" << got.transpose() << ")";
}

TEST_F(KickStageConfig, MassInertiaDragAndCameraAreTheStages) {
    host::Vessel& v = spawn("Dravon", "tavri/dravon");
    EXPECT_EQ(v.size, 2.0);
    EXPECT_EQ(v.empty_mass, 465.0);
    expect_vec(v.pmi, {0.28, 0.28, 0.19}, "pmi");
    expect_vec(v.cross_sections, {0.8, 0.8, 0.5}, "cross sections");
    // The four drag coefficients are compared as a whole array.
    EXPECT_EQ(v.cw, (std::array<double, 4>{0.5, 0.5, 0.1, 0.3}));
    expect_vec(v.rot_drag, {2.0, 2.0, 1.0}, "rot drag");
    expect_vec(v.touchdown[0], {0, -1, 5}, "touchdown 1");
    expect_vec(v.touchdown[1], {-2, -1, -5}, "touchdown 2");
    expect_vec(v.touchdown[2], {2, -1, -5}, "touchdown 3");
    expect_vec(v.camera_offset, {0, 2, -4}, "camera");
}

TEST_F(KickStageConfig, MeshesComeInTheOrderStageYoyosSpacecraft) {
    host::Vessel& v = spawn("Dravon", "tavri/dravon");
    ASSERT_EQ(v.meshes.size(), 3u);
    EXPECT_EQ(v.meshes[0].name, "tavri/dravon");
    EXPECT_EQ(v.meshes[1].name, "tavri/dravon_yoyos");
    EXPECT_EQ(v.meshes[2].name, "tavri/tavri");
    // Only the spacecraft mesh has an offset, 2.04 along z. The stage and yoyo meshes have none.
    EXPECT_FALSE(v.meshes[0].offset.has_value());
    EXPECT_FALSE(v.meshes[1].offset.has_value());
    ASSERT_TRUE(v.meshes[2].offset.has_value());
    expect_vec(*v.meshes[2].offset, {0, 0, 2.04}, "spacecraft mesh offset");
    // Every mesh is expected to carry the same visibility value, 3.
    for (const auto& m : v.meshes) EXPECT_EQ(m.visibility, 3) << m.name;
}

TEST_F(KickStageConfig, FourTanksStartFull) {
    host::Vessel& v = spawn("Dravon", "tavri/dravon");
    // Capacities by tank index: tanks 0, 1 and 2, then tank 3, which feeds thrusters 1 to 12.
    // Every tank must be full at spawn, with efficiency 1.
    const double capacity[] = {1068, 0.48124, 0.48124, 3};
    ASSERT_EQ(v.tanks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v.tanks[i].max_mass, capacity[i]);
        EXPECT_EQ(v.tanks[i].mass, capacity[i]);
        EXPECT_EQ(v.tanks[i].efficiency, 1.0);
    }
}

TEST_F(KickStageConfig, FifteenThrustersInCreationOrder) {
    host::Vessel& v = spawn("Dravon", "tavri/dravon");
    struct Row {
        Vec3 pos, dir;
        double thrust;
        int tank;
        double isp;
    };
    // Row 0 is the main motor on tank 0. Rows 1 to 12 are thrust-25 thrusters on tank 3 in opposed
    // pairs. Rows 13 and 14 are canted motors of 1037, each on its own tank, mirrored through the
    // z axis.
    const Row rows[] = {
        {{0, 0, -1.35}, {0, 0, 1}, 48130, 0, 2524.02},
        {{1, 0, 0}, {0, -1, 0}, 25, 3, 2603.7},
        {{-1, 0, 0}, {0, 1, 0}, 25, 3, 2603.7},
        {{1, 0, 0}, {0, 1, 0}, 25, 3, 2603.7},
        {{-1, 0, 0}, {0, -1, 0}, 25, 3, 2603.7},
        {{0, 0, 1}, {0, 1, 0}, 25, 3, 2603.7},
        {{0, 0, -1}, {0, -1, 0}, 25, 3, 2603.7},
        {{0, 0, 1}, {0, -1, 0}, 25, 3, 2603.7},
        {{0, 0, -1}, {0, 1, 0}, 25, 3, 2603.7},
        {{0, 0, 1}, {-1, 0, 0}, 25, 3, 2603.7},
        {{0, 0, -1}, {1, 0, 0}, 25, 3, 2603.7},
        {{0, 0, 1}, {1, 0, 0}, 25, 3, 2603.7},
        {{0, 0, -1}, {-1, 0, 0}, 25, 3, 2603.7},
        {{-0.175, 0.623, -0.548}, {0.9659, 0, 0.2588}, 1037, 1, 2603.7},
        {{0.175, -0.623, -0.548}, {-0.9659, 0, 0.2588}, 1037, 2, 2603.7},
    };
    ASSERT_EQ(v.thrusters.size(), 15u);
    for (std::size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE("thruster " + std::to_string(i));
        const auto& t = v.thrusters[i];
        EXPECT_EQ(t.pos, rows[i].pos);
        EXPECT_EQ(t.dir, rows[i].dir);
        EXPECT_EQ(t.max_thrust, rows[i].thrust);
        // The link is by address into this vessel's tanks, so a thruster on the wrong tank or on a
        // copy fails here.
        EXPECT_EQ(t.tank, &v.tanks[static_cast<std::size_t>(rows[i].tank)]);
        EXPECT_EQ(t.isp, rows[i].isp);
        EXPECT_EQ(t.isp_ref, 0.0);
        EXPECT_EQ(t.p_ref, 101400.0);
        // Every thruster starts at level zero.
        EXPECT_EQ(t.level(), 0.0);
    }
}

TEST_F(KickStageConfig, SevenGroupsAndNoneHoldsASpinMotor) {
    host::Vessel& v = spawn("Dravon", "tavri/dravon");
    struct Row {
        int type;
        std::vector<int> members;  // thruster indices
    };
    // Group type numbers as stored, each with its members' thruster indices. Thrusters 13 and 14
    // appear in no group.
    const Row rows[] = {{3, {5, 6}}, {4, {7, 8}}, {7, {3, 4}}, {8, {1, 2}}, {5, {9, 10}}, {6, {11, 12}}, {0, {0}}};
    ASSERT_EQ(v.groups.size(), 7u);
    for (std::size_t g = 0; g < 7; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        EXPECT_EQ(v.groups[g].type, rows[g].type);
        std::vector<int> members;
        // index_of turns each member's address back into its creation index.
        for (const auto* t : v.groups[g].thrusters) members.push_back(v.index_of(t));
        EXPECT_EQ(members, rows[g].members);
    }
}

TEST_F(KickStageConfig, ThreeFlamesShareTheExhaustTexture) {
    host::Vessel& v = spawn("Dravon", "tavri/dravon");
    ASSERT_EQ(v.exhausts.size(), 3u);
    // Thruster index with flame length and width: one larger flame on thruster 0 and two equal
    // ones on 13 and 14.
    const std::pair<int, std::pair<double, double>> rows[] = {{0, {3.5, 0.4}}, {13, {1.0, 0.1}}, {14, {1.0, 0.1}}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v.exhausts[i].thruster, &v.thrusters[static_cast<std::size_t>(rows[i].first)]);
        EXPECT_EQ(v.exhausts[i].length, rows[i].second.first);
        EXPECT_EQ(v.exhausts[i].width, rows[i].second.second);
        EXPECT_EQ(v.exhausts[i].texture, "Exhaust2");
    }
}

TEST_F(KickStageConfig, TheYoyoAnimationMovesAndStretchesTheFourYoyoGroups) {
    host::Vessel& v = spawn("Dravon", "tavri/dravon");
    ASSERT_EQ(v.animations.size(), 1u);
    const auto& a = v.animations[0];
    EXPECT_EQ(a.state, 0.0);
    ASSERT_EQ(a.components.size(), 4u);
    // The four components alternate translate and scale. Each acts on one group of mesh 1 over the
    // whole range 0 to 1, with no parent.
    const MGROUP_TRANSFORM::TYPE kinds[] = {MGROUP_TRANSFORM::TRANSLATE, MGROUP_TRANSFORM::SCALE,
                                            MGROUP_TRANSFORM::TRANSLATE, MGROUP_TRANSFORM::SCALE};
    const UINT groups[] = {1, 0, 3, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& c = a.components[i];
        EXPECT_EQ(c.state0, 0.0);
        EXPECT_EQ(c.state1, 1.0);
        EXPECT_EQ(c.parent, nullptr);
        ASSERT_NE(c.transform, nullptr);
        EXPECT_EQ(c.transform->Type(), kinds[i]);
        EXPECT_EQ(c.transform->mesh, 1u);
        ASSERT_EQ(c.transform->ngrp, 1u);
        EXPECT_EQ(c.transform->grp[0], groups[i]);
    }
    // Components 0 and 2 shift x by +7.9 and -7.9, moving their groups in opposite senses.
    // Component 1 scales x by 98.765 and leaves y unchanged.
    const auto* out = static_cast<const MGROUP_TRANSLATE*>(a.components[0].transform);
    const auto* back = static_cast<const MGROUP_TRANSLATE*>(a.components[2].transform);
    const auto* cord = static_cast<const MGROUP_SCALE*>(a.components[1].transform);
    EXPECT_EQ(out->shift.x, 7.9);
    EXPECT_EQ(back->shift.x, -7.9);
    EXPECT_EQ(cord->scale.x, 98.765);
    EXPECT_EQ(cord->scale.y, 1.0);
}

TEST_F(KickStageConfig, ASecondKickStageGetsItsOwnAnimationOnTheSameTransforms) {
    host::Vessel& first = spawn("Dravon", "tavri/dravon");
    host::Vessel& second = spawn("Dravon2", "tavri/dravon");
    ASSERT_EQ(second.animations.size(), 1u);
    // Each vessel has its own animation record, so the two states can differ.
    EXPECT_NE(&first.animations[0], &second.animations[0]);
    // The transform pointers compare equal, so both stages' animations drive the same transform
    // objects.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(first.animations[0].components[i].transform, second.animations[0].components[i].transform) << i;
}

}  // namespace
