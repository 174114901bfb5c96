// The scenarios of a scenario folder, for `tavri-sim list`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace runner {

struct ScenarioEntry {
    std::string name;     // path under the folder without ".scn", with '/' ("tavri/pad/pad")
    std::string summary;  // the first line of its description, "" when it has none
};

// Every *.scn under folder, sorted by name. Throws InputError when the folder cannot be read.
std::vector<ScenarioEntry> list_scenarios(const std::filesystem::path& folder);

// The first non-blank line of a scenario text's BEGIN_DESC ... END_DESC block, trimmed.
std::string description_summary(const std::string& text);

}  // namespace runner
