// Earth's air: the standard atmosphere's published table, drag, the damping of a rotation,
// and exhaust velocity that falls with the ambient pressure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "physics/atmosphere.h"
#include "rig.h"

namespace {

using host::Vec3;
constexpr double earth_mu = 3.986004418e14;  // m^3/s^2

// The U.S. Standard Atmosphere 1976, its table by geometric altitude.
TEST(StandardAtmosphere, GivesThePublishedPressuresAndDensities) {
    struct Row {
        double km, pressure, density;
    };
    const Row rows[] = {{0, 101325.0, 1.2250},      {1, 89876.0, 1.1117},       {10, 26500.0, 0.41351},
                        {20, 5529.3, 0.088910},     {30, 1197.0, 0.018410},     {40, 287.14, 3.9957e-3},
                        {50, 79.779, 1.0269e-3},    {60, 21.958, 3.0968e-4},    {70, 5.2209, 8.2829e-5},
                        {80, 1.0524, 1.8458e-5},    {86, 0.37338, 6.958e-6},    {100, 3.2011e-2, 5.604e-7},
                        {200, 8.4736e-5, 2.541e-10}, {400, 1.4518e-6, 2.803e-12}, {1000, 7.5138e-9, 3.561e-15}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.km) + " km");
        const host::atmosphere::Air air = host::atmosphere::standard(r.km * 1000.0 - (r.km == 1000 ? 1e-6 : 0.0));
        // The table gives five significant figures.
        EXPECT_NEAR(air.pressure / r.pressure, 1.0, 2e-4);
        EXPECT_NEAR(air.density / r.density, 1.0, 2e-4);
    }
    EXPECT_EQ(host::atmosphere::standard(1000e3).density, 0.0) << "no air above the table";
    EXPECT_EQ(host::atmosphere::standard(-50.0).pressure, 101325.0) << "below the surface, the surface's air";
    // Between the layers' formulas and the table the air runs on without a step.
    EXPECT_NEAR(host::atmosphere::standard(86e3 - 1).density / host::atmosphere::standard(86e3 + 1).density, 1.0, 1e-3);
}

// Above 86 km the air runs between the standard's rows as a straight line in the logarithm:
// midway between two rows its density is their geometric mean, whichever rows they are.
TEST(StandardAtmosphere, MidwayBetweenRowsAboveEightySixKmTheDensityIsTheirGeometricMean) {
    struct Span {
        double km0, density0, km1, density1;
    };
    const Span spans[] = {{86, 6.958e-6, 90, 3.416e-6},       {110, 9.708e-8, 115, 4.289e-8},
                          {190, 3.581e-10, 200, 2.541e-10},  {200, 2.541e-10, 250, 6.073e-11},
                          {400, 2.803e-12, 450, 1.184e-12},  {950, 4.453e-15, 1000, 3.561e-15}};
    for (const Span& s : spans) {
        const double km = 0.5 * (s.km0 + s.km1);
        SCOPED_TRACE(std::to_string(km) + " km");
        const double expected = std::sqrt(s.density0 * s.density1);
        EXPECT_NEAR(host::atmosphere::density(km * 1000.0) / expected, 1.0, 1e-12);
        EXPECT_NEAR(host::atmosphere::standard(km * 1000.0).density / expected, 1.0, 1e-12);
    }
}

class Air : public test::RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        world().set_force_models({.third_bodies = false, .oblateness = false, .air = true});
    }
    // The rig over Earth's north pole at an altitude, where the air stands still.
    host::Vessel& over_pole(double altitude) {
        host::Vessel& v = rig("R");
        const host::Body& earth = *world().body("Earth");
        v.rpos = (earth.radius + altitude) * earth.pole(world().mjd());
        v.rvel = Vec3::Zero();
        return v;
    }
    double altitude(const host::Vessel& v) { return v.rpos.norm() - world().body("Earth")->radius; }
    // Lets v fall until it is 1 km up (at most 200 s).
    void fall_to_one_kilometre(host::Vessel& v) {
        for (int i = 0; i < 20000 && altitude(v) > 1000.0; ++i) run(1, 0.01);
        ASSERT_NEAR(altitude(v), 1000.0, 1.0);
    }
};

// A body falling through air settles at the speed where drag equals its weight,
// v = sqrt(2 m g / (rho cw A)), with the cross section and coefficient of the axis the flow
// comes along; 1 km up rho is 1.1117 kg/m^3 by the standard's table. The same rig falls
// slower broadside (x, 100 m^2 at 1.2) than nose first (+z, 25 m^2 at 0.3).
TEST_F(Air, AFallingBodyReachesTheTerminalSpeedOfTheAxisItFallsAlong) {
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "nose first" : "broadside");
        start(test::probe_paths());
        world().set_force_models({.third_bodies = false, .oblateness = false, .air = true});
        host::Vessel& v = over_pole(1200.0);
        v.cross_sections = Vec3(100, 50, 25);
        v.cw = {0.3, 0.8, 1.2, 1.0};
        const Vec3 down = -v.rpos.normalized();
        // Face the flow with +z (falling nose first) or with +x.
        const Vec3 axis = k == 0 ? Vec3::UnitZ() : Vec3::UnitX();
        const Vec3 c = axis.cross(down);
        v.rot = c.norm() < 1e-12 ? (axis.dot(down) > 0 ? host::Mat3(host::Mat3::Identity()) : host::Mat3(-host::Mat3::Identity()))
                                 : host::axis_rotation(c, std::acos(std::clamp(axis.dot(down), -1.0, 1.0)));
        fall_to_one_kilometre(v);  // ten times the time or more that the speed takes to settle
        const double r = v.rpos.norm();
        const double g = earth_mu / (r * r);
        const double cw_a = k == 0 ? 0.3 * 25.0 : 1.2 * 100.0;
        const double expected = std::sqrt(2 * v.mass() * g / (1.1117 * cw_a));
        // The speed lags the thickening air by about 0.1 %.
        EXPECT_NEAR(v.rvel.norm(), expected, 0.003 * expected);
    }
}

// Exhaust velocity falls linearly with ambient pressure towards its reference value: at sea
// level (101325 Pa) with a reference of 1000 m/s at 101400 Pa, the 2000 m/s engine gives
// 2000 - 1000 * 101325 / 101400 of its vacuum 2000 m/s, thrust in that ratio, the flow unchanged.
TEST_F(Air, ThrustFallsWithTheAirsPressureAndTheFlowStays) {
    host::Vessel& v = over_pole(2.0);  // 24 Pa below sea level's pressure: 0.1 N of thrust
    v.thrusters[0].isp_ref = 1000.0;
    v.thrusters[0].p_ref = 101400.0;
    test::iface(v).SetThrusterGroupLevel(THGROUP_MAIN, 1.0);
    const double m0 = v.mass();
    const Vec3 r0 = v.rpos;
    const double dt = 0.001;
    run(1, dt);
    const double ratio = (2000.0 - 1000.0 * 101325.0 / 101400.0) / 2000.0;
    EXPECT_NEAR(m0 - v.mass(), 1000.0 / 2000.0 * dt, 1e-12) << "the flow is the vacuum thrust over the vacuum exhaust velocity";
    const Vec3 gravity = -earth_mu / std::pow(r0.norm(), 3) * r0;
    const Vec3 thrust = (v.rvel / dt - gravity) * m0;  // N, global frame
    EXPECT_NEAR(thrust.dot(v.rot * Vec3::UnitZ()), 1000.0 * ratio, 0.5);
}

// A rotation in moving air dies away as exp(-rot_drag q t / I) about each axis.
TEST_F(Air, ARotationInMovingAirDiesAwayExponentially) {
    host::Vessel& v = over_pole(5000.0);
    v.rvel = v.rpos.normalized().cross(Vec3::UnitX()).normalized() * 100.0;  // 100 m/s across the pole
    v.rot_drag = Vec3(1.0, 0.5, 0.25);
    v.avel = Vec3(0.01, 0.01, 0.01);
    const double rho = 0.73643;  // kg/m^3 at 5 km, the standard's table
    const double q = 0.5 * rho * 100.0 * 100.0;
    run(10, 0.01);
    const Vec3 inertia = Vec3(1, 2, 4) * v.mass();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("axis " + std::to_string(i));
        // Over 0.1 s the vessel falls and slows a little: q to within 0.5 %.
        const double expected = 0.01 * std::exp(-v.rot_drag[i] * q * 0.1 / inertia[i]);
        EXPECT_NEAR(v.avel[i], expected, 0.005 * (0.01 - expected) + 1e-12);
    }
}

}  // namespace
