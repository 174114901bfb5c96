// Release of a child vessel from a parent's state, through the host.
#include <gtest/gtest.h>

#include <numbers>

#include "host_fixture.h"
#include "release.h"

namespace {

using host::Vec3;

// parent() gives the stage a position and velocity away from zero, so an offset that is not added,
// or is added twice, shows in the sums; release() turns the returned handle into the host's vessel
// record.
class Release : public test::HostTest {
protected:
    // A kick stage as the parent: it has tanks and a main group.
    host::Vessel& parent() {
        host::Vessel& p = spawn("Parent", "tavri/dravon");
        p.rpos = Vec3(7.0e6, 1.0e3, -2.0e3);
        p.rvel = Vec3(10.0, -20.0, 7500.0);
        return p;
    }
    host::Vessel& release(host::Vessel& p, const char* name, const char* cls, VECTOR3 point, VECTOR3 dv, bool full,
                          std::optional<double> spin) {
        // point and dv are in the parent's own frame; full picks full tanks over the parent's
        // level; spin, when given, is added to the z angular rate.
        OBJHANDLE h = frame::release_child(*p.iface, name, cls, point, dv, full, spin);
        host::Vessel* v = world().vessel(h);
        EXPECT_NE(v, nullptr) << name;
        return *v;
    }
};

TEST_F(Release, AParentAlongTheGlobalZAxisReleasesStraightAhead) {
    // With the vessel axes on the global axes, the point and the increment add unchanged, so exact
    // equality is expected.
    host::Vessel& p = spawn("Parent", "tavri/dravon");  // at rest, vessel axes on the global axes
    host::Vessel& c = release(p, "TAVRI", "tavri/yoyo1", {0, 0, 2.04}, {0, 0, 0.3}, true, std::nullopt);
    EXPECT_EQ(c.rpos, p.rpos + Vec3(0, 0, 2.04));
    EXPECT_EQ(c.rvel, Vec3(0, 0, 0.3));
    EXPECT_EQ(c.ref, p.ref);
    EXPECT_FALSE(c.landed);
}

TEST_F(Release, AYawedParentTurnsThePointAndTheIncrement) {
    host::Vessel& p = parent();
    // A quarter turn about y puts own z on global x, so 2.04 m and 0.3 m/s land on x; the
    // tolerances absorb the rounding of pi/2.
    p.rot = host::axis_rotation(Vec3::UnitY(), std::numbers::pi / 2);  // own z now along global x
    const Vec3 before = p.rpos;
    host::Vessel& c = release(p, "TAVRI", "tavri/yoyo1", {0, 0, 2.04}, {0, 0, 0.3}, true, std::nullopt);
    EXPECT_LT((c.rpos - (before + Vec3(2.04, 0, 0))).norm(), 1e-9);
    EXPECT_LT((c.rvel - (p.rvel + Vec3(0.3, 0, 0))).norm(), 1e-12);
    EXPECT_LT((c.rot - p.rot).norm(), 1e-12) << "the child keeps the parent's orientation";
    EXPECT_EQ(p.rpos, before) << "the parent is not moved";
}

TEST_F(Release, ASpinIncrementAddsToTheZRateOnly) {
    host::Vessel& p = parent();
    p.avel = Vec3(0.01, -0.02, 3.0);
    host::Vessel& yoyo = release(p, "Yoyo1", "tavri/yoyo1", {7.009, -0.607, 0.455}, {0, -1, 0}, false, 0.1);
    // 3.0 + 0.1 gives a z rate of 3.1, while x and y are carried over as they are.
    EXPECT_EQ(yoyo.avel, Vec3(0.01, -0.02, 3.1));
    host::Vessel& stage = release(p, "Stage", "tavri/dravon", {0, 0, 2.04}, {0, 0, 0.3}, true, std::nullopt);
    // Without a spin, the parent's angular velocity is copied exactly.
    EXPECT_EQ(stage.avel, p.avel);
}

TEST_F(Release, TheChildStartsWithItsEnginesOffWhateverTheParentRuns) {
    host::Vessel& p = parent();
    test::iface(p).SetThrusterGroupLevel(THGROUP_MAIN, 1.0);
    test::iface(p).SetThrusterGroupLevel(THGROUP_HOVER, 1.0);  // the stage has no hover group; harmless
    host::Vessel& c = release(p, "Stage", "tavri/dravon", {0, 0, 2.04}, {0, 0, 0.3}, true, std::nullopt);
    EXPECT_EQ(c.group_level(THGROUP_MAIN), 0.0);
    EXPECT_EQ(c.group_level(THGROUP_HOVER), 0.0);
    // The parent keeps its own level; only the child starts with its engines off.
    EXPECT_EQ(p.group_level(THGROUP_MAIN), 1.0);
}

TEST_F(Release, FuelIsFullWhenAskedAndOtherwiseTheParentsLevel) {
    host::Vessel& p = parent();
    // A quarter load in each tank: Full must come out at max_mass, and Kept at 0.25 × max_mass.
    for (auto& t : p.tanks) t.mass = 0.25 * t.max_mass;
    struct Case {
        const char* name;
        bool full;
        double level;
    };
    for (const Case& k : {Case{"Full", true, 1.0}, Case{"Kept", false, 0.25}}) {
        host::Vessel& c = release(p, k.name, "tavri/dravon", {0, 0, 2.04}, {0, 0, 0.3}, k.full, std::nullopt);
        for (const auto& t : c.tanks) EXPECT_DOUBLE_EQ(t.mass, k.level * t.max_mass) << k.name;
    }
}

// The second release would be off if the first one had changed the parent; both yoyos get 1.0 +
// 0.1 = 1.1, and their points mirror each other.
TEST_F(Release, EachReleaseStartsFromAFreshParentState) {
    host::Vessel& p = parent();
    p.avel = Vec3(0, 0, 1.0);
    host::Vessel& y1 = release(p, "Yoyo1", "tavri/yoyo1", {7.009, -0.607, 0.455}, {0, -1, 0}, false, 0.1);
    host::Vessel& y2 = release(p, "Yoyo2", "tavri/yoyo2", {-7.009, 0.607, 0.455}, {0, 1, 0}, false, 0.1);
    EXPECT_LT((y1.rpos - (p.rpos + Vec3(7.009, -0.607, 0.455))).norm(), 1e-9);
    EXPECT_LT((y2.rpos - (p.rpos + Vec3(-7.009, 0.607, 0.455))).norm(), 1e-9);
    EXPECT_EQ(y1.rvel, p.rvel + Vec3(0, -1, 0));
    EXPECT_EQ(y2.rvel, p.rvel + Vec3(0, 1, 0));
    EXPECT_EQ(y1.avel.z(), 1.1);
    EXPECT_EQ(y2.avel.z(), 1.1);
}

TEST_F(Release, AClassTheHostCannotServeGivesANullHandle) {
    // The host warns about the unknown class; the unchanged count shows that no partly made vessel
    // is left behind.
    allow_warnings = true;
    host::Vessel& p = parent();
    const auto before = world().vessels().size();
    EXPECT_EQ(frame::release_child(*p.iface, "Ghost", "tavri/nothing", {0, 0, 1}, {0, 0, 0}, true, std::nullopt),
              nullptr);
    EXPECT_EQ(world().vessels().size(), before);
}

}  // namespace
