// The pad's configuration as the host recorded it.
#include <gtest/gtest.h>

#include "pad_fixture.h"

namespace {

using host::Vec3;

// The fixture adds nothing to test::HostTest, and each test spawns its own pad named "Pad" from
// the "tavri/corvel_pad" configuration, so no state carries over between tests.
class PadConfig : public test::HostTest {};

// Radians per degree. Angles are compared with exact ==, so a stored umbra of 60 degrees must
// equal degree * 60 to the last bit.
constexpr double degree = 0.017453292519943295;

// Every value is compared exactly. The three touchdown points form a triangle whose corners are at
// (0, -100), (-100, 100) and (100, 100), all 0.05 m below the origin. That is why the landed pad
// reports an altitude of 0.05 m in the other tests.
TEST_F(PadConfig, MassInertiaDragTouchdownAndCameraAreThePads) {
    host::Vessel& v = spawn("Pad", "tavri/corvel_pad");
    EXPECT_EQ(v.size, 30.0);
    EXPECT_EQ(v.empty_mass, 1000000.0);
    EXPECT_EQ(v.pmi, Vec3(10, 10, 10));
    EXPECT_EQ(v.cross_sections, Vec3(2000, 2000, 2000));
    EXPECT_EQ(v.cw, (std::array<double, 4>{1, 1, 1, 1}));
    EXPECT_EQ(v.rot_drag, Vec3(1, 1, 1));
    EXPECT_EQ(v.touchdown[0], Vec3(0, -100, -0.05));
    EXPECT_EQ(v.touchdown[1], Vec3(-100, 100, -0.05));
    EXPECT_EQ(v.touchdown[2], Vec3(100, 100, -0.05));
    EXPECT_EQ(v.camera_offset, Vec3(0, 2, -4));
    // ASSERT rather than EXPECT, so meshes[0] is never read from an empty list.
    ASSERT_EQ(v.meshes.size(), 1u);
    EXPECT_EQ(v.meshes[0].name, "tavri/corvel_pad");
    EXPECT_FALSE(v.meshes[0].offset.has_value());
    EXPECT_EQ(v.meshes[0].visibility, MESHVIS_ALWAYS);
}

// to_parent false makes "MT" a point on which a child hangs, 11.2 m up the pad's z axis. It has no
// child because spawn creates the pad alone.
TEST_F(PadConfig, TheVehicleHangsOnAParentSidePointMtAboveThePad) {
    host::Vessel& v = spawn("Pad", "tavri/corvel_pad");
    ASSERT_EQ(v.attachments.size(), 1u);
    const auto& a = v.attachments[0];
    EXPECT_FALSE(a.to_parent);
    EXPECT_EQ(a.pos, Vec3(0, 0, 11.2));
    EXPECT_EQ(a.dir, Vec3(0, 0, 1));
    EXPECT_EQ(a.rot, Vec3(1, 0, 0));
    EXPECT_EQ(a.id, "MT");
    EXPECT_FALSE(a.loose);
    EXPECT_EQ(a.child, nullptr);
}

// The pad has a single full tank of 1 kg and no thruster groups, so nothing like the pilot's main
// throttle drives the smoke generators.
TEST_F(PadConfig, TwoSmokeGeneratorsOnAOneKilogramTankCarryTheSameStream) {
    host::Vessel& v = spawn("Pad", "tavri/corvel_pad");
    ASSERT_EQ(v.tanks.size(), 1u);
    EXPECT_EQ(v.tanks[0].max_mass, 1.0);
    EXPECT_EQ(v.tanks[0].mass, 1.0);
    EXPECT_EQ(v.tanks[0].efficiency, 1.0);
    EXPECT_TRUE(v.groups.empty());

    // The second direction lies halfway between -y and -z; 0.7071 is its components rounded.
    const Vec3 dirs[2] = {{0, -1, 0}, {0, -0.7071, -0.7071}};
    ASSERT_EQ(v.thrusters.size(), 2u);
    ASSERT_EQ(v.streams.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("smoke generator " + std::to_string(i + 1));
        const auto& t = v.thrusters[i];
        EXPECT_EQ(t.pos, Vec3(0, 0, 5));
        EXPECT_EQ(t.dir, dirs[i]);
        // With zero maximum thrust the generators push nothing, however high their level; test 91
        // checks this at full level.
        EXPECT_EQ(t.max_thrust, 0.0);
        EXPECT_EQ(t.tank, &v.tanks[0]);
        EXPECT_EQ(t.isp, 1000000.0);
        EXPECT_EQ(t.isp_ref, 0.0);
        EXPECT_EQ(t.p_ref, 101400.0);
        // Smoke is off at spawn and only the launch sequence turns it on.
        EXPECT_EQ(t.level(), 0.0);

        const auto& s = v.streams[i];
        // Each stream is tied to the thruster of the same index, so its emission follows that
        // thruster's level.
        EXPECT_EQ(s.thruster, &v.thrusters[i]);
        EXPECT_FALSE(s.pos.has_value());
        EXPECT_EQ(s.texture, "Contrail1");
        EXPECT_EQ(s.spec.flags, 0u);
        EXPECT_EQ(s.spec.srcsize, 8.0);
        EXPECT_EQ(s.spec.srcrate, 20.0);
        EXPECT_EQ(s.spec.v0, 40.0);
        EXPECT_EQ(s.spec.srcspread, 3.0);
        EXPECT_EQ(s.spec.lifetime, 3.0);
        EXPECT_EQ(s.spec.growthrate, 10.0);
        EXPECT_EQ(s.spec.atmslowdown, 3.0);
        EXPECT_EQ(s.spec.ltype, PARTICLESTREAMSPEC::DIFFUSE);
        EXPECT_EQ(s.spec.levelmap, PARTICLESTREAMSPEC::LVL_PSQRT);
        EXPECT_EQ(s.spec.lmin, 0.0);
        EXPECT_EQ(s.spec.lmax, 1.0);
        EXPECT_EQ(s.spec.atmsmap, PARTICLESTREAMSPEC::ATM_PLOG);
        EXPECT_EQ(s.spec.amin, 0.0001);
        EXPECT_EQ(s.spec.amax, 1.0);
    }
}

// Full level on zero-thrust generators: the tank keeps its 1 kg and any change of velocity comes
// from gravity alone.
TEST_F(PadConfig, SmokeGeneratorsAtFullLevelNeitherPushNorDrainTheirTank) {
    host::Vessel& v = spawn("Pad", "tavri/corvel_pad");
    for (auto& t : v.thrusters) t.set_level(1.0);
    const Vec3 rvel = v.rvel;
    run(1, 1.0);
    EXPECT_EQ(v.tanks[0].mass, 1.0);
    // Gravity alone: 1 s falling towards Earth from 7000 km on +x.
    EXPECT_NEAR((v.rvel - rvel).y(), 0.0, 1e-12);
    EXPECT_NEAR((v.rvel - rvel).z(), 0.0, 1e-12);
}

TEST_F(PadConfig, FloodlightsStandOnOppositeDiagonalsAndStartOff) {
    host::Vessel& v = spawn("Pad", "tavri/corvel_pad");
    // The two lights sit on opposite corners, 30 m out on both x and y and 10 m up. Each one
    // points in toward the pad's centre and upward, and 0.5773 is 1/√3 rounded.
    const Vec3 pos[2] = {{30, 30, 10}, {-30, -30, 10}};
    const Vec3 dir[2] = {{-0.5773, -0.5773, 0.5773}, {0.5773, 0.5773, 0.5773}};
    ASSERT_EQ(v.lights.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("floodlight " + std::to_string(i + 1));
        const auto& l = v.lights[i];
        EXPECT_FALSE(l.IsActive());
        EXPECT_EQ(l.pos, pos[i]);
        EXPECT_EQ(l.dir, dir[i]);
        EXPECT_EQ(l.range, 350.0);
        EXPECT_EQ(l.attenuation, (std::array<double, 3>{0.001, 0, 0.001}));
        EXPECT_EQ(l.umbra, degree * 60);
        EXPECT_EQ(l.penumbra, degree * 90);
        // The initializer list holds copies of diffuse and specular, so both colours are checked
        // against the same values.
        for (const COLOUR4& c : {l.diffuse, l.specular}) {
            EXPECT_EQ(c.r, 1.0f);
            EXPECT_EQ(c.g, 1.0f);
            EXPECT_EQ(c.b, 0.9f);
            EXPECT_EQ(c.a, 0.0f);
        }
        EXPECT_EQ(l.ambient.r, 0.5f);
        EXPECT_EQ(l.ambient.g, 0.5f);
        EXPECT_EQ(l.ambient.b, 0.45f);
        EXPECT_EQ(l.ambient.a, 0.0f);
    }
}

TEST_F(PadConfig, TowerAndServiceStructureTurnTheirMeshGroups) {
    host::Vessel& v = spawn("Pad", "tavri/corvel_pad");
    struct Row {
        const char* what;
        std::vector<UINT> groups;
        Vec3 ref, axis;
        float angle;
    };
    // The tower turns 45 degrees about -x around its reference point, and the service structure
    // turns 150 degrees about z around a point 20.163 m out on -x.
    const Row rows[] = {
        {"tower", {3, 4}, {0, 1.754, 10.73}, {-1, 0, 0}, static_cast<float>(degree * 45)},
        {"service structure", {5, 6, 7, 8}, {-20.163, 0, 0}, {0, 0, 1}, static_cast<float>(degree * 150)},
    };
    ASSERT_EQ(v.animations.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].what);
        const auto& a = v.animations[i];
        EXPECT_EQ(a.initial_state, 0.0);
        EXPECT_EQ(a.state, 0.0);
        // Each animation has one component spanning the whole state range from 0 to 1.
        ASSERT_EQ(a.components.size(), 1u);
        const auto& c = a.components[0];
        EXPECT_EQ(c.state0, 0.0);
        EXPECT_EQ(c.state1, 1.0);
        EXPECT_EQ(c.parent, nullptr);
        ASSERT_NE(c.transform, nullptr);
        // The type is checked first, so the static_cast below is never applied to a transform that
        // is not a rotation.
        ASSERT_EQ(c.transform->Type(), MGROUP_TRANSFORM::ROTATE);
        const auto& r = static_cast<const MGROUP_ROTATE&>(*c.transform);
        EXPECT_EQ(r.mesh, 0u);
        // The raw grp array of ngrp entries is copied into a vector, so it can be compared with
        // the listed group indices in one expectation.
        EXPECT_EQ(std::vector<UINT>(r.grp, r.grp + r.ngrp), rows[i].groups);
        EXPECT_EQ(host::to_vec(r.ref), rows[i].ref);
        EXPECT_EQ(host::to_vec(r.axis), rows[i].axis);
        // The angle is stored as a float; the row casts degree * 45 to float as well, so == holds.
        EXPECT_EQ(r.angle, rows[i].angle);
    }
}

// Both pads point at the same transform objects, but each pad keeps its own animation states.
TEST_F(PadConfig, ASecondPadGetsItsOwnAnimationsOnTheSameTransforms) {
    host::Vessel& first = spawn("Pad", "tavri/corvel_pad");
    host::Vessel& second = spawn("Pad2", "tavri/corvel_pad");
    ASSERT_EQ(second.animations.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first.animations[i].components[0].transform, second.animations[i].components[0].transform);
    }
    // Each pad drives its own animations.
    test::iface(second).SetAnimation(pad_test::tower, 0.5);
    // Moving the second pad's tower leaves the first pad's tower state at 0.
    EXPECT_EQ(first.animations[pad_test::tower].state, 0.0);
}

}  // namespace
