// The planner of the flight to the Moon: from the parking orbit the stand-in launcher reaches
// when the host flies it, the fourth stage's and the kick stage's burns put the stack on a
// path that meets the Moon, launched at the time the planner finds for the day.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host_fixture.h"
#include "launch_pad_fixture.h"
#include "planner.h"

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
