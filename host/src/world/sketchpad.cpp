// The HUD as the host draws it: the focus vessel draws into a sketchpad that records every
// colour and text it is given.
#include "world/sketchpad.h"

#include <algorithm>
#include <cstring>

#include "world/world.h"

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

std::optional<HudPicture> World::draw_hud(int width, int height) {
    if (focus_ == nullptr || focus_->iface == nullptr) return std::nullopt;
    HUDPAINTSPEC hps{width, height, width / 2, height / 2, height / 60.0, std::max(1, height / 50)};
    RecordingSketchpad skp;
    static_cast<VESSEL3*>(focus_->iface)->clbkDrawHUD(0, &hps, &skp);
    HudPicture pic{focus_->name, width, height, skp.texts()};
    return pic;
}

}  // namespace host
