// The HUD text layout every vessel uses, and the ideal-rocket delta-v readout.
//
// The layout is derived from the HUD's pixel size: a text scale of the HUD
// height times a factor slightly below 1/768, and on HUDs wider than the
// aspect threshold an origin moved right and up. Rows sit at nominal offsets
// scaled by the text scale.
#pragma once

#include <initializer_list>

#include "orbiter_api.h"
#include "scenario_line.h"

namespace frame {

inline constexpr double hud_scale_factor = 0.00130208;  // per pixel of HUD height
inline constexpr double hud_aspect_threshold = 0.7284;  // height / width below which the HUD is wide
inline constexpr double hud_wide_shift = -88.0;         // nominal pixels, vertical origin shift on wide HUDs
inline constexpr int hud_left_margin = 10;              // pixels
inline constexpr DWORD hud_normal_colour = 0x66FF66;    // light green (0x00BBGGRR)
inline constexpr DWORD hud_highlight_colour = 0x66FFFF; // light yellow
inline constexpr int hud_delta_v_offset = 168;          // nominal offset of the delta-v row
inline constexpr const char* hud_delta_v_format = "Remaining dV = %0.2f m/s";

struct HudLayout {
    double scale;  // text scale
    int x0;        // horizontal origin shift (pixels)
    int y0;        // vertical origin shift (pixels, 0 or negative)

    int row_x() const { return x0 + hud_left_margin; }
    // Pixel row of a nominal offset: y0 + trunc(nominal x scale).
    int row_y(int nominal) const { return y0 + static_cast<int>(nominal * scale); }
};

// The layout for a HUD of width w and height h pixels.
HudLayout hud_layout(int w, int h);

// One HUD row: shown or not, nominal offset, colour and printf-style text.
struct HudRow {
    bool shown;
    int offset;
    DWORD colour;
    char text[text_buffer_size];
};

// A row whose text is formatted now (only when shown).
HudRow hud_row(bool shown, int offset, DWORD colour, const char* format, ...) __attribute__((format(printf, 4, 5)));

// The drawing steps of every vessel's HUD: the host's base HUD first (its result
// ignored), then each shown row in order, its colour set before its text. Returns true.
bool draw_hud(VESSEL3& vessel, int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp,
              std::initializer_list<HudRow> rows);

// Ideal rocket equation: exhaust velocity (m/s) times ln(full mass / dry mass).
double delta_v(double exhaust_velocity, double full_mass, double dry_mass);

}  // namespace frame
