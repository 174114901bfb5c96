/*
 * Draws recorded HUD texts with cairo into PNG pictures, and names and captions the pictures of a
 * flown phase. write_hud_picture first measures the texts and the caption on a 1x1 scratch surface
 * and sizes the picture to their extent plus margins. It then paints the background, the caption
 * and a rule, draws the texts shifted so the top-left one sits at the margin, and streams the PNG
 * into an OutputFile that is committed only on success. write_phase_huds builds each "hud" event's
 * HudPicture with picture_of, skips a vessel's repeated pictures, and takes the caption's moment
 * from moment_of over the marks.
 */
#include "record/hud_png.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#include "files/error.h"
#include "files/output_file.h"
#include "record/mission_summary.h"
#include "runner/script.h"

namespace runner {

namespace {

constexpr double background_rgb[3] = {0.04, 0.06, 0.08};
constexpr double caption_rgb[3] = {0.65, 0.68, 0.72};
constexpr double font_size_at_768 = 14.0;  // pixels on a HUD 768 pixels high
constexpr int nominal_height = 768;        // pixels
constexpr double caption_font_size = 13.0;  // pixels
constexpr double margin = 12.0;             // pixels about the texts and the caption

// These deleters destroy each cairo surface and context on every exit, including the throws below.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void hud_font(cairo_t* cr, const host::HudPicture& hud) {
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // The HUD font scales with the HUD's height: a 1024-pixel HUD gets 14 × 1024 / 768 ≈ 18.7
    // pixels.
    cairo_set_font_size(cr, font_size_at_768 * hud.height / nominal_height);
}

void caption_font(cairo_t* cr) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, caption_font_size);
}

// What the HUD drew, in its own pixels.
struct Extent {
    // The extent starts inverted so that the first row's minimum and maximum replace it. It stays
    // that way when there are no rows.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};

// A time of the phase as "T+2:48:09".
std::string elapsed(double t) {
    // The time is rounded to whole seconds, then split. For t = 10089 that gives 2 hours, 168 % 60
    // = 48 minutes and 9 seconds.
    const long s = std::lround(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "T+%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// Missing fields default to empty text or zero, and write_hud_picture then refuses a HUD of zero
// width or height. The colour is hexadecimal text parsed by std::stoul, which throws on text that
// is not a number.
host::HudPicture picture_of(const nlohmann::ordered_json& d) {
    host::HudPicture hud;
    hud.vessel = d.value("vessel", std::string());
    hud.width = d.value("width", 0);
    hud.height = d.value("height", 0);
    if (d.contains("rows") && d["rows"].is_array())
        for (const auto& r : d["rows"]) {
            host::RecordedText row;
            row.x = r.value("x", 0);
            row.y = r.value("y", 0);
            row.colour = static_cast<DWORD>(std::stoul(r.value("colour", std::string("0")), nullptr, 16));
            row.text = r.value("text", std::string());
            hud.rows.push_back(std::move(row));
        }
    return hud;
}

}  // namespace

void write_hud_png(const host::HudPicture& hud, const std::filesystem::path& path) {
    write_hud_picture(hud, hud.vessel, path);
}

void write_hud_picture(const host::HudPicture& hud, const std::string& caption, const std::filesystem::path& path) {
    // The HUD's own size is checked even though the picture's size comes from the measured texts.
    // Its height still scales the font.
    if (hud.width <= 0 || hud.height <= 0)
        throw InputError(path.string() + ": cannot make a picture of a HUD of " + std::to_string(hud.width) + "x" +
                         std::to_string(hud.height) + " pixels");
    // The texts' extent and the caption's width, measured before the picture is made to fit them.
    Surface probe(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    Context measure(cairo_create(probe.get()));
    hud_font(measure.get(), hud);
    cairo_font_extents_t font{};
    cairo_font_extents(measure.get(), &font);
    Extent e;
    for (const auto& row : hud.rows) {
        cairo_text_extents_t t{};
        cairo_text_extents(measure.get(), row.text.c_str(), &t);
        e.x0 = std::min(e.x0, static_cast<double>(row.x));
        e.y0 = std::min(e.y0, static_cast<double>(row.y));
        // A row spans its advance to the right of its reference point and the font's line height
        // below it, since that point is the row's top left corner.
        e.x1 = std::max(e.x1, row.x + t.x_advance);
        e.y1 = std::max(e.y1, row.y + font.height);
    }
    // With no rows, the infinite extent is replaced by zeros so the sizes below stay finite. The
    // picture is then the caption alone.
    if (hud.rows.empty()) e = Extent{0.0, 0.0, 0.0, 0.0};
    caption_font(measure.get());
    cairo_font_extents_t cap{};
    cairo_font_extents(measure.get(), &cap);
    cairo_text_extents_t cap_text{};
    cairo_text_extents(measure.get(), caption.c_str(), &cap_text);
    // The caption band is the caption's line height, rounded up, plus half a margin. For a
    // 15.3-pixel line that is 16 + 6 = 22 pixels; with no caption it is zero.
    const double caption_band = caption.empty() ? 0.0 : std::ceil(cap.height) + margin / 2.0;
    // The width fits the wider of the texts and the caption, plus a margin on each side. Texts 300
    // wide under a caption 340 wide give ceil(340 + 24) = 364.
    const int width = static_cast<int>(std::ceil(std::max(e.x1 - e.x0, cap_text.x_advance) + 2.0 * margin));
    const int height = static_cast<int>(std::ceil(caption_band + (e.y1 - e.y0) + 2.0 * margin));

    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    // A failed cairo surface is an error object rather than null, so its status is what reveals a
    // size cairo cannot make.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw InputError(path.string() + ": cannot make a picture of " + std::to_string(width) + "x" +
                         std::to_string(height) + " pixels");
    Context cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), background_rgb[0], background_rgb[1], background_rgb[2]);
    cairo_paint(cr.get());
    if (!caption.empty()) {
        caption_font(cr.get());
        cairo_set_source_rgb(cr.get(), caption_rgb[0], caption_rgb[1], caption_rgb[2]);
        // The caption's baseline sits one ascent below the top margin.
        cairo_move_to(cr.get(), margin, margin + cap.ascent);
        cairo_show_text(cr.get(), caption.c_str());
        // A rule between the caption and the HUD.
        cairo_set_line_width(cr.get(), 1.0);
        // The rule sits a quarter margin above the bottom of the caption band. The half pixel
        // centres the 1-pixel line on a pixel row so it is not smeared over two.
        cairo_move_to(cr.get(), margin, margin + caption_band - margin / 4.0 + 0.5);
        cairo_line_to(cr.get(), width - margin, margin + caption_band - margin / 4.0 + 0.5);
        cairo_stroke(cr.get());
    }
    hud_font(cr.get(), hud);
    for (const auto& row : hud.rows) {
        // Text colours are 0x00BBGGRR; a text's reference point is its top left corner.
        const double r = static_cast<double>(row.colour & 0xFF) / 255.0;
        const double g = static_cast<double>((row.colour >> 8) & 0xFF) / 255.0;
        const double b = static_cast<double>((row.colour >> 16) & 0xFF) / 255.0;
        cairo_set_source_rgb(cr.get(), r, g, b);
        // Rows are shifted by the extent's top left, so the nearest text lands at the margin below
        // the caption band. Adding the ascent turns the top-left reference point into cairo's
        // baseline.
        cairo_move_to(cr.get(), row.x - e.x0 + margin, row.y - e.y0 + margin + caption_band + font.ascent);
        cairo_show_text(cr.get(), row.text.c_str());
    }
    // Flushing puts all the drawing into the surface before it is encoded.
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
        // A cairo failure throws before commit, so the picture is never put in place.
        if (status != CAIRO_STATUS_SUCCESS)
            throw InputError(path.string() + ": cannot encode the HUD picture: " + cairo_status_to_string(status));
        file.commit();
    } catch (const host::HostError& err) {
        // A HostError from the output file is passed on as InputError, the one error type this
        // function throws.
        throw InputError(err.what());
    }
}

// marks must be in time order, because the scan stops at the first mark after t. latest is the
// last mark of any vessel up to t. lit follows only this vessel's ignitions and burn-outs, so an
// ignition with no later burn-out means the vessel is burning.
Moment moment_of(const std::vector<Mark>& marks, const std::string& vessel, double t, bool first, bool last) {
    const Mark* latest = nullptr;
    const Mark* lit = nullptr;  // the vessel's burn going on at t
    for (const auto& m : marks) {
        if (m.t > t) break;
        latest = &m;
        if (m.vessel == vessel && m.kind == Mark::Kind::ignition) lit = &m;
        if (m.vessel == vessel && m.kind == Mark::Kind::burn_out) lit = nullptr;
    }
    // The cases are tried in order: the start before anything has happened, then the end, then an
    // ongoing burn, then the kind of the latest mark. With Stage4 lit at 100 s and no burn-out
    // yet, t = 150 gives "burning".
    if (first && latest == nullptr) return {"start", "at the start"};
    if (last) return {"end", latest != nullptr ? "at the end, after " + latest->label : "at the end"};
    if (lit != nullptr) return {"burning", vessel + " burning"};
    if (latest == nullptr) return {"", ""};
    using Kind = Mark::Kind;
    switch (latest->kind) {
    case Kind::lift_off:
    case Kind::max_q: return {"ascent", "after lift-off"};
    case Kind::staging: return {"staged", "after " + latest->label};
    // A separation is "separated" when this vessel is the one set free, and "after-separation"
    // otherwise.
    case Kind::separation: return {latest->vessel == vessel ? "separated" : "after-separation", "after " + latest->label};
    case Kind::ignition: return {"after-ignition", "after " + latest->label};
    case Kind::burn_out: return {"after-burn", "after " + latest->label};
    case Kind::spin_up: return {"spun-up", "after " + latest->label};
    case Kind::despin: return {"despun", "after " + latest->label};
    case Kind::reference: return {"approach", latest->label};
    case Kind::arrival: return {"arrived", "after " + latest->label};
    }
    // This is reached only for a kind the switch does not list.
    return {"", ""};
}

std::vector<std::filesystem::path> write_phase_huds(const std::vector<host::Event>& huds, const std::vector<Mark>& marks,
                                                    double start_mjd, const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> written;
    // The rows each vessel's last picture showed.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> shown;
    for (std::size_t i = 0; i < huds.size(); ++i) {
        const host::Event& e = huds[i];
        const std::string vessel = e.data.value("vessel", std::string());
        const nlohmann::ordered_json rows = e.data.contains("rows") ? e.data["rows"] : nlohmann::ordered_json::array();
        if (rows.empty()) continue;  // a vessel without a HUD
        auto before = std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.first == vessel; });
        // A vessel's picture whose rows equal those of its previous drawn picture is skipped. The
        // rows are compared as JSON, so positions, colours and texts all count.
        if (before != shown.end() && before->second == rows) continue;
        if (before != shown.end()) before->second = rows;
        else shown.emplace_back(vessel, rows);

        // first and last go by position among all the events, not among those drawn. A skipped
        // first or last event therefore gives no start or end picture.
        const Moment moment = moment_of(marks, vessel, e.t, i == 0, i + 1 == huds.size());
        char head[64];
        // Numbers count the pictures written so far, so they stay consecutive over skipped events.
        // The third picture, at 150 s while burning, is hud-0003-, then the vessel as file_safe
        // gives it, then -150.000s-burning.png.
        std::snprintf(head, sizeof head, "hud-%04zu-", written.size() + 1);
        char when[48];
        std::snprintf(when, sizeof when, "-%.3fs", e.t);
        std::string file = head;
        file += file_safe(vessel);
        file += when;
        if (!moment.name.empty()) {
            file += '-';
            file += moment.name;
        }
        file += ".png";
        char seconds[48];
        std::snprintf(seconds, sizeof seconds, " (%.2f s), ", e.t);
        std::string caption = vessel;
        caption += ", ";
        caption += elapsed(e.t);
        caption += seconds;
        // start_mjd counts days, so seconds are divided by 86400: 43200 s adds half a day.
        caption += utc_text(start_mjd + e.t / 86400.0);
        if (!moment.text.empty()) {
            caption += ": ";
            caption += moment.text;
        }
        // The picture is drawn from the event's whole data, not only from the rows compared above.
        write_hud_picture(picture_of(e.data), caption, dir / file);
        written.push_back(dir / file);
    }
    return written;
}

}  // namespace runner
