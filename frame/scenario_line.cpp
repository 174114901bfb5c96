/*
 * Writes vessel state lines into a scenario and reads numbers back from their value text, plus the
 * key press filters. write_line first formats into a fixed buffer; only on overflow does
 * format_shortened rebuild the text conversion by conversion with long floating numbers shortened,
 * falling back to a plain full-length format when it meets a conversion it does not handle, and
 * fit_buffer then cuts the result at a blank. The arguments are copied twice up front because each
 * formatting pass consumes its own va_list.
 */
#include "scenario_line.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace frame {

namespace {

// Appends value formatted with one printf conversion, at its full length.
template <class T>
void append_formatted(std::string& out, const char* spec, T value) {
    // The first call only measures; the second gets n + 1 so its terminator lands on the string's
    // own trailing null after the resize.
    const int n = std::snprintf(nullptr, 0, spec, value);
    if (n <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, spec, value);
}

// Formats a value text again conversion by conversion, so that each number can
// be shortened on its own: a floating value longer than long_number_width is
// written as "%.17g". False on a conversion this does not handle.
bool format_shortened(std::string& out, const char* format, va_list args) {
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            out += *f;
            continue;
        }
        // start keeps the '%', so spec holds the whole conversion, for example "%-8.3lf": flags,
        // width, precision, length letters and the conversion letter.
        const char* start = f++;
        if (*f == '%') {
            out += '%';
            continue;
        }
        f += std::strspn(f, "-+ #0");
        f += std::strspn(f, "0123456789");
        if (*f == '.') f += 1 + std::strspn(f + 1, "0123456789");
        const char* length_start = f;
        f += std::strspn(f, "hlLjzt");
        const std::string length(length_start, f);
        const std::string spec(start, f + 1);
        const char* s = spec.c_str();
        // h and hh arguments arrive promoted to int, so they are read as int.
        const bool plain = length.empty() || length == "h" || length == "hh";
        switch (*f) {
        case 'd':
        case 'i':
        case 'c':
            if (plain) append_formatted(out, s, va_arg(args, int));
            else if (length == "l") append_formatted(out, s, va_arg(args, long));
            else if (length == "ll") append_formatted(out, s, va_arg(args, long long));
            else return false;
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (plain) append_formatted(out, s, va_arg(args, unsigned));
            else if (length == "l") append_formatted(out, s, va_arg(args, unsigned long));
            else if (length == "ll") append_formatted(out, s, va_arg(args, unsigned long long));
            else return false;
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // "l" is accepted because "%lf" also means double in printf; "L" (long double) is
            // refused.
            if (!length.empty() && length != "l") return false;
            const double v = va_arg(args, double);
            // For "%0.4f" and 1e300 the measured length is over 300 characters, above 32, so the
            // value is written with "%.17g" instead.
            const bool long_number = std::snprintf(nullptr, 0, s, v) > long_number_width;
            append_formatted(out, long_number ? "%.17g" : s, v);
            break;
        }
        case 's':
            if (!length.empty()) return false;
            append_formatted(out, s, va_arg(args, const char*));
            break;
        // Any other letter, including a '*' width left in place and a '%' at the very end of the
        // format, sends write_line back to plain formatting.
        default:
            return false;
        }
    }
    return true;
}

// Ends a text that is too long for the buffer at its last blank, so that no
// number is cut in two: a value that does not fit is left out whole.
void fit_buffer(std::string& text) {
    constexpr std::size_t max_length = text_buffer_size - 1;
    if (text.size() <= max_length) return;
    // A 300-character text with its last blank at index 250 keeps 250 characters; with no blank at
    // or before index 255 it is cut at 255.
    const auto blank = text.rfind(' ', max_length);
    text.resize(blank == std::string::npos ? max_length : blank);
}

}  // namespace

bool is_tag(const char* line, const char* tag) { return strncasecmp(line, tag, 4) == 0; }

void write_line(FILEHANDLE scn, const char* tag, const char* format, ...) {
    char buffer[text_buffer_size];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    va_list full;
    va_copy(full, args);
    // vsnprintf returns the length the whole text needs, so n of 256 or more means the buffer
    // holds a truncated text.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n >= text_buffer_size) {
        std::string text;
        if (!format_shortened(text, format, again)) {
            text.assign(static_cast<std::size_t>(n) + 1, '\0');
            std::vsnprintf(text.data(), text.size(), format, full);
            text.resize(static_cast<std::size_t>(n));
        }
        fit_buffer(text);
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    } else if (n < 0) {
        buffer[0] = '\0';
    }
    va_end(full);
    va_end(again);
    va_end(args);
    oapiWriteScenario_string(scn, tag, buffer);
}

bool scan_value(const char*& p, int& out) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    // strtol already saturates at the long range; clamping then maps it to int, so "3000000000"
    // gives INT_MAX.
    out = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
    p = end;
    return true;
}

bool scan_value(const char*& p, double& out) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // strtod gives HUGE_VAL on overflow, so isfinite refuses it along with a read "inf" or "nan",
    // and p stays where it was.
    if (end == p || !std::isfinite(v)) return false;
    out = v;
    p = end;
    return true;
}

bool shift_held(const char* kstate) { return KEYDOWN(kstate, OAPI_KEY_LSHIFT) || KEYDOWN(kstate, OAPI_KEY_RSHIFT); }

bool plain_key_press(bool down, const char* kstate) {
    if (!down) return false;
    if (shift_held(kstate)) return false;
    if (KEYDOWN(kstate, OAPI_KEY_LCONTROL) || KEYDOWN(kstate, OAPI_KEY_RCONTROL)) return false;
    return true;
}

}  // namespace frame
