// Inputs that could hang the runner, fill the memory or the disk, or mislead it, as a
// user gives them on the command line: each gets its message and exit status, or a
// defined result, and a run that is refused flies nothing and writes nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "program_run.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The one-vessel scenario most cases fly: written as s.scn, and with the bom bytes before it as
// marked.scn; the memory test writes it again as the input of its baseline run.
constexpr const char* scenario = "BEGIN_SHIPS\nDravon:tavri/dravon\n  STATUS Orbiting Earth\n"
                                 "  RPOS 6778000.00 0.00 0.00\n  RVEL 0.000 7668.633 0.000\nEND\nEND_SHIPS\n";
// Bytes put before the contents of the marked files, in the cases of a byte-order mark before a
// scenario, a script, a mission list and a telemetry file.
const std::string bom = "\xEF\xBB\xBF";

// Counts newline characters, so a file whose every line ends in one gives its number of lines; the
// fine telemetry case expects its header plus seven rows.
std::size_t lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// Every case runs the program in one shared scratch folder, so the inputs are all written first
// and anything a case leaves there is seen by the cases after it.
TEST(HostileInput, GetsItsMessageOrItsDefinedResult) {
    const test::ScratchDir scratch;
    const fs::path dir = scratch.path();
    // Binary mode keeps the bytes exactly as given; the stream is a temporary, so the file is
    // closed and complete at the end of the statement.
    auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
    };
    write("s.scn", scenario);
    write("marked.scn", bom + scenario);
    write("marked.txt", bom + "0.5 key N\n");
    write("slow_warp.txt", "0 warp 0.001\n");
    write("marked_mission.txt", bom + "none.scn none.txt\n");
    write("marked.csv", bom + "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels\n"
                              "0,Dravon,400000,7668,0,0,0,0,1536,0 0\n1,Dravon,400010,7670,0,0,5,5,1500,1 0\n");
    // An empty regular file, which the HUD picture case names where a folder is wanted.
    write("a_file", "");
    {
        std::string many;
        for (int i = 0; i < 101; ++i) many += "s.scn slow_warp.txt\n";
        write("many_phases.txt", many);
    }
    // Series flat to the last bit or but for it: gnuplot warns of its ticks on its own.
    write("flat.csv", "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels\n"
                      "0,A,400000,7668,0,0,0,1e-300,1500,0\n1,A,400000.00000000006,7668,0,0,0,1.0000000000000001e-300,1500,0\n"
                      "2,A,400000,7668,0,0,0,0,1500.0000000000002,0\n");
    {
        // Lines a vessel does not know are kept and written back indented: 63.5 MiB of them
        // save to more than the 64 MiB a scenario is read up to.
        const std::string kept(100, 'K');
        std::ofstream out(dir / "kept.scn", std::ios::binary);
        out << "BEGIN_SHIPS\nV:tavri/yoyo1\n  RPOS 7000000 0 0\n  RVEL 0 7546 0\n";
        // (127 << 19) is 66584576 bytes; at 100 K's and a newline per line that is 659253 lines.
        // Saved with the two-space indent each takes 103 bytes, so the save comes to 67903364
        // bytes with the other lines, past the 67108864 of 64 MiB.
        for (std::size_t n = 0; n < (std::size_t{127} << 19) / (kept.size() + 1); ++n) out << kept << '\n';
        out << "END\nEND_SHIPS\n";
    }
    // An existing folder, named by the cases that must refuse a folder as the save or telemetry
    // target before anything is flown.
    fs::create_directory(dir / "folder");

    // One run of the program: what labels the trace, args follow the program name, status and err
    // are compared exactly, and check, empty unless given, adds what the case must or must not
    // leave behind.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stdout_to;  // "out.txt" unless named
        int status;
        std::string err;  // stderr holds this ("" for an empty stderr)
        std::function<void(const test::Outcome&)> check = {};
    };
    // The system's text for a full disk, which every write to /dev/full fails with; it ends each
    // of the full-device messages below.
    const std::string full = "No space left on device";
    // Exit status 1 is expected for refused input and failed writes, 0 for runs that succeed, and
    // 2 for the HUD size case alone, whose message also points to the usage; the two
    // standard-output cases send it to /dev/full instead of out.txt.
    const Case cases[] = {
        {"a device that never ends as the scenario", {"run", "/dev/zero"}, "out.txt", 1,
         "tavri-sim: /dev/zero: the scenario is larger than 64 MiB, the most that is read\n"},
        {"a device that never ends as the script", {"run", "s.scn", "--script", "/dev/zero"}, "out.txt", 1,
         "tavri-sim: /dev/zero: the flight script is larger than 64 MiB, the most that is read\n"},
        {"a device that never ends as the mission list", {"fly", "/dev/zero", "--out", "rec"}, "out.txt", 1,
         "tavri-sim: /dev/zero: the mission list is larger than 64 MiB, the most that is read\n",
         [&](const test::Outcome&) { EXPECT_FALSE(fs::exists(dir / "rec")); }},
        {"a scenario whose save would be too large to read again", {"run", "kept.scn", "--save", "big.scn"},
         "out.txt", 1,
         "tavri-sim: big.scn: the scenario would take 67903364 bytes, more than the 64 MiB a scenario is read up to; "
         "it is not saved\n",
         [&](const test::Outcome&) { EXPECT_FALSE(fs::exists(dir / "big.scn")); }},
        {"a device that never ends as the telemetry", {"plot", "/dev/zero", "--out", "plots"}, "out.txt", 1,
         "tavri-sim: /dev/zero:1: a line longer than 1 MiB\n"},
        {"a step so short that the run would take hours", {"run", "s.scn", "--dt", "1e-9", "--until", "3000"},
         "out.txt", 1,
         "tavri-sim: a run to 3000 s at steps of 1e-09 s (--dt) is 3000000000000 frames, more than the limit of 100000000: "
         "take a longer step\n"},
        {"a warp below 1 that would make the run take hours", {"run", "s.scn", "--script", "slow_warp.txt", "--until",
                                                               "1e6"},
         "out.txt", 1,
         "tavri-sim: a run to 1e+06 s at steps of 0.01 s (--dt) times the script's warps is 100000000000 "
         "frames, more than the limit of 100000000: take a longer step\n"},
        {"a telemetry interval that would fill the disk",
         {"run", "s.scn", "--until", "20000", "--telemetry", "t.csv", "--telemetry-every", "0.01"}, "out.txt", 1,
         "tavri-sim: telemetry every 0.01 s (--telemetry-every) to 20000 s of 1 vessel is 2000000 rows, more than "
         "the limit of 1000000: take a longer interval\n",
         [&](const test::Outcome&) { EXPECT_FALSE(fs::exists(dir / "t.csv")); }},
        {"a telemetry interval far below the step: a sample every frame",
         {"run", "s.scn", "--until", "0.05", "--telemetry", "t.csv", "--telemetry-every", "1e-300"}, "out.txt", 0, "",
         [&](const test::Outcome&) { EXPECT_EQ(lines(test::read_file(dir / "t.csv")), 1u + 7u); }},
        {"a mission list of more phases than a mission has", {"fly", "many_phases.txt", "--out", "rec"}, "out.txt", 1,
         "tavri-sim: many_phases.txt:101: more than 100 phases, the most a mission has\n",
         [&](const test::Outcome&) { EXPECT_FALSE(fs::exists(dir / "rec")); }},
        {"a HUD picture too large to draw", {"run", "s.scn", "--hud", "16384x16384"}, "out.txt", 2,
         "tavri-sim: --hud: \"16384x16384\" is not a size WxH (1 to 4096 pixels each)\n"
         "Run 'tavri-sim run --help' for the usage.\n"},
        {"a plot of flat series, whose warnings from gnuplot are no news", {"plot", "flat.csv", "--out", "flat"},
         "out.txt", 0, "", [&](const test::Outcome&) { EXPECT_TRUE(fs::exists(dir / "flat" / "spin.png")); }},
        {"the event log to a full device", {"run", "s.scn", "--until", "1"}, "/dev/full", 1,
         "tavri-sim: cannot write to standard output: " + full + "\n"},
        {"plan's report to a full device", {"plan", "--out", "."}, "/dev/full", 1,
         "tavri-sim: cannot write to standard output: " + full + "\n"},
        {"the telemetry to a full device", {"run", "s.scn", "--until", "1", "--telemetry", "/dev/full"}, "out.txt", 1,
         "tavri-sim: /dev/full: writing the telemetry file failed: " + full + "\n"},
        {"the saved scenario to a full device", {"run", "s.scn", "--until", "1", "--save", "/dev/full"}, "out.txt", 1,
         "tavri-sim: /dev/full: writing the scenario failed: " + full + "\n"},
        {"the saved scenario to /dev/null, which stays a device", {"run", "s.scn", "--save", "/dev/null"}, "out.txt",
         0, "tavri-sim: no --script or --until: flew 1 frame of 0.01 s, to t = 0.01 s\n",
         [](const test::Outcome&) {
             // The save must leave /dev/null a character device: the program wrote into it rather
             // than renaming a new file over it.
             struct stat st {};
             ::stat("/dev/null", &st);
             EXPECT_TRUE(S_ISCHR(st.st_mode));
         }},
        {"a folder to save the scenario to, found before flying", {"run", "s.scn", "--until", "1", "--save", "folder"},
         "out.txt", 1, "tavri-sim: folder: cannot write the scenario: it is a folder\n",
         [](const test::Outcome& o) { EXPECT_EQ(o.out, ""); }},
        {"a folder to write the telemetry to, found before flying",
         {"run", "s.scn", "--until", "1", "--telemetry", "folder"}, "out.txt", 1,
         "tavri-sim: folder: cannot write the telemetry file: it is a folder\n",
         [](const test::Outcome& o) { EXPECT_EQ(o.out, ""); }},
        {"a missing folder to save into, found before flying",
         {"run", "s.scn", "--until", "1", "--save", "none/x.scn"}, "out.txt", 1,
         "tavri-sim: none/x.scn: cannot write the scenario: the folder none does not exist\n",
         [](const test::Outcome& o) { EXPECT_EQ(o.out, ""); }},
        {"a file as the HUD picture folder, found before flying",
         {"run", "s.scn", "--until", "1", "--hud-png", "a_file"}, "out.txt", 1,
         "tavri-sim: a_file: cannot write the HUD pictures: it is not a folder\n",
         [](const test::Outcome& o) { EXPECT_EQ(o.out, ""); }},
        {"a byte-order mark before the scenario and the script",
         {"run", "marked.scn", "--script", "marked.txt", "--jsonl"}, "out.txt", 0, "",
         [](const test::Outcome& o) { EXPECT_NE(o.out.find("\"event\":\"key\""), std::string::npos) << o.out; }},
        {"a byte-order mark before a mission list", {"fly", "marked_mission.txt", "--out", "rec"}, "out.txt", 1,
         "tavri-sim: marked_mission.txt:1: no scenario \"none.scn\" beside the list or in " + std::string(TAVRI_SCENARIO_DIR) + "\n"},
        {"a byte-order mark before a telemetry file", {"plot", "marked.csv", "--out", "plots"}, "out.txt", 0, "",
         [&](const test::Outcome&) { EXPECT_TRUE(fs::exists(dir / "plots" / "mass.png")); }},
    };
    for (const auto& c : cases) {
        // Every expectation below carries the case's label, so a failure names the input that
        // caused it.
        SCOPED_TRACE(c.what);
        const auto o = test::run_program(TAVRI_SIM_PROGRAM, dir, c.args, std::nullopt, c.stdout_to);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        // Cases without a check hold an empty std::function, which must not be called.
        if (c.check) c.check(o);
        // After every case, passing or not, no name anywhere under dir may contain .partial:
        // neither a refused nor a finished run may leave a writer's temporary file in the tree.
        for (const auto& e : fs::recursive_directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
    }
}

// The most memory (resident, bytes) the program took to run with args in dir, and its exit status.
std::pair<std::size_t, int> peak_memory(const fs::path& dir, const std::vector<std::string>& args) {
    // freopen in the child flushes stdout before replacing it, so anything still buffered here
    // would be written a second time by the child.
    std::fflush(stdout);
    // The argument strings are built before the fork, so the child only takes pointers into them.
    std::vector<std::string> argv_text{TAVRI_SIM_PROGRAM};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The child works in dir so relative names resolve there, and drops both output streams;
        // status 126 marks a failed setup and 127 a failed execv, so neither passes for the
        // program's own 0.
        if (::chdir(dir.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int raw = 0;
    rusage usage{};
    // wait4 reaps the child and fills usage with its resource figures; a wait cut short by a
    // signal (EINTR) is retried.
    while (::wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    // ru_maxrss counts kilobytes on Linux, hence the factor 1024; a child that did not exit
    // normally, such as one killed by a signal, gives status -1.
    return {static_cast<std::size_t>(usage.ru_maxrss) * 1024, WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

// A script or scenario of millions of short lines is read in a small multiple of its size
// beyond what the program takes anyway: each line was a string of its own, or a command of a
// few hundred bytes, and 66 MB of "0 hud" took 4.27 GB. (The files are written a line at a
// time: a forked child counts the memory of the test at the fork.)
TEST(HostileInput, LargeInputsAreReadInASmallMultipleOfTheirSize) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines __SANITIZE_ADDRESS__ for such a build; Clang reports it through __has_feature,
    // checked next.
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: the program's memory is not its own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: the program's memory is not its own";
#endif
#endif
    const test::ScratchDir scratch;
    const fs::path dir = scratch.path();
    // 16 MiB; each case's bound is a multiple of this.
    constexpr std::size_t size = 16u << 20;  // bytes of each input, about
    const std::string ships = "BEGIN_SHIPS\nDravon:tavri/dravon\n  STATUS Orbiting Earth\n  RPOS 6778000 0 0\n"
                              "  RVEL 0 7668.633 0\n";
    const std::string ships_end = ships + "END\nEND_SHIPS\n";
    // times is the peak allowed above the plain run, in multiples of size: a case that names none
    // gets 5, so 80 MiB over the baseline.
    struct Case {
        const char* what;
        const char* file;
        std::string head, line, tail;  // the line repeated between head and tail
        std::vector<std::string> args;
        std::size_t times = 5;  // the most memory it takes, in times its size
    };
    const Case cases[] = {
        {"a script of commands", "warp.txt", "", "0 warp 1\n", "", {"run", "s.scn", "--script", "warp.txt"}},
        // Lines kept are written out again for the final state, each with its indent: twice.
        {"a vessel's block of lines it keeps", "kept.scn", ships, "x\n", "END\nEND_SHIPS\n", {"run", "kept.scn"}, 10},
        {"a scenario of blank lines", "blank.scn", "", "\n", ships_end, {"run", "blank.scn"}},
        {"an environment of lines kept", "env.scn", "BEGIN_ENVIRONMENT\n", "x\n", "END_ENVIRONMENT\n" + ships_end,
         {"run", "env.scn"}},
        {"a block of another program's", "other.scn", "BEGIN_X\n", "x\n", "END_X\n" + ships_end, {"run", "other.scn"}},
    };
    std::ofstream(dir / "s.scn", std::ios::binary) << scenario;
    // The baseline: the peak of the plain scenario, which each case's allowance is added to.
    const auto [base, base_status] = peak_memory(dir, {"run", "s.scn"});
    ASSERT_EQ(base_status, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(dir / c.file, std::ios::binary);
            out << c.head;
            // n starts at the sizes of head and tail, so the whole file stays about size bytes;
            // with "x\n" lines that is some 8.4 million lines.
            for (std::size_t n = c.head.size() + c.tail.size(); n < size; n += c.line.size()) out << c.line;
            out << c.tail;
        }
        const auto [peak, status] = peak_memory(dir, c.args);
        EXPECT_EQ(status, 0);
        // The allowance is strict and relative: a program that takes more memory anyway raises
        // base, not the margin of the input.
        EXPECT_LT(peak, base + c.times * size) << "the program alone took " << base << " bytes";
        // Each input is removed once measured, so the 16 MiB files do not pile up in the scratch
        // folder.
        fs::remove(dir / c.file);
    }
}

}  // namespace
