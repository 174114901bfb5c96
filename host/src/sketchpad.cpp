#include "sketchpad.h"

#include <cstring>

namespace host {

DWORD RecordingSketchpad::SetTextColor(DWORD col) {
    const DWORD previous = colour_;
    colour_ = col;
    calls_.push_back(Call{Call::Kind::set_colour, col, {}});
    return previous;
}

bool RecordingSketchpad::Text(int x, int y, const char* str, int len) {
    if (str == nullptr || len < 0) return false;
    // Never read past the text's terminator, whatever length the caller gave.
    const std::size_t n = strnlen(str, static_cast<std::size_t>(len));
    RecordedText t{x, y, colour_, std::string(str, n)};
    calls_.push_back(Call{Call::Kind::text, colour_, t});
    texts_.push_back(std::move(t));
    return true;
}

}  // namespace host
