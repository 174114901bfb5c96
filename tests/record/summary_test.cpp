// The mission summary's texts: what each milestone says for the events that make it, in the
// order the flight did them, and the same milestones as JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "record/mission_summary.h"
#include "runner/state_dump.h"

namespace {

using runner::MissionSummary;

// Wraps a time, kind and JSON payload into a host::Event, moving the payload in so the callers can
// build it inline.
host::Event ev(double t, const char* kind, nlohmann::ordered_json data) { return host::Event{t, kind, std::move(data)}; }

// Builds a "state" event for one vessel's orbit about `ref`. The apoapsis is JSON rather than a
// double so the cases can pass nullptr for it; those cases expect "will strike" or "on an open
// path" in place of an apoapsis figure.
host::Event orbit(double t, const char* vessel, const char* ref, double periapsis, nlohmann::ordered_json apoapsis) {
    return ev(t, "state",
              {{"vessel", {{"name", vessel}, {"ref", ref}, {"periapsis", periapsis}, {"apoapsis", std::move(apoapsis)}}}});
}

// What happened: the events of a phase, and what the summary reads of the vessels after a frame.
struct Step {
    // When a step has both an event and facts, the event reaches the summary first and the vessel
    // facts after it, as they would after a frame.
    std::optional<host::Event> event;
    std::optional<MissionSummary::VesselFacts> seen;
};

// Opens a single phase named "Phase 1" and feeds it a start event at t = 0 carrying an mjd. Then
// it replays every step in order and returns the summary's text lines for comparison.
std::vector<std::string> summary_of(const std::vector<Step>& steps) {
    MissionSummary s;
    s.begin_phase("Phase 1");
    s.event(ev(0.0, "start", {{"mjd", 60000.0}}));
    for (const auto& step : steps) {
        if (step.event) s.event(*step.event);
        if (step.seen) s.seen(*step.seen);
    }
    return s.lines();
}

TEST(SummaryTexts, SayWhatTheFlightDidInPlainWords) {
    // 400 kg burnt down to 398 kg at 3000 m/s of exhaust: 3000 ln(400/398) = 15.0376 m/s by the
    // rocket equation.
    const MissionSummary::VesselFacts before{"TAVRI", 400.0, 3000.0, {"main engine"}};
    const MissionSummary::VesselFacts after{"TAVRI", 398.0, 3000.0, {"main engine"}};
    // Tank 2 of Dravon feeds "spin motors", so the depleted event for tank 2 below must be told as
    // the spin motors running out. Probe has no facts, so its tank keeps the bare number.
    const MissionSummary::VesselFacts dravon{"Dravon", 1500.0, 2800.0, {"main engine", "spin motors", "spin motors"}};
    // Lines come out in flight time, not arrival order. The max-q events arrive after the cutoff,
    // yet their times of 59.49 and 62.82 s put them before the staging at 143.05 s. The burn
    // durations are differences of throttle times: 10049.17 − 10038.88 = 10.29 s and 1893.88 −
    // 1821.88 = 72.00 s.
    const struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> lines;  // each line's end, in order
    } cases[] = {
        {"a key comes before the separation it made in the same frame",
         {{ev(1902.88, "created", {{"name", "Dravon"}}), {}},
          {ev(1902.88, "key", {{"key", "J"}, {"vessel", "Stage4"}, {"consumed", true}}), {}}},
         {"Key         J on Stage4", "Separation  Dravon goes free"}},
        {"a tank is named by what it feeds",
         {{std::nullopt, dravon}, {ev(6321.08, "depleted", {{"name", "Dravon"}, {"tank", 2}}), {}}},
         {"Tank empty  Dravon's spin motors run out of propellant"}},
        {"a tank of a vessel not yet seen keeps its number",
         {{ev(5.0, "depleted", {{"name", "Probe"}, {"tank", 1}}), {}}},
         {"Tank empty  Probe's tank 1 runs dry"}},
        {"the Moon is the Moon",
         {{ev(1.0, "focus", {{"name", "TAVRI"}}), {}},
          {ev(181108.88, "reference", {{"name", "TAVRI"}, {"from", "Earth"}, {"to", "Moon"}}), {}}},
         {"Arriving    TAVRI enters the Moon's sphere of influence"}},
        {"a path below the surface strikes it",
         {{ev(100.0, "created", {{"name", "Yoyo1"}}), {}}, {orbit(226406.08, "Yoyo1", "Moon", -1302e3, nullptr), {}}},
         {"Separation  Yoyo1 goes free", "Orbit       Yoyo1 will strike the Moon"}},
        {"an open path above the surface is one",
         {{ev(100.0, "created", {{"name", "Probe"}}), {}}, {orbit(200.0, "Probe", "Moon", 50e3, nullptr), {}}},
         {"Separation  Probe goes free", "Orbit       Probe about the Moon: periapsis 50 km, on an open path"}},
        {"a burn on a path already bound for the Moon is the course correction, with its size",
         {{ev(6393.88, "created", {{"name", "TAVRI"}}), before},
          {orbit(6395.88, "TAVRI", "Earth", 8144e3, 950799e3), {}},
          {ev(10038.88, "throttle", {{"vessel", "TAVRI"}, {"group", "main"}, {"level", 1.0}}), {}},
          {ev(10049.17, "throttle", {{"vessel", "TAVRI"}, {"group", "main"}, {"level", 0.0}}), after}},
         {"Separation  TAVRI goes free", "Orbit       TAVRI about Earth: periapsis 8144 km, apoapsis 950799 km",
          "Ignition    TAVRI fires its main engine to correct its course",
          "Correction  TAVRI's course correction: 15.04 m/s in 10.29 s"}},
        {"the ascent's largest loads, told at the cutoff, go in at the times they were met",
         {{ev(143.05, "staged", {{"name", "Launcher"}, {"stage", 1}}), {}},
          {ev(401.46, "cutoff", {{"name", "Launcher"}}), {}},
          {ev(59.49, "max_q_alpha",
              {{"name", "Launcher"}, {"dynamic_pressure", 36700.0}, {"angle_of_attack", 0.24}, {"q_alpha", 8808.0}}),
           {}},
          {ev(62.82, "max_q",
              {{"name", "Launcher"}, {"dynamic_pressure", 37400.0}, {"altitude", 11000.0}, {"airspeed", 453.0}}),
           {}}},
         {"Max q       Launcher meets its largest q times angle of attack, 8.8 kPa deg: 0.24 degrees under 36.7 kPa",
          "Max q       Launcher meets its largest dynamic pressure, 37.4 kPa, 11.0 km up at 453 m/s",
          "Staging     Launcher drops a spent stage", "Cutoff      Launcher shuts down in orbit"}},
        {"a burn in a low orbit is no correction",
         {{ev(364.37, "created", {{"name", "Stage4"}}), {}},
          {orbit(364.38, "Stage4", "Earth", 200e3, 201e3), {}},
          {ev(1821.88, "throttle", {{"vessel", "Stage4"}, {"group", "main"}, {"level", 1.0}}), {}},
          {ev(1893.88, "depleted", {{"name", "Stage4"}, {"tank", 0}}), {}}},
         {"Separation  Stage4 goes free", "Orbit       Stage4 about Earth: periapsis 200 km, apoapsis 201 km",
          "Ignition    Stage4 fires its main engine", "Burnout     Stage4 burns out after 72.00 s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = summary_of(c.steps);
        // Sizes are asserted first so the indexed comparison below cannot run past either vector.
        ASSERT_EQ(lines.size(), c.lines.size());
        // Only the end of each line is compared, since every line begins with a padded time column
        // such as "          5.00 s  ".
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].ends_with(c.lines[i])) << "line " << i << ": " << lines[i];
    }
}

TEST(SummaryTexts, CountsAgreeWithTheirNouns) {
    // The singular noun is chosen only for a count of exactly one; zero takes the plural, as "0
    // host warnings" shows.
    EXPECT_EQ(runner::count_of(1, "HUD picture", "HUD pictures"), "1 HUD picture");
    EXPECT_EQ(runner::count_of(0, "host warning", "host warnings"), "0 host warnings");
    EXPECT_TRUE(runner::event_text(ev(2.0, "end", {{"frames", 1}, {"vessels", 1}})).ends_with("1 frame, 1 vessel"));
    EXPECT_TRUE(runner::event_text(ev(2.0, "end", {{"frames", 200}, {"vessels", 6}})).ends_with("200 frames, 6 vessels"));
}

// A mission of several phases: each phase's milestones under its heading, their times the
// phase's own.
TEST(SummaryTexts, EachPhaseHasItsHeading) {
    // Both phases hold identical events, so equal lines for the two stagings show that each
    // phase's times restart from its own start.
    MissionSummary s;
    for (const char* phase : {"Phase 1: launch.scn with launch.txt", "Phase 2: orbit.scn with orbit.txt"}) {
        s.begin_phase(phase);
        s.event(ev(0.0, "start", {{"mjd", 60000.0}}));
        s.event(ev(5.0, "staged", {{"name", "Launcher"}}));
    }
    const auto lines = s.lines();
    // Four lines means two headings and two stagings; neither start event adds a line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Phase 1: launch.scn with launch.txt");
    EXPECT_EQ(lines[2], "Phase 2: orbit.scn with orbit.txt");
    EXPECT_EQ(lines[1], lines[3]);
    EXPECT_EQ(lines[1], "          5.00 s  Staging     Launcher drops a spent stage");
}

// The JSON milestones: every one names its vessel and phase, and its figures are rounded as
// the text gives them.
TEST(SummaryJson, NamesTheVesselAndRoundsTheFigures) {
    MissionSummary s;
    s.begin_phase("Phase 1");
    s.event(ev(0.0, "start", {{"mjd", 60000.0}}));
    s.event(ev(0.0, "state", {{"vessel", {{"name", "Pad"}, {"status", "landed"}}}}));
    s.event(ev(1.0000000000002, "detached", {{"child", "Launcher"}, {"parent", "Pad"}}));
    s.event(ev(109.75000000001, "staged", {{"name", "Launcher"}}));
    s.event(ev(359.37, "cutoff", {{"name", "Launcher"}}));
    s.event(ev(364.37, "created", {{"name", "Stage4"}}));
    s.event(orbit(364.3800000004, "Stage4", "Earth", 200123.456, 201987.654));
    s.event(ev(1821.88, "throttle", {{"vessel", "Stage4"}, {"group", "main"}, {"level", 1.0}}));
    s.event(ev(1893.8800000001, "throttle", {{"vessel", "Stage4"}, {"group", "main"}, {"level", 0.0}}));
    s.event(ev(1900.0, "key", {{"key", "J"}, {"vessel", "Stage4"}, {"consumed", true}}));
    s.event(ev(2000.0, "focus", {{"name", "Stage4"}}));
    s.event(ev(2100.0, "reference", {{"name", "Stage4"}, {"from", "Earth"}, {"to", "Moon"}}));
    s.event(ev(2200.123456, "landed", {{"name", "Stage4"}, {"body", "Moon"}, {"latitude", 18.03123}, {"longitude", -56.98876},
                                       {"speed", 2698.3249}, {"vertical_speed", -2488.9811}, {"impact", true}}));
    const auto j = s.json();
    // Of the thirteen events, the start, the Pad's landed state and the focus change add no
    // milestone. The indices below rest on that: 0 is the detach, 1 the staging, 4 the orbit, 6
    // the throttle to zero and 9 the landing.
    ASSERT_EQ(j.size(), 10u) << j.dump(1);
    for (const auto& m : j) {
        SCOPED_TRACE(m.dump());
        EXPECT_TRUE(m.contains("vessel") && m["vessel"].is_string() && !m["vessel"].get<std::string>().empty());
        EXPECT_EQ(m["phase"], 1);
        const double t = m["t"].get<double>();
        // Every time must equal itself rounded to two decimals, so 1.0000000000002 has to come out
        // as 1 and 364.3800000004 as 364.38.
        EXPECT_EQ(t, std::round(t * 100.0) / 100.0);
    }
    EXPECT_EQ(j[1]["t"].dump(), "109.75");
    // Periapsis is rounded to whole metres: 200123.456 m becomes 200123.0.
    EXPECT_EQ(j[4]["periapsis"].dump(), "200123.0");
    // The burn's duration is the time from throttle up to throttle down: 1893.88 − 1821.88 = 72.0
    // s.
    EXPECT_EQ(j[6]["duration"].dump(), "72.0");
    // Latitude keeps three decimals and speed one, so 18.03123 becomes 18.031 and 2698.3249
    // becomes 2698.3.
    EXPECT_EQ(j[9]["latitude"].dump(), "18.031");
    EXPECT_EQ(j[9]["speed"].dump(), "2698.3");
}

}  // namespace
