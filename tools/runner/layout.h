// Where the runner finds class files, modules and scenarios: beside its own
// program in the installed layout (bin/, Modules/, Config/Vessels/,
// Scenarios/), else in the build tree it was built in.
#pragma once

#include <filesystem>
#include <string>

#include "world/world.h"

namespace runner {

struct Layout {
    host::HostPaths host;                  // class files and module libraries
    std::filesystem::path scenario_dir;    // holds "tavri/..." scenarios and scripts
};

// The installed layout around bin_dir when it is complete, else build_tree.
Layout find_layout(const std::filesystem::path& bin_dir, const Layout& build_tree);

// A scenario or script named on the command line: the path as given, else with
// the extension added when the name has none ("tavri/kickstage" for
// "tavri/kickstage.scn"), first in the working folder, then under the scenario
// folder. "-" (standard input) is returned as it is. Throws InputError naming
// the folders searched when none of them holds it; what says what it is
// ("scenario", "flight script").
std::filesystem::path find_input(const std::filesystem::path& given, const Layout& layout, const std::string& extension,
                                 const std::string& what);

}  // namespace runner
