// The mission record's pictures: the trajectory recorder against circular orbits, the
// moments a flight is marked with, and the pictures of a flown phase.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <numbers>

#include <shapefil.h>

#include <fstream>
#include <regex>

#include "host_fixture.h"
#include "record/hud_png.h"
#include "record/milestones.h"
#include "record/pictures.h"
#include "record/pictures/builder.h"
#include "record/plot.h"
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

// A long phase whose moments crowd its start: a rocket weighing 200 t at lift-off and 1 kg at
// the end, spun up and despun within a minute early on, arriving two days later.
runner::PhaseRecordData long_phase() {
    runner::PhaseRecordData data;
    for (double t = 0.0; t <= 200000.0; t += 500.0) {
        runner::TelemetryRow r;
        r.t = t;
        r.vessel = "Rocket";
        r.ref = "Earth";
        r.altitude = 1000.0 * t;
        r.speed = 2000.0;
        r.mass = std::max(1.0, 2e5 - 10.0 * t);
        data.telemetry.push_back(r);
    }
    using Kind = runner::Mark::Kind;
    data.marks = {{0.0, Kind::lift_off, "", "lift-off"},
                  {5000.0, Kind::burn_out, "Rocket", "Rocket burn-out"},
                  {6000.0, Kind::spin_up, "Rocket", "Rocket spun up"},
                  {6060.0, Kind::despin, "Rocket", "Rocket despun"},
                  {190000.0, Kind::arrival, "Rocket", "Rocket impact"}};
    return data;
}

// One picture's part of a script: from its output to its end.
std::string picture_script(const std::string& script, const std::string& name) {
    const auto from = script.find(name + ".png'");
    if (from == std::string::npos) return {};
    return script.substr(from, script.find("unset output", from) - from);
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// Every panel of every time plot has its y axis labelled with a unit; the spin-up to despin,
// a minute of a two-day phase, has a panel of its own; masses from a launcher's tonnes to a
// kilogram are in tonnes on a logarithmic scale, every tick in one format.
TEST(TimePlots, LabelEveryPanelAndZoomIntoTheSpin) {
    std::vector<std::filesystem::path> pictures;
    const std::string script = runner::phase_picture_script(long_phase(), "out", pictures);
    const struct {
        const char* name;
        std::size_t panels;
        const char* ylabel;
    } plots[] = {
        {"altitude", 2, "set ylabel 'altitude above Earth''s mean radius (km)'"},
        {"speed", 2, "set ylabel 'speed relative to Earth''s centre (m/s)'"},
        {"spin", 3, "set ylabel 'rate about the long axis (rad/s)'"},
        {"mass", 2, "set ylabel 'mass (t)'"},
    };
    for (const auto& p : plots) {
        SCOPED_TRACE(p.name);
        const std::string part = picture_script(script, p.name);
        ASSERT_FALSE(part.empty()) << script;
        EXPECT_EQ(count(part, "set lmargin"), p.panels);
        EXPECT_EQ(count(part, "set ylabel"), p.panels);
        EXPECT_EQ(count(part, p.ylabel), p.panels);
        EXPECT_EQ(count(part, "set xlabel 'mission time ("), p.panels);
    }
    const std::string spin = picture_script(script, "spin");
    EXPECT_NE(spin.find("set title 'spin-up to despin, zoomed'\n"), std::string::npos) << spin;
    // Nine seconds about the minute from spin-up to despin, in seconds.
    EXPECT_NE(spin.find("set xrange [5991:6069]"), std::string::npos) << spin;
    const std::string mass = picture_script(script, "mass");
    EXPECT_NE(mass.find("set logscale y\nset format y '%g'\n"), std::string::npos) << mass;
    EXPECT_NE(script.find("$time0 << EOD\n0 0 2000 0 200\n"), std::string::npos) << "the first row, its mass in tonnes";
}

// Two yo-yos flying together draw one line: the one drawn later is dashed, so that both show,
// and a vessel apart from them is not.
TEST(TimePlots, ALineOnAnotherIsDashed) {
    runner::PhaseRecordData data;
    for (double t = 0.0; t <= 100.0; t += 10.0)
        for (const char* vessel : {"Yoyo1", "Yoyo2", "Probe"}) {
            runner::TelemetryRow r;
            r.t = t;
            r.vessel = vessel;
            r.ref = "Earth";
            r.altitude = std::string(vessel) == "Probe" ? 2e5 + 100.0 * t : 4e5 + 10.0 * t;
            r.mass = 1.2;
            data.telemetry.push_back(r);
        }
    std::vector<std::filesystem::path> pictures;
    const std::string altitude = picture_script(runner::phase_picture_script(data, "out", pictures), "altitude");
    auto style = [&](const char* vessel) {
        const auto at = altitude.find(std::string("title '") + vessel + "'");
        return altitude.substr(altitude.rfind(" with lines", at), at - altitude.rfind(" with lines", at));
    };
    EXPECT_EQ(style("Yoyo1").find("dt "), std::string::npos) << style("Yoyo1");
    EXPECT_NE(style("Yoyo2").find("dt (6,4)"), std::string::npos) << style("Yoyo2");
    EXPECT_EQ(style("Probe").find("dt "), std::string::npos) << style("Probe");
}

// The moments' labels hang from the top of the graph, each as long as its letters; the range
// leaves them room above every value, on a linear axis and a logarithmic one.
TEST(TimePlots, LeaveRoomAboveTheCurvesForTheLabels) {
    constexpr double graph_px = 474.0;
    const struct {
        double lo, hi;
        bool logarithmic;
        std::size_t letters;
    } cases[] = {
        {0.0, 25000.0, false, 22}, {-5.2, 0.25, false, 39}, {1.0, 1e6, true, 30}, {7.0, 7.0, false, 10}, {3.0, 3.0, true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + " to " + std::to_string(c.hi) + (c.logarithmic ? " (log)" : ""));
        const std::string range = runner::pictures::headroom_range(c.lo, c.hi, c.logarithmic, c.letters, graph_px);
        double bottom = 0.0, top = 0.0;
        ASSERT_EQ(std::sscanf(range.c_str(), "set yrange [%lf:%lf]", &bottom, &top), 2) << range;
        auto axis = [&](double v) { return c.logarithmic ? std::log10(v) : v; };
        EXPECT_LT(bottom, c.lo);
        // The pixels above the highest value hold the longest label.
        const double free_px = (axis(top) - axis(c.hi)) / (axis(top) - axis(bottom)) * graph_px;
        EXPECT_GE(free_px, static_cast<double>(c.letters) * runner::pictures::label_char);
    }
}

// The ground track draws the coastlines of a shapefile under the tracks, and without them,
// saying so, when there is no file or it cannot be read.
TEST(GroundTrack, DrawsCoastlinesWhenThereAreAny) {
    test::ScratchDir dir;
    const auto shp = dir.path() / "coast.shp";
    {
        SHPHandle h = SHPCreate(shp.c_str(), SHPT_ARC);
        ASSERT_NE(h, nullptr);
        double x[] = {-10.0, 10.0, 20.0}, y[] = {0.0, 5.0, 7.5};
        SHPObject* line = SHPCreateSimpleObject(SHPT_ARC, 3, x, y, nullptr);
        SHPWriteObject(h, -1, line);
        SHPDestroyObject(line);
        SHPClose(h);
    }
    std::ofstream(dir.path() / "text.shp") << "not a shapefile";
    const struct {
        const char* what;
        std::optional<std::filesystem::path> file;
        bool drawn;
    } cases[] = {
        {"a shapefile of lines", shp, true},
        {"no file", std::nullopt, false},
        {"a file that is not there", dir.path() / "missing.shp", false},
        {"a file that is no shapefile", dir.path() / "text.shp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runner::PhaseRecordData data = long_phase();
        for (auto& r : data.telemetry) r.ground_speed = 7000.0;
        data.coastlines = c.file;
        std::vector<std::filesystem::path> pictures;
        const std::string track = picture_script(runner::phase_picture_script(data, "out", pictures), "ground-track");
        ASSERT_FALSE(track.empty());
        EXPECT_EQ(track.find("$coast with lines") != std::string::npos, c.drawn) << track;
        EXPECT_EQ(track.find("set label 'no coastlines: ") != std::string::npos, !c.drawn) << track;
        EXPECT_NE(track.find("$track0 with lines"), std::string::npos);
        if (c.drawn) {
            const std::string script = runner::phase_picture_script(data, "out", pictures);
            EXPECT_NE(script.find("$coast << EOD\n-10 0\n10 5\n20 7.5\n\nEOD\n"), std::string::npos);
        }
    }
}

// A phase's HUD pictures: each named and captioned with its moment, and a HUD shown again
// unchanged pictured once.
TEST(HudPictures, NameTheirMomentAndAreNotRepeated) {
    test::ScratchDir dir;
    auto hud = [](double t, const char* vessel, const char* text) {
        return host::Event{t, "hud",
                           {{"vessel", vessel},
                            {"width", 1024},
                            {"height", 768},
                            {"rows", {{{"x", 10}, {"y", 168}, {"colour", "0x66FF66"}, {"text", text}}}}}};
    };
    using Kind = runner::Mark::Kind;
    const std::vector<runner::Mark> marks = {{50.0, Kind::separation, "TAVRI", "TAVRI free"},
                                             {120.0, Kind::ignition, "TAVRI", "TAVRI lit"},
                                             {130.0, Kind::burn_out, "TAVRI", "TAVRI burn-out"},
                                             {250.0, Kind::reference, "TAVRI", "TAVRI in the Moon's sphere of influence"}};
    const std::vector<host::Event> huds = {hud(0.0, "Pad", "Move MSS = M"),  hud(100.0, "TAVRI", "dV = 1200"),
                                           hud(125.0, "TAVRI", "dV = 1190"), hud(140.0, "TAVRI", "dV = 1188"),
                                           hud(260.0, "TAVRI", "dV = 1188"), hud(300.0, "TAVRI", "dV = 0")};
    const auto written = runner::write_phase_huds(huds, marks, 60000.0, dir.path());
    std::vector<std::string> names;
    for (const auto& p : written) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"hud-0001-Pad-0.000s-start.png", "hud-0002-TAVRI-100.000s-separated.png",
                                               "hud-0003-TAVRI-125.000s-burning.png",
                                               "hud-0004-TAVRI-140.000s-after-burn.png",
                                               "hud-0005-TAVRI-300.000s-end.png"}));
    for (const auto& p : written) EXPECT_TRUE(std::filesystem::exists(p)) << p;
    EXPECT_EQ(runner::moment_of(marks, "TAVRI", 260.0, false, false).text, "TAVRI in the Moon's sphere of influence");
    EXPECT_EQ(runner::moment_of(marks, "TAVRI", 300.0, false, true).text,
              "at the end, after TAVRI in the Moon's sphere of influence");
}

// The plot of a telemetry file: a three-day flight in kilometres and hours, its altitude
// broken where the vessel's reference body changes, and the change marked.
TEST(Plots, ScaleToTheFlightAndMarkTheChangeOfReferenceBody) {
    std::vector<runner::TelemetryRow> rows;
    for (double t = 0.0; t <= 250000.0; t += 10000.0) {
        runner::TelemetryRow r;
        r.t = t;
        r.vessel = "Probe";
        r.ref = t < 180000.0 ? "Earth" : "Moon";
        r.altitude = t < 180000.0 ? 2000.0 * t : 3.5e8 - 1000.0 * t;
        r.speed = 1000.0;
        r.mass = 400.0;
        rows.push_back(r);
    }
    const auto marks = runner::telemetry_marks(rows);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].t, 180000.0);
    EXPECT_EQ(marks[0].label, "Probe in the Moon's sphere of influence");
    const std::string script = runner::plot_script(rows, "out", {}, marks);
    EXPECT_NE(script.find("set ylabel 'altitude above the reference body''s mean radius (km)'"), std::string::npos) << script;
    EXPECT_NE(script.find("set xlabel 'mission time (h)'"), std::string::npos);
    EXPECT_NE(script.find("\n170000 340000 "), std::string::npos) << "altitudes in km";
    EXPECT_NE(script.find("\n\n180000 170000 "), std::string::npos) << "the line broken at the change";
    // In two lines: this long in one, it would reach far down the graph.
    EXPECT_NE(script.find("set label \"Probe in the Moon's\\nsphere of influence\" at"), std::string::npos);
}

// The moments of an event log as the runner writes it; a line that is no event names itself.
TEST(Plots, ReadTheMomentsOfAnEventLog) {
    test::ScratchDir dir;
    const auto log = dir.path() / "flight.log";
    std::ofstream(log) << "     0.000  start     transfer.scn with transfer.txt, step 0.01 s, until 100 s\n"
                          "     0.000  state     Pad landed Earth, altitude 0.0 m\n"
                          "     1.000  throttle  Launcher main 1.0\n"
                          "     1.000  detached  Launcher from Pad at \"MT\"\n"
                          "   109.750  staged    name=Launcher stage=1\n"
                          "   359.370  cutoff    name=Launcher speed=7788.5 altitude=199782.9\n"
                          "   364.370  created   Stage4 (tavri/corvel_stg4)\n"
                          "  6389.870  created   Yoyo1 (tavri/yoyo1)\n"
                          "  6389.870  created   Yoyo2 (tavri/yoyo2)\n"
                          "181108.880  reference TAVRI: Earth -> Moon\n"
                          "225805.280  landed    TAVRI on Moon, impact at 2698.32 m/s\n";
    const auto marks = runner::log_marks(log);
    std::vector<std::string> labels;
    for (const auto& m : marks) labels.push_back(m.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Launcher lit", "lift-off", "Launcher staging", "Launcher burn-out",
                                                "Stage4 free", "Yoyo1, Yoyo2 free",
                                                "TAVRI in the Moon's sphere of influence", "TAVRI impact"}));
    std::ofstream(log) << "     0.000  start     x\n\nPhase 1: transfer.scn\n";
    try {
        runner::log_marks(log);
        ADD_FAILURE() << "no error";
    } catch (const runner::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("flight.log:3: not an event"), std::string::npos) << e.what();
    }
}

}  // namespace
