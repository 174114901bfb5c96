// The spacecraft's configuration as the host recorded it, and what its thruster
// groups fire.
#include <gtest/gtest.h>

#include "craft_fixture.h"

namespace {

using host::Vec3;
using test::iface;
using test::plume;

// Fixture type only; each test builds a fresh spacecraft with new_craft.
class CraftConfig : public test::CraftTest {};

// Exact EXPECT_EQ on doubles, so the configuration must hold these literals unchanged.
TEST_F(CraftConfig, MassInertiaDragMeshAndCameraAreTheSpacecrafts) {
    host::Vessel& v = new_craft();
    EXPECT_EQ(v.size, 2.0);
    EXPECT_EQ(v.empty_mass, 248.2);
    EXPECT_EQ(v.pmi, Vec3(2.0, 2.0, 1.0));
    EXPECT_EQ(v.cross_sections, Vec3(2.0, 2.0, 0.5));
    // The four cw values are compared as one std::array.
    EXPECT_EQ(v.cw, (std::array<double, 4>{0.5, 0.5, 0.1, 0.3}));
    EXPECT_EQ(v.rot_drag, Vec3(2.0, 2.0, 1.0));
    EXPECT_EQ(v.touchdown[0], Vec3(0, -1, 5));
    EXPECT_EQ(v.touchdown[1], Vec3(-2, -1, -5));
    EXPECT_EQ(v.touchdown[2], Vec3(2, -1, -5));
    EXPECT_EQ(v.camera_offset, Vec3(0, 2, -4));
    // A single mesh, with no offset and always visible.
    ASSERT_EQ(v.meshes.size(), 1u);
    EXPECT_EQ(v.meshes[0].name, "tavri/tavri");
    EXPECT_FALSE(v.meshes[0].offset.has_value());
    EXPECT_EQ(v.meshes[0].visibility, MESHVIS_ALWAYS);
}

// 1200.00 m/s equals 2766.25 × ln((248.2 + 134.8) / 248.2), the thrusters' isp with the full tank
// on the empty mass, and is the first HUD row.
TEST_F(CraftConfig, ANewSpacecraftHasOneFullTankWorth1200MetresPerSecond) {
    host::Vessel& v = new_craft();
    ASSERT_EQ(v.tanks.size(), 1u);
    EXPECT_EQ(v.tanks[0].max_mass, 134.8);
    EXPECT_EQ(v.tanks[0].mass, 134.8);
    EXPECT_EQ(v.tanks[0].efficiency, 1.0);
    const auto rows = hud_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].text, "Remaining dV = 1200.00 m/s");
}

TEST_F(CraftConfig, SixThrustersOnTheOneTankInCreationOrder) {
    host::Vessel& v = new_craft();
    struct Row {
        Vec3 pos, dir;
        double thrust, isp;
    };
    // Index 0 is the 455 N main engine, 1 to 4 are the 22 N attitude thrusters angled 45 degrees
    // between x and +z (0.7071 components), and 5 is the surface plume, whose 0.002 N at an isp of
    // 0.001 draws 2 kg/s.
    const Row rows[] = {
        {{0, 0, -1.35}, {0, 0, 1}, 455, 2766.25},
        {{0.208, 0.603, -1.0}, {-0.7071, 0, 0.7071}, 22, 2766.25},
        {{-0.208, 0.603, -1.0}, {0.7071, 0, 0.7071}, 22, 2766.25},
        {{0.208, -0.603, -1.0}, {-0.7071, 0, 0.7071}, 22, 2766.25},
        {{-0.208, -0.603, -1.0}, {0.7071, 0, 0.7071}, 22, 2766.25},
        {{0, 0, 0}, {0, 0, 1}, 0.002, 0.001},
    };
    ASSERT_EQ(v.thrusters.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("thruster " + std::to_string(i));
        const auto& t = v.thrusters[i];
        EXPECT_EQ(t.pos, rows[i].pos);
        EXPECT_EQ(t.dir, rows[i].dir);
        EXPECT_EQ(t.max_thrust, rows[i].thrust);
        // Every thruster draws from the one tank, compared by address.
        EXPECT_EQ(t.tank, &v.tanks[0]);
        EXPECT_EQ(t.isp, rows[i].isp);
        EXPECT_EQ(t.isp_ref, 0.0);
        EXPECT_EQ(t.p_ref, 101400.0);
        // A new craft starts with every thruster at level 0.
        EXPECT_EQ(t.level(), 0.0);
    }
}

TEST_F(CraftConfig, EightGroupsAndNoneHoldsTheSurfacePlume) {
    host::Vessel& v = new_craft();
    struct Row {
        int type;
        std::vector<int> members;  // thruster indices
    };
    // Types are the host's integer group codes; the last group holds the main engine alone, and
    // thruster 5 is in none of them.
    const Row rows[] = {{3, {3, 4}}, {4, {1, 2}}, {6, {1, 3}}, {5, {2, 4}},
                        {8, {2, 3}}, {7, {1, 4}}, {13, {1, 2, 3, 4}}, {0, {0}}};
    ASSERT_EQ(v.groups.size(), 8u);
    for (std::size_t g = 0; g < 8; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        EXPECT_EQ(v.groups[g].type, rows[g].type);
        std::vector<int> members;
        // Turns the host's thruster pointers back into creation indices so that membership
        // compares as a list.
        for (const auto* t : v.groups[g].thrusters) members.push_back(v.index_of(t));
        EXPECT_EQ(members, rows[g].members);
    }
}

// Each command at full level fires exactly its group's thrusters, and none fires the plume.
TEST_F(CraftConfig, EachCommandFiresOnlyItsThrusters) {
    host::Vessel& v = new_craft();
    struct Case {
        THGROUP_TYPE type;
        std::vector<int> fired;  // thruster indices
    };
    // Retro, hover and back commands have no thrusters and must fire nothing.
    const Case cases[] = {
        {THGROUP_ATT_PITCHUP, {3, 4}},    {THGROUP_ATT_PITCHDOWN, {1, 2}}, {THGROUP_ATT_YAWRIGHT, {1, 3}},
        {THGROUP_ATT_YAWLEFT, {2, 4}},    {THGROUP_ATT_BANKRIGHT, {2, 3}}, {THGROUP_ATT_BANKLEFT, {1, 4}},
        {THGROUP_ATT_FORWARD, {1, 2, 3, 4}}, {THGROUP_MAIN, {0}},         {THGROUP_RETRO, {}},
        {THGROUP_HOVER, {}},              {THGROUP_ATT_BACK, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("group type " + std::to_string(c.type));
        // Sets the whole group to full, then reads the level of every thruster.
        iface(v).SetThrusterGroupLevel(c.type, 1.0);
        std::vector<int> fired;
        for (std::size_t i = 0; i < v.thrusters.size(); ++i)
            if (v.thrusters[i].level() > 0.0) fired.push_back(static_cast<int>(i));
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(v.thrusters[plume].level(), 0.0);
        // Resets the group so that the next case starts with all thrusters off.
        iface(v).SetThrusterGroupLevel(c.type, 0.0);
    }
}

TEST_F(CraftConfig, FlamesOnTheEngineAndTheFourAttitudeThrusters) {
    host::Vessel& v = new_craft();
    struct Row {
        int thruster;
        double length, width;
        const char* texture;
    };
    // Five flames on thrusters 0 to 4; the plume has none.
    const Row rows[] = {{0, 2.0, 0.3, "Exhaust2"},      {1, 1.0, 0.1, "exhaust_atrcs"}, {2, 1.0, 0.1, "exhaust_atrcs"},
                        {3, 1.0, 0.1, "exhaust_atrcs"}, {4, 1.0, 0.1, "exhaust_atrcs"}};
    ASSERT_EQ(v.exhausts.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("flame " + std::to_string(i));
        EXPECT_EQ(v.index_of(v.exhausts[i].thruster), rows[i].thruster);
        EXPECT_EQ(v.exhausts[i].length, rows[i].length);
        EXPECT_EQ(v.exhausts[i].width, rows[i].width);
        EXPECT_EQ(v.exhausts[i].texture, rows[i].texture);
    }
}

// The plume's single particle stream sits at the vessel origin.
TEST_F(CraftConfig, TheSurfacePlumeCarriesTheParticleCloud) {
    host::Vessel& v = new_craft();
    ASSERT_EQ(v.streams.size(), 1u);
    const auto& s = v.streams[0];
    EXPECT_EQ(v.index_of(s.thruster), plume);
    ASSERT_TRUE(s.pos.has_value());
    EXPECT_EQ(*s.pos, Vec3(0, 0, 0));
    EXPECT_EQ(s.spec.flags, 0u);
    EXPECT_EQ(s.spec.srcsize, 75.0);
    EXPECT_EQ(s.spec.srcrate, 15.0);
    EXPECT_EQ(s.spec.v0, -200.0);
    EXPECT_EQ(s.spec.srcspread, 1.5);
    EXPECT_EQ(s.spec.lifetime, 20.0);
    EXPECT_EQ(s.spec.growthrate, 120.0);
    EXPECT_EQ(s.spec.atmslowdown, 1.0);
    EXPECT_EQ(s.spec.ltype, PARTICLESTREAMSPEC::EMISSIVE);
    EXPECT_EQ(s.spec.levelmap, PARTICLESTREAMSPEC::LVL_SQRT);
    EXPECT_EQ(s.spec.lmin, 0.0);
    EXPECT_EQ(s.spec.lmax, 1.0);
    EXPECT_EQ(s.spec.atmsmap, PARTICLESTREAMSPEC::ATM_FLAT);
    EXPECT_EQ(s.spec.amin, 1.0);
    EXPECT_EQ(s.spec.amax, 1.0);
    EXPECT_EQ(s.spec.tex, nullptr);
    EXPECT_EQ(s.texture, "");
}

}  // namespace
