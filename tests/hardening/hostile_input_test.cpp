// Inputs that could hang the runner, fill the memory or the disk, or mislead it, as a
// user gives them on the command line: each gets its message and exit status, or a
// defined result, and a run that is refused flies nothing and writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

constexpr const char* scenario = "BEGIN_SHIPS\nDravon:tavri/dravon\n  STATUS Orbiting Earth\n"
                                 "  RPOS 6778000.00 0.00 0.00\n  RVEL 0.000 7668.633 0.000\nEND\nEND_SHIPS\n";
const std::string bom = "\xEF\xBB\xBF";

std::size_t lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(HostileInput, GetsItsMessageOrItsDefinedResult) {
    const test::ScratchDir scratch;
    const fs::path dir = scratch.path();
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
    write("a_file", "");
    {
        // Lines a vessel does not know are kept and written back indented: 63.5 MiB of them
        // save to more than the 64 MiB a scenario is read up to.
        const std::string kept(100, 'K');
        std::ofstream out(dir / "kept.scn", std::ios::binary);
        out << "BEGIN_SHIPS\nV:tavri/yoyo1\n  RPOS 7000000 0 0\n  RVEL 0 7546 0\n";
        for (std::size_t n = 0; n < (std::size_t{127} << 19) / (kept.size() + 1); ++n) out << kept << '\n';
        out << "END\nEND_SHIPS\n";
    }
    fs::create_directory(dir / "folder");

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stdout_to;  // "out.txt" unless named
        int status;
        std::string err;  // stderr holds this ("" for an empty stderr)
        std::function<void(const test::Outcome&)> check = {};
    };
    const std::string full = "No space left on device";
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
         "tavri-sim: none.txt: cannot read the flight script\n"},
        {"a byte-order mark before a telemetry file", {"plot", "marked.csv", "--out", "plots"}, "out.txt", 0, "",
         [&](const test::Outcome&) { EXPECT_TRUE(fs::exists(dir / "plots" / "mass.png")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = test::run_program(TAVRI_SIM_PROGRAM, dir, c.args, std::nullopt, c.stdout_to);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        if (c.check) c.check(o);
        for (const auto& e : fs::recursive_directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
    }
}

}  // namespace
