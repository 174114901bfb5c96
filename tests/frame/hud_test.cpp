// The HUD layout and drawing steps every vessel uses, checked on what the
// host's sketchpad recorded, and the delta-v readout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host_fixture.h"
#include "hud.h"
#include "world/sketchpad.h"

namespace {

class HudLayout : public test::HostTest {
protected:
    // Draws the five rows in use on a w x h HUD through the frame's helper.
    host::RecordingSketchpad draw(int w, int h) {
        host::Vessel& v = spawn("Probe", "tavri/yoyo1");
        auto* vessel = dynamic_cast<VESSEL3*>(v.iface);
        EXPECT_NE(vessel, nullptr);
        HUDPAINTSPEC hps{};
        hps.W = w;
        hps.H = h;
        host::RecordingSketchpad skp;
        EXPECT_TRUE(frame::draw_hud(*vessel, 0, &hps, &skp,
                                    {frame::hud_row(true, 168, frame::hud_normal_colour, "row %d", 1),
                                     frame::hud_row(true, 184, frame::hud_normal_colour, "row %d", 2),
                                     frame::hud_row(false, 190, frame::hud_normal_colour, "hidden"),
                                     frame::hud_row(true, 200, frame::hud_highlight_colour, "row %d", 3),
                                     frame::hud_row(true, 216, frame::hud_normal_colour, "row %d", 4),
                                     frame::hud_row(true, 232, frame::hud_normal_colour, "row %d", 5)}));
        return skp;
    }
};

TEST_F(HudLayout, RowsFallOnTheirPixelsForEachHudShape) {
    struct Case {
        int w, h;
        int x;
        int y[5];
    };
    const Case cases[] = {
        {1024, 768, 10, {167, 183, 199, 215, 231}},
        {1920, 1080, 310, {113, 135, 158, 180, 203}},
        {1280, 1024, 10, {223, 245, 266, 287, 309}},
        {1000, 728, 160, {76, 91, 106, 121, 136}},   // just below the aspect threshold: wide
        {1000, 729, 10, {159, 174, 189, 205, 220}},  // just above it: not wide
        {0, 768, 10, {167, 183, 199, 215, 231}},     // no width: the aspect test fails quietly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        world_.reset();
        start(test::project_paths());
        const auto skp = draw(c.w, c.h);
        ASSERT_EQ(skp.texts().size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(skp.texts()[i].x, c.x) << "row " << i + 1;
            EXPECT_EQ(skp.texts()[i].y, c.y[i]) << "row " << i + 1;
            EXPECT_EQ(skp.texts()[i].text, "row " + std::to_string(i + 1));
        }
    }
}

TEST_F(HudLayout, TheColourIsSetBeforeEveryRowEvenWhenUnchanged) {
    const auto skp = draw(1024, 768);
    using Kind = host::RecordingSketchpad::Call::Kind;
    ASSERT_EQ(skp.calls().size(), 10u);
    const DWORD colours[] = {0x66FF66, 0x66FF66, 0x66FFFF, 0x66FF66, 0x66FF66};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(skp.calls()[2 * i].kind, Kind::set_colour);
        EXPECT_EQ(skp.calls()[2 * i].colour, colours[i]);
        EXPECT_EQ(skp.calls()[2 * i + 1].kind, Kind::text);
        EXPECT_EQ(skp.calls()[2 * i + 1].text.colour, colours[i]);
    }
}

TEST(HudConstants, AreTheNearestDoublesToTheirDecimals) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &frame::hud_scale_factor, sizeof bits);
    EXPECT_EQ(bits, 0x3F555551C112DA4Du);
    std::memcpy(&bits, &frame::hud_aspect_threshold, sizeof bits);
    EXPECT_EQ(bits, 0x3FE74F0D844D013Bu);
    // The scale sits just below 1/768, so a 768-pixel HUD puts every row one pixel up.
    EXPECT_EQ(frame::hud_layout(1024, 768).scale, 768 * 0.00130208);
    EXPECT_LT(frame::hud_layout(1024, 768).scale, 1.0);
}

TEST(DeltaV, IsExhaustVelocityTimesTheLogOfTheMassRatio) {
    struct Case {
        double ve, full, dry;
        const char* printed;
    };
    const Case cases[] = {
        {3000, 2000, 1000, "2079.44"},
        {3000, 1000, 1000, "0.00"},  // nothing left to burn
    };
    for (const auto& c : cases) {
        char text[32];
        std::snprintf(text, sizeof text, "%0.2f", frame::delta_v(c.ve, c.full, c.dry));
        EXPECT_STREQ(text, c.printed) << c.ve << " " << c.full << " " << c.dry;
    }
}

}  // namespace
