// The tavri-sim program as a user runs it: exit status, stdout and stderr.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace {

// status is the exit code, or -1 when the shell did not exit normally, and out and err hold what
// the run wrote to its two files.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};


// Wraps s in single quotes for the shell and writes each ' as '\'' (close, escaped quote, reopen),
// so it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each test gets its own scratch folder, which serves as the working folder of every run and holds
// every file the test writes.
class Program : public ::testing::Test {
protected:
    // Runs tavri-sim with args in the scratch folder.
    Outcome run(const std::vector<std::string>& args) {
        // cd comes first, so relative names in the arguments and in the redirections below all
        // resolve inside the scratch folder.
        std::string cmd = "cd " + shell_quoted(dir_.path().string()) + " && " + shell_quoted(TAVRI_SIM_PROGRAM);
        for (const auto& a : args) cmd += " " + shell_quoted(a);
        // stdin comes from /dev/null, so the program never waits on input.
        cmd += " >out.txt 2>err.txt </dev/null";
        // std::system returns a raw wait status, which WIFEXITED and WEXITSTATUS turn into an exit
        // code or -1.
        const int raw = std::system(cmd.c_str());
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // read_file gives "" for a missing file, so a run that wrote nothing yields empty strings.
        o.out = test::read_file(dir_.path() / "out.txt");
        o.err = test::read_file(dir_.path() / "err.txt");
        return o;
    }
    // Returns the bare name, which works as an argument because runs happen inside the scratch
    // folder.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir_.path() / name, std::ios::binary) << text;
        return name;
    }

    test::ScratchDir dir_;
};

// One vessel, Dravon, in orbit of Earth at 6778 km from its centre on +x, moving at 7668.633 m/s
// along +y.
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
    // Every script has a valid first line and a second line broken in one way, so each error must
    // be reported as "bad.txt:2: ".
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
        // Nothing on stdout shows that the script was checked before any flying began.
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
}

TEST_F(Program, ABadScenarioIsReportedWithFileAndLine) {
    write("bad.scn", "BEGIN_SHIPS\nDravon:tavri/dravon\n  STATUS Orbiting Vulcan\nEND\nEND_SHIPS\n");
    const auto o = run({"run", "bad.scn", "--save", "never.scn"});
    EXPECT_NE(o.status, 0);
    // The unknown body sits on the third line, but the error is tied to the second, the line that
    // opens the vessel's block.
    EXPECT_NE(o.err.find("bad.scn:2: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Vulcan"), std::string::npos) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
    // A run that fails does not write its --save file.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "never.scn"));
}

TEST_F(Program, MissingFilesAndBadOptionsFail) {
    write("s.scn", scenario);
    // Missing scenario or script, a zero step, an unknown HUD mode, a negative end time, a missing
    // plot input, an unknown command, and no arguments.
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
        // Cases are traced by their last argument, as most of them begin with the same "run
        // s.scn".
        SCOPED_TRACE(args.empty() ? "(no arguments)" : args.back());
        const auto o = run(args);
        EXPECT_NE(o.status, 0);
        EXPECT_FALSE(o.err.empty());
    }
}

TEST_F(Program, JsonlLinesAreObjectsWithTheirKeys) {
    write("s.scn", scenario);
    // Each script line triggers one of the key, hud, state and focus events, so every kind in the
    // table below gets the chance to appear.
    write("s.txt", "1 key N\n2 hud\n3 state Dravon\n4 focus Dravon\n");
    const auto o = run({"run", "s.scn", "--script", "s.txt", "--jsonl", "--save", "end.scn"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The keys that each event kind must carry, on top of the "t" and "event" that every line
    // needs.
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
        // A kind missing from the table passes once it has "t" and "event".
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
    // Each kind in the table, from start to end, must appear at least once.
    for (const auto& [kind, unused] : keys) EXPECT_TRUE(seen.count(kind)) << kind;
}

TEST_F(Program, TwoRunsGiveIdenticalOutput) {
    write("s.scn", scenario);
    write("s.txt", "1 key N\n2 throttle Dravon main 1\n30 key M\n31 hud\n40 state all\n");
    for (const bool jsonl : {false, true}) {
        SCOPED_TRACE(jsonl ? "jsonl" : "text");
        std::vector<std::string> args{"run", "s.scn", "--script", "s.txt", "--telemetry", "t.csv", "--save", "e.scn"};
        if (jsonl) args.push_back("--jsonl");
        // Both runs write the same file names, so the first run's files are read before the second
        // run overwrites them.
        const auto first = run(args);
        const std::string first_csv = test::read_file(dir_.path() / "t.csv");
        const std::string first_scn = test::read_file(dir_.path() / "e.scn");
        const auto second = run(args);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.out, second.out);
        EXPECT_EQ(first_csv, test::read_file(dir_.path() / "t.csv"));
        EXPECT_EQ(first_scn, test::read_file(dir_.path() / "e.scn"));
        // Requiring output keeps two empty outputs from counting as identical.
        EXPECT_FALSE(first.out.empty());
    }
}

TEST_F(Program, ARunTimeScriptErrorStopsWithItsLine) {
    write("s.scn", scenario);
    // The second script line names a vessel that does not exist, and the run must stop there
    // without reaching the valid third line.
    write("s.txt", "1 key N\n2 state TAVRI\n3 state Dravon\n");
    const auto o = run({"run", "s.scn", "--script", "s.txt", "--telemetry", "t.csv"});
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("s.txt:2: state: there is no vessel \"TAVRI\""), std::string::npos) << o.err;
    // The run stops before its end event, and no telemetry file is left behind.
    EXPECT_EQ(o.out.find(" end "), std::string::npos) << o.out;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "t.csv"));
}

TEST_F(Program, ScenariosAreFoundUnderTheScenarioFolder) {
    // The scenario path is not in the scratch folder, so it can only be found under the program's
    // scenario folder.
    const auto o = run({"run", "tavri/kickstage.scn", "--until", "0.05"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("created   Dravon (tavri/dravon)"), std::string::npos) << o.out;
}

TEST_F(Program, FlyWritesTheRecordAndASummary) {
    const auto o = run({"fly", "--out", "rec"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Flight record: rec"), std::string::npos) << o.out;
    // The flight record is a folder named by --out in the working folder.
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "rec"));
}

// A launch day of its own: the flight planned for it goes into the record and is flown first.
TEST_F(Program, FlyPlansTheDayItIsGiven) {
    const auto o = run({"fly", "--date", "2030-01-01", "--out", "rec"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string scn = test::read_file(dir_.path() / "rec" / "transfer.scn");
    // The planned date is read back from the transfer scenario that the record keeps.
    EXPECT_NE(scn.find("Date MJD 62502.8"), std::string::npos) << "launched in the evening of the day:\n" << scn;
    EXPECT_NE(o.out.find("Phase 1: transfer.scn with transfer.txt"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("reference TAVRI: Earth -> Moon"), std::string::npos) << o.out;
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

    // --date together with a mission list exits 1, and so does a day the calendar does not have.
    o = run({"fly", "own.txt", "--date", "2030-01-01"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("--date plans the default mission"), std::string::npos) << o.err;
    o = run({"fly", "--date", "2030-02-30"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("--date \"2030-02-30\" is not a day"), std::string::npos) << o.err;
}

TEST_F(Program, PlotWritesThePicturesBesideTheTelemetry) {
    write("s.scn", scenario);
    ASSERT_EQ(run({"run", "s.scn", "--until", "3", "--telemetry", "t.csv"}).status, 0);
    const auto o = run({"plot", "t.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The four pictures are written into the folder that holds t.csv.
    for (const char* name : {"altitude.png", "speed.png", "spin.png", "mass.png"})
        EXPECT_TRUE(std::filesystem::exists(dir_.path() / name)) << name;
}

}  // namespace
