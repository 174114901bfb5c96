// Gravity of every body on every vessel: Earth's oblateness, the other bodies, and the
// reference body's own fall, against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "rig.h"

namespace {

using host::Vec3;
constexpr double deg = std::numbers::pi / 180.0;
// Published constants, for the closed forms.
constexpr double earth_mu = 3.986004418e14;  // m^3/s^2
constexpr double earth_j2 = 1.0826267e-3;    // EGM2008
constexpr double earth_re = 6378136.3;       // m, the radius of that J2
constexpr double moon_mu = 4.902800066e12;   // m^3/s^2, DE430

class Gravity : public test::RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        world().set_force_models({});  // the whole sky
    }
    // A rig on a circular orbit of radius r about body, inclined i to its equator, the
    // ascending node on the equator's x axis of the body's frame at the start.
    host::Vessel& on_orbit(const char* body, double r, double i) {
        host::Vessel& v = rig("R");
        host::Body& b = *world().body(body);
        const host::Mat3 turn = b.rotation(world().mjd());
        const Vec3 node = turn * Vec3::UnitX();
        const Vec3 pole = turn * Vec3::UnitY();
        // East in the body frame is from x towards z; inclined by i towards the north.
        const Vec3 east = turn * Vec3::UnitZ();
        const Vec3 along = std::cos(i) * east + std::sin(i) * pole;
        v.ref = &b;
        v.rpos = r * node;
        v.rvel = std::sqrt(b.mu / r) * along;
        return v;
    }
};

// J2 turns the orbit's plane about Earth's pole against the motion:
// dOmega/dt = -3/2 n J2 (Re/a)^2 cos i (a circular orbit). For 400 km at 51.6 deg that is
// about -5.0 deg a day. The Moon and the Sun add about 0.001 deg a day: 1 % covers them.
TEST_F(Gravity, EarthsOblatenessTurnsALowOrbitsNodeAsTheClosedFormSays) {
    const double r = 6378136.3 + 400e3, inc = 51.6 * deg;
    host::Vessel& v = on_orbit("Earth", r, inc);
    const Vec3 pole = world().body("Earth")->pole(world().mjd());
    auto node_normal = [&] {
        const Vec3 h = v.rpos.cross(v.rvel);
        return Vec3(h - h.dot(pole) * pole).normalized();
    };
    const Vec3 h0 = node_normal();
    const double sense = v.rpos.cross(v.rvel).dot(pole);
    run(8640, 10.0);  // a day
    const Vec3 h1 = node_normal();
    const double turned = std::atan2(h0.cross(h1).dot(pole), h0.dot(h1));
    const double n = std::sqrt(earth_mu / (r * r * r));
    const double expected = -1.5 * n * earth_j2 * (earth_re / r) * (earth_re / r) * std::cos(inc) * 86400.0;
    EXPECT_NEAR(std::abs(turned), std::abs(expected), 0.01 * std::abs(expected));
    EXPECT_LT(turned * sense, 0.0) << "the node moves against the orbit's sense of motion";
}

// Where one body dominates, Kepler holds: a low lunar orbit comes back to its start after
// 2 pi sqrt(r^3 / mu). Earth's tide on it is 2e-5 of the Moon's pull; over one orbit the
// track drifts by a few hundred metres of its 11,000 km.
TEST_F(Gravity, ALowLunarOrbitKeepsKeplersPeriod) {
    const double r = 1737.4e3 + 100e3;
    host::Vessel& v = on_orbit("Moon", r, 30 * deg);
    const Vec3 start = v.rpos;
    const double period = 2 * std::numbers::pi * std::sqrt(r * r * r / moon_mu);
    const int steps = static_cast<int>(std::round(period / 1.0));
    run(steps - 1, 1.0);
    run(1, period - (steps - 1));
    EXPECT_LT((v.rpos - start).norm(), 2e3);
    EXPECT_EQ(v.ref, world().body("Moon"));
}

// Gravity does not depend on the reference body: the same vessel taken relative to Earth and
// relative to the Moon (which hands it to Earth after its first step, being outside the
// Moon's sphere of influence) is moved alike by a step. Each frame's own fall is Newton's pull
// of the others on its body; the Moon's tabulated path departs from that by up to about
// 4e-6 m/s^2 (its series is a fit, good to kilometres), 0.3 mm/s over the 60 s step. Without
// the Moon's fall towards Earth the two would part by 0.16 m/s.
TEST_F(Gravity, AVesselMovesAlikeWhicheverBodyItIsTakenFrom) {
    host::Vessel& a = rig("A");
    host::Vessel& b = rig("B");
    host::Body& earth = *world().body("Earth");
    host::Body& moon = *world().body("Moon");
    const double t = world().mjd();
    const Vec3 to_moon = moon.position(t) - earth.position(t);
    const Vec3 moon_vel = moon.velocity(t) - earth.velocity(t);
    const Vec3 pos = 0.75 * to_moon;  // 290,000 km out, beyond the Moon's 66,000 km sphere
    const Vec3 vel = 0.75 * moon_vel;
    a.ref = &earth;
    a.rpos = pos;
    a.rvel = vel;
    b.ref = &moon;
    b.rpos = pos - to_moon;
    b.rvel = vel - moon_vel;
    run(1, 60.0);
    ASSERT_EQ(b.ref, &earth);
    EXPECT_LT((a.rvel - b.rvel).norm(), 1e-3);
    EXPECT_LT((a.rpos - b.rpos).norm(), 0.03);
}

}  // namespace
