/*
 * Finds where the runner reads from: the installed folders beside the program when all three
 * exist, else the build tree's, and resolves a named input against the scenario folder.
 */
#include "layout.h"

namespace runner {

Layout find_layout(const std::filesystem::path& bin_dir, const Layout& build_tree) {
    const auto root = bin_dir.parent_path();
    Layout installed{{root / "Config" / "Vessels", root / "Modules"}, root / "Scenarios"};
    std::error_code ec;
    // A folder that cannot be checked counts as missing, so the build tree is used.
    const bool complete = std::filesystem::is_directory(installed.host.config_dir, ec) &&
                          std::filesystem::is_directory(installed.host.module_dir, ec) &&
                          std::filesystem::is_directory(installed.scenario_dir, ec);
    return complete ? installed : build_tree;
}

std::filesystem::path resolve_input(const std::filesystem::path& given, const Layout& layout) {
    std::error_code ec;
    // An absolute path is returned unchanged even when it does not exist.
    if (std::filesystem::exists(given, ec) || given.is_absolute()) return given;
    const auto beside = layout.scenario_dir / given;
    return std::filesystem::exists(beside, ec) ? beside : given;
}

}  // namespace runner
