/*
 * Lays out and draws the vessels' HUD text rows: hud_layout turns the HUD's pixel size into a text
 * scale and origin, hud_row formats one row, and draw_hud draws the host's own HUD before the
 * shown rows.
 */
#include "hud.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace frame {

HudLayout hud_layout(int w, int h) {
    HudLayout layout{static_cast<double>(h) * hud_scale_factor, 0, 0};
    // A zero width gives an infinite or undefined ratio; the comparison is then false.
    if (static_cast<double>(h) / static_cast<double>(w) < hud_aspect_threshold) {
        // Divides before multiplying: w = 1920, h = 1080 (ratio 0.5625, below the threshold) gives
        // 10 * 30 = 300, and y0 = trunc(-88 * 1.406) = trunc(-123.75) = -123.
        layout.x0 = 10 * ((16 * w) / 1024);
        layout.y0 = static_cast<int>(hud_wide_shift * layout.scale);
    }
    return layout;
}

HudRow hud_row(bool shown, int offset, DWORD colour, const char* format, ...) {
    // The zeroed text leaves a hidden row empty.
    HudRow row{shown, offset, colour, {0}};
    if (shown) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(row.text, sizeof row.text, format, args);
        va_end(args);
    }
    return row;
}

bool draw_hud(VESSEL3& vessel, int mode, const HUDPAINTSPEC* hps, oapi::Sketchpad* skp,
              std::initializer_list<HudRow> rows) {
    // The qualified call bypasses virtual dispatch, so the vessel's own HUD override is not
    // entered again.
    vessel.VESSEL3::clbkDrawHUD(mode, hps, skp);
    if (hps == nullptr || skp == nullptr) return true;
    const HudLayout layout = hud_layout(hps->W, hps->H);
    for (const HudRow& row : rows) {
        if (!row.shown) continue;
        skp->SetTextColor(row.colour);
        skp->Text(layout.row_x(), layout.row_y(row.offset), row.text, static_cast<int>(std::strlen(row.text)));
    }
    return true;
}

double delta_v(double exhaust_velocity, double full_mass, double dry_mass) {
    return exhaust_velocity * std::log(full_mass / dry_mass);
}

}  // namespace frame
