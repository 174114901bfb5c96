// Saving never destroys a good file: the scenario goes to a file of its own
// beside the old one and replaces it only once it is complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/error.h"
#include "hardening_support.h"
#include "host_fixture.h"
#include "scratch_dir.h"

namespace {

class Save : public test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        load(test::one_vessel("Dravon:tavri/dravon", "  YOYO 0 1 0.2500\n"));
        std::ofstream(good_file()) << good_text;
    }
    std::filesystem::path good_file() const { return dir.path() / "good.scn"; }
    // The files of the folder: nothing but the good file is left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        return names;
    }

    const std::string good_text = "a good file the user keeps\n";
    test::ScratchDir dir;
};

TEST_F(Save, ACompleteSaveReplacesTheOldFileAndLeavesNoPartialFile) {
    world().save_scenario(good_file());
    EXPECT_EQ(test::read_file(good_file()), world().save_scenario_text());
    EXPECT_EQ(files(), std::vector<std::string>{"good.scn"});
}

TEST_F(Save, ASaveThatFailsPartWayLeavesTheOldFileAsItWas) {
    try {
        const test::FileSizeLimit full_disk(64);
        world().save_scenario(good_file());
        ADD_FAILURE() << "saved beyond the limit";
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find(": writing the scenario failed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::read_file(good_file()), good_text);
    EXPECT_EQ(files(), std::vector<std::string>{"good.scn"});
}

}  // namespace
