#include "runner/scenario_list.h"

#include <algorithm>
#include <sstream>

#include "files/error.h"
#include "files/input_file.h"
#include "files/text.h"
#include "runner/script.h"

namespace runner {

std::string description_summary(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    for (bool first = true; std::getline(in, line); first = false) {
        if (first) line = host::without_bom(line);
        const std::string l = host::trim(line);
        if (!inside) {
            inside = l == "BEGIN_DESC";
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
    for (; it != end; it.increment(ec)) {
        if (ec) throw InputError(folder.string() + ": cannot read the scenario folder: " + ec.message());
        const auto& p = it->path();
        if (p.extension() != ".scn" || !it->is_regular_file(ec)) continue;
        // A file too large or unreadable is listed without its description.
        std::string text;
        try {
            text = host::read_text_file(p, "scenario");
        } catch (const host::HostError&) {
        }
        auto name = p.lexically_relative(folder);
        name.replace_extension();
        out.push_back({name.generic_string(), description_summary(text)});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace runner
