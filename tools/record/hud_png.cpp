#include "record/hud_png.h"

#include <cairo.h>

#include <memory>
#include <string_view>

#include "files/error.h"
#include "files/output_file.h"
#include "runner/script.h"

namespace runner {

namespace {

constexpr double background_rgb[3] = {0.04, 0.06, 0.08};
constexpr double font_size_at_768 = 14.0;  // pixels on a HUD 768 pixels high
constexpr int nominal_height = 768;        // pixels

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

void write_hud_png(const host::HudPicture& hud, const std::filesystem::path& path) {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, hud.width, hud.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw InputError(path.string() + ": cannot make a picture of " + std::to_string(hud.width) + "x" +
                         std::to_string(hud.height) + " pixels");
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), background_rgb[0], background_rgb[1], background_rgb[2]);
    cairo_paint(cr.get());

    cairo_select_font_face(cr.get(), "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr.get(), font_size_at_768 * hud.height / nominal_height);
    cairo_font_extents_t font{};
    cairo_font_extents(cr.get(), &font);
    for (const auto& row : hud.rows) {
        // Text colours are 0x00BBGGRR; a text's reference point is its top left corner.
        const double r = static_cast<double>(row.colour & 0xFF) / 255.0;
        const double g = static_cast<double>((row.colour >> 8) & 0xFF) / 255.0;
        const double b = static_cast<double>((row.colour >> 16) & 0xFF) / 255.0;
        cairo_set_source_rgb(cr.get(), r, g, b);
        cairo_move_to(cr.get(), row.x, row.y + font.ascent);
        cairo_show_text(cr.get(), row.text.c_str());
    }
    cairo_surface_flush(surface.get());

    try {
        host::OutputFile file(path, "HUD picture");
        // cairo hands the encoded picture over piece by piece; the file remembers a failed write.
        const auto status = cairo_surface_write_to_png_stream(
            surface.get(),
            [](void* closure, const unsigned char* data, unsigned int length) {
                static_cast<host::OutputFile*>(closure)->write(
                    std::string_view(reinterpret_cast<const char*>(data), length));
                return CAIRO_STATUS_SUCCESS;
            },
            &file);
        if (status != CAIRO_STATUS_SUCCESS)
            throw InputError(path.string() + ": cannot encode the HUD picture: " + cairo_status_to_string(status));
        file.commit();
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

}  // namespace runner
