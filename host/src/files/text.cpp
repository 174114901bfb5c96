/*
 * Implements the file readers' text helpers. TextLines walks a string_view in place, keeping where
 * the next line starts, where the last one started and its number; for_each_line and between build
 * on it.
 */
#include "files/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace host {

std::string trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    const auto b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(blanks);
    return std::string(s.substr(b, e - b + 1));
}

std::string_view strip_comment(std::string_view s, char c) {
    const auto p = s.find(c);
    return p == std::string_view::npos ? s : s.substr(0, p);
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool parse_double(std::string_view s, double& out) {
    // from_chars accepts no leading '+', so one is dropped here; a second '+' still fails.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed, so "1.5x" fails at 'x'; "inf" and "nan" parse but are
    // refused as not finite.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

std::string exact(double v) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

double clean_time(double t) {
    constexpr double per_second = 1e9;  // nanoseconds
    // A NaN fails this comparison too and is returned unchanged.
    if (!(std::abs(t) < 1e6)) return t;
    // The quotient of two exact integers is the double nearest to the decimal they spell.
    return std::round(t * per_second) / per_second;
}

std::string excerpt(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The check comes before each byte, so "..." is added only when bytes remain; an escape
        // can carry the text up to three characters past excerpt_length.
        if (out.size() >= excerpt_length) return out + "...";
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            // High nibble, then low: byte 0x1B becomes \x1B.
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

bool TextLines::next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t eol = text_.find('\n', pos_);
    const std::size_t end = eol == std::string_view::npos ? text_.size() : eol;
    line = text_.substr(pos_, end - pos_);
    // Only one carriage return is dropped, so "a\r\r\n" gives "a\r".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line_start_ = pos_;
    // After a final line feed pos_ equals the size, so the next call returns false rather than
    // giving an empty line.
    pos_ = eol == std::string_view::npos ? text_.size() : eol + 1;
    ++number_;
    return true;
}

TextLines TextLines::between(const TextLines& later) const {
    // The copy's text ends where later's last line starts, so it stops before that line; max keeps
    // it from ending before this reader's own position.
    TextLines out(text_.substr(0, std::max(pos_, later.line_start_)));
    out.pos_ = pos_;
    out.line_start_ = line_start_;
    out.number_ = number_;
    return out;
}

void for_each_line(std::string_view text, const std::function<void(std::string_view)>& f) {
    TextLines lines(text);
    std::string_view line;
    while (lines.next(line)) f(line);
}

}  // namespace host
