// The scenarios of a scenario folder, for `tavri-sim list`.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace runner {

struct ScenarioEntry {
    std::string name;     // path under the folder without ".scn", with '/' ("tavri/pad/pad")
    std::string summary;  // the first sentence of its description, "" when it has none
    std::string script;   // the flight script beside it (same name, ".txt") as `run` takes it, "" when none
};

// Every *.scn under folder, sorted by name. Throws InputError when the folder cannot be read.
std::vector<ScenarioEntry> list_scenarios(const std::filesystem::path& folder);

// The first sentence of a scenario text's BEGIN_DESC ... END_DESC block, its lines joined by
// single spaces; a sentence longer than max_summary is cut at a word and ends in "...".
std::string description_summary(const std::string& text);
inline constexpr std::size_t max_summary = 300;

// The entries as `tavri-sim list` prints them: the name, then the summary wrapped to `width`
// columns beside it, and the script on a line of its own.
std::string list_text(const std::vector<ScenarioEntry>& entries, std::size_t width = 100);

}  // namespace runner
