// The scenario state line convention and the plain key press filter that the
// vessels share.
//
// A vessel keeps its sequence state in its scenario block as lines of a
// four-letter tag and a value text. Saving formats the members into a
// 256-character buffer; loading compares the first four characters of a line
// with each tag, ignoring case, and scans the text after them.
#pragma once

#include "orbiter_api.h"

namespace frame {

// Size of the text buffers lines and HUD rows are formatted into.
inline constexpr int text_buffer_size = 256;

// True when the first four characters of line are tag, ignoring letter case.
// Characters after the fourth are not looked at; a shorter line matches nothing.
bool is_tag(const char* line, const char* tag);

// The value text of a tagged line: what follows its four-letter tag.
inline const char* line_value(const char* line) { return line + 4; }

// Formats a value text with printf-style format and writes it under tag.
// Never writes past the buffer: when the text would not fit (a double of
// 1e300 in a "%0.4f" takes over 300 characters), every number longer than
// long_number_width is written as "%.17g" instead (the same double once read
// back) and, should the text still not fit, it ends at the last whole value.
void write_line(FILEHANDLE scn, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Numbers of more characters than this are shortened in a value text that would not fit.
inline constexpr int long_number_width = 32;

// One number of a value text, as a load format's "%d" or "%lf" reads it:
// blanks skipped, then the longest number there; p moves past it. false when
// no number is there (p is then left as it was). Unlike formatted scanning,
// an integer beyond the range of int gives INT_MIN or INT_MAX, and a double
// that is not finite (nan, inf, or beyond the range of double) counts as not found.
bool scan_value(const char*& p, int& out);
bool scan_value(const char*& p, double& out);

// Reads a value text into members, in order, as the load format made of their
// "%d" and "%lf" would: the first number not found leaves its member and every
// member after it unchanged. Returns the number of members read.
template <class... Members>
int scan_values(const char* text, Members&... members) {
    int read = 0;
    (void)((scan_value(text, members) && ++read > 0) && ...);
    return read;
}

// The plain key press filter: a key press (not a release) with neither Shift
// nor Ctrl key held. Alt is not looked at. The caller then checks the key code.
bool plain_key_press(bool down, const char* kstate);

// True while left or right Shift is held.
bool shift_held(const char* kstate);

}  // namespace frame
