// The default mission as a whole: its events come in the order of the planned flight from the
// pad to the Moon, it arrives on its target, and two flights of it are the same to the bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "host_fixture.h"
#include "record/mission.h"
#include "scratch_dir.h"

namespace {

struct Flown {
    std::vector<std::string> timeline;
    std::vector<runner::PhaseRecord> records;
};

Flown fly_default(const std::filesystem::path& out) {
    const runner::Layout layout{test::project_paths(), TAVRI_SCENARIO_DIR};
    Flown f;
    std::ostringstream summary;
    f.records = runner::fly_mission(layout, std::filesystem::path(TAVRI_SCENARIO_DIR) / "tavri" / "mission.txt", out,
                                    summary, {}, [&](const std::string& line) { f.timeline.push_back(line); });
    return f;
}


TEST(DefaultMission, EventsComeInTheOrderOfTheLaunch) {
    test::ScratchDir dir;
    const Flown f = fly_default(dir.path() / "record");
    // Each step of the flight, in order; an entry matches one whole timeline line.
    const char* steps[] = {
        R"(Phase 1: transfer\.scn .*)",
        R"( *0\.000  created   Pad \(tavri/corvel_pad\))",
        R"( *0\.000  created   Launcher \(tavri/corvel_launcher\))",
        R"( *0\.000  key       M -> Pad, consumed)",                // the service structure turns away
        R"( *1\.000  detached  Launcher from Pad at "MT")",          // released above 0.8
        R"( *[0-9.]+  staged    name=Launcher stage=1)",
        R"( *[0-9.]+  cutoff    name=Launcher .*)",                  // in the parking orbit
        R"( *[0-9.]+  created   Stage4 \(tavri/corvel_stg4\))",       // let go by the lower stages
        R"( *60[01]\.[0-9]+  deleted   Pad)",                        // 600 s after the launch, to a step
        // Burnt out: the main tank empty, no more than grams of the attitude tank spent
        // holding prograde.
        R"( *[0-9.]+  state     Stage4 .*mass 16(78\.99[0-9]|79\.000) kg; STTS 0 0)",
        R"( *[0-9.]+  created   Dravon \(tavri/dravon\))",
        R"( *[0-9.]+  focus     Dravon)",
        R"( *[0-9.]+  key       N -> Dravon, consumed)",
        R"( *[0-9.]+  state     Dravon .*SPIN 2 2 .*)",                 // both motors spent
        R"( *[0-9.]+  key       M -> Dravon, consumed)",
        R"( *[0-9.]+  created   Yoyo1 \(tavri/yoyo1\))",
        R"( *[0-9.]+  created   Yoyo2 \(tavri/yoyo2\))",
        R"( *[0-9.]+  created   TAVRI \(tavri/tavri\))",
        R"( *[0-9.]+  focus     TAVRI)",
        R"( *[0-9.]+  key       shift\+NUM5 -> TAVRI, consumed)",      // the wheels stop its spin
        // The course correction: turned by the reaction wheels, burnt by the engine.
        R"( *[0-9.]+  key       shift\+NUM[46] -> TAVRI, not consumed, held for [0-9.]+ s)",
        R"( *[0-9.]+  key       shift\+NUM5 -> TAVRI, consumed)",
        R"( *[0-9.]+  key       shift\+NUM[28] -> TAVRI, not consumed, held for [0-9.]+ s)",
        R"( *[0-9.]+  key       shift\+NUM5 -> TAVRI, consumed)",
        R"( *[0-9.]+  throttle  TAVRI main 1\.0)",
        R"( *[0-9.]+  throttle  TAVRI main 0\.0)",
        R"( *[0-9.]+  reference TAVRI: Earth -> Moon)",
        R"( *[0-9.]+  landed    TAVRI on Moon, impact .*)",
    };
    std::size_t at = 0;
    for (const char* step : steps) {
        const std::regex re(step);
        while (at < f.timeline.size() && !std::regex_match(f.timeline[at], re)) ++at;
        ASSERT_LT(at, f.timeline.size()) << "missing, or out of order: " << step;
        ++at;
    }
    // On the target the plan aimed at (latitude 18, longitude -57): the planner's own trial
    // meets it within metres; the host flies the coast at its own steps, which moves the
    // arrival by about a kilometre (0.03 degrees).
    double lat = 0.0, lng = 0.0;
    for (const auto& line : f.timeline) {
        const bool landed = line.find("landed    TAVRI on Moon") != std::string::npos;
        if (landed) {
            ASSERT_EQ(std::sscanf(line.c_str() + line.find("latitude"), "latitude %lf, longitude %lf", &lat, &lng), 2);
        }
    }
    EXPECT_NEAR(lat, 18.0, 0.1);
    EXPECT_NEAR(lng, -57.0, 0.1);
    const auto& final_state = f.records.back().result.focus_state;
    ASSERT_TRUE(final_state.has_value());
    EXPECT_EQ((*final_state)["name"], "TAVRI");
    EXPECT_EQ((*final_state)["status"], "landed");
    EXPECT_EQ((*final_state)["thrusters"][5]["level"], 1.0) << "the plume is up";
}

TEST(DefaultMission, TwoFlightsGiveTheSameRecord) {
    test::ScratchDir dir;
    const Flown a = fly_default(dir.path() / "a");
    const Flown b = fly_default(dir.path() / "b");
    ASSERT_EQ(a.records.size(), b.records.size());
    const std::string pa = (dir.path() / "a").string(), pb = (dir.path() / "b").string();
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        std::string log_a = test::read_file(a.records[i].log);
        for (auto p = log_a.find(pa); p != std::string::npos; p = log_a.find(pa, p)) log_a.replace(p, pa.size(), pb);
        EXPECT_EQ(log_a, test::read_file(b.records[i].log)) << a.records[i].log;
        EXPECT_EQ(test::read_file(a.records[i].telemetry), test::read_file(b.records[i].telemetry));
        EXPECT_EQ(test::read_file(a.records[i].final_scenario), test::read_file(b.records[i].final_scenario));
    }
}

}  // namespace
