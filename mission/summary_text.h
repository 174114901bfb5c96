// Pieces of the texts that summaries of many flights share.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace runner::summary_text {

// A number with a fixed count of decimals.
inline std::string fixed(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The flights that did not arrive, counted by why: a line each ("Not arrived, 3 runs: why"),
// and the same counts as a JSON object. `unit` names one flight ("run", "day").
inline nlohmann::ordered_json not_arrived(const std::map<std::string, std::size_t>& failures, const std::string& unit,
                                         std::string& text) {
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto& [why, count] : failures) {
        counts[why] = count;
        text += "Not arrived, " + std::to_string(count) + " " + unit + (count == 1 ? "" : "s") + ": " + why + "\n";
    }
    return counts;
}

}  // namespace runner::summary_text
