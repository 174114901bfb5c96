// Monte Carlo runs and launch days: the geometry of arrivals on the Moon, the summary's
// percentiles and ellipse, and flights of the default day with their errors drawn or not.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "mission/montecarlo.h"
#include "mission/plan.h"
#include "mission/window.h"
#include "world/world.h"

namespace {

constexpr double moon_radius_km = 1737.4;  // the Moon's mean radius

TEST(MoonGeometry, DistancesAndOffsetsAlongTheSurface) {
    // A quarter of a great circle, and a degree along the equator.
    EXPECT_NEAR(runner::surface_distance(0, 0, 90, 0), moon_radius_km * 1e3 * std::numbers::pi / 2, 1.0);
    EXPECT_NEAR(runner::surface_distance(0, 10, 0, 11), moon_radius_km * 1e3 * std::numbers::pi / 180, 0.01);
    // East is towards greater longitude, north towards greater latitude.
    double east = 0.0, north = 0.0;
    runner::offset_from_target({0.0, -57.0}, 0.0, -56.0, east, north);
    EXPECT_NEAR(east, moon_radius_km * std::numbers::pi / 180, 1e-9);
    EXPECT_NEAR(north, 0.0, 1e-9);
    runner::offset_from_target({60.0, -57.0}, 59.0, -57.0, east, north);
    EXPECT_NEAR(east, 0.0, 1e-9);
    EXPECT_NEAR(north, -moon_radius_km * std::numbers::pi / 180, 1e-9);
    // Along a parallel at 60 degrees a degree of longitude is half of one at the equator; the
    // great circle to it leaves the target a quarter of a degree north of east.
    runner::offset_from_target({60.0, -57.0}, 60.0, -56.0, east, north);
    EXPECT_NEAR(std::hypot(east, north), runner::surface_distance(60.0, -57.0, 60.0, -56.0) / 1000.0, 1e-9);
    EXPECT_NEAR(east, moon_radius_km * std::numbers::pi / 180 * 0.5, 0.01);
    EXPECT_GT(north, 0.0);
    EXPECT_LT(north, 0.01 * east);
}

TEST(MoonGeometry, TheSunStandsHighOverTheNearSideAtFullMoonAndBelowItAtNewMoon) {
    // Full moon 2024-01-25 17:54 UTC, new moon 2024-01-11 11:57 UTC (published lunar phases):
    // the sub-Earth point of the near side has the Sun near its zenith, then far below the
    // horizon (the Moon's orbit is tilted 5 degrees, its libration a few more).
    host::World world(test::project_paths());
    const double full = 60334.0 + (17.0 + 54.0 / 60.0) / 24.0;
    const double new_moon = 60320.0 + (11.0 + 57.0 / 60.0) / 24.0;
    EXPECT_GT(runner::sun_elevation(world, full, 0.0, 0.0), 75.0);
    EXPECT_LT(runner::sun_elevation(world, new_moon, 0.0, 0.0), -75.0);
    // At full moon the far side's centre is in the dark, at the limb the Sun is low.
    EXPECT_LT(runner::sun_elevation(world, full, 0.0, 180.0), -75.0);
    EXPECT_NEAR(runner::sun_elevation(world, full, 0.0, 90.0), 0.0, 15.0);
}

nlohmann::ordered_json arrived(double correction, double lat, double lng, double tof) {
    nlohmann::ordered_json r;
    r["result"] = "arrived";
    r["correction"] = correction;
    r["latitude"] = lat;
    r["longitude"] = lng;
    r["miss"] = runner::surface_distance(lat, lng, 0.0, 0.0) / 1000.0;
    r["time_of_flight"] = tof;
    return r;
}

TEST(MonteCarloSummary, PercentilesByNearestRankAndTheShares) {
    runner::TransferPlan plan;
    plan.day = 60000.0;
    plan.launch_mjd = 60000.5;
    plan.target = {0.0, 0.0};
    std::vector<nlohmann::ordered_json> runs;
    for (int i = 1; i <= 100; ++i) runs.push_back(arrived(i, 0.0, i <= 30 ? 0.1 : 1.0, 200000.0));
    // The largest correction is one that could not be planned: it counts above all others.
    runs.back()["result"] = "no correction";
    runs.back()["correction"] = nullptr;
    runs.back()["cause"] = "no course correction within the spacecraft's propellant reaches the target";
    const auto s = runner::summarize_runs(runs, plan);
    const auto& pct = s.json["correction"];
    EXPECT_EQ(pct[0]["dv"].get<double>(), 50.0);
    EXPECT_EQ(pct[1]["dv"].get<double>(), 95.0);
    EXPECT_EQ(pct[2]["dv"].get<double>(), 99.0);
    EXPECT_EQ(s.json["arrived"].get<int>(), 99);
    // 0.1 deg is 3.0 km, 1 deg 30.3 km from the target.
    EXPECT_EQ(s.json["within_10_km"].get<int>(), 30);
    EXPECT_EQ(s.json["within_50_km"].get<int>(), 99);
    EXPECT_NE(s.text.find("Not arrived, 1 run: no course correction"), std::string::npos) << s.text;
    // The propellant of a percentile is the rocket equation's for the spacecraft's engine:
    // 383 kg at 2766.25 m/s.
    EXPECT_NEAR(pct[0]["propellant"].get<double>(), 383.0 * (1.0 - std::exp(-50.0 / 2766.25)), 1e-9);
}

TEST(MonteCarloSummary, TheEllipseOfPointsAlongALineAndAboutACircle) {
    runner::TransferPlan plan;
    plan.target = {0.0, 0.0};
    // Points along the line 30 degrees north of east, spread evenly: the major axis lies
    // along it with 3 sigma of the spread, and the minor axis is nil.
    std::vector<nlohmann::ordered_json> runs;
    const double deg_km = moon_radius_km * std::numbers::pi / 180.0;
    std::vector<double> along;
    for (int i = -10; i <= 10; ++i) along.push_back(i * 0.5);  // km
    for (double a : along) {
        const double e = a * std::cos(std::numbers::pi / 6), n = a * std::sin(std::numbers::pi / 6);
        runs.push_back(arrived(1.0, n / deg_km, e / deg_km, 0.0));
    }
    double var = 0.0;
    for (double a : along) var += a * a;
    var /= static_cast<double>(along.size() - 1);
    const auto el = runner::arrival_ellipse(runs, plan);
    EXPECT_EQ(el.count, along.size());
    EXPECT_NEAR(el.angle, 30.0, 0.01);
    EXPECT_NEAR(el.major, 3.0 * std::sqrt(var), 1e-3);
    EXPECT_NEAR(el.minor, 0.0, 1e-3);
    EXPECT_NEAR(el.mean_east, 0.0, 1e-9);
    EXPECT_NEAR(el.mean_north, 0.0, 1e-9);
}

// The default day's plan, made once for the flights below.
const runner::TransferPlan& default_plan() {
    static const runner::TransferPlan plan = runner::plan_transfer(test::project_paths(), runner::default_launch_day);
    return plan;
}

TEST(MonteCarloRun, WithEveryErrorOffItIsThePlannedFlight) {
    // The plan's own flight to the Moon, the run with every error off (its correction planned
    // again from the state as flown) and the plan flown on to the Moon as the launch window
    // flies it arrive at the same moment and place, to the bit.
    const auto& plan = default_plan();
    const runner::FlownPlan own = runner::fly_planned(test::project_paths(), plan, nullptr);
    ASSERT_TRUE(own.arrival.landed) << own.reason;
    const auto zero = runner::fly_run(test::project_paths(), plan, runner::parse_dispersions("all off\n", "d"), 5, 3);
    EXPECT_EQ(zero["result"], "arrived");
    EXPECT_EQ(zero["latitude"].get<double>(), own.arrival.lat);
    EXPECT_EQ(zero["longitude"].get<double>(), own.arrival.lng);
    EXPECT_EQ(zero["correction"].get<double>(), plan.correction_dv);
    runner::FlownPlan window;
    runner::plan_transfer(test::project_paths(), runner::default_launch_day, runner::default_target, nullptr, &window);
    EXPECT_EQ(window.arrival.lat, own.arrival.lat);
    EXPECT_EQ(window.arrival.t, own.arrival.t);
    // Where the stored flight of the day meets the surface (the figures the manual gives).
    EXPECT_NEAR(own.arrival.lat, 18.000, 0.0005);
    EXPECT_NEAR(own.arrival.lng, -56.995, 0.0005);
    // The parking orbit the launcher aims at: 200 km up, at the pad's latitude of 36 degrees.
    EXPECT_NEAR(own.perigee, 200e3, 1e3);
    EXPECT_NEAR(own.inclination, 36.0, 0.05);
}

TEST(MonteCarloRun, ADrawnRunIsTheSameEachTimeAndMovesTheArrival) {
    const auto& plan = default_plan();
    const auto d = runner::Dispersions::defaults();
    const auto a = runner::fly_run(test::project_paths(), plan, d, 11, 2);
    const auto b = runner::fly_run(test::project_paths(), plan, d, 11, 2);
    EXPECT_EQ(a.dump(), b.dump());
    ASSERT_EQ(a["result"], "arrived") << a.dump();
    // Its correction differs from the plan's; what it was drawn from is in its line.
    EXPECT_NE(a["correction"].get<double>(), plan.correction_dv);
    EXPECT_EQ(a["draws"]["kick_pointing"].size(), 2u);
    EXPECT_EQ(a["draws"]["stage4_impulse"].get<double>(), runner::draw(d, 11, 2)[runner::error_index("stage4_impulse")][0]);
}

TEST(MonteCarloRun, AMotorShortOfItsImpulseNeedsALargerCorrection) {
    // The kick stage 0.8 % or more off its impulse leaves the path off by 24 m/s or more of its
    // 3.0 km/s (2524 m/s of exhaust velocity from 1536 kg to 468 kg); the correction an hour
    // later makes up for it.
    const auto& plan = default_plan();
    const auto d = runner::parse_dispersions("all off\nkick_impulse 1\n", "d");
    std::uint64_t index = 0;
    while (std::abs(runner::draw(d, 1, index)[runner::error_index("kick_impulse")][0]) < 0.8) ++index;
    const auto r = runner::fly_run(test::project_paths(), plan, d, 1, index);
    ASSERT_EQ(r["result"], "arrived") << r.dump();
    EXPECT_GT(r["correction"].get<double>(), plan.correction_dv + 10.0);
    EXPECT_LT(r["miss"].get<double>(), 5.0);
}

TEST(LaunchWindow, ADayPlannedFromTheDayBeforeArrivesAsOnePlannedAlone) {
    // Two days in a row: the second planned from the first's guidance arrives where it arrives
    // planned on its own, within what the guidance's tolerances allow.
    const double day = 61526.0;  // 2027-05-01
    std::optional<runner::TransferPlan> first;
    runner::fly_day(test::project_paths(), day, runner::default_target, nullptr, &first);
    ASSERT_TRUE(first.has_value());
    std::optional<runner::TransferPlan> second;
    const auto seeded = runner::fly_day(test::project_paths(), day + 1.0, runner::default_target, &*first, &second);
    const auto alone = runner::fly_day(test::project_paths(), day + 1.0, runner::default_target);
    ASSERT_EQ(seeded["result"], "arrived") << seeded.dump();
    ASSERT_EQ(alone["result"], "arrived") << alone.dump();
    EXPECT_LT(second->ascent_trials, 6);
    EXPECT_NEAR(seeded["latitude"].get<double>(), alone["latitude"].get<double>(), 0.01);
    EXPECT_NEAR(seeded["longitude"].get<double>(), alone["longitude"].get<double>(), 0.01);
    EXPECT_NEAR(seeded["time_of_flight_h"].get<double>(), alone["time_of_flight_h"].get<double>(), 1.0 / 60.0);
    EXPECT_EQ(seeded["liftoff_utc"].get<std::string>().substr(0, 16), alone["liftoff_utc"].get<std::string>().substr(0, 16));
    // The lift-off moves on with the Moon, some 50 minutes a day.
    EXPECT_EQ(alone["day"], "2027-05-02");
}

}  // namespace
