// Small text helpers of the host's file readers.
#pragma once

#include <string>
#include <string_view>

namespace host {

// s without leading and trailing blanks (spaces, tabs, CR, LF).
std::string trim(std::string_view s);
// s up to the first comment character c.
std::string_view strip_comment(std::string_view s, char c);
// Case-insensitive equality of two ASCII texts.
bool iequals(std::string_view a, std::string_view b);
// Parses a whole text as a finite double; false if it is not one.
bool parse_double(std::string_view s, double& out);
// Formats a double so that reading it back gives the same value (shortest form).
std::string exact(double v);
// A simulation time as the clean number it stands for: a time made of many
// steps carries the rounding of their sum (14.999999999999725 for 15 s), so it
// is rounded to the nanosecond, far below any step. Times beyond 1e6 s, where a
// nanosecond is near the double's own resolution, are returned as they are.
double clean_time(double t);
// A piece of input text as a message quotes it: bytes outside printable ASCII
// as \xNN, and no more than excerpt_length characters of it (then "...").
inline constexpr std::size_t excerpt_length = 80;
std::string excerpt(std::string_view s);

}  // namespace host
