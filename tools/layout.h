// Where the runner finds class files, modules and scenarios: beside its own
// program in the installed layout (bin/, Modules/, Config/Vessels/,
// Scenarios/), else in the build tree it was built in.
#pragma once

#include <filesystem>

#include "world.h"

namespace runner {

struct Layout {
    host::HostPaths host;                  // class files and module libraries
    std::filesystem::path scenario_dir;    // holds "tavri/..." scenarios and scripts
};

// The installed layout around bin_dir when it is complete, else build_tree.
Layout find_layout(const std::filesystem::path& bin_dir, const Layout& build_tree);

// A scenario or script named on the command line: the path as given when it
// exists, else the same path under the scenario folder when it exists there.
std::filesystem::path resolve_input(const std::filesystem::path& given, const Layout& layout);

}  // namespace runner
