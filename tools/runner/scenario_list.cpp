/*
 * Builds the listing for `tavri-sim list`. list_scenarios walks a folder for .scn files and reads
 * each one. It takes a one-sentence summary of the description with description_summary and notes
 * a same-named .txt script beside the file. list_text then lays the sorted entries out with their
 * summaries aligned and wrapped at spaces.
 */
#include "runner/scenario_list.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "files/error.h"
#include "files/input_file.h"
#include "files/text.h"
#include "runner/script.h"

namespace runner {

std::string description_summary(const std::string& text) {
    std::istringstream in(text);
    std::string line, joined;
    bool inside = false;
    for (bool first = true; std::getline(in, line); first = false) {
        if (first) line = host::without_bom(line);
        const std::string l = host::trim(line);
        if (!inside) {
            // Lines before BEGIN_DESC are skipped; meeting BEGIN_SHIPS first leaves the summary
            // empty.
            inside = l == "BEGIN_DESC";
            if (l == "BEGIN_SHIPS") break;
        } else if (l == "END_DESC" || (l.empty() && !joined.empty())) {
            break;  // the description's end, or its first paragraph's
        } else if (!l.empty()) {
            if (!joined.empty()) joined += ' ';
            joined += l;
            if (joined.size() > 4 * max_summary) break;
        }
    }
    // The first sentence: up to a full stop, question or exclamation mark before a space.
    for (std::size_t i = 0; i < joined.size(); ++i)
        if ((joined[i] == '.' || joined[i] == '!' || joined[i] == '?') && (i + 1 == joined.size() || joined[i + 1] == ' ')) {
            joined.resize(i + 1);
            break;
        }
    if (joined.size() > max_summary) {
        // With max_summary 300, this is the last space at or before index 297, else a hard cut at
        // 297; adding "..." gives at most 300 characters.
        std::size_t cut = joined.rfind(' ', max_summary - 3);
        if (cut == std::string::npos || cut == 0) cut = max_summary - 3;
        joined.resize(cut);
        while (!joined.empty() && (joined.back() == ',' || joined.back() == ';' || joined.back() == ':')) joined.pop_back();
        joined += "...";
    }
    return joined;
}

std::string list_text(const std::vector<ScenarioEntry>& entries, std::size_t width) {
    std::size_t indent = 0;
    for (const auto& e : entries) indent = std::max(indent, e.name.size());
    indent += 2;
    // Names of up to 10 characters give an indent of 12, so width 100 leaves 88 columns. A width
    // of 32 or less still leaves 20.
    const std::size_t room = width > indent + 20 ? width - indent : 20;
    const std::string pad(indent, ' ');
    std::string out;
    for (const auto& e : entries) {
        out += e.name;
        // The summary in lines of at most `room` characters, broken at spaces.
        std::string_view rest = e.summary;
        bool first = true;
        while (!rest.empty()) {
            std::size_t n = rest.size();
            if (n > room) {
                n = rest.rfind(' ', room);
                // A word longer than the room is split hard at room characters.
                if (n == std::string_view::npos || n == 0) n = room;
            }
            out += first ? std::string(indent - e.name.size(), ' ') : pad;
            out += rest.substr(0, n);
            out += '\n';
            rest.remove_prefix(n);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            first = false;
        }
        // An entry with no summary still ends its name's line.
        if (first) out += '\n';
        if (!e.script.empty()) {
            out += pad;
            out += "script: ";
            out += e.script;
            out += '\n';
        }
    }
    return out;
}

std::vector<ScenarioEntry> list_scenarios(const std::filesystem::path& folder) {
    std::vector<ScenarioEntry> out;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    if (ec) throw InputError(folder.string() + ": cannot read the scenario folder: " + ec.message());
    // An error from increment is caught at the loop's top, before the entry is used.
    for (; it != end; it.increment(ec)) {
        if (ec) throw InputError(folder.string() + ": cannot read the scenario folder: " + ec.message());
        const auto& p = it->path();
        if (p.extension() != ".scn" || !it->is_regular_file(ec)) continue;
        // A file too large or unreadable is listed without its description.
        std::string text;
        // A failed read leaves text empty, which gives an empty summary.
        try {
            text = host::read_text_file(p, "scenario");
        } catch (const host::HostError&) {
        }
        auto name = p.lexically_relative(folder);
        name.replace_extension();
        std::string script;
        if (auto beside = std::filesystem::path(p).replace_extension(".txt"); std::filesystem::is_regular_file(beside, ec))
            script = beside.lexically_relative(folder).generic_string();
        out.push_back({name.generic_string(), description_summary(text), script});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace runner
