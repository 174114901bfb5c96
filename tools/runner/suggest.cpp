/*
 * Finds the known name a mistyped word most likely meant: edit_distance scores each candidate
 * against the word, and closest_name keeps the nearest one that differs from it, if it is close
 * enough.
 */
#include "runner/suggest.h"

#include <algorithm>

namespace runner {

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // The optimal string alignment distance, row by row.
    std::vector<std::size_t> before(b.size() + 1), row(b.size() + 1), current(b.size() + 1);
    // row starts as the distances from an empty prefix of a, and before keeps the row two back,
    // used only when two neighbours are swapped.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({row[j] + 1, current[j - 1] + 1, row[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // Rotating the three buffers makes row the finished row i; current is then overwritten.
        before.swap(row);
        row.swap(current);
    }
    return row[b.size()];
}

std::optional<std::string> closest_name(std::string_view word, const std::vector<std::string>& names) {
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const auto& n : names) {
        const std::size_t d = edit_distance(word, n);
        // An exact match is skipped, so the word itself is never suggested.
        if (d == 0) continue;
        if (!best || d < best_distance) {
            best = n;
            best_distance = d;
        }
    }
    // A six-letter word allows min(2, 6/3) = 2 edits; a four-letter word allows 1.
    if (!best || best_distance > 2 || best_distance > std::max<std::size_t>(1, word.size() / 3)) return std::nullopt;
    return best;
}

}  // namespace runner
