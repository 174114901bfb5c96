// The scenario line and key press conventions the vessels share.
#include <gtest/gtest.h>

#include <array>

#include "scenario_line.h"

namespace {

// is_tag compares the line's first four characters with the tag, ignoring case; what follows them,
// even a letter, does not matter, but a leading space or a line shorter than the tag fails.
TEST(ScenarioLine, TagsMatchOnTheirFirstFourCharactersIgnoringCase) {
    struct Case {
        const char* line;
        bool matches;
    };
    const Case cases[] = {
        {"YOYO 0 1 0.4000", true},
        {"yoyo 0 1 0.4000", true},
        {"YoYo", true},
        {"YOYOx 1", true},  // a letter right after the tag still matches
        {"YOY", false},     // shorter than the tag
        {"", false},
        {"SPIN 0 0 0", false},
        {" YOYO 0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(frame::is_tag(c.line, "YOYO"), c.matches);
    }
}

TEST(KeyFilter, OnlyAPressWithoutShiftOrCtrlPasses) {
    struct Case {
        const char* what;
        bool down;
        // Up to two keys are held down, 0 standing for no key.
        std::array<DWORD, 2> held;  // 0: none
        bool passes;
    };
    // Alt alone, even both alts, does not stop a press; either shift or either ctrl does, and a
    // release never passes.
    const Case cases[] = {
        {"plain press", true, {0, 0}, true},
        {"release", false, {0, 0}, false},
        {"left shift", true, {OAPI_KEY_LSHIFT, 0}, false},
        {"right shift", true, {OAPI_KEY_RSHIFT, 0}, false},
        {"left ctrl", true, {OAPI_KEY_LCONTROL, 0}, false},
        {"right ctrl", true, {OAPI_KEY_RCONTROL, 0}, false},
        {"only alt", true, {OAPI_KEY_LALT, OAPI_KEY_RALT}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char kstate[256] = {0};
        for (DWORD k : c.held)
            if (k != 0) kstate[k] = static_cast<char>(0x80);
        EXPECT_EQ(frame::plain_key_press(c.down, kstate), c.passes);
    }
}

TEST(KeyFilter, AKeyIsHeldOnlyByBitSevenOfItsByte) {
    char kstate[256] = {0};
    // 0x7F sets bits 0 to 6 but not bit 7, so the shift does not count as held.
    kstate[OAPI_KEY_LSHIFT] = 0x7F;  // every other bit set
    EXPECT_TRUE(frame::plain_key_press(true, kstate));
    kstate[OAPI_KEY_LSHIFT] = static_cast<char>(0x80);
    EXPECT_FALSE(frame::plain_key_press(true, kstate));
}

}  // namespace
