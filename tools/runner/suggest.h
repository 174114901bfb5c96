// "Did you mean": the known name nearest to a mistyped one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// Edits (a character added, dropped, changed, or two neighbours swapped) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The name of `names` nearest to `word`, when it is near enough to be what was meant: at most
// two edits, and no more than a third of the word's length (one for a short word).
std::optional<std::string> closest_name(std::string_view word, const std::vector<std::string>& names);

}  // namespace runner
