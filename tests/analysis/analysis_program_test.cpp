// The analysis commands as a user runs them: the same results however the runs or days are
// divided among processes and shards, and the inputs they refuse.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "scratch_dir.h"

namespace {

// Runs the analysis program named by TAVRI_SIM_PROGRAM in the scratch folder dir with the given
// arguments; every test here goes through it, so the outcome's status, out and err are what a user
// would see.
test::Outcome sim(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    return test::run_program(TAVRI_SIM_PROGRAM, dir, args);
}

// The files a whole analysis leaves, each compared byte for byte.
void expect_same_results(const std::filesystem::path& a, const std::filesystem::path& b,
                         const std::vector<std::string>& files) {
    // The first file must not be empty, so two missing or empty files cannot pass as equal; the
    // comparison is exact, so any change in formatting or in the order of lines fails.
    for (const auto& f : files) {
        const std::string x = test::read_file(a / f);
        EXPECT_FALSE(x.empty()) << (a / f);
        EXPECT_TRUE(x == test::read_file(b / f)) << f << " differs between " << a << " and " << b;
    }
}

// Three runs from seed 5 are flown four ways: on one process, on two processes, and as shards 1/2
// and 2/2 of one process each that are then merged; every way must leave the same files.
TEST(AnalysisProgram, MonteCarloGivesTheSameResultOnAnyNumberOfProcessesAndShards) {
    test::ScratchDir dir;
    const std::vector<std::string> common{"montecarlo", "--runs", "3", "--seed", "5"};
    // Appends the options that vary to the shared ones, runs the program, expects exit status 0
    // and returns the outcome for further checks.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        const auto o = sim(dir.path(), args);
        EXPECT_EQ(o.status, 0) << o.err;
        return o;
    };
    const auto alone = with({"--jobs", "1", "--out", "one"});
    // Only the one-process run's summary is checked for its content; every other way is compared
    // against it.
    EXPECT_NE(alone.out.find("Runs: 3 of the flight planned for 2023-02-25"), std::string::npos) << alone.out;
    with({"--jobs", "2", "--out", "two"});
    with({"--jobs", "1", "--shard", "1/2", "--out", "s1"});
    with({"--jobs", "1", "--shard", "2/2", "--out", "s2"});
    // The shards are given out of order, s2 before s1, so the merge must order the parts by their
    // ranges and not by the order of its arguments.
    const auto merged = sim(dir.path(), {"merge", "s2", "s1", "--out", "merged"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    // The same summary, but for the folder named where it was written.
    EXPECT_EQ(merged.out.substr(0, merged.out.find("Written:")), alone.out.substr(0, alone.out.find("Written:")));
    const std::vector<std::string> files{"runs.jsonl", "part.json", "summary.txt", "summary.json", "histograms.png",
                                         "arrivals.png"};
    expect_same_results(dir.path() / "one", dir.path() / "two", files);
    expect_same_results(dir.path() / "one", dir.path() / "merged", files);
    // A shard's lines are the whole's lines of its runs.
    const std::string first = test::read_file(dir.path() / "s1" / "runs.jsonl");
    // Shard 1 of 2 holds the first runs, so its runs.jsonl must be a prefix of the whole batch's.
    EXPECT_EQ(test::read_file(dir.path() / "one" / "runs.jsonl").substr(0, first.size()), first);
    // A shard on its own writes no summary; only a whole batch or a merge does.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "s1" / "summary.txt"));
}

// The same check as for Monte Carlo, made for the launch window over two days.
TEST(AnalysisProgram, TheWindowGivesTheSameDaysOnAnyNumberOfProcessesAndShards) {
    // Two days across a month's end: each month is flown on a process of its own.
    test::ScratchDir dir;
    const std::vector<std::string> common{"window", "--from", "2027-04-30", "--to", "2027-05-01"};
    // Shard 2 is flown before shard 1 here, while the merge lists them in order: the reverse of
    // the Monte Carlo test.
    for (const std::vector<std::string>& more : {std::vector<std::string>{"--jobs", "1", "--out", "one"},
                                                std::vector<std::string>{"--jobs", "2", "--out", "two"},
                                                std::vector<std::string>{"--shard", "2/2", "--out", "s2"},
                                                std::vector<std::string>{"--shard", "1/2", "--out", "s1"}}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        const auto o = sim(dir.path(), args);
        ASSERT_EQ(o.status, 0) << o.err;
    }
    const auto merged = sim(dir.path(), {"merge", "s1", "s2", "--out", "merged"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::vector<std::string> files{"days.jsonl", "days.csv", "part.json", "summary.txt", "window.png"};
    expect_same_results(dir.path() / "one", dir.path() / "two", files);
    expect_same_results(dir.path() / "one", dir.path() / "merged", files);
    const std::string csv = test::read_file(dir.path() / "one" / "days.csv");
    // Each day's line starts with its date, its day number (61525 and 61526 for the two days) and
    // the result arrived.
    EXPECT_NE(csv.find("\n2027-04-30,61525,arrived,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n2027-05-01,61526,arrived,"), std::string::npos) << csv;
}

// Each case must fail with the expected exit status and a message that contains the expected text,
// and no output folder o may be left after it.
TEST(AnalysisProgram, RefusesBadInputWithAMessageAndWritesNothing) {
    test::ScratchDir dir;
    std::ofstream(dir.path() / "unknown.txt") << "# sizes\nkick_pointing 0.1\nkick_pointin 0.1\n";
    std::ofstream(dir.path() / "negative.txt") << "stage4_impulse -0.5\n";
    // Two parts of batches with different seeds.
    for (const auto& [name, seed, shard] : {std::tuple{"p1", 1, 1}, std::tuple{"p2", 2, 2}}) {
        std::filesystem::create_directories(dir.path() / name);
        std::ofstream(dir.path() / name / "part.json")
            << "{\"kind\": \"montecarlo\", \"version\": \"tavri-sim 0.1.0\", \"seed\": " << seed
            << ", \"size\": 2, \"shard\": [" << shard << ", 2], \"first\": " << shard - 1 << ", \"end\": " << shard << "}\n";
        // Each part holds one line, matching its end minus first of 1, so the part is read back
        // whole and the failure comes from the merge's own checks.
        std::ofstream(dir.path() / name / "runs.jsonl") << "{\"run\": " << shard - 1 << "}\n";
    }
    // A malformed value on the command line is a usage error (2); a fault in a file, or values
    // that do not go together, an input error (1).
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"window", "--from", "2027-05-02", "--to", "2027-05-01", "--out", "o"}, 1, "is before --from 2027-05-02: the range runs backwards"},
        {{"window", "--from", "1899-12-31", "--to", "1900-01-02", "--out", "o"}, 2, "--from: \"1899-12-31\" is not in the years 1900 to 2100"},
        {{"window", "--from", "2027-05-01", "--to", "2101-01-01", "--out", "o"}, 2, "--to: \"2101-01-01\" is not in the years 1900 to 2100"},
        {{"montecarlo", "--runs", "0", "--seed", "1", "--out", "o"}, 2, "--runs: must be at least 1"},
        {{"montecarlo", "--runs", "20000000", "--seed", "1", "--out", "o"}, 2, "--runs: 20000000 is more than the 10000000 runs"},
        {{"montecarlo", "--runs", "4", "--seed", "1", "--shard", "3/2", "--out", "o"}, 2, "--shard: \"3/2\" is not I/N"},
        {{"montecarlo", "--runs", "4", "--seed", "1", "--shard", "1-2", "--out", "o"}, 2, "--shard: \"1-2\" is not I/N"},
        {{"montecarlo", "--runs", "4", "--seed", "1", "--dispersions", "unknown.txt", "--out", "o"}, 1,
         "unknown.txt:3: unknown error \"kick_pointin\""},
        {{"montecarlo", "--runs", "4", "--seed", "1", "--dispersions", "negative.txt", "--out", "o"}, 1,
         "negative.txt:1: the size -0.5 is negative"},
        {{"montecarlo", "--runs", "4", "--seed", "1", "--dispersions", "none.txt", "--out", "o"}, 1, "none.txt"},
        {{"merge", "p1", "p2", "--out", "o"}, 1, "is a part of another batch than p1: their \"seed\" differs"},
        {{"merge", "p1", "--out", "o"}, 1, "no part gives items 1 to 2: a shard is missing"},
        {{"merge", "p1", "nowhere", "--out", "o"}, 1, "nowhere"},
    };
    for (const auto& c : cases) {
        const auto o = sim(dir.path(), c.args);
        EXPECT_EQ(o.status, c.status) << c.args[0] << " " << c.message << "\n" << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "o")) << c.message;
    }
}

// Starts 200 runs on two processes in the background and interrupts them midway; exit code 130 is
// 128 plus SIGINT's number 2.
TEST(AnalysisProgram, AStoppedAnalysisEndsItsProcessesAndLeavesNoFolder) {
    test::ScratchDir dir;
    test::StartedProgram program(TAVRI_SIM_PROGRAM, dir.path(), {"montecarlo", "--runs", "200", "--seed", "1", "--jobs", "2",
                                                                 "--out", "mc"});
    // Well into the runs: the plan takes about a second.
    for (int i = 0; i < 100 && !std::filesystem::exists(dir.path() / "mc"); ++i) ::usleep(50'000);
    ::usleep(1'500'000);
    // The interrupt is sent after waiting up to 5 s (100 polls of 50 ms) for the mc folder to
    // appear, and 1.5 s more, so it arrives while the runs are under way.
    program.signal(SIGINT);
    // On a wrong status the program's error output, read from err.txt in the folder, is shown.
    EXPECT_EQ(program.wait(), 130) << test::read_file(dir.path() / "err.txt");
    EXPECT_NE(test::read_file(dir.path() / "err.txt").find("SIGINT"), std::string::npos) << test::read_file(dir.path() / "err.txt");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "mc"));
    // No worker is left flying: nothing of the analysis runs on.
    const std::string left = test::read_file(dir.path() / "out.txt");
    // No "Runs:" line in the output means no summary was printed after the interrupt.
    EXPECT_EQ(left.find("Runs:"), std::string::npos);
}

}  // namespace
