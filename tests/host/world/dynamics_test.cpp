// The host's dynamics against answers worked out by hand for the rig vessel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstring>
#include <numbers>

#include "rig.h"

namespace {

using host::Vec3;
constexpr double earth_mu = 3.986004418e14;
constexpr double deg = std::numbers::pi / 180.0;

class Dynamics : public test::RigTest {
protected:
    // The rig set at rest on Earth at longitude 0.3, latitude 0.2 (rad), then let go the
    // given height higher, at rest over the ground.
    host::Vessel& dropped(double height) {
        VESSELSTATUS vs{};
        vs.rbody = oapiGetGbodyByName("Earth");
        vs.status = 1;
        vs.vdata[0] = {0.3, 0.2, 0.5};
        host::Vessel& v = *world().vessel(oapiCreateVessel("R", "test/rig", vs));
        v.landed = false;
        v.rpos *= (v.rpos.norm() + height) / v.rpos.norm();
        return v;
    }
};

TEST_F(Dynamics, AThrusterEmptiesItsTankAtThrustOverExhaustVelocityAndStopsAtZero) {
    host::Vessel& v = rig("R");
    v.rpos = Vec3(5.0e8, 0, 0);  // far out, where Earth's pull hardly bends the track
    test::iface(v).SetThrusterGroupLevel(THGROUP_MAIN, 1.0);
    run(100);  // 1 s at 0.5 kg/s
    EXPECT_NEAR(v.tanks[0].mass, 9.5, 1e-9);
    // 0.03 s steps do not divide the remaining 19 s: the last one empties the tank part-way.
    run(633, 0.03);
    EXPECT_GT(v.tanks[0].mass, 0.0);
    run(1, 0.03);
    EXPECT_EQ(v.tanks[0].mass, 0.0);
    // The rocket equation along +z: 2000 ln(111 / 101), the pair's tank riding along.
    EXPECT_NEAR(v.rvel.z(), 2000.0 * std::log(111.0 / 101.0), 1e-4);
    const Vec3 before = v.rvel;
    run(10);
    EXPECT_EQ(v.tanks[0].mass, 0.0);
    EXPECT_NEAR(v.rvel.z(), before.z(), 1e-9) << "an empty tank gives no thrust";
    EXPECT_EQ(v.thrusters[0].level(), 1.0);
}

// The benchmarks weigh a module against a passive copy of its vessel: the copy must burn
// the same thrusters from its own tanks, or the comparison is against an idle vessel.
TEST_F(Dynamics, APassiveCopyBurnsTheThrustersItsSourceHadFiring) {
    host::Vessel& v = rig("R");
    v.rpos = Vec3(5.0e8, 0, 0);
    test::iface(v).SetThrusterGroupLevel(THGROUP_MAIN, 1.0);
    test::iface(v).SetThrusterGroupLevel(THGROUP_ATT_BANKRIGHT, 1.0);
    host::Vessel& copy = world().create_passive_copy(v, "Copy");
    run(100);
    for (std::size_t i = 0; i < v.tanks.size(); ++i) {
        EXPECT_LT(copy.tanks[i].mass, copy.tanks[i].max_mass) << "tank " << i;
        EXPECT_EQ(copy.tanks[i].mass, v.tanks[i].mass) << "tank " << i;
    }
    EXPECT_EQ(copy.rvel, v.rvel);
    EXPECT_EQ(copy.avel, v.avel);
    test::iface(v).SetThrusterGroupLevel(THGROUP_MAIN, 0.0);
    const double source_main = v.tanks[0].mass;
    run(10);
    EXPECT_EQ(v.tanks[0].mass, source_main) << "the source's main motor is off";
    EXPECT_LT(copy.tanks[0].mass, source_main) << "the copy's levels are its own";
}

TEST_F(Dynamics, ATorquePairTurnsTheVesselAtTorqueOverInertia) {
    host::Vessel& v = rig("R");
    test::iface(v).SetThrusterGroupLevel(THGROUP_ATT_BANKRIGHT, 1.0);
    const Vec3 v0 = v.rvel;
    run(100);
    // 2 x 10 N at 1 m about +z, inertia 4 m^2 x 111 kg (the pair burns next to nothing).
    EXPECT_NEAR(v.avel.z(), 20.0 / (4.0 * 111.0), 1e-9);
    EXPECT_EQ(v.avel.x(), 0.0);
    EXPECT_EQ(v.avel.y(), 0.0);
    EXPECT_NEAR(v.rvel.y() - v0.y(), 0.0, 1e-12) << "the pair's forces cancel";
    EXPECT_NEAR(v.rvel.z() - v0.z(), 0.0, 1e-12);
}

TEST_F(Dynamics, ASpinAboutAnIntermediateAxisIsUnstableAsEulerSays) {
    host::Vessel& v = rig("R");
    v.avel = Vec3(1e-4, 1.0, 1e-4);  // about y, the axis of middle inertia
    run(1000);
    EXPECT_NEAR(v.avel.y(), 1.0, 0.01) << "still near the axis after 10 s";
    run(2000);
    EXPECT_NEAR(v.avel.y(), -1.0, 0.01) << "turned over by 30 s";
    // Torque-free: kinetic energy and the size of the angular momentum are kept.
    const Vec3 inertia(1, 2, 4);
    const Vec3 w0(1e-4, 1.0, 1e-4);
    EXPECT_NEAR(v.avel.cwiseProduct(inertia).norm(), w0.cwiseProduct(inertia).norm(), 1e-6);
    EXPECT_NEAR(v.avel.dot(v.avel.cwiseProduct(inertia)), w0.dot(w0.cwiseProduct(inertia)), 1e-6);
}

// A tumble at the steps time acceleration makes (warp 100 to 10000 at 0.01 s): torque-free, so
// the kinetic energy and the size of the angular momentum stay what they were (Euler's
// equations), however long the step. RK4 over whole radians a step gained energy until the
// rates overflowed.
TEST_F(Dynamics, ATumbleKeepsItsEnergyAndMomentumAtWarpedSteps) {
    const Vec3 inertia(1, 2, 4);  // the rig's moments per kg
    const Vec3 w0(0.6, 0.1, 0.8);  // rad/s, about no principal axis
    const double energy = w0.dot(w0.cwiseProduct(inertia)), momentum = w0.cwiseProduct(inertia).norm();
    for (const double step : {1.0, 10.0, 100.0}) {
        SCOPED_TRACE("steps of " + std::to_string(step) + " s");
        std::string name = "R";
        name += std::to_string(static_cast<int>(step));
        host::Vessel& v = rig(name);
        v.rpos = Vec3(5.0e8, 0, 0);  // far out, where the steps follow the orbit well
        v.avel = w0;
        run(static_cast<int>(10000.0 / step), step);  // 10,000 s, some 1,600 turns
        EXPECT_TRUE(v.avel.allFinite());
        // RK4 at 1/20 rad a substep loses some 3e-10 of the energy a substep (its error goes as
        // the fifth power of the turn), and 10,000 s at about 1 rad/s are 2e5 substeps.
        EXPECT_NEAR(v.avel.dot(v.avel.cwiseProduct(inertia)) / energy, 1.0, 1e-4);
        EXPECT_NEAR(v.avel.cwiseProduct(inertia).norm() / momentum, 1.0, 1e-4);
    }
}

// A body with two equal moments under no torque is the symmetric top: its rate about the
// symmetry axis stays, the rest of its rate turns about that axis at w_z (1 - Iz/It) the other
// way in the body frame (Euler's equations), and seen from space the axis turns about the fixed
// angular momentum L at |L| / It keeping its angle to it. Every stage and the spacecraft are
// such bodies; they spin and tumble through long warped steps on the way to the Moon.
TEST_F(Dynamics, ASymmetricTopPrecessesAsTheClosedFormSaysAtAnyStep) {
    const Vec3 pmi(1, 1, 3);        // m^2: It = 1, Ia = 3 per kg
    const Vec3 w0(0.3, -0.2, 2.0);  // rad/s, mostly a spin about the symmetry axis
    const double t = 100.0;         // s
    const double k = w0.z() * (1.0 - pmi.z() / pmi.x());
    const double wt = std::hypot(w0.x(), w0.y());
    const double phase0 = std::atan2(w0.y(), w0.x());
    for (const double step : {0.01, 1.0, 10.0}) {
        SCOPED_TRACE("steps of " + std::to_string(step) + " s");
        std::string name = "T";
        name += std::to_string(static_cast<int>(step * 100.0));
        host::Vessel& v = rig(name);
        v.rpos = Vec3(5.0e8, 0, 0);  // far out: no air, the ground far away
        v.pmi = pmi;
        v.avel = w0;
        const host::Mat3 rot0 = v.rot;
        const Vec3 momentum = rot0 * pmi.cwiseProduct(w0);  // per kg, global: it stands still
        run(static_cast<int>(std::lround(t / step)), step);

        // In the body frame.
        EXPECT_NEAR(v.avel.z(), w0.z(), 1e-12);
        EXPECT_NEAR(v.avel.x(), wt * std::cos(phase0 - k * t), 1e-9);
        EXPECT_NEAR(v.avel.y(), wt * std::sin(phase0 - k * t), 1e-9);
        // From space: the symmetry axis where the turn about L puts it.
        const Vec3 axis = v.rot.col(2);
        const Vec3 expected =
            Eigen::AngleAxisd(momentum.norm() / pmi.x() * t, momentum.normalized()).toRotationMatrix() * rot0.col(2);
        EXPECT_LT((axis - expected).norm(), 1e-9) << axis.transpose() << " against " << expected.transpose();
        EXPECT_NEAR((v.rot.transpose() * v.rot - host::Mat3::Identity()).cwiseAbs().maxCoeff(), 0.0, 1e-12);
    }
}

// A spin about a principal axis is steady (Euler's equations give it no change), so after a
// time t the vessel has turned by rate times t about that axis, at a frame's step and at a
// warped one alike.
TEST_F(Dynamics, ASteadySpinTurnsTheVesselByRateTimesTime) {
    const double rate = 2.0;  // rad/s about +z, the axis of largest inertia
    for (const double step : {0.01, 1.0}) {
        SCOPED_TRACE("steps of " + std::to_string(step) + " s");
        std::string name = "S";
        name += std::to_string(static_cast<int>(step * 100.0));
        host::Vessel& v = rig(name);
        v.rpos = Vec3(5.0e8, 0, 0);  // far out: no air, and the ground far away
        v.avel = Vec3(0, 0, rate);
        const host::Mat3 rot0 = v.rot;
        run(static_cast<int>(std::lround(3.0 / step)), step);  // 3 s: 6 rad, most of a turn
        const host::Mat3 expected = rot0 * Eigen::AngleAxisd(3.0 * rate, Vec3::UnitZ()).toRotationMatrix();
        EXPECT_EQ(v.avel, Vec3(0, 0, rate));
        EXPECT_LT((v.rot - expected).cwiseAbs().maxCoeff(), 1e-12) << v.rot << "\n" << expected;
    }
}

TEST_F(Dynamics, AStepThatCannotBeIntegratedLeavesTheVesselWhereItWasAndStopsItsTurn) {
    allow_warnings = true;
    host::Vessel& v = rig("R");
    const VECTOR3 huge{0.0, 0.0, -3.0e302};  // rad/s, as a module may set
    test::iface(v).SetAngularVel(huge);
    const Vec3 rpos = v.rpos, rvel = v.rvel;
    run(1);
    EXPECT_EQ(v.rpos, rpos);
    EXPECT_EQ(v.rvel, rvel);
    EXPECT_EQ(v.avel, Vec3::Zero());
    EXPECT_TRUE(v.rot.allFinite());
    const auto warnings = events("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].data.value("message", std::string()),
              "vessel \"R\": its motion over the step is not finite; it keeps its last state and stops turning");
}

// A module that asks for a mass or moments the step cannot use gets a warning and keeps its
// own: a mass beyond 1e30 kg would overflow the step's products, moments of 0 or below (or not
// numbers) would stop or reverse Euler's equations.
TEST_F(Dynamics, MassesAndMomentsTheStepCannotUseAreRefused) {
    allow_warnings = true;
    host::Vessel& v = rig("R");
    VESSEL& m = test::iface(v);
    struct Case {
        const char* what;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"a mass of 9e307 kg", [&] { m.SetEmptyMass(9e307); }},
        {"a negative mass", [&] { m.SetEmptyMass(-1.0); }},
        {"a mass that is not a number", [&] { m.SetEmptyMass(std::nan("")); }},
        {"a moment of 0", [&] { m.SetPMI(_V(1, 0, 1)); }},
        {"a negative moment", [&] { m.SetPMI(_V(1, 1, -4)); }},
        {"an infinite moment", [&] { m.SetPMI(_V(1, INFINITY, 1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.ask();
        EXPECT_FALSE(events("warning").empty());
        EXPECT_EQ(v.empty_mass, 100.0);
        EXPECT_EQ(v.pmi, Vec3(1, 2, 4));
    }
    // A warning is reported once per text: one for the masses, one for the moments.
    EXPECT_EQ(events("warning").size(), 2u);
    run(10);
    EXPECT_TRUE(v.rpos.allFinite() && v.rvel.allFinite());
}

TEST_F(Dynamics, AFreeFallMatchesEarthsGravity) {
    host::Vessel& v = rig("R");
    const double r = v.rpos.norm();
    run(100);
    const double g = earth_mu / (r * r);
    EXPECT_NEAR(v.rvel.x(), -g * 1.0, 1e-5);  // g grows a little as it falls
    EXPECT_NEAR(r - v.rpos.norm(), 0.5 * g, 1e-5);
}

TEST_F(Dynamics, ACircularOrbitStaysCircular) {
    host::Vessel& v = rig("R");
    const double r = v.rpos.norm();
    const double speed = std::sqrt(earth_mu / r);
    v.rvel = Vec3(0, 0, speed);
    const double period = 2 * std::numbers::pi * r / speed;
    const int steps = static_cast<int>(period / 4.0);
    run(steps, 1.0);
    EXPECT_NEAR(v.rpos.norm(), r, 1.0);
    EXPECT_NEAR(v.rvel.norm(), speed, 1e-3);
}

TEST_F(Dynamics, ALandedVesselKeepsItsPlaceAndTurnsWithEarth) {
    load(R"(BEGIN_SHIPS
R:test/rig
  STATUS Landed Earth
  POS 10.0000000 20.0000000
  HEADING 45.00
END
END_SHIPS
)");
    host::Vessel& v = *world().find("R");
    VECTOR3 g0;
    oapiGetGlobalPos(host::handle_of(&v), &g0);
    run(3600, 1.0);
    double lng = 0, lat = 0, radius = 0, heading = 0;
    ASSERT_TRUE(oapiGetEquPos(host::handle_of(&v), &lng, &lat, &radius));
    ASSERT_TRUE(oapiGetHeading(host::handle_of(&v), &heading));
    EXPECT_NEAR(lng, 10 * deg, 1e-9);
    EXPECT_NEAR(lat, 20 * deg, 1e-9);
    EXPECT_NEAR(heading, 45 * deg, 1e-9);
    EXPECT_NEAR(test::iface(v).GetAltitude(), 1.0, 1e-6) << "resting on its touchdown points";
    EXPECT_TRUE(v.landed);
    EXPECT_EQ(v.avel, Vec3::Zero());
    VECTOR3 g1;
    oapiGetGlobalPos(host::handle_of(&v), &g1);
    EXPECT_GT(std::hypot(g1.x - g0.x, g1.y - g0.y, g1.z - g0.z), 1.0e6) << "it moved with Earth";
}

TEST_F(Dynamics, AFreeVesselThatReachesTheGroundComesToRestWhereItFell) {
    // Let go 5 m above where it rested: it falls back onto the same spot.
    host::Vessel& v = dropped(5.0);
    // Long steps: Earth turns 36 microradians (230 m of ground) in each.
    run(4, 0.5);
    ASSERT_TRUE(v.landed);
    ASSERT_EQ(events("landed").size(), 1u);
    double lng = 0, lat = 0, radius = 0;
    ASSERT_TRUE(oapiGetEquPos(host::handle_of(&v), &lng, &lat, &radius));
    EXPECT_NEAR(lng, 0.3, 1e-8) << "it rests where it came down, not where the ground was a step before";
    EXPECT_NEAR(lat, 0.2, 1e-8);
    // The event tells the place in degrees, north and east positive.
    EXPECT_NEAR(events("landed")[0].data["latitude"].get<double>(), 0.2 * 180.0 / std::numbers::pi, 1e-6);
    EXPECT_NEAR(events("landed")[0].data["longitude"].get<double>(), 0.3 * 180.0 / std::numbers::pi, 1e-6);
    EXPECT_NEAR(test::iface(v).GetAltitude(), 1.0, 1e-6) << "on its touchdown points";
    const Vec3 ground_speed = v.rvel - world().body("Earth")->spin(world().mjd()).cross(v.rpos);
    EXPECT_LT(ground_speed.norm(), 1e-6);
    run(4, 0.5);
    EXPECT_TRUE(v.landed);
    EXPECT_EQ(events("landed").size(), 1u);
    ASSERT_TRUE(oapiGetEquPos(host::handle_of(&v), &lng, &lat, &radius));
    EXPECT_NEAR(lng, 0.3, 1e-8);
}

// The landed event tells the speed at the surface, v = sqrt(2 g h) for a drop of h from rest
// over the ground, with g less the centrifugal w^2 r cos^2(lat) of the turning ground (Earth's
// w = 7.292115e-5 rad/s), though the step ends below the surface; faster than 5 m/s is an impact.
TEST_F(Dynamics, TheLandedEventSaysHowFastTheContactWasAndCallsAFastOneAnImpact) {
    struct Case {
        double drop;  // m
        bool impact;
    };
    for (const Case c : {Case{0.5, false}, Case{5.0, true}}) {
        SCOPED_TRACE(c.drop);
        start(test::probe_paths());
        world().set_force_models({.third_bodies = false, .oblateness = false, .air = false});
        host::Vessel& v = dropped(c.drop);
        const double r = v.rpos.norm() - c.drop;
        run(8, 0.5);
        const auto landed = events("landed");
        ASSERT_EQ(landed.size(), 1u);
        const double w = 7.292115e-5;
        const double g = earth_mu / (r * r) - w * w * r * std::cos(0.2) * std::cos(0.2);
        const double expected = std::sqrt(2 * g * c.drop);
        // Coriolis bends the path by a millimetre over the second of the fall.
        EXPECT_NEAR(landed[0].data["speed"].get<double>(), expected, 0.01);
        EXPECT_NEAR(landed[0].data["vertical_speed"].get<double>(), -expected, 0.01);
        EXPECT_EQ(landed[0].data["impact"].get<bool>(), c.impact);
    }
}

// Gravity is the same whichever body a path is reckoned from: a probe falling from 60,000 km
// past the Moon for 12 hours (to 3,500 km from its centre) ends where it ends, within metres,
// whether the host keeps it about Earth (the Moon's sphere shrunk to nothing) or about the
// Moon. Reckoned about the Moon with the Moon's fall taken as Newton's pull of Earth and the Sun
// alone, while the Moon moves on its series, the two ends differ by some hundred metres.
TEST_F(Dynamics, APathPastTheMoonIsTheSameReckonedFromEarthOrFromTheMoon) {
    std::array<Vec3, 2> ends;
    for (const bool about_moon : {false, true}) {
        SCOPED_TRACE(about_moon ? "about the Moon" : "about Earth");
        start(test::project_paths());
        world().set_force_models({});  // the whole sky
        load("BEGIN_ENVIRONMENT\n  Date MJD 61000.25\nEND_ENVIRONMENT\nBEGIN_SHIPS\nP:tavri/yoyo1\n"
             "  STATUS Orbiting Moon\n  RPOS 60000000 0 0\n  RVEL -1200 0 120\nEND\nEND_SHIPS\n");
        host::Body& moon = *world().body("Moon");
        moon.sphere_of_influence = about_moon ? 5e8 : 0.0;
        run(43200, 1.0);
        const host::Vessel& v = *world().find("P");
        ASSERT_EQ(std::string(v.ref->name), about_moon ? "Moon" : "Earth");
        ASSERT_FALSE(v.landed);
        ends[about_moon] = v.rpos + v.ref->position(world().mjd());
        EXPECT_LT((ends[about_moon] - moon.position(world().mjd())).norm(), 2e7) << "it came near the Moon";
    }
    EXPECT_LT((ends[0] - ends[1]).norm(), 10.0) << "m";
}

// A fall from rest 100 km above the Moon, which has no air, on a straight line to its centre:
// Kepler's radial orbit gives the time to fall from r0 to r as
// sqrt(r0^3 / 2 mu) (sqrt(x (1 - x)) + acos(sqrt(x))), x = r / r0, and the speed there as
// sqrt(2 mu (1/r - 1/r0)). The rig rests on a plane 1 m below its centre, so contact is at the
// Moon's 1737.4 km radius plus 1 m. Whatever the step, the landed event gives that moment, that
// speed and the place under the line of fall as the Moon has turned by then.
TEST_F(Dynamics, TouchdownIsTheCrossingsMomentPlaceAndSpeedAtAnyStepLength) {
    constexpr double moon_mu = 4.9028e12, r0 = 1837.4e3, contact = 1737.4e3 + 1.0;
    const double x = contact / r0;
    const double fall_time =
        std::sqrt(r0 * r0 * r0 / (2 * moon_mu)) * (std::sqrt(x * (1 - x)) + std::acos(std::sqrt(x)));
    const double fall_speed = std::sqrt(2 * moon_mu * (1 / contact - 1 / r0));
    for (const double dt : {0.01, 0.1, 1.0, 10.0, 30.0}) {
        SCOPED_TRACE(dt);
        start(test::probe_paths());
        world().set_force_models({.third_bodies = false, .oblateness = false, .air = false});
        load("BEGIN_SHIPS\nR:test/rig\n  STATUS Orbiting Moon\n  RPOS 1837400 0 0\n  RVEL 0 0 0\nEND\nEND_SHIPS\n");
        const double mjd0 = world().mjd();
        run(static_cast<int>(fall_time / dt) + 2, dt);
        const auto landed = events("landed");
        ASSERT_EQ(landed.size(), 1u);
        EXPECT_NEAR(landed[0].t, fall_time, 0.05);
        EXPECT_NEAR(landed[0].data["vertical_speed"].get<double>(), -fall_speed, 0.1);
        // Where the line of fall (global +x) meets the ground at that moment.
        const Vec3 down = world().body("Moon")->rotation(mjd0 + fall_time / 86400.0).transpose() * Vec3::UnitX();
        const double lat = std::asin(down.y()), lng = std::atan2(down.z(), down.x());
        const double north = (landed[0].data["latitude"].get<double>() * deg - lat) * contact;
        const double east =
            std::remainder(landed[0].data["longitude"].get<double>() * deg - lng, 2 * std::numbers::pi) * contact *
            std::cos(lat);
        EXPECT_LT(std::hypot(north, east), 50.0) << "m";
    }
}

TEST_F(Dynamics, AVersionTwoRecordWithStatusOneSetsTheVesselAtRestWhereItSays) {
    host::Vessel& v = rig("R");
    v.rvel = host::Vec3(0, 7500, 0);
    v.avel = host::Vec3(0.1, 0.2, 0.3);
    VESSELSTATUS2 vs;
    std::memset(&vs, 0, sizeof vs);
    vs.version = 2;
    vs.rbody = oapiGetGbodyByName("Moon");
    vs.status = 1;
    vs.surf_lng = -0.4;
    vs.surf_lat = 0.7;
    vs.surf_hdg = 2.0;
    test::iface(v).DefSetStateEx(&vs);
    EXPECT_TRUE(v.landed);
    EXPECT_EQ(test::iface(v).GetSurfaceRef(), oapiGetGbodyByName("Moon"));
    run(100, 1.0);
    double lng = 0, lat = 0, radius = 0, heading = 0;
    ASSERT_TRUE(oapiGetEquPos(host::handle_of(&v), &lng, &lat, &radius));
    ASSERT_TRUE(oapiGetHeading(host::handle_of(&v), &heading));
    EXPECT_NEAR(lng, -0.4, 1e-12);
    EXPECT_NEAR(lat, 0.7, 1e-12);
    EXPECT_NEAR(heading, 2.0, 1e-12);
    EXPECT_NEAR(test::iface(v).GetAltitude(), 1.0, 1e-6);
    VECTOR3 avel;
    test::iface(v).GetAngularVel(avel);
    EXPECT_EQ(host::to_vec(avel), Vec3::Zero());
    ASSERT_EQ(events("landed").size(), 1u);
    EXPECT_NEAR(events("landed")[0].data["latitude"].get<double>(), 0.7 * 180.0 / std::numbers::pi, 1e-9);
    EXPECT_NEAR(events("landed")[0].data["longitude"].get<double>(), -0.4 * 180.0 / std::numbers::pi, 1e-9);
}

TEST_F(Dynamics, AChildRidesItsAttachmentAndKeepsItsVelocityWhenReleased) {
    host::Vessel& parent = rig("Parent");
    host::Vessel& child = rig("Child");
    parent.rvel = Vec3(0, 7000, 0);
    parent.avel = Vec3(0, 0, 0.5);  // about the attachment axis
    ASSERT_TRUE(test::iface(parent).AttachChild(host::handle_of(&child), test::iface(parent).GetAttachmentHandle(false, 0),
                                                test::iface(child).GetAttachmentHandle(true, 0)));
    EXPECT_EQ(test::iface(parent).GetAttachmentStatus(test::iface(parent).GetAttachmentHandle(false, 0)),
              host::handle_of(&child));
    run(50);
    // Point P is 2 m ahead of the parent, point C 1 m behind the child.
    EXPECT_LT((child.rpos - (parent.rpos + parent.rot * Vec3(0, 0, 3))).norm(), 1e-9);
    EXPECT_LT((child.rot - parent.rot).norm(), 1e-12);
    EXPECT_LT((child.rvel - parent.rvel).norm(), 1e-9);

    ASSERT_TRUE(test::iface(parent).DetachChild(test::iface(parent).GetAttachmentHandle(false, 0), 2.0));
    EXPECT_EQ(test::iface(parent).GetAttachmentStatus(test::iface(parent).GetAttachmentHandle(false, 0)), nullptr);
    EXPECT_LT((child.rvel - (parent.rvel + parent.rot * Vec3(0, 0, 2.0))).norm(), 1e-9);
    ASSERT_EQ(events("detached").size(), 1u);
    EXPECT_EQ(events("detached")[0].data["child"], "Child");
    const Vec3 gap = child.rpos - parent.rpos;
    run(100);
    EXPECT_NEAR((child.rpos - parent.rpos).norm(), gap.norm() + 2.0, 1e-3) << "it drifts away at 2 m/s";
}

}  // namespace
