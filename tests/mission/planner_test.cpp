// The planner of the flight to the Moon: from the parking orbit the stand-in launcher reaches
// when the host flies it, the fourth stage's and the kick stage's burns put the stack on a
// path that meets the Moon, launched at the time the planner finds for the day.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host_fixture.h"
#include "launch_pad_fixture.h"
#include "mission/guidance.h"
#include "mission/planner.h"
#include "mission/targeting.h"
#include "physics/horizon.h"

namespace {

namespace planner = host::planner;

// The fourth stage and the kick stage as their modules make them (kg, N, m/s): the stack's mass
// at each ignition, the propellant each motor burns to depletion.
const planner::Motor fourth_stage{55400.0, 1936.31068, 3739.0, 2060.0, true};
const planner::Motor kick_stage{48130.0, 2524.02, 1536.04, 1068.0, false};
// The kick stage is lit this long after the fourth stage (s): past the half of the ellipse
// the fourth stage's burn leaves, where 3 km/s more carries the path out to the Moon.
constexpr double kick_delay = 4500.0;


class Planner : public test::HostTest {
protected:
    // The ascent flown once by the host under the whole sky: the launch at ignition and the
    // fourth stage's state when the launcher lets it go.
    planner::Ascent fly_ascent() {
        world().set_force_models({});
        load(test::launch_scenario);
        host::Vessel& launcher = *world().find("Launcher");
        launcher.set_group_level(THGROUP_MAIN, 1.0);
        planner::Ascent ascent;
        ascent.launch_mjd = world().mjd();
        while (world().find("Stage4") == nullptr && world().time() < 1000.0) run(1, 0.01);
        const host::Vessel* stage4 = world().find("Stage4");
        EXPECT_NE(stage4, nullptr);
        if (stage4 != nullptr) ascent.insertion = {world().mjd(), {stage4->rpos, stage4->rvel}};
        return ascent;
    }
};

// Days of launch, as UTC MJD: the scenarios' day, the next, the day after (when the Moon has
// moved on far enough that the plane's crossing goes past midnight with the first guess of the
// transfer's time), the first day of 2030 and a day of December 2034.
TEST_F(Planner, EachDayTheTransferMeetsTheMoonAndTheLaunchMovesWithIt) {
    const planner::Ascent ascent = fly_ascent();
    const planner::Sky sky;
    const std::vector<planner::Burn> burns{{0.0, fourth_stage}, {kick_delay, kick_stage}};
    std::vector<planner::Plan> plans;
    for (double day : {60000.0, 60001.0, 60002.0, 62502.0, 64300.0}) {
        SCOPED_TRACE(day);
        int trials = 0;
        const planner::Plan p = planner::plan(sky, ascent, burns, day, 600.0, &trials);
        plans.push_back(p);
        ASSERT_GT(p.burn_mjd, p.launch_mjd) << "a plan";
        // The launch a little after the day's end at most, where the crossing of the plane
        // moved on from the first round to the last.
        EXPECT_GE(p.launch_mjd, day);
        EXPECT_LT(p.launch_mjd, day + 1.1);
        // On the Moon: the path's conic about it passes nearer its centre than its radius.
        EXPECT_LT(p.arrival.closest, sky.moon_radius());
        // Faster than a Hohmann transfer to the Moon's distance (five days): the kick stage
        // leaves the path well above the least energy that reaches the Moon.
        const double transfer = p.arrival.closest_mjd - p.burn_mjd;
        EXPECT_GT(transfer, 2.0);
        EXPECT_LT(transfer, 5.0);
        EXPECT_GT(trials, 100);
    }
    // The Moon moves on 13.2 degrees a day, and Earth turns that far in about 50 minutes more:
    // the launch comes later each day by roughly that, more or less as the Moon's declination
    // changes the plane's crossing.
    for (std::size_t i = 1; i < 3; ++i) {
        const double later = (plans[i].launch_mjd - plans[i - 1].launch_mjd - 1.0) * 24.0 * 60.0;
        EXPECT_GT(later, 30.0) << "day " << i;
        EXPECT_LT(later, 80.0) << "day " << i;
    }
}

}  // namespace

namespace {

// A fall from rest (relative to the Moon's centre) at twice the Moon's radius: radial Kepler
// motion, whose time and speed at the surface are closed-form; the place is where the start's
// direction lies in the Moon's own frame, which turns under the fall.
TEST(Targeting, ARadialFallMeetsTheSurfaceAtTheClosedFormTimeAndSpeed) {
    const planner::Sky sky;
    const double mjd = 60000.0;
    const double mu = sky.moon_mu(), radius = sky.moon_radius();
    const double r0 = 2.0 * radius;
    const host::Vec3 up = host::Vec3(0.3, 0.4, -0.5).normalized();
    planner::Epoch start{mjd, {sky.moon(mjd) + r0 * up, sky.moon_velocity(mjd)}};
    const planner::Impact hit = planner::impact(sky, start, 1.0);
    ASSERT_TRUE(hit.hit);
    // t = sqrt(r0^3 / 2 mu) (acos sqrt(x) + sqrt(x (1 - x))), x = R / r0; v = sqrt(2 mu (1/R - 1/r0)).
    const double x = radius / r0;
    const double t = std::sqrt(r0 * r0 * r0 / (2.0 * mu)) * (std::acos(std::sqrt(x)) + std::sqrt(x * (1.0 - x)));
    const double v = std::sqrt(2.0 * mu * (1.0 / radius - 1.0 / r0));
    // Earth's tide over the fall of some 1000 s moves it by tens of metres: 0.5 s, 0.05 m/s and
    // 0.01 degrees of the path's direction are far above that and far below a wrong fall.
    EXPECT_NEAR((hit.mjd - mjd) * 86400.0, t, 0.5);
    EXPECT_NEAR(hit.speed, v, 0.05);
    EXPECT_NEAR(hit.incidence, 0.0, 0.01 * M_PI / 180.0);
    const host::Vec3 fixed = sky.moon_rotation(hit.mjd).transpose() * up;
    EXPECT_NEAR(hit.lat, std::asin(fixed.y()), 1e-4);
    EXPECT_NEAR(hit.lng, std::atan2(fixed.z(), fixed.x()), 1e-4);
}

// A path that passes the Moon by 500 km up: the least distance it finds is the periapsis the path
// was made with, at the time it was made for. Near the Moon the coast's steps are some 30 s and
// 70 km apart, so the distance at the steps alone would be up to 270 m too far; between them the
// least distance is found to within a metre (RK4 back and forth at these steps keeps the path to
// centimetres).
TEST(Targeting, APassingPathsLeastDistanceIsItsPeriapsis) {
    const planner::Sky sky;
    const double mjd = 60000.0;
    const double periapsis = sky.moon_radius() + 500e3;
    const double speed = std::sqrt(1000.0 * 1000.0 + 2.0 * sky.moon_mu() / periapsis);  // 1 km/s at infinity
    const host::Vec3 up = host::Vec3(0.3, 0.4, -0.5).normalized();
    const host::Vec3 along = up.cross(host::Vec3::UnitY()).normalized();
    planner::Epoch e{mjd, {sky.moon(mjd) + periapsis * up, sky.moon_velocity(mjd) + speed * along}};
    for (int k = 0; k < 120; ++k) planner::advance(sky, e, -30.0);  // an hour before
    const planner::Impact passing = planner::impact(sky, e, 1.0);
    EXPECT_FALSE(passing.hit);
    EXPECT_NEAR(passing.closest, periapsis, 1.0);
    EXPECT_NEAR((passing.mjd - mjd) * 86400.0, 0.0, 0.05);
}

// A path that passes the Moon by, and one that falls back to Earth, meet no surface.
TEST(Targeting, PathsThatMissTheMoonAreMisses) {
    const planner::Sky sky;
    const double mjd = 60000.0;
    const host::Vec3 side = sky.moon(mjd).cross(host::Vec3::UnitY()).normalized();
    // 10,000 km beside the Moon, moving at 1 km/s along its line from Earth.
    const planner::Epoch passing{mjd, {sky.moon(mjd) + 1e7 * side, sky.moon_velocity(mjd) + 1000.0 * sky.moon(mjd).normalized()}};
    EXPECT_FALSE(planner::impact(sky, passing, 3.0).hit);
    // 1000 km above Earth, at rest.
    const planner::Epoch falling{mjd, {7.4e6 * host::Vec3::UnitX(), host::Vec3::Zero()}};
    EXPECT_FALSE(planner::impact(sky, falling, 3.0).hit);
}

// Along a great circle of inclination i, at latitude phi, the heading from north satisfies
// cos i = cos phi sin(heading) (spherical trigonometry: Napier's rule for the right triangle at
// the node), whichever way round the host's axes are.
TEST(AscentGuidance, TheHeadingAlongAPlaneIsTheSphericalTrianglesAzimuth) {
    constexpr double deg = 3.14159265358979323846 / 180.0;
    const host::Vec3 pole = host::Vec3::UnitY();
    struct Case {
        double inclination, latitude;  // deg
    };
    const Case cases[] = {{36.0, 0.0}, {36.0, 20.0}, {36.0, 35.9}, {51.6, -30.0}, {5.0, 4.0}, {90.0, 60.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "inclination " << c.inclination << ", latitude " << c.latitude);
        const double i = c.inclination * deg;
        // The plane's normal tilted by i from the pole about the x axis; its point at the latitude,
        // with u the angle from the node along x.
        const host::Vec3 normal(0.0, std::cos(i), std::sin(i));
        const host::Vec3 across = normal.cross(host::Vec3::UnitX()).normalized();
        const double u = std::asin(std::sin(c.latitude * deg) / std::sin(i));
        for (const double along : {u, 3.14159265358979323846 - u}) {
            const host::Vec3 pos = 6.5e6 * (std::cos(along) * host::Vec3::UnitX() + std::sin(along) * across);
            ASSERT_NEAR(std::asin(pos.normalized().dot(pole)), c.latitude * deg, 1e-12);
            const double heading = host::heading_in_plane(normal, pos, pole);
            EXPECT_NEAR(std::cos(c.latitude * deg) * std::abs(std::sin(heading)), std::cos(i), 1e-12);
        }
    }
}

}  // namespace
