// The tavri-sim program as a user runs it: exit status, stdout and stderr.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "program_run.h"
#include "scratch_dir.h"

namespace {

using test::Outcome;

class Program : public ::testing::Test {
protected:
    // Runs tavri-sim with args in the scratch folder, stdin from the text given, stdout
    // into a file ("out.txt" unless named: "/dev/full", or "&N" for descriptor N).
    Outcome run(const std::vector<std::string>& args, const std::optional<std::string>& stdin_text = std::nullopt,
                const std::string& stdout_to = "out.txt") {
        return test::run_program(TAVRI_SIM_PROGRAM, dir_.path(), args, stdin_text, stdout_to);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories((dir_.path() / name).parent_path());
        std::ofstream(dir_.path() / name, std::ios::binary) << text;
        return name;
    }

    test::ScratchDir dir_;
};

constexpr const char* scenario = R"(BEGIN_SHIPS
Dravon:tavri/dravon
  STATUS Orbiting Earth
  RPOS 6778000.00 0.00 0.00
  RVEL 0.000 7668.633 0.000
END
END_SHIPS
)";

TEST_F(Program, BadScriptsAreReportedWithFileAndLineBeforeFlying) {
    write("s.scn", scenario);
    const char* scripts[] = {
        "0 key N\n1 teleport 9\n",       // unknown command
        "5 key N\n1 key M\n",        // time going backwards
        "1 key N\n1 key shift+Q9\n", // a key that does not exist
        "1 key N\n1 throttle Dravon main\n",  // missing argument
        "1 key N\n1 hold N soon\n",  // bad number
    };
    for (const char* text : scripts) {
        SCOPED_TRACE(text);
        write("bad.txt", text);
        const auto o = run({"run", "s.scn", "--script", "bad.txt"});
        EXPECT_NE(o.status, 0);
        EXPECT_NE(o.err.find("bad.txt:2: "), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
}

TEST_F(Program, ABadScenarioIsReportedWithFileAndLine) {
    write("bad.scn", "BEGIN_SHIPS\nDravon:tavri/dravon\n  STATUS Orbiting Vulcan\nEND\nEND_SHIPS\n");
    const auto o = run({"run", "bad.scn", "--save", "never.scn"});
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("bad.scn:2: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Vulcan"), std::string::npos) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "never.scn"));
}

TEST_F(Program, MissingFilesAndBadOptionsFail) {
    write("s.scn", scenario);
    const std::vector<std::vector<std::string>> cases = {
        {"run", "nothing.scn"},
        {"run", "s.scn", "--script", "nothing.txt"},
        {"run", "s.scn", "--dt", "0"},
        {"run", "s.scn", "--hud", "wide"},
        {"run", "s.scn", "--until", "-1"},
        {"plot", "nothing.csv"},
        {"jump"},
        {},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "(no arguments)" : args.back());
        const auto o = run(args);
        EXPECT_NE(o.status, 0);
        EXPECT_FALSE(o.err.empty());
    }
}

// The program's answer to a command line: exit status, and what stdout and stderr hold.
TEST_F(Program, StreamsAndExitStatusFollowTheCommandLineConventions) {
    write("s.scn", scenario);
    write("save.txt", "1 key N\n2 save missing/x.scn\n");
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> stdin_text;
        int status;
        std::string out;  // stdout holds this ("" for an empty stdout)
        std::string err;  // stderr holds this ("" for an empty stderr)
    };
    const std::string usage = "Run 'tavri-sim run --help' for the usage.";
    const Case cases[] = {
        {{"--version"}, {}, 0, "tavri-sim ", ""},
        {{"list"}, {}, 0, "tavri/kickstage           The kick stage with the spacecraft aboard in a 400 km circular orbit,\n"
                           "                          before spin-up.\n                          script: tavri/kickstage.txt\n", ""},
        {{"run", "--help"}, {}, 0, "spawn NAME CLASS PARENT X Y Z [VX VY VZ]\n", ""},
        {{"run", "--help"}, {}, 0, "Modifiers: shift, lshift, rshift, ctrl, lctrl, rctrl, alt\n", ""},
        {{"run", "--help"}, {}, 0, " NUM0 NUM1 NUM2 NUM3 NUM4 NUM5 NUM6 NUM7 NUM8 NUM9 ", ""},
        {{"run", "--help"}, {}, 0, "navmode VESSEL MODE\n", ""},
        {{"run", "--help"}, {}, 0, "\"when CONDITION COMMAND ARGS\"; a condition is when VESSEL altitude", ""},
        // Usage errors: status 2, the program's name and the word that was wrong.
        {{"bogus"}, {}, 2, "", "tavri-sim: unknown subcommand \"bogus\" (run, plot, fly, plan, list, view, pilot, window, montecarlo, merge, help)\n"},
        {{}, {}, 2, "", "tavri-sim: a subcommand is required (run, plot, fly, plan, list, view, pilot, window, montecarlo, merge, help)\n"},
        {{"run"}, {}, 2, "", "tavri-sim: SCENARIO is required\n" + usage},
        {{"run", "s.scn", "--bogus"}, {}, 2, "", "tavri-sim: The following argument was not expected: --bogus\n" + usage},
        {{"run", "s.scn", "--dt", "fast"}, {}, 2, "", "fast"},
        // A malformed value is found before anything runs, each as its option reads it.
        {{"run", "s.scn", "--dt", "0"}, {}, 2, "", "tavri-sim: --dt: \"0\" must be more than 0\n" + usage},
        {{"run", "s.scn", "--dt", "-1"}, {}, 2, "", "--dt: \"-1\" must be more than 0\n" + usage},
        {{"run", "s.scn", "--until", "-5"}, {}, 2, "", "--until: \"-5\" must be at least 0\n" + usage},
        {{"run", "s.scn", "--telemetry-every", "0"}, {}, 2, "", "--telemetry-every: \"0\" must be more than 0\n" + usage},
        {{"run", "s.scn", "--hud", "10x"}, {}, 2, "", "--hud: \"10x\" is not a size WxH"},
        {{"fly", "--date", "abc"}, {}, 2, "", "--date: \"abc\" is neither a day YYYY-MM-DD, a UTC time"},
        {{"fly", "--date", "2023-02-30"}, {}, 2, "", "--date: \"2023-02-30\" is no date: February 2023 has 28 days"},
        {{"plan", "--date", "2023-02-25T24:00"}, {}, 2, "", "--date: \"2023-02-25T24:00\" is not a UTC time"},
        {{"window", "--from", "60000.5", "--to", "60001"}, {}, 2, "", "--from: \"60000.5\" is a moment of a day; --from takes a day"},
        {{"plan", "--target", "abc"}, {}, 2, "", "--target: \"abc\" is not a place LAT,LON in degrees"},
        {{"montecarlo", "--runs", "2", "--seed", "1", "--shard", "3/2"}, {}, 2, "", "--shard: \"3/2\" is not I/N"},
        // A near name is offered for a mistyped option, command or scenario.
        {{"run", "s.scn", "--untill", "5"}, {}, 2, "", "not expected: 5 --untill; did you mean --until?\n" + usage},
        {{"fyl"}, {}, 2, "", "unknown subcommand \"fyl\" (run, plot, fly, plan, list, view, pilot, window, montecarlo, merge, help); did you mean fly?"},
        {{"help", "plna"}, {}, 2, "", "help: unknown command \"plna\" (run, plot, fly, plan, list, view, pilot, window, montecarlo, merge, help); did you mean plan?"},
        {{"run", "tavri/kickstaeg"}, {}, 1, "", "no such scenario (looked in the working folder and in "},
        {{"run", "tavri/kickstaeg"}, {}, 1, "", "; did you mean tavri/kickstage?\n"},
        // help COMMAND is COMMAND --help; -V is --version.
        {{"help", "plan"}, {}, 0, "Usage: tavri-sim plan [OPTIONS]", ""},
        {{"help"}, {}, 0, "Subcommands:", ""},
        {{"-V"}, {}, 0, "tavri-sim ", ""},
        // An empty value is no value: it never stands for the default.
        {{"fly", "--date", ""}, {}, 2, "", "--date: must not be empty\nRun 'tavri-sim fly --help' for the usage."},
        {{"plan", "--target", ""}, {}, 2, "", "--target: must not be empty\nRun 'tavri-sim plan --help' for the usage."},
        {{"run", "s.scn", "--until", "1", "--telemetry", ""}, {}, 2, "", "--telemetry: must not be empty\n" + usage},
        {{"fly", ""}, {}, 2, "", "MISSION: must not be empty\nRun 'tavri-sim fly --help' for the usage."},
        // Input faults: status 1 and what is wrong.
        {{"run", "nothing"}, {}, 1, "", "tavri-sim: nothing: no such scenario (looked in the working folder and in "},
        {{"run", "s.scn", "--script", "none"}, {}, 1, "", "tavri-sim: none: no such flight script (looked in"},
        {{"plot", "nothing.csv"}, {}, 1, "", "nothing.csv: cannot read the telemetry file"},
        {{"view", "nothing"}, {}, 1, "", "tavri-sim: nothing: no such record folder\n"},
        {{"view", "."}, {}, 1, "", "tavri-sim: .: the record has no view data"},
        {{"view", "--port", "70000"}, {}, 2, "", "--port: Value 70000 not in range"},
        {{"pilot", "nothing"}, {}, 1, "", "tavri-sim: nothing: no such scenario"},
        {{"pilot", "s.scn", "--dt", "0"}, {}, 2, "", "--dt: Value 0 not in range"},
        // Outputs that cannot be written are found before flying.
        {{"run", "s.scn", "--until", "1", "--save", "missing/e.scn"}, {}, 1, "",
         "tavri-sim: missing/e.scn: cannot write the scenario: the folder missing does not exist\n"},
        {{"run", "s.scn", "--script", "save.txt"}, {}, 1, "",
         "tavri-sim: save.txt:2: missing/x.scn: cannot write the scenario: the folder missing does not exist\n"},
        {{"run", "s.scn", "--save", "-", "--telemetry", "-"}, {}, 1, "",
         "only one of the final scenario and the telemetry can go to standard output"},
        // A scenario named without its extension; a run without script or end time says what it flew.
        {{"run", "s"}, {}, 0, "created   Dravon (tavri/dravon)\n", "tavri-sim: no --script or --until: flew 1 frame of 0.01 s, to t = 0.01 s\n"},
        // "-" is standard input or output.
        {{"run", "-", "--until", "0.05"}, scenario, 0, "created   Dravon (tavri/dravon)\n", ""},
        {{"run", "s.scn", "--script", "-"}, std::string("1 key N\n"), 0, "     1.000  key       N -> Dravon, consumed\n", ""},
        {{"run", "-", "--script", "-"}, std::string(scenario), 1, "", "cannot both be read from standard input"},
        {{"run", "s.scn", "--until", "1", "--save", "-"}, {}, 0, "BEGIN_DESC\nEND_DESC\n", ""},
        {{"run", "s.scn", "--until", "1", "--telemetry", "-"}, {}, 0,
         "t,vessel,ref,latitude,longitude,altitude,speed,ground_speed,avel_x,avel_y,avel_z,spin_rate,mass,"
         "thruster_levels\n0,Dravon,Earth,",
         ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const auto o = run(c.args, c.stdin_text);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.out.empty()) EXPECT_EQ(o.out, "");
        else EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
        if (c.err.empty()) EXPECT_EQ(o.err, "");
        else EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
}

TEST_F(Program, OutputThatCannotBeWrittenIsAnErrorBeforeFlying) {
    write("s.scn", scenario);
    // A pipe whose reader is gone: writes fail at once (and the program must not die of the signal).
    std::filesystem::create_symlink("/dev/full", dir_.path() / "full.scn");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    std::string to_pipe = "&";
    to_pipe += std::to_string(fds[1]);
    struct Case {
        std::vector<std::string> args;
        std::string stdout_to;
        std::string err;
    };
    const Case cases[] = {
        {{"run", "s.scn", "--until", "5", "--telemetry", "t.csv"}, "/dev/full",
         "tavri-sim: cannot write to standard output: No space left on device\n"},
        {{"run", "s.scn", "--until", "5", "--telemetry", "t.csv"}, to_pipe,
         "tavri-sim: cannot write to standard output: Broken pipe\n"},
        {{"list"}, "/dev/full", "tavri-sim: cannot write to standard output: No space left on device\n"},
        {{"--help"}, "/dev/full", "tavri-sim: cannot write to standard output: No space left on device\n"},
        {{"run", "--help"}, "/dev/full", "tavri-sim: cannot write to standard output: No space left on device\n"},
        {{"--version"}, to_pipe, "tavri-sim: cannot write to standard output: Broken pipe\n"},
        {{"run", "s.scn", "--until", "1", "--telemetry", "-"}, "/dev/full", "cannot write the telemetry to standard output"},
        // A closed standard output is refused before the first file is opened, which would take its place.
        {{"run", "s.scn", "--until", "5", "--telemetry", "t.csv"}, "&-", "tavri-sim: cannot write to standard output: it is closed\n"},
        {{"fly", "--out", "rec"}, "&-", "tavri-sim: cannot write to standard output: it is closed\n"},
        {{"--version"}, "&-", "tavri-sim: cannot write to standard output: it is closed\n"},
        {{"fly", "--out", "rec"}, "/dev/full", "tavri-sim: cannot write to standard output: No space left on device\n"},
        // A device is written as it is, never replaced by a file (reached through a link
        // here, so that a fault replaces the link and not the machine's device).
        {{"run", "s.scn", "--until", "1", "--save", "full.scn"}, "out.txt",
         "tavri-sim: full.scn: writing the scenario failed: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + " > " + c.stdout_to);
        const auto o = run(c.args, std::nullopt, c.stdout_to);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        // The run stopped before its first frame: no telemetry was written, no record made.
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "t.csv"));
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "rec"));
    }
    ::close(fds[1]);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "full.scn"));
}

TEST_F(Program, JsonlLinesAreObjectsWithTheirKeys) {
    write("s.scn", scenario);
    write("s.txt", "1 key N\n2 hud\n3 state Dravon\n4 focus Dravon\n");
    const auto o = run({"run", "s.scn", "--script", "s.txt", "--jsonl", "--save", "end.scn"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::map<std::string, std::vector<std::string>> keys = {
        {"start", {}},
        {"created", {"name", "class"}},
        {"focus", {"name"}},
        {"key", {"key", "vessel", "consumed"}},
        {"hud", {"vessel", "width", "height", "rows"}},
        {"state", {"vessel"}},
        {"saved", {"file"}},
        {"end", {}},
    };
    std::set<std::string> seen;
    std::istringstream lines(o.out);
    std::string line;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        const auto j = nlohmann::json::parse(line);
        ASSERT_TRUE(j.is_object());
        ASSERT_TRUE(j.contains("t") && j["t"].is_number());
        ASSERT_TRUE(j.contains("event") && j["event"].is_string());
        const std::string kind = j["event"];
        seen.insert(kind);
        if (auto k = keys.find(kind); k != keys.end()) {
            for (const auto& key : k->second) EXPECT_TRUE(j.contains(key)) << key;
        }
        if (kind == "hud") {
            for (const auto& row : j["rows"])
                for (const char* key : {"x", "y", "colour", "text"}) EXPECT_TRUE(row.contains(key)) << key;
        }
        if (kind == "state") {
            EXPECT_EQ(j["vessel"]["name"], "Dravon");
        }
    }
    for (const auto& [kind, unused] : keys) EXPECT_TRUE(seen.count(kind)) << kind;
}

TEST_F(Program, TwoRunsGiveIdenticalOutput) {
    write("s.scn", scenario);
    write("s.txt", "1 key N\n2 throttle Dravon main 1\n30 key M\n31 hud\n40 state all\n");
    for (const bool jsonl : {false, true}) {
        SCOPED_TRACE(jsonl ? "jsonl" : "text");
        std::vector<std::string> args{"run", "s.scn", "--script", "s.txt", "--telemetry", "t.csv", "--save", "e.scn"};
        if (jsonl) args.push_back("--jsonl");
        const auto first = run(args);
        const std::string first_csv = test::read_file(dir_.path() / "t.csv");
        const std::string first_scn = test::read_file(dir_.path() / "e.scn");
        const auto second = run(args);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.out, second.out);
        EXPECT_EQ(first_csv, test::read_file(dir_.path() / "t.csv"));
        EXPECT_EQ(first_scn, test::read_file(dir_.path() / "e.scn"));
        EXPECT_FALSE(first.out.empty());
    }
}

TEST_F(Program, ARunTimeScriptErrorStopsWithItsLine) {
    write("s.scn", scenario);
    write("s.txt", "1 key N\n2 state TAVRI\n3 state Dravon\n");
    const auto o = run({"run", "s.scn", "--script", "s.txt", "--telemetry", "t.csv"});
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("s.txt:2: state: there is no vessel \"TAVRI\""), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(" end "), std::string::npos) << o.out;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "t.csv"));
}

TEST_F(Program, ScenariosAreFoundUnderTheScenarioFolder) {
    const auto o = run({"run", "tavri/kickstage.scn", "--until", "0.05"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("created   Dravon (tavri/dravon)"), std::string::npos) << o.out;
}

TEST_F(Program, FlyWritesTheRecordAndASummary) {
    const auto o = run({"fly", "--out", "rec"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Flight record: rec"), std::string::npos) << o.out;
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "rec"));
}

// A launch day of its own, or the first opportunity from a moment on: the flight planned for it
// goes into the record and is flown first, and the summary says which launch it was.
TEST_F(Program, FlyPlansTheDayItIsGiven) {
    auto o = run({"fly", "--date", "2030-01-01", "--out", "rec"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string scn = test::read_file(dir_.path() / "rec" / "transfer.scn");
    EXPECT_NE(scn.find("Date MJD 62502."), std::string::npos) << "launched on that day (MJD 62502):\n" << scn;
    EXPECT_NE(o.out.find("Launch: the launch opportunity of 2030-01-01 lifts off at 2030-01-01 "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Phase 1: transfer.scn with transfer.txt"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("reference TAVRI: Earth -> Moon"), std::string::npos) << o.out;

    // Late on 2030-01-01, after that day's launch (before 06:00 UTC): the next day's.
    o = run({"plan", "--date", "62502.75", "--out", "plan"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("launch: the first launch opportunity at or after 2030-01-01 18:00:00 UTC, that of 2030-01-02, "
                         "lifts off at 2030-01-02 "),
              std::string::npos)
        << o.out;
    EXPECT_NE(test::read_file(dir_.path() / "plan" / "transfer.scn").find("Date MJD 62503."), std::string::npos);
}

// The default mission as JSON lines: one flight with one start event, every line an object, and
// a last line that sums the flight up with its arrival on the Moon.
TEST_F(Program, FlyWritesTheMissionAsJsonLines) {
    const auto o = run({"fly", "--jsonl", "--out", "rec"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::istringstream lines(o.out);
    std::string line;
    std::vector<nlohmann::json> events;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        ASSERT_NO_THROW(events.push_back(nlohmann::json::parse(line)));
        ASSERT_TRUE(events.back().is_object());
    }
    ASSERT_GT(events.size(), 2u);
    int starts = 0;
    for (const auto& e : events) starts += e.value("event", "") == "start";
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(events.front()["event"], "start");
    const auto& summary = events.back();
    EXPECT_EQ(summary["event"], "summary");
    EXPECT_EQ(summary["arrival"]["vessel"], "TAVRI");
    EXPECT_EQ(summary["arrival"]["body"], "Moon");
    EXPECT_GT(summary["milestones"].size(), 10u);
}

// A user's own mission list flies instead of the default one; a day is for the default only.
TEST_F(Program, FlyFliesAMissionListItIsGiven) {
    write("own.txt", "own.scn own-script.txt\n");
    write("own.scn", scenario);
    write("own-script.txt", "1 state Dravon\n");
    auto o = run({"fly", "own.txt", "--out", "rec"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Phase 1: own.scn with own-script.txt"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Phase 2"), std::string::npos) << o.out;

    // Phases are found as `run` finds them: beside the list, without their extension, or among
    // the scenarios; a phase found nowhere is named with the list's line, before anything flies.
    write("sub/own.txt", "# two phases\nown own-script\ntavri/orbit.scn tavri/orbit\n");
    write("sub/own.scn", scenario);
    write("sub/own-script.txt", "1 state Dravon\n");
    o = run({"fly", "sub/own.txt", "--out", "rec2"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Phase 2: orbit.scn with orbit.txt"), std::string::npos) << o.out;
    write("sub/bad.txt", "own own-script\nown missing-script\n");
    o = run({"fly", "sub/bad.txt", "--out", "rec3"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("sub/bad.txt:2: no flight script \"missing-script\" beside the list or in "), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "rec3"));

    // A scenario and a script of one's own, without a list.
    o = run({"fly", "own.scn", "--script", "own-script.txt", "--out", "rec4"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Phase 1: own.scn with own-script.txt"), std::string::npos) << o.out;
    o = run({"fly", "--script", "own-script.txt"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("--script flies with a scenario"), std::string::npos) << o.err;

    o = run({"fly", "own.txt", "--date", "2030-01-01"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("--date and --target plan the default mission"), std::string::npos) << o.err;
    o = run({"fly", "--date", "2030-02-30"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("--date: \"2030-02-30\" is no date"), std::string::npos) << o.err;
}

// Every phase of a mission is checked before the first one flies: nothing is flown, and no
// record folder is left, for a later phase that cannot fly.
TEST_F(Program, FlyChecksEveryPhaseBeforeTheFirstFlies) {
    write("s.scn", scenario);
    write("good.txt", "1 state Dravon\n");
    struct Case {
        std::string second_script;
        std::string err;
    };
    const Case cases[] = {
        {"1 state Dravon\nwhen Dravon altitude > 1e9 state all\n",
         "bad.txt:2: the script ends with commands that wait for the flight, so the phase's end is not known"},
        {"1 save missing/x.scn\n", "bad.txt:1: missing/x.scn: cannot write the scenario: the folder missing does not exist"},
        {"1e9 state Dravon\n", "is 100000000000 frames, more than the limit"},
        {"1 teleport 9\n", "bad.txt:1: "},
    };
    write("m.txt", "s.scn good.txt\ns.scn bad.txt\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second_script);
        write("bad.txt", c.second_script);
        const auto o = run({"fly", "m.txt", "--out", "rec"});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("--until"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "rec"));
    }
}

// A fly that fails before it flies leaves no folder it made, and an empty folder it was given
// as it was.
TEST_F(Program, AFlyThatFailsBeforeFlyingLeavesNoFolder) {
    write("s.scn", scenario);
    write("open.txt", "when Dravon altitude > 1e9 state all\n");
    write("m.txt", "s.scn open.txt\n");
    std::filesystem::create_directory(dir_.path() / "empty");
    const std::vector<std::string> cases[] = {
        {"fly", "--date", "2023-02-30", "--out", "rec"},
        {"fly", "m.txt", "--out", "rec"},
        {"fly", "m.txt", "--out", "new/deeper/rec"},
        {"fly", "m.txt", "--out", "empty"},
        {"fly", "m.txt"},
        {"fly", "--target", "0,180", "--out", "rec"},  // the far side: planned into the folder, then refused
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        const auto o = run(args);
        EXPECT_EQ(o.status, args[1] == "--date" ? 2 : 1) << o.err;
        for (const char* left : {"rec", "new", "tavri-flight"}) EXPECT_FALSE(std::filesystem::exists(dir_.path() / left)) << left;
        EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "empty"));
    }
}

// Two flights never share a record folder: of two started together into one folder one flies
// and the other is refused; without --out each takes a folder of its own.
TEST_F(Program, TwoFlightsStartedTogetherNeverShareAFolder) {
    write("s.scn", scenario);
    write("s.txt", "1 state Dravon\n");
    write("m.txt", "s.scn s.txt\n");
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "--out rec" : "no --out");
        std::vector<std::string> args{"fly", "m.txt"};
        if (given) args.insert(args.end(), {"--out", "rec"});
        test::StartedProgram first(TAVRI_SIM_PROGRAM, dir_.path(), args, "out1.txt", "err1.txt");
        test::StartedProgram second(TAVRI_SIM_PROGRAM, dir_.path(), args, "out2.txt", "err2.txt");
        const int a = first.wait(), b = second.wait();
        if (given) {
            EXPECT_EQ(a + b, 1) << test::read_file(dir_.path() / "err1.txt") << test::read_file(dir_.path() / "err2.txt");
            const std::string err = test::read_file(dir_.path() / (a == 1 ? "err1.txt" : "err2.txt"));
            EXPECT_NE(err.find("tavri-sim: rec: holds"), std::string::npos) << err;
            const std::string log = test::read_file(dir_.path() / "rec" / "01-s.log");
            EXPECT_EQ(log.find(" start "), log.rfind(" start ")) << "two flights in one log:\n" << log;
            EXPECT_FALSE(std::filesystem::exists(dir_.path() / "rec" / "INCOMPLETE"));
        } else {
            EXPECT_EQ(a, 0);
            EXPECT_EQ(b, 0);
            for (const char* folder : {"tavri-flight", "tavri-flight-2"}) {
                SCOPED_TRACE(folder);
                EXPECT_TRUE(std::filesystem::exists(dir_.path() / folder / "summary.txt"));
                EXPECT_FALSE(std::filesystem::exists(dir_.path() / folder / "INCOMPLETE"));
            }
        }
    }
}

// A folder that holds a record is refused and left as it was; --force replaces it whole, and
// a folder of other files is never replaced.
TEST_F(Program, AReusedRecordFolderIsRefusedOrReplacedWhole) {
    write("first.scn", scenario);
    write("second.scn", scenario);
    write("s.txt", "1 state Dravon\n");
    write("m1.txt", "first.scn s.txt\n");
    write("m2.txt", "second.scn s.txt\n");
    ASSERT_EQ(run({"fly", "m1.txt", "--out", "rec"}).status, 0);
    const std::string summary = test::read_file(dir_.path() / "rec" / "summary.txt");

    auto o = run({"fly", "m2.txt", "--out", "rec"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("tavri-sim: rec: holds a flight record; --force replaces it, or give another --out"),
              std::string::npos) << o.err;
    EXPECT_EQ(test::read_file(dir_.path() / "rec" / "summary.txt"), summary);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "rec" / "01-second.log"));

    o = run({"fly", "m2.txt", "--out", "rec", "--force"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "rec" / "01-second.log"));
    for (const char* old : {"01-first.log", "01-first.csv", "01-first-hud", "01-first-plots"})
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "rec" / old)) << old;

    std::filesystem::create_directory(dir_.path() / "mine");
    write("mine/notes.txt", "mine\n");
    for (const bool force : {false, true}) {
        std::vector<std::string> args{"fly", "m1.txt", "--out", "mine"};
        if (force) args.push_back("--force");
        o = run(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("mine: holds"), std::string::npos) << o.err;
        EXPECT_EQ(test::read_file(dir_.path() / "mine" / "notes.txt"), "mine\n");
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "mine" / "INCOMPLETE"));
    }
}

TEST_F(Program, PlotWritesThePicturesBesideTheTelemetry) {
    write("s.scn", scenario);
    ASSERT_EQ(run({"run", "s.scn", "--until", "3", "--telemetry", "t.csv"}).status, 0);
    const auto o = run({"plot", "t.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* name : {"altitude.png", "speed.png", "spin.png", "mass.png"})
        EXPECT_TRUE(std::filesystem::exists(dir_.path() / name)) << name;
}

// A run or a mission stopped by SIGINT or SIGTERM: it ends at a frame, leaves no unfinished
// file, says what was stopped and what was kept, and exits as a shell reports the signal.

// Every file under dir whose name ends in ".partial".
std::vector<std::string> partial_files(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().filename().string().ends_with(".partial")) found.push_back(e.path().string());
    return found;
}

// Whether a file whose name has `part` in it exists under dir.
bool has_file_with(const std::filesystem::path& dir, const std::string& part) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename().string().find(part) != std::string::npos) return true;
    return false;
}

struct StopCase {
    const char* name;
    std::vector<std::string> args;
    int signal;
    const char* moment;  // a name part of a file whose appearance is the moment to send it
    std::vector<std::string> err;  // stderr holds each
    const char* incomplete;        // the record's INCOMPLETE holds this; none: no record is left
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stop : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stop, EndsTheFlightRemovesTheUnfinishedFilesAndSaysWhatWasKept) {
    const StopCase& c = GetParam();
    test::ScratchDir dir;
    std::ofstream(dir.path() / "s.scn") << scenario;
    std::ofstream(dir.path() / "s.txt") << "1 throttle Dravon main 1\n200 state Dravon\n";
    std::ofstream(dir.path() / "m.txt") << "s.scn s.txt\n";
    // A gnuplot that says it has started and then draws nothing until it is ended: the
    // moment of the pictures, held as long as the test needs it.
    std::filesystem::create_directory(dir.path() / "bin");
    std::ofstream(dir.path() / "bin" / "gnuplot") << "#!/bin/sh\ntouch \"$PWD/gnuplot-drawing\"\nexec sleep 60\n";
    std::filesystem::permissions(dir.path() / "bin" / "gnuplot", std::filesystem::perms::owner_all);

    test::StartedProgram program(TAVRI_SIM_PROGRAM, dir.path(), c.args, "out.txt", "err.txt",
                                 (dir.path() / "bin").string());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!has_file_with(dir.path(), c.moment) && program.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(program.running()) << "ended before the moment: " << test::read_file(dir.path() / "err.txt");
    program.signal(c.signal);
    const int status = program.wait();

    EXPECT_EQ(status, 128 + c.signal);
    const std::string err = test::read_file(dir.path() / "err.txt");
    for (const auto& part : c.err) EXPECT_NE(err.find(part), std::string::npos) << part << " in:\n" << err;
    EXPECT_EQ(partial_files(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "e.scn"));
    if (c.incomplete != nullptr) {
        const std::string note = test::read_file(dir.path() / "rec" / "INCOMPLETE");
        EXPECT_NE(note.find(c.incomplete), std::string::npos) << note;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "rec" / "summary.txt"));
    } else {
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "rec")) << "a record of a flight that never flew";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , Stop,
    ::testing::Values(
        StopCase{"RunEarlyInTheFlight",
             {"run", "s.scn", "--until", "1e6", "--telemetry", "t.csv", "--save", "e.scn"},
             SIGINT,
             "t.csv.",
             {"tavri-sim: stopped by SIGINT at t = ", "not written: the telemetry t.csv and the final scenario e.scn"},
             nullptr},
        StopCase{"RunByTerm",
             {"run", "s.scn", "--until", "1e6", "--telemetry", "t.csv"},
             SIGTERM,
             "t.csv.",
             {"tavri-sim: stopped by SIGTERM at t = "},
             nullptr},
        StopCase{"FlyEarlyInTheDefaultMission",
             {"fly", "--out", "rec"},
             SIGTERM,
             "01-transfer.log.",
             {"stopped by SIGTERM in phase 1 of 1 (transfer.scn with transfer.txt) at t = ",
              "the record rec keeps only whole files, and its INCOMPLETE says that it is incomplete"},
             "stopped by SIGTERM in phase 1 of 1"},
        StopCase{"FlyWhilePlanningTheDay",
                 {"fly", "--date", "2024-03-01", "--out", "rec"},
                 SIGTERM,
                 "INCOMPLETE",
                 {"tavri-sim: stopped by SIGTERM while planning the flight, before it flew; no record was kept"},
                 nullptr},
        StopCase{"FlyWhileDrawingThePictures",
             {"fly", "m.txt", "--out", "rec"},
             SIGINT,
             "gnuplot-drawing",
             {"stopped by SIGINT while recording phase 1 of 1 (s.scn with s.txt) after its flight"},
             "stopped by SIGINT while recording phase 1 of 1"}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

// gnuplot's own messages are kept from the user's stderr (its warnings of an empty range are
// no news), but a gnuplot that fails is quoted, the end of what it said in one line.
TEST(Pictures, AGnuplotThatFailsIsQuoted) {
    test::ScratchDir dir;
    std::ofstream(dir.path() / "t.csv") << "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels\n"
                                           "0,A,400000,7668,0,0,0,0,1500,0\n1,A,400010,7670,0,0,0,0,1500,0\n";
    std::filesystem::create_directory(dir.path() / "bin");
    std::ofstream(dir.path() / "bin" / "gnuplot")
        << "#!/bin/sh\necho '         warning: empty y range' >&2\nprintf 'plots.gp line 3:\\tunknown terminal\\n' >&2\nexit 1\n";
    std::filesystem::permissions(dir.path() / "bin" / "gnuplot", std::filesystem::perms::owner_all);
    test::StartedProgram program(TAVRI_SIM_PROGRAM, dir.path(), {"plot", "t.csv", "--out", "p"}, "out.txt", "err.txt",
                                 (dir.path() / "bin").string());
    EXPECT_EQ(program.wait(), 1);
    EXPECT_EQ(test::read_file(dir.path() / "err.txt"),
              "tavri-sim: t.csv: gnuplot failed to draw the plots; it said: warning: empty y range plots.gp line 3: "
              "unknown terminal\n");
}

}  // namespace
