// Inputs the fuzz targets found faults with, kept as files and replayed with
// the scenario fuzz target's own rule: a scenario is refused with a message,
// or it loads, flies, saves, and what it saved loads again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/error.h"
#include "host_fixture.h"
#include "scratch_dir.h"

namespace {

TEST(FuzzFound, EveryScenarioIsRefusedOrSavesToATextThatLoadsAgain) {
    const std::filesystem::path dir = std::filesystem::path(HARDENING_FUZZ_FOUND_DIR) / "scenario";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        ++replayed;
        std::string saved;
        {
            host::World world(test::project_paths());
            try {
                world.load_scenario_text(test::read_file(entry.path()), "found.scn");
            } catch (const host::HostError&) {
                continue;
            }
            for (int i = 0; i < 3; ++i) world.frame(0.1);
            saved = world.save_scenario_text();
        }
        host::World again(test::project_paths());
        try {
            again.load_scenario_text(saved, "saved.scn");
        } catch (const host::HostError& e) {
            ADD_FAILURE() << "the saved scenario does not load again: " << e.what();
        }
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
