// Scenarios as the simulator itself saves them: a byte-order mark, environment
// lines and blocks this host does not use, all kept and written back.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_fixture.h"
#include "scratch_dir.h"

namespace {

// Loads a scenario file saved by the simulator and checks that the host accepts it. Each
// environment line the host does not use must be reported as a warning naming the file and line.
// Every unused line and block must be written back in place. SetUp loads the file before each test
// with warnings allowed, so the warning events are those from that load. A save, reload and save
// must give identical text, and malformed blocks must raise an exception whose message gives the
// file and line.
const std::filesystem::path saved_by_simulator = std::filesystem::path(HOST_TEST_DIR) / "world" / "saved_by_simulator.scn";

class SimulatorScenario : public test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        allow_warnings = true;  // the environment lines this host does not use are reported
        world().load_scenario(saved_by_simulator);
    }
};

TEST_F(SimulatorScenario, LoadsWithItsVesselAndFocus) {
    ASSERT_NE(world().find("Dravon"), nullptr);
    EXPECT_EQ(world().focus(), world().find("Dravon"));
    EXPECT_DOUBLE_EQ(world().find("Dravon")->rpos.x(), 6778000.0);
    // rfind with position 0 matches only at the start, so this fails if the byte-order mark were
    // left in front of the description.
    EXPECT_EQ(world().description().rfind("The kick stage in orbit", 0), 0u) << "the byte-order mark is not text";
}

TEST_F(SimulatorScenario, EachUnusedEnvironmentLineIsAWarningNamingItsLine) {
    const auto warnings = events("warning");
    ASSERT_EQ(warnings.size(), 2u);
    const std::string file = saved_by_simulator.string();
    EXPECT_EQ(warnings[0].data["message"], file + ":9: environment line \"Context Tavri\" is not used here; it is kept");
    EXPECT_EQ(warnings[1].data["message"],
              file + ":10: environment line \"Help CurrentState_img\" is not used here; it is kept");
}

TEST_F(SimulatorScenario, WhatThisHostDoesNotUseIsWrittenBackAsItWas) {
    const std::string saved = world().save_scenario_text();
    const char* kept[] = {
        "  Context Tavri\n  Help CurrentState_img\nEND_ENVIRONMENT\n",
        ("BEGIN_CAMERA\n  TARGET Dravon\n  MODE Extern\n  POS 4.00 -10.00 30.00\n  TRACKMODE TargetRelative\n"
         "  FOV 40.00\nEND_CAMERA\n"),
        "BEGIN_HUD\n  TYPE Orbit\n  REF AUTO\nEND_HUD\n",
        "BEGIN_MFD Left\n  TYPE Orbit\n  PROJ Ship\n  FRAME Ecliptic\n  ALT\n  REF Earth\nEND_MFD\n",
        "BEGIN_MFD Right\n  TYPE Surface\n  SPDMODE 1\nEND_MFD\n",
        "BEGIN_PANEL\nEND_PANEL\n",
        "BEGIN_VC\nEND_VC\n",
        "BEGIN_ExtMFD\nEND_ExtMFD\n",
        "  AFCMODE 7\n",
        "  NAVFREQ 0 0\n  XPDR 0\n",
    };
    // Each kept piece must appear verbatim, indentation and line ends included. On failure the
    // whole saved text is printed.
    for (const char* text : kept) EXPECT_NE(saved.find(text), std::string::npos) << text << "\nin\n" << saved;
    // The simulator's blocks come between the focus and the vessels, in the order read.
    EXPECT_LT(saved.find("END_FOCUS"), saved.find("BEGIN_CAMERA"));
    EXPECT_LT(saved.find("BEGIN_MFD Left"), saved.find("BEGIN_MFD Right"));
    EXPECT_LT(saved.find("BEGIN_ExtMFD"), saved.find("BEGIN_SHIPS"));
}

TEST_F(SimulatorScenario, SaveLoadSaveGivesTheSameFile) {
    test::ScratchDir dir;
    const auto first = dir.path() / "first.scn";
    world().save_scenario(first);
    // start gives a fresh world with the project's paths, so the reload sees only what the first
    // save wrote.
    start(test::project_paths());
    world().load_scenario(first);
    // Saving the reloaded world must reproduce the first file character for character.
    EXPECT_EQ(world().save_scenario_text(), test::read_file(first));
}

TEST_F(SimulatorScenario, ABlockWithoutANameOrEndIsAFault) {
    struct Case {
        const char* text;
        const char* message;
    };
    // In the second case, END_MFDX does not close the MFD block. The reader reaches the end of the
    // text still inside it and reports the last line, 5.
    const Case cases[] = {
        {"BEGIN_\nEND_\nBEGIN_SHIPS\nEND_SHIPS\n", "test.scn:1: a block's name must follow BEGIN_"},
        {"BEGIN_MFD Left\n  TYPE Orbit\nEND_MFDX\nBEGIN_SHIPS\nEND_SHIPS\n", "test.scn:5: the file ends inside a section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a fresh world, so a failed load leaves nothing behind for the next.
        start(test::project_paths());
        try {
            load(c.text);
            // Reached only if load returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
