// The planned flight from the pad onto the path to the Moon, flown as one scenario: its events
// come in the order of the launch and the transfer, and the spacecraft reaches the Moon's
// sphere of influence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "mission/plan.h"
#include "physics/ephemeris.h"
#include "runner/flight.h"
#include "runner/script.h"
#include "scratch_dir.h"

namespace {

constexpr double earth_mu = 3.986004418e14;  // m^3/s^2, IERS 2010
constexpr double moon_distance = 3.633e8;    // m, the Moon's least distance from Earth (perigee)

// An event told as "kind vessel [detail]", enough to follow the flight's order.
std::string told(const host::Event& e) {
    const auto& d = e.data;
    std::string s = e.kind;
    for (const char* key : {"name", "child", "vessel", "key", "to", "mode"})
        if (d.contains(key) && d[key].is_string()) {
            s += ' ';
            s += d[key].get<std::string>();
        }
    return s;
}

const std::filesystem::path scenario_dir = std::filesystem::path(TAVRI_SCENARIO_DIR) / "tavri" / "moon";

std::vector<host::Event> fly_transfer(const std::filesystem::path& dir, const std::string& name = "transfer") {
    runner::FlightOptions o;
    o.scenario = dir / (name + ".scn");
    o.script = runner::read_script((dir / (name + ".txt")).string());
    std::vector<host::Event> events;
    runner::fly(test::project_paths(), o, [&](const host::Event& e) {
        if (e.kind == "warning") ADD_FAILURE() << "host warning at t=" << e.t << ": " << e.data.dump();
        events.push_back(e);
    });
    return events;
}

TEST(TransferToTheMoon, FliesFromThePadIntoTheMoonsSphereInTheOrderOfTheLaunch) {
    const std::vector<host::Event> events = fly_transfer(scenario_dir);
    const char* const steps[] = {
        "key Pad M",                 // the service structure turns away
        "detached Launcher",         // let go above 80 % thrust
        "staged Launcher",           // the first stage falls away
        "cutoff Launcher",           // in the parking orbit
        "created Stage4",
        "navmode Stage4 prograde",
        "deleted Pad",               // 600 s after the launch
        "navmode Stage4 off",        // burnt out
        "created Dravon",
        "navmode Dravon prograde",
        "navmode Dravon off",
        "key Dravon N",              // spin-up
        "key Dravon M",              // despin
        "created Yoyo1",
        "created Yoyo2",
        "created TAVRI",
        "focus TAVRI",
        "throttle TAVRI",            // the course correction
        "throttle TAVRI",
        "reference TAVRI Moon",
        "landed TAVRI",
    };
    std::size_t at = 0;
    for (const char* step : steps) {
        while (at < events.size() && told(events[at]) != step) ++at;
        ASSERT_LT(at, events.size()) << "missing, or out of order: " << step;
        ++at;
    }

    // The spacecraft just after its release: on a path about Earth whose apoapsis lies beyond
    // the Moon's distance (two-body elements from its state and Earth's parameter).
    bool released = false;
    for (const auto& e : events) {
        if (e.kind != "state" || !e.data.contains("vessel") || e.data["vessel"]["name"] != "TAVRI") continue;
        const auto& v = e.data["vessel"];
        ASSERT_EQ(v["ref"], "Earth");
        const host::Vec3 r(v["rpos"][0].get<double>(), v["rpos"][1].get<double>(), v["rpos"][2].get<double>());
        const host::Vec3 w(v["rvel"][0].get<double>(), v["rvel"][1].get<double>(), v["rvel"][2].get<double>());
        const double energy = 0.5 * w.squaredNorm() - earth_mu / r.norm();
        const double a = -earth_mu / (2.0 * energy);
        const double e_ = std::sqrt(1.0 - r.cross(w).squaredNorm() / (earth_mu * a));
        EXPECT_GT(a * (1.0 + e_), moon_distance);
        released = true;
        break;
    }
    EXPECT_TRUE(released);
}

// The lower stages flown on the guidance the planner works out leave the fourth stage in a
// circular orbit at the altitude asked for (its two-body apsides from the state and Earth's
// parameter), in the plane of least inclination from the pad: a launch due east from latitude
// 36 gives an inclination of 36 degrees. The release pushes the fourth stage 0.5 m/s along the
// launcher's axis, which raises the far apsis of a circular orbit by up to 4 a dv / v = 1.6 km;
// the near one stays within the cutoff's own error, well under a kilometre. The ascent flies
// through the air as a launch vehicle can: its largest dynamic pressure is that of vehicles
// built for it (about 35 kPa for Saturn V and the Space Shuttle; a stand-in that ignored the air
// met 94 kPa), and, turning along its path through the dense air, it never meets that air at
// more than a small angle: q times the angle of attack stays a fraction of what gusts of a few
// degrees at maximum dynamic pressure put on a vehicle (100 kPa deg and more).
TEST(TransferToTheMoon, ThePlannedAscentReachesACircularOrbitAtTheAltitudeAskedInThePadsLeastInclinedPlane) {
    constexpr double earth_radius = 6.371e6;   // m, Earth's mean radius, IUGG
    constexpr double pad_latitude = 36.0;      // deg, the pad's POS in the plan's scenario
    for (const double altitude : {200e3, 260e3}) {
        SCOPED_TRACE(altitude);
        const auto paths = test::project_paths();
        const host::guidance::Ascent a = runner::plan_ascent(paths, runner::default_launch_day, altitude);
        const runner::AscentFlight f = runner::fly_ascent(paths, runner::default_launch_day, a.program, 0.01);
        ASSERT_TRUE(f.insertion);
        EXPECT_TRUE(f.flown.cut) << "the stages reached their cutoff speed before running dry";
        EXPECT_GT(f.flown.max_q, 20e3) << "Pa: the air acts on the launcher";
        EXPECT_LT(f.flown.max_q, 45e3) << "Pa";
        EXPECT_LT(f.flown.max_q_alpha, 20e3) << "Pa deg";
        const host::Vec3 r = f.insertion->state.pos, w = f.insertion->state.vel;
        const double a_ = -earth_mu / (2.0 * (0.5 * w.squaredNorm() - earth_mu / r.norm()));
        const double e = std::sqrt(std::max(0.0, 1.0 - r.cross(w).squaredNorm() / (earth_mu * a_)));
        EXPECT_NEAR(a_ * (1.0 - e) - earth_radius, altitude, 1e3);
        EXPECT_NEAR(a_ * (1.0 + e) - earth_radius, altitude + 0.8e3, 1e3);

        host::World sky(paths);
        const host::Vec3 pole = sky.body("Earth")->rotation(f.insertion->mjd) * host::Vec3::UnitY();
        const double inclination = std::acos(std::abs(r.cross(w).normalized().dot(pole))) * 180.0 / M_PI;
        EXPECT_NEAR(inclination, pad_latitude, 0.05);
    }
}

// An orbit the stages cannot reach is an error that says how near the trials came.
TEST(TransferToTheMoon, AParkingOrbitBeyondTheStagesIsAnErrorSayingHowNearItCame) {
    try {
        runner::plan_ascent(test::project_paths(), runner::default_launch_day, 5000e3);
        ADD_FAILURE() << "a 5000 km parking orbit was planned";
    } catch (const runner::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("the ascent's guidance could not be planned for a level cutoff at 5000.0 km: the nearest trial burnt "
                                         "out short of the cutoff speed at"),
                  std::string::npos)
            << e.what();
    }
}

// The scenario and script under scenarios/ are the planner's for the default day, not numbers
// typed in.
TEST(TransferToTheMoon, TheDefaultFlightIsThePlannersForItsDay) {
    const runner::TransferPlan plan = runner::plan_transfer(test::project_paths(), runner::default_launch_day);
    EXPECT_EQ(runner::transfer_scenario(plan), test::read_file(scenario_dir / "transfer.scn"));
    EXPECT_EQ(runner::transfer_script(plan), test::read_file(scenario_dir / "transfer.txt"));
    ASSERT_EQ(plan.checkpoints.size(), 3u);
    for (const auto& c : plan.checkpoints) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.scenario, test::read_file(scenario_dir / (c.name + ".scn")));
        EXPECT_EQ(c.script, test::read_file(scenario_dir / (c.name + ".txt")));
    }
}

// Each checkpoint under scenarios/, flown alone with its own script, meets the Moon where and
// when the whole flight does. A save keeps positions to the centimetre and velocities to the
// millimetre a second, which over the coast of two and a half days moves the arrival by some
// hundred metres: 0.02 degrees (600 m) and a second allow for that.
TEST(TransferToTheMoon, EachCheckpointFlownAloneArrivesWhereTheWholeFlightDoes) {
    struct Arrival {
        double t = -1.0, lat = 0.0, lng = 0.0;
    };
    auto arrival = [](const std::vector<host::Event>& events) {
        Arrival a;
        for (const auto& e : events)
            if (e.kind == "landed" && e.data.value("name", std::string()) == "TAVRI")
                a = {e.t, e.data.value("latitude", 0.0), e.data.value("longitude", 0.0)};
        return a;
    };
    const Arrival whole = arrival(fly_transfer(scenario_dir));
    ASSERT_GT(whole.t, 0.0);
    for (const char* name : {"parking-orbit", "ellipse", "coast"}) {
        SCOPED_TRACE(name);
        // The script's first line says when in the whole flight the checkpoint was saved.
        const std::string script = test::read_file(scenario_dir / (std::string(name) + ".txt"));
        double saved_at = -1.0;
        ASSERT_EQ(std::sscanf(script.c_str() + script.find("saved at"), "saved at %lf", &saved_at), 1);
        const Arrival alone = arrival(fly_transfer(scenario_dir, name));
        ASSERT_GT(alone.t, 0.0) << "no arrival";
        EXPECT_NEAR(alone.t + saved_at, whole.t, 1.0);
        EXPECT_NEAR(alone.lat, whole.lat, 0.02);
        EXPECT_NEAR(alone.lng, whole.lng, 0.02);
    }
}

// Other days and targets, planned and flown: the spacecraft meets the Moon where the plan
// foresees it, within 0.03 degrees (a kilometre: the host's own steps), and that is on the target
// within 0.2 degrees (6 km): the wheels' turns are held for whole 0.01 s steps and leave the
// engine's axis up to some 0.05 degrees off, which a correction of 29 m/s (2024-09-17) turns into
// 4 km at the Moon. On 2024-09-17 the planned transfer passes the Moon by 800 km up, and the
// course correction starts from that miss.
TEST(TransferToTheMoon, PlansForOtherDaysAndTargetsArriveOnThem) {
    struct Case {
        const char* day;
        runner::Site target;
    };
    for (const Case& c : {Case{"2030-01-01", {5.0, -40.0}}, Case{"2024-09-17", runner::default_target}}) {
        SCOPED_TRACE(c.day);
        test::ScratchDir dir;
        const runner::TransferPlan plan = runner::plan_transfer(test::project_paths(), runner::parse_day(c.day), c.target);
        runner::write_transfer(plan, dir.path());
        const std::vector<host::Event> events = fly_transfer(dir.path());
        bool arrived = false;
        for (const auto& e : events)
            if (e.kind == "landed" && e.data.value("name", std::string()) == "TAVRI") {
                arrived = true;
                EXPECT_EQ(e.data.value("body", std::string()), "Moon");
                EXPECT_NEAR(e.data.value("latitude", 0.0), plan.arrival_site.lat, 0.03);
                EXPECT_NEAR(e.data.value("longitude", 0.0), plan.arrival_site.lng, 0.03);
                EXPECT_NEAR(e.data.value("latitude", 0.0), c.target.lat, 0.2);
                EXPECT_NEAR(e.data.value("longitude", 0.0), c.target.lng, 0.2);
            }
        EXPECT_TRUE(arrived);
    }
}

// Targets are read as "LAT,LON" in degrees; a longitude past 180 is taken west.
TEST(TransferToTheMoon, TargetsAreReadAsLatitudeAndLongitude) {
    EXPECT_EQ(runner::parse_site("18,-57").lat, 18.0);
    EXPECT_EQ(runner::parse_site("18,-57").lng, -57.0);
    EXPECT_EQ(runner::parse_site("-10.5,300").lng, -60.0);
    for (const char* bad : {"", "18", "18,", ",5", "91,0", "0,361", "nan,0", "a,b", "1,2,3"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(runner::parse_site(bad), runner::InputError);
    }
}

TEST(TransferToTheMoon, LaunchDaysAreReadAsCalendarDatesOrModifiedJulianDates) {
    const struct {
        const char* text;
        double day;
    } good[] = {
        {"2023-02-25", 60000.0},  // MJD 60000 is 2023 February 25 (the almanac's table)
        {"2000-01-01", 51544.0},  // the J2000 epoch's day
        {"2024-02-29", 60369.0},  // a leap day
        {"60000", 60000.0},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(runner::parse_day(c.text), c.day);
    }
    // A window's days are whole: a moment of a day is refused rather than cut to its day.
    for (const char* bad : {"", "2023-02-30", "2023-13-01", "2023-2-25", "tomorrow", "nan", "1e9", "2023-02-25x", "1858-11-17",
                            "60000.75", "2023-02-25T12:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(runner::parse_day(bad), runner::InputError);
    }
}

// A launch may be asked for from a moment on: a UTC date and time, or an MJD with its fraction.
TEST(TransferToTheMoon, LaunchDatesAreDaysOrMoments) {
    const struct {
        const char* text;
        double day;
        double earliest;  // 0: the day's opportunity
    } good[] = {
        {"2023-02-25", 60000.0, 0.0},
        {"2023-02-25T18:00", 60000.0, 60000.75},
        {"2023-02-25T18:00:00Z", 60000.0, 60000.75},
        {"2023-02-25 06:00:00.0", 60000.0, 60000.25},
        {"2023-02-25T00:00:00", 60000.0, 0.0},  // midnight is the day
        {"2023-02-25T23:59:59.5", 60000.0, 60000.0 + 86399.5 / 86400.0},
        {"60000.75", 60000.0, 60000.75},
        {"60000", 60000.0, 0.0},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        const runner::LaunchDate when = runner::parse_launch_date(c.text);
        EXPECT_EQ(when.day, c.day);
        EXPECT_EQ(when.earliest.value_or(0.0), c.earliest);
    }
    for (const char* bad : {"2023-02-25T24:00", "2023-02-25T12:60", "2023-02-25T12:00:60", "2023-02-25T12", "2023-02-25T1:00",
                            "2023-02-25T12:00:5", "2023-02-25T12:00+01:00", "2023-02-30T12:00", "2023-02-25Tnoon", "2023-02-25T",
                            "2023-02-25T12:00:00:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(runner::parse_launch_date(bad), runner::InputError);
    }
}

// The first opportunity at or after a moment: the day's own when it has not lifted off yet,
// else the next day's; either way the plan is the day's plan, as planned for the day alone.
TEST(TransferToTheMoon, AMomentLaunchesAtTheFirstOpportunityAtOrAfterIt) {
    const auto paths = test::project_paths();
    const runner::TransferPlan today = runner::plan_transfer(paths, 60000.0);
    const runner::TransferPlan before = runner::plan_first_launch(paths, {60000.0, today.launch_mjd - 60.0 / 86400.0});
    EXPECT_EQ(before.day, 60000.0);
    EXPECT_EQ(before.launch_mjd, today.launch_mjd);
    const runner::TransferPlan after = runner::plan_first_launch(paths, {60000.0, today.launch_mjd + 1.0 / 86400.0});
    EXPECT_EQ(after.day, 60001.0);
    EXPECT_GT(after.launch_mjd, today.launch_mjd + 0.5);
    EXPECT_EQ(after.launch_mjd, runner::plan_transfer(paths, 60001.0).launch_mjd);
    const std::string text = runner::launch_text({60000.0, today.launch_mjd + 1.0 / 86400.0}, after);
    EXPECT_NE(text.find(", that of 2023-02-26, lifts off at 2023-02-26 "), std::string::npos) << text;
}

}  // namespace
