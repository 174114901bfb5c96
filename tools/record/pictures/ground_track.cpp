// ground-track.png: latitude and longitude of the vessels in flight over Earth from lift-off until
// the next vessel lights its engine, the pad marked.
#include "record/pictures/builder.h"

#include <algorithm>
#include <cmath>

#include "record/coastlines.h"
#include "record/plot.h"

namespace runner::pictures {

void Builder::ground_track() {
    const Mark* lift_off = nullptr;
    for (const auto& m : d_.marks)
        if (m.kind == Mark::Kind::lift_off) {
            lift_off = &m;
            break;
        }
    if (lift_off == nullptr) return;
    // Until the first ignition of a vessel other than the one lit first (the launcher).
    std::string first_lit;
    double until = INFINITY;
    std::string until_what;
    for (const auto& m : d_.marks) {
        if (m.kind != Mark::Kind::ignition) continue;
        if (first_lit.empty()) {
            first_lit = m.vessel;
        } else if (m.vessel != first_lit && m.t > lift_off->t) {
            until = m.t;
            until_what = m.label;
            break;
        }
    }
    // The vessels that fly over Earth in that time; a vessel that never leaves the ground is the pad.
    std::string blocks, plot;
    std::vector<std::size_t> drawn;
    std::optional<std::pair<double, double>> pad;
    for (std::size_t i = 0; i < vessels_.size(); ++i) {
        std::string block;
        bool flies = false;
        double last_lon = 0.0;
        bool first = true;
        for (const auto& r : d_.telemetry) {
            if (r.vessel != vessels_[i].vessel || r.t > until || r.ref != "Earth") continue;
            if (!pad && r.t <= lift_off->t) pad = std::make_pair(r.longitude, r.latitude);
            if (r.ground_speed > 1.0) flies = true;
            // A track crossing the date line is broken there, not drawn across the map.
            if (!first && std::abs(r.longitude - last_lon) > 180.0) block += "\n";
            block += num(r.longitude) + " " + num(r.latitude) + "\n";
            last_lon = r.longitude;
            first = false;
        }
        if (!flies) continue;
        blocks += "$track" + std::to_string(i) + " << EOD\n" + block + "EOD\n";
        drawn.push_back(i);
    }
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const std::size_t i = drawn[k];
        plot += (plot.empty() ? "" : ", ") + std::string("$track") + std::to_string(i) + " with lines lw " +
                line_width(k, drawn.size()) + " lt " + std::to_string(vessels_[i].colour) + " title " +
                gnuplot_string(vessels_[i].vessel);
    }
    if (plot.empty()) return;
    // The coastlines under the tracks, where there are any to draw.
    std::string coast_note;
    if (d_.coastlines) {
        std::string why;
        if (const auto lines = read_coastlines(*d_.coastlines, why)) {
            blocks += "$coast << EOD\n";
            for (const auto& line : *lines) {
                for (const auto& [lon, lat] : line) blocks += num(lon) + " " + num(lat) + "\n";
                blocks += "\n";
            }
            blocks += "EOD\n";
            plot = "$coast with lines lw 1 lc rgb '#8c8c8c' title 'coastlines', " + plot;
        } else {
            coast_note = "no coastlines: " + why;
        }
    } else {
        coast_note = "no coastlines: no coastline file";
    }
    s_ += blocks;
    begin_picture("ground-track", 1100, 640);
    const std::string title =
        std::isfinite(until) ? "Ground track from lift-off until " + until_what + " (" + num(std::round(until)) + " s)"
                             : "Ground track from lift-off";
    s_ += "set title " + gnuplot_string(title) +
          "\nset grid\nset size ratio 0.5\nset xrange [-180:180]\nset yrange [-90:90]\n"
          "set xtics 30\nset ytics 30\nset xlabel 'longitude (degrees east)'\nset ylabel 'latitude (degrees north)'\n"
          "set key outside right top\n";
    if (!coast_note.empty())
        s_ += "set label " + gnuplot_string(coast_note) + " at screen 0.01,0.02 font ',8' textcolor rgb '#606060'\n";
    if (pad)
        s_ += "set label 'pad' at " + num(pad->first) + "," + num(pad->second) +
              " point pt 7 ps 1.5 lc rgb '#000000' offset 1,1 front\n";
    s_ += "plot " + plot + "\n";
    end_picture();
}

}  // namespace runner::pictures
