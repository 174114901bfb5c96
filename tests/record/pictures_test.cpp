// The mission record's pictures: the trajectory recorder against circular orbits, the
// moments a flight is marked with, and the pictures of a flown phase.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <numbers>

#include "host_fixture.h"
#include "record/hud_png.h"
#include "record/milestones.h"
#include "record/pictures.h"
#include "record/trajectory.h"
#include "runner/flight.h"
#include "runner/script.h"
#include "scratch_dir.h"

namespace {

using host::Vec3;

// Published gravitational parameters (m^3/s^2).
constexpr double mu_earth = 3.986004418e14;
constexpr double mu_moon = 4.9028e12;

struct OrbitCase {
    const char* body;
    double mu;
    double radius;  // m
};

class CircularOrbit : public test::HostTest, public ::testing::WithParamInterface<OrbitCase> {};

// A vessel on a circular orbit about Earth or the Moon: the recorder, which gives every
// position relative to Earth, must show it at a constant distance from its body's centre
// and back where it started after one period 2 pi sqrt(r^3 / mu).
TEST_P(CircularOrbit, SampledRelativeToEarthKeepsItsRadiusAndPeriod) {
    const OrbitCase& c = GetParam();
    host::Vessel& v = spawn("Probe", "tavri/yoyo1");
    v.ref = world().body(c.body);
    v.rpos = Vec3(c.radius, 0.0, 0.0);
    v.rvel = Vec3(0.0, 0.0, std::sqrt(c.mu / c.radius));
    const double period = 2.0 * std::numbers::pi * std::sqrt(c.radius * c.radius * c.radius / c.mu);
    constexpr int frames = 6000, every = 100;
    runner::TrajectoryRecorder recorder;
    recorder.sample(world());
    for (int i = 0; i < frames / every; ++i) {
        run(every, period / frames);
        recorder.sample(world());
    }
    const auto& samples = recorder.samples();
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(frames / every + 1));
    const bool about_moon = std::string(c.body) == "Moon";
    auto centred = [&](const runner::TrajectorySample& s) { return about_moon ? Vec3(s.pos - s.moon_pos) : s.pos; };
    // RK4 at 6000 steps an orbit is exact to far below a metre; the tolerance is the metre.
    for (const auto& s : samples) EXPECT_NEAR(centred(s).norm(), c.radius, 1.0) << "at " << s.t << " s";
    EXPECT_NEAR((centred(samples.back()) - centred(samples.front())).norm(), 0.0, 1.0);
    EXPECT_NEAR(samples.back().t, period, 1e-6);
    // The Moon where the almanacs have it: between its closest and farthest distances
    // (356,400 and 406,700 km) and its speeds there (1.08 and 0.96 km/s).
    for (const auto& s : samples) {
        EXPECT_GT(s.moon_pos.norm(), 356.4e6);
        EXPECT_LT(s.moon_pos.norm(), 406.7e6);
        EXPECT_GT(s.moon_vel.norm(), 960.0);
        EXPECT_LT(s.moon_vel.norm(), 1080.0);
    }
    EXPECT_DOUBLE_EQ(recorder.earth_radius(), world().body("Earth")->radius);
}

INSTANTIATE_TEST_SUITE_P(, CircularOrbit,
                         ::testing::Values(OrbitCase{"Earth", mu_earth, 7.0e6}, OrbitCase{"Moon", mu_moon, 1.8374e6}),
                         [](const auto& param_info) { return std::string(param_info.param.body); });

TEST(TrajectoryFile, HasARowPerVesselAndSample) {
    test::ScratchDir dir;
    host::World world(test::project_paths());
    world.load_scenario(std::filesystem::path(TAVRI_SCENARIO_DIR) / "tavri" / "kickstage.scn");
    runner::TrajectoryRecorder recorder;
    recorder.sample(world);
    world.frame(1.0);
    recorder.sample(world);
    recorder.write(dir.path() / "t.csv");
    const std::string text = test::read_file(dir.path() / "t.csv");
    EXPECT_EQ(text.substr(0, text.find('\n')), "t,vessel,x,y,z,vx,vy,vz,moon_x,moon_y,moon_z,moon_vx,moon_vy,moon_vz");
    const auto rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
    EXPECT_EQ(rows, 2 * world.vessels().size());
    EXPECT_THROW(recorder.write(dir.path() / "missing" / "t.csv"), runner::InputError);
}

// The launch flown to orbit: its moments where the host's events put them, each once; the
// launcher's staging is no burn-out and new ignition.
TEST(Milestones, MarkTheLaunchsMomentsOnce) {
    runner::Milestones milestones;
    runner::FlightOptions options;
    const auto folder = std::filesystem::path(TAVRI_SCENARIO_DIR) / "tavri";
    options.scenario = folder / "launch.scn";
    options.script = runner::read_script((folder / "launch.txt").string());
    options.until = 420.0;
    options.dt = 0.05;
    options.observers = {&milestones};
    std::vector<host::Event> events;
    runner::fly(test::project_paths(), options, [&](const host::Event& e) { events.push_back(e); });
    auto event_time = [&](const std::string& kind) {
        for (const auto& e : events)
            if (e.kind == kind && e.t > 0.0) return e.t;  // not the scenario's own vessels
        ADD_FAILURE() << "no " << kind << " event";
        return -1.0;
    };
    using Kind = runner::Mark::Kind;
    auto marks_of = [&](Kind kind) {
        std::vector<runner::Mark> out;
        for (const auto& m : milestones.marks())
            if (m.kind == kind) out.push_back(m);
        return out;
    };
    const struct {
        Kind kind;
        const char* event;  // the host's event at the same moment, or none
        const char* label;
    } cases[] = {
        {Kind::lift_off, "detached", "lift-off"},
        {Kind::staging, "staged", "Launcher staging"},
        {Kind::burn_out, "cutoff", "Launcher burn-out"},
        {Kind::separation, "created", "Stage4 free"},
        {Kind::ignition, nullptr, "Launcher lit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto found = marks_of(c.kind);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].label, c.label);
        // An engine is seen at the end of the frame in which it changed.
        if (c.event != nullptr) {
            EXPECT_NEAR(found[0].t, event_time(c.event), options.dt * 1.001);
        }
    }
    EXPECT_TRUE(marks_of(Kind::spin_up).empty());
}

// The HUD at the moments that matter when the script draws none: the pad at the start and the
// fourth stage once free of the launcher (whenever the ascent frees it); a script that draws the
// HUD itself chooses its own.
TEST(HudMoments, ArePicturedUnlessTheScriptDrawsTheHud) {
    const auto folder = std::filesystem::path(TAVRI_SCENARIO_DIR) / "tavri";
    for (const bool own_hud : {false, true}) {
        SCOPED_TRACE(own_hud ? "the script draws the HUD" : "the script draws none");
        test::ScratchDir dir;
        runner::Milestones milestones;
        runner::FlightOptions options;
        options.scenario = folder / "launch.scn";
        options.script = runner::parse_script(std::string("0 focus Pad\n") + (own_hud ? "0 hud\n" : "") +
                                                  "0.5 focus Launcher\n"
                                                  "1 throttle Launcher main 1\n"
                                                  "420 state all\n",
                                              "launch.txt");
        options.dt = 0.05;
        options.hud_png_dir = dir.path();
        options.hud_png_writer = runner::write_hud_png;
        options.observers = {&milestones};
        const auto result = runner::fly(test::project_paths(), options, {});
        std::vector<std::string> names;
        for (const auto& p : result.hud_pictures) names.push_back(p.filename().string());
        auto has = [&](const std::string& part) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.find(part) != std::string::npos; });
        };
        EXPECT_EQ(has("-Pad-0.050s-start.png"), !own_hud);
        const bool stage4_separated = std::any_of(names.begin(), names.end(), [](const std::string& n) {
            return n.find("-Stage4-") != std::string::npos && n.find("s-separated.png") != std::string::npos;
        });
        EXPECT_EQ(stage4_separated, !own_hud);
        EXPECT_EQ(has("hud-0001-Pad-0.000s.png"), own_hud);
    }
}

// A ground track that crosses the date line is broken there, not drawn back across the map;
// a vessel that never leaves the ground is the pad, marked, not a track.
TEST(GroundTrack, BreaksAtTheDateLineAndMarksThePad) {
    runner::PhaseRecordData data;
    auto row = [](double t, const char* vessel, double lon, double ground_speed) {
        runner::TelemetryRow r;
        r.t = t;
        r.vessel = vessel;
        r.ref = "Earth";
        r.longitude = lon;
        r.ground_speed = ground_speed;
        return r;
    };
    const double longitudes[] = {170.0, 179.0, -179.0, -170.0};
    for (int i = 0; i < 4; ++i) {
        data.telemetry.push_back(row(i, "Pad", 170.0, 0.0));
        data.telemetry.push_back(row(i, "Rocket", longitudes[i], 7000.0));
    }
    data.marks.push_back(runner::Mark{0.0, runner::Mark::Kind::lift_off, "", "lift-off"});
    std::vector<std::filesystem::path> pictures;
    const std::string script = runner::phase_picture_script(data, "out", pictures);
    EXPECT_NE(script.find("170 0\n179 0\n\n-179 0\n-170 0\n"), std::string::npos) << script;
    EXPECT_NE(script.find("set label 'pad' at 170,0"), std::string::npos) << script;
    EXPECT_EQ(script.find("title 'Pad'", script.find("ground-track")), std::string::npos) << script;
    EXPECT_EQ(std::count(pictures.begin(), pictures.end(), std::filesystem::path("out/ground-track.png")), 1);
}

}  // namespace
