// Outputs appear only once complete, never replace a device, a pipe or a folder,
// keep the permissions of the file they replace, and an output that cannot be
// written is an error that leaves nothing behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "files/error.h"
#include "files/output_file.h"
#include "hardening_support.h"
#include "record/mission.h"
#include "record/plot.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The content every writing case expects to find in its target.
const std::string text = "the new output\n";

// lstat describes a symbolic link itself, not what it leads to; if it fails, the structure stays
// zeroed.
struct stat status_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

// umask cannot be read without setting it, so it is set to 0 and put back at once.
mode_t umask_now() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// Names in the folder that a writer left behind: its temporary files.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    // The walk is recursive, so a temporary file left in a subfolder such as plots or record is
    // found too.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(".partial") != std::string::npos) out.push_back(e.path().filename());
    return out;
}

// Writes text to target as one output; the message of its refusal, or "" when written.
std::string write_output(const fs::path& target) {
    // Any step may throw HostError; its text begins with the target path, and test output is what
    // the messages call the output.
    try {
        host::OutputFile f(target, "test output");
        f.write(text);
        // Only commit puts the text in place; the test of an output never committed relies on
        // this.
        f.commit();
    } catch (const host::HostError& e) {
        return e.what();
    }
    return "";
}

TEST(OutputFile, EachKindOfTargetIsReplacedWrittenInPlaceOrRefused) {
    const test::ScratchDir scratch;
    const fs::path dir = scratch.path();
    // Shared by the FIFO case's lambdas: make opens it, check reads from it and closes it.
    int reader = -1;  // the read end of the FIFO case
    struct Case {
        const char* what;
        std::function<fs::path()> make;  // makes the target and returns its path
        std::string refusal;             // after "PATH: "; "" when it is written
        std::function<void(const fs::path&)> check;
    };
    const Case cases[] = {
        {"a name not taken yet", [&] { return dir / "new.txt"; }, "",
         [&](const fs::path& p) {
             EXPECT_EQ(test::read_file(p), text);
             // A file that did not exist gets 0666 less the umask bits, e.g. 0644 under a umask of
             // 022.
             EXPECT_EQ(status_of(p).st_mode & 07777, 0666 & ~umask_now());
         }},
        {"a file with permissions of its own, which it keeps",
         [&] {
             std::ofstream(dir / "old.txt") << "old";
             fs::permissions(dir / "old.txt", fs::perms(0640));
             return dir / "old.txt";
         },
         "",
         [&](const fs::path& p) {
             EXPECT_EQ(test::read_file(p), text);
             EXPECT_EQ(status_of(p).st_mode & 07777, 0640u);
         }},
        {"a link to a file: the file is replaced, the link stays",
         [&] {
             std::ofstream(dir / "real.txt") << "old";
             fs::permissions(dir / "real.txt", fs::perms(0600));
             // The link target is relative, so it resolves inside dir.
             fs::create_symlink("real.txt", dir / "link.txt");
             return dir / "link.txt";
         },
         "",
         [&](const fs::path& p) {
             EXPECT_TRUE(fs::is_symlink(p));
             EXPECT_EQ(test::read_file(dir / "real.txt"), text);
             // The replaced file keeps 0600 although the write went through the link.
             EXPECT_EQ(status_of(dir / "real.txt").st_mode & 07777, 0600u);
         }},
        {"a descriptor's name through /proc is written in place, after what it holds",
         [&] {
             std::ofstream(dir / "opened.txt") << "log line\n";
             // Opened for appending and left open until the check closes it; the /proc/self/fd
             // name refers to this descriptor, so writing in place lands after the existing line.
             const int fd = ::open((dir / "opened.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             return fs::path("/proc/self/fd") / std::to_string(fd);
         },
         "",
         [&](const fs::path& p) {
             EXPECT_EQ(test::read_file(dir / "opened.txt"), "log line\n" + text);
             ::close(std::stoi(p.filename().string()));
         }},
        {"a FIFO is written in place and stays a FIFO",
         [&] {
             ::mkfifo((dir / "fifo").c_str(), 0600);
             // A reader must exist before the FIFO is opened for writing, or that open would wait
             // for one; O_NONBLOCK lets this open return with no writer yet.
             reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             return dir / "fifo";
         },
         "",
         [&](const fs::path& p) {
             EXPECT_TRUE(S_ISFIFO(status_of(p).st_mode));
             char got[64] = {};
             // The whole text is expected in one read from the FIFO.
             EXPECT_EQ(::read(reader, got, sizeof got), static_cast<ssize_t>(text.size()));
             EXPECT_EQ(std::string(got), text);
             ::close(reader);
         }},
        {"/dev/null is written in place and stays a device", [] { return fs::path("/dev/null"); }, "",
         [](const fs::path& p) { EXPECT_TRUE(S_ISCHR(status_of(p).st_mode)); }},
        {"a full device", [] { return fs::path("/dev/full"); },
         "writing the test output failed: No space left on device", {}},
        {"a folder", [&] {
             fs::create_directory(dir / "folder");
             return dir / "folder";
         },
         "cannot write the test output: it is a folder", [](const fs::path& p) { EXPECT_TRUE(fs::is_directory(p)); }},
        {"a socket",
         [&] {
             const fs::path p = dir / "socket";
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             // copy stops one byte short of sun_path, leaving its zeroed last byte as the
             // terminator.
             p.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
             // Binding creates the socket file; closing the socket leaves that file in place as
             // the target.
             const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
             ::close(s);
             return p;
         },
         "cannot write the test output: it is a socket", {}},
        {"a link that leads nowhere",
         [&] {
             fs::create_symlink("nothing.txt", dir / "dangling.txt");
             return dir / "dangling.txt";
         },
         "cannot write the test output: it is a symbolic link that leads nowhere",
         [&](const fs::path& p) {
             EXPECT_TRUE(fs::is_symlink(p));
             // The refusal must not create the file the link names.
             EXPECT_FALSE(fs::exists(dir / "nothing.txt"));
         }},
        {"a folder that does not exist", [&] { return dir / "none" / "x.txt"; },
         "cannot write the test output: the folder " + (dir / "none").string() + " does not exist", {}},
        {"a file where the folder should be",
         [&] {
             std::ofstream(dir / "plain") << "x";
             return dir / "plain" / "x.txt";
         },
         "cannot write the test output: " + (dir / "plain").string() + " is not a folder", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each make runs here, in order, in the shared folder, so targets of earlier cases are
        // still present.
        const fs::path target = c.make();
        const std::string message = write_output(target);
        if (c.refusal.empty())
            EXPECT_EQ(message, "");
        else
            EXPECT_EQ(message, target.string() + ": " + c.refusal);
        if (c.check) c.check(target);
        // Checked after every case, so a temporary file left by a refusal fails that very case.
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
}

TEST(OutputFile, TwoWritersOfOneTargetUseTwoTemporaryFiles) {
    const test::ScratchDir dir;
    const fs::path target = dir.path() / "shared.scn";
    host::OutputFile first(target, "scenario");
    host::OutputFile second(target, "scenario");
    // Each writer gets its own temporary file, so the two writes do not mix.
    EXPECT_NE(first.writing_path(), second.writing_path());
    first.write("first\n");
    second.write("second\n");
    // Each commit replaces the target with its own writer's text; the later commit wins.
    first.commit();
    EXPECT_EQ(test::read_file(target), "first\n");
    second.commit();
    EXPECT_EQ(test::read_file(target), "second\n");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(OutputFile, AnOutputNotCommittedLeavesTheOldFileAndNothingElse) {
    const test::ScratchDir dir;
    const fs::path target = dir.path() / "kept.csv";
    std::ofstream(target) << "old";
    {
        // Destroyed at the end of the block without commit: the 100000 bytes must vanish and the
        // old content stay.
        host::OutputFile f(target, "telemetry file");
        f.write(std::string(100000, 'x'));
    }
    EXPECT_EQ(test::read_file(target), "old");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// gnuplot says nothing of a disk that fills up under it: the pictures are checked whole.
TEST(Plots, OnAFullDiskAreAnErrorAndNoPictureIsPutInPlace) {
    const test::ScratchDir dir;
    const fs::path csv = dir.path() / "t.csv";
    std::ofstream(csv, std::ios::binary)
        << "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels\n"
           "0,Dravon,400000,7668,0,0,0,0,1536,0 0\n"
           "1,Dravon,400010,7670,0,0,5,5,1500,1 0\n";
    fs::create_directory(dir.path() / "plots");
    // full_disk lives inside try, so its destructor lifts the limit before the catch and the
    // checks after it run.
    try {
        // Room for the plot script (a few kilobytes), not for a picture (some thirty).
        const test::FileSizeLimit full_disk(16000);
        runner::plot_telemetry(csv, dir.path() / "plots");
        // Reached only if plot_telemetry returned without throwing.
        ADD_FAILURE() << "plotted on a full disk";
    } catch (const runner::InputError& e) {
        const std::string message = e.what();
        // The message names the picture whose write failed; altitude.png is expected.
        EXPECT_NE(message.find("altitude.png: writing the plot failed"), std::string::npos) << message;
    }
    // No picture, whole or partial, may be left in the plots folder.
    EXPECT_TRUE(fs::is_empty(dir.path() / "plots"));
}

// A phase that stops part way (here at a command naming no vessel) leaves no event log.
TEST(Mission, APhaseThatFailsLeavesNoLogBehind) {
    const test::ScratchDir dir;
    std::ofstream(dir.path() / "p.scn") << test::one_vessel("Dravon:tavri/dravon",
                                                             "  STATUS Orbiting Earth\n  RPOS 6778000 0 0\n"
                                                             "  RVEL 0 0 7668.633\n");
    // At 1 s the script focuses Ghost, a vessel the scenario does not have, so the phase fails
    // after it has started writing.
    std::ofstream(dir.path() / "p.txt") << "0 state all\n1 focus Ghost\n";
    std::ofstream(dir.path() / "m.txt") << "p.scn p.txt\n";
    const runner::Layout layout{{TAVRI_CONFIG_DIR, TAVRI_MODULE_DIR}, TAVRI_SCENARIO_DIR};
    std::ostringstream summary;
    // fly_mission must raise InputError for the failed phase rather than finish the mission.
    EXPECT_THROW(runner::fly_mission(layout, dir.path() / "m.txt", dir.path() / "record", summary), runner::InputError);
    EXPECT_FALSE(fs::exists(dir.path() / "record" / "01-p.log"));
    EXPECT_FALSE(fs::exists(dir.path() / "record" / "01-p.csv"));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

}  // namespace
