/*
 * Lists the .scn files under a folder, searched recursively, each named by its path relative to
 * the folder without extension and paired with the first line of its description block, sorted by
 * name. list_scenarios reads each file whole and hands the text to description_summary.
 */
#include "scenario_list.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "script.h"
#include "text.h"

namespace runner {

std::string description_summary(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    for (bool first = true; std::getline(in, line); first = false) {
        // A UTF-8 byte-order mark would keep the first line from matching a block marker.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::string l = host::trim(line);
        if (!inside) {
            inside = l == "BEGIN_DESC";
            // Reaching the ship list before any description means the scenario has none, and the
            // summary is empty.
            if (l == "BEGIN_SHIPS") break;
        } else if (l == "END_DESC") {
            break;
        } else if (!l.empty()) {
            return l;
        }
    }
    return {};
}

std::vector<ScenarioEntry> list_scenarios(const std::filesystem::path& folder) {
    std::vector<ScenarioEntry> out;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    if (ec) throw InputError(folder.string() + ": cannot read the scenario folder: " + ec.message());
    // increment reports failures through ec instead of throwing, so each step is checked.
    for (; it != end; it.increment(ec)) {
        if (ec) throw InputError(folder.string() + ": cannot read the scenario folder: " + ec.message());
        const auto& p = it->path();
        if (p.extension() != ".scn" || !it->is_regular_file(ec)) continue;
        std::ifstream in(p, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // generic_string writes '/' between folders, so a nested scenario reads as sub/name.
        auto name = p.lexically_relative(folder);
        name.replace_extension();
        out.push_back({name.generic_string(), description_summary(text.str())});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace runner
