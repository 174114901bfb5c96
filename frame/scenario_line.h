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
void write_line(FILEHANDLE scn, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The plain key press filter: a key press (not a release) with neither Shift
// nor Ctrl key held. Alt is not looked at. The caller then checks the key code.
bool plain_key_press(bool down, const char* kstate);

// True while left or right Shift is held.
bool shift_held(const char* kstate);

}  // namespace frame
