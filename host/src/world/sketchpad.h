// The host's drawing surface for the HUD: it records every set-colour and
// text call so that the runner can log and render them.
#pragma once

#include <string>
#include <vector>

#include "orbiter_api.h"

namespace host {

struct RecordedText {
    int x = 0;
    int y = 0;
    DWORD colour = 0;  // 0x00BBGGRR
    std::string text;
};

class RecordingSketchpad final : public oapi::Sketchpad {
public:
    struct Call {
        enum class Kind { set_colour, text } kind;
        DWORD colour = 0;
        RecordedText text;
    };

    DWORD SetTextColor(DWORD col) override;
    bool Text(int x, int y, const char* str, int len) override;

    // Every call in order.
    const std::vector<Call>& calls() const { return calls_; }
    // The texts drawn, each with the colour in force when it was drawn.
    const std::vector<RecordedText>& texts() const { return texts_; }

private:
    DWORD colour_ = 0x00FFFFFF;
    std::vector<Call> calls_;
    std::vector<RecordedText> texts_;
};

}  // namespace host
