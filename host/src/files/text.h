// Small text helpers of the host's file readers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace host {

// The lines of a text one at a time, read in place: each without its line feed and a carriage
// return before it. Split as std::getline splits: a last line without a line feed counts, an
// empty text has none.
class TextLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    // The next line; false at the end of the text.
    bool next(std::string_view& line);
    // The number of the line next() gave last (1 for the first), or of the last line at the end.
    int number() const { return number_; }
    // The lines after the one this gave last, up to the one `later` (a copy of this, read
    // further) gave last, numbered as here.
    TextLines between(const TextLines& later) const;
    // The bytes of the lines not given yet.
    std::size_t bytes_left() const { return text_.size() - pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;         // where the next line starts
    std::size_t line_start_ = 0;  // where the line given last starts
    int number_ = 0;
};

// Calls f with each line of text, as TextLines gives them.
void for_each_line(std::string_view text, const std::function<void(std::string_view)>& f);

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
