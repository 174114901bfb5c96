/*
 * Finds where the runner's files live and turns a scenario or script name from the command line
 * into a path. find_layout checks the three folders of the installed layout around the program's
 * folder and falls back to the build tree. find_input tries the name as given and with the
 * extension added, first in the working folder and then under the layout's scenario folder. When
 * nothing is found it throws, suggesting the nearest scenario name where one is close.
 */
#include "runner/layout.h"

#include <algorithm>
#include <vector>

#include "runner/script.h"
#include "runner/suggest.h"

namespace runner {

Layout find_layout(const std::filesystem::path& bin_dir, const Layout& build_tree) {
    const auto root = bin_dir.parent_path();
    Layout installed{{root / "Config" / "Vessels", root / "Modules"}, root / "Scenarios"};
    std::error_code ec;
    // With an error code, is_directory returns false instead of throwing, so an unreadable folder
    // counts as missing; any one missing means the whole build tree is used.
    const bool complete = std::filesystem::is_directory(installed.host.config_dir, ec) &&
                          std::filesystem::is_directory(installed.host.module_dir, ec) &&
                          std::filesystem::is_directory(installed.scenario_dir, ec);
    return complete ? installed : build_tree;
}

std::filesystem::path find_input(const std::filesystem::path& given, const Layout& layout, const std::string& extension,
                                 const std::string& what) {
    if (given == "-") return given;
    std::vector<std::filesystem::path> names{given};
    if (!given.has_extension()) names.push_back(std::filesystem::path(given) += extension);
    // The empty folder joins to the bare name, which means the working folder; an absolute name is
    // tried only as it stands.
    std::vector<std::filesystem::path> folders{""};
    if (!given.is_absolute()) folders.push_back(layout.scenario_dir);
    std::error_code ec;
    for (const auto& folder : folders)
        for (const auto& name : names)
            if (const auto p = folder / name; std::filesystem::exists(p, ec)) return p;
    std::string searched = given.is_absolute() ? "" : " (looked in the working folder and in " + layout.scenario_dir.string() + ")";
    std::string message = given.string() + ": no such " + what + searched;
    // The name under the scenario folder it is nearest to, as "run" takes names.
    if (!given.is_absolute()) {
        std::vector<std::string> known;
        // An error while walking ends the walk, so an unreadable scenario folder just gives no
        // suggestion.
        for (auto it = std::filesystem::recursive_directory_iterator(layout.scenario_dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == extension)
                known.push_back(std::filesystem::relative(it->path(), layout.scenario_dir, ec).replace_extension().string());
        std::sort(known.begin(), known.end());
        // "tavri/kickstag.scn" is compared as "tavri/kickstag", the form the known names take.
        const std::filesystem::path stem = given.extension() == extension ? std::filesystem::path(given).replace_extension() : given;
        if (const auto near = closest_name(stem.string(), known)) {
            message += "; did you mean ";
            message += *near;
            message += '?';
        }
    }
    throw InputError(message);
}

}  // namespace runner
