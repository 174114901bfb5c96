// Saving never destroys a good file: the scenario goes to a ".partial" file
// and replaces the old one only once it is complete.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "error.h"
#include "hardening_support.h"
#include "host_fixture.h"
#include "scratch_dir.h"

namespace {

// While it lives, no file of this process can grow beyond bytes: writes past
// that fail as on a full disk (the signal that would stop the process is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

class Save : public test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        load(test::one_vessel("Dravon:tavri/dravon", "  YOYO 0 1 0.2500\n"));
        std::ofstream(good_file()) << good_text;
    }
    std::filesystem::path good_file() const { return dir.path() / "good.scn"; }
    std::filesystem::path partial() const { return dir.path() / "good.scn.partial"; }

    const std::string good_text = "a good file the user keeps\n";
    test::ScratchDir dir;
};

TEST_F(Save, ACompleteSaveReplacesTheOldFileAndLeavesNoPartialFile) {
    world().save_scenario(good_file());
    EXPECT_EQ(test::read_file(good_file()), world().save_scenario_text());
    EXPECT_FALSE(std::filesystem::exists(partial()));
}

TEST_F(Save, ASaveThatFailsPartWayLeavesTheOldFileAsItWas) {
    try {
        const FileSizeLimit full_disk(64);
        world().save_scenario(good_file());
        ADD_FAILURE() << "saved beyond the limit";
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find(": writing the scenario failed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::read_file(good_file()), good_text);
    EXPECT_FALSE(std::filesystem::exists(partial()));
}

TEST_F(Save, ASaveThatCannotStartOrCannotReplaceLeavesEverythingAsItWas) {
    struct Case {
        const char* what;
        std::filesystem::path target;
        std::filesystem::path in_the_way;  // a folder made before the save
        std::string message;
    };
    const Case cases[] = {
        {"the partial file's name is taken by a folder", good_file(), partial(), ": cannot write the scenario"},
        {"the folder does not exist", dir.path() / "none" / "x.scn", {}, ": cannot write the scenario"},
        {"the target is a folder", dir.path() / "folder.scn", dir.path() / "folder.scn",
         ": cannot replace the scenario"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.in_the_way.empty()) std::filesystem::create_directories(c.in_the_way);
        try {
            world().save_scenario(c.target);
            ADD_FAILURE() << "saved";
        } catch (const host::HostError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.target.string() + c.message, 0), 0u) << e.what();
        }
        EXPECT_EQ(test::read_file(good_file()), good_text);
        if (!c.in_the_way.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(c.in_the_way));
        }
        std::filesystem::path target_partial = c.target;
        target_partial += ".partial";
        if (target_partial != c.in_the_way) {
            EXPECT_FALSE(std::filesystem::exists(target_partial));
        }
        if (!c.in_the_way.empty()) std::filesystem::remove_all(c.in_the_way);
    }
}

}  // namespace
