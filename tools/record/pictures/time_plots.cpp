// altitude.png, speed.png, spin.png and mass.png: each quantity of every vessel against mission
// time, the phase's moments as labelled vertical lines, in one panel or two.
#include "record/pictures/builder.h"

#include <algorithm>
#include <cmath>

#include "record/mission_summary.h"
#include "record/plot.h"

namespace runner::pictures {

// Writes every data block before any picture: $timeN per vessel, $spinN per vessel and, in an
// Earth frame, $moondist. Then it emits one multiplot picture per quantity, with one gnuplot plot
// per panel. When the phase is split into panels it also sets busy_until_, and near_earth draws
// nothing unless that has been set.
void Builder::time_plots() {
    double t0 = d_.telemetry.front().t, t1 = t0;
    for (const auto& r : d_.telemetry) {
        t0 = std::min(t0, r.t);
        t1 = std::max(t1, r.t);
    }
    if (!(t1 > t0)) t1 = t0 + 1.0;  // a single sample: gnuplot refuses an empty range
    std::map<std::string, std::vector<TimeRow>> rows;
    double highest = 0.0;
    for (const auto& v : vessels_) {
        rows[v.vessel] = time_rows(v.vessel);
        for (const auto& r : rows[v.vessel])
            if (std::isfinite(r.altitude)) highest = std::max(highest, std::abs(r.altitude));
    }
    // Kilometres, unless the phase stays within ten of them; tonnes for a launcher's masses.
    double heaviest = 0.0;
    for (const auto& [name, list] : rows)
        for (const auto& r : list)
            if (std::isfinite(r.mass)) heaviest = std::max(heaviest, r.mass);
    // The units are chosen once for the whole phase, so every panel and picture shares them. A
    // highest altitude of 9,800 m stays in m, and one of 10,000 m switches to km.
    const bool km = highest >= 10e3;
    const bool tonnes = heaviest >= 1e5;
    const std::string altitude_unit = km ? "km" : "m";
    for (auto& [name, list] : rows)
        for (auto& r : list) {
            // The rows are scaled here, before they are written. The data blocks, the y ranges and
            // the closeness test below then all work in the same unit.
            if (km) r.altitude /= 1000.0;
            if (tonnes) r.mass /= 1000.0;
        }
    for (std::size_t i = 0; i < vessels_.size(); ++i) {
        s_ += "$time" + std::to_string(i) + " << EOD\n";
        for (const auto& r : rows[vessels_[i].vessel]) {
            // An empty line inside a gnuplot data block ends a line segment. A row marked breaks
            // therefore starts a new segment rather than joining altitudes measured from different
            // bodies.
            if (r.breaks) s_ += "\n";
            s_ += num(r.t) + " " + num(r.altitude) + " " + num(r.speed) + " " + num(r.spin) + " " + num(r.mass) +
                  "\n";
        }
        s_ += "EOD\n";
    }
    // The spin rates from the telemetry and, finer, as they changed between its rows.
    std::map<std::string, std::vector<std::pair<double, double>>> spin;  // s, rad/s
    for (const auto& [name, list] : rows)
        for (const auto& r : list) spin[name].emplace_back(r.t, r.spin);
    // The rate changes from d_.spins are appended after the telemetry points. Because the sort is
    // stable, a telemetry point stays ahead of a spin entry at the same time.
    for (const auto& x : d_.spins) spin[x.vessel].emplace_back(x.t, x.rate);
    for (std::size_t i = 0; i < vessels_.size(); ++i) {
        auto& list = spin[vessels_[i].vessel];
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        s_ += "$spin" + std::to_string(i) + " << EOD\n";
        for (const auto& [t, rate] : list) s_ += num(t) + " " + num(rate) + "\n";
        s_ += "EOD\n";
    }
    std::vector<std::pair<double, double>> moon_distance;  // s, in the altitude's unit
    if (earth_frame_) {
        s_ += "$moondist << EOD\n";
        for (const auto* m : moon_samples()) {
            // This is the Moon's centre distance minus Earth's mean radius, in the altitude unit,
            // so it can share the altitude axis with the vessels.
            moon_distance.emplace_back(m->t, (m->moon_pos.norm() - d_.earth_radius) / (km ? 1000.0 : 1.0));
            s_ += num(moon_distance.back().first) + " " + num(moon_distance.back().second) + "\n";
        }
        s_ += "EOD\n";
    }
    const std::string body = single_ref_.empty() ? "the reference body" : body_name(single_ref_);
    struct Quantity {
        const char* file;
        std::string title, ylabel;
        int column;
        double TimeRow::*value;
    };
    const Quantity quantities[] = {
        {"altitude", earth_frame_ ? "Altitude above Earth" : "Altitude",
         (earth_frame_ ? "altitude above Earth's mean radius (" : "altitude above " + body + "'s mean radius (") +
             altitude_unit + ")",
         2, &TimeRow::altitude},
        {"speed", earth_frame_ ? "Speed relative to Earth" : "Speed",
         earth_frame_ ? "speed relative to Earth's centre (m/s)" : "speed relative to " + body + "'s centre (m/s)", 3,
         &TimeRow::speed},
        {"spin", "Spin rate", "rate about the long axis (rad/s)", 4, &TimeRow::spin},
        {"mass", "Mass", tonnes ? "mass (t)" : "mass (kg)", 5, &TimeRow::mass},
    };
    auto parts = panels(d_.marks, t0, t1);
    // This records the end of the first panel of a split phase, which near_earth later uses as its
    // time limit.
    if (parts.size() > 1) busy_until_ = parts.front().t1;
    for (const auto& q : quantities) {
        // The spin-up, burn and despin of a spinning stage get a panel of their own beside the one they are in.
        auto shown = parts;
        // Only the spin picture may get the zoom panel; the other quantities keep the plain
        // panels.
        if (q.column == 4)
            if (const auto zoom = spin_panel(d_.marks, parts)) {
                std::size_t k = 0;
                while (k < shown.size() && !(zoom->t0 >= shown[k].t0 && zoom->t0 <= shown[k].t1)) ++k;
                shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(std::min(k + 1, shown.size())), *zoom);
            }
        place(shown);
        // Three panels give 1000 + 2 × 400 = 1800 pixels.
        const int width = single_width + panel_width * static_cast<int>(shown.size() - 1);
        // The graph height in pixels is (0.90 − 0.11) × 600 = 474, which headroom_range uses to
        // fit the labels above the curves.
        const double graph_px = (graph_top - graph_bottom) * plot_height;
        begin_picture(q.file, width, plot_height);
        s_ += "set multiplot title " + gnuplot_string(q.title) + "\nset grid\n";
        // Labels stay readable over the lines they cross, which still show through.
        s_ += "set style textbox opaque fc rgb '#40ffffff' noborder margins 0.5,0.5\n";
        s_ += "set tmargin at screen " + num(graph_top) + "\nset bmargin at screen " + num(graph_bottom) + "\n";
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const Panel& p = shown[k];
            const TimeUnit u = time_unit(p.t1 - p.t0);
            // The Moon's distance is drawn only on the altitude picture, and only in its last
            // panel.
            const bool with_moon = q.column == 2 && !moon_distance.empty() && k + 1 == shown.size();
            double lo = INFINITY, hi = -INFINITY;
            // The y range is taken from the finite values inside this panel's time span only, so a
            // zoomed panel scales to its own stretch.
            auto take = [&](double t, double v) {
                if (t < p.t0 || t > p.t1 || !std::isfinite(v)) return;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            };
            if (q.column == 4)
                for (const auto& [name, list] : spin)
                    for (const auto& [t, rate] : list) take(t, rate);
            else
                for (const auto& [name, list] : rows)
                    for (const auto& r : list) take(r.t, r.*q.value);
            if (with_moon)
                for (const auto& [t, v] : moon_distance) take(t, v);
            // When no finite value falls in the panel, lo and hi stay at their infinities. They
            // are set to 0..0 so that the range written is still numeric.
            if (!(lo <= hi)) lo = hi = 0.0;
            // gnuplot settings persist across the plots of a multiplot, so the previous panel's
            // event lines and labels must be cleared first.
            s_ += "unset arrow\nunset label\n";
            s_ += "set title " + gnuplot_string(p.title) + "\n";
            s_ += "set lmargin at screen " + num(p.left) + "\nset rmargin at screen " + num(p.right) + "\n";
            s_ += "set xlabel " + gnuplot_string(std::string("mission time (") + u.name + ")") + "\n";
            s_ += "set ylabel " + gnuplot_string(q.ylabel) + "\n";
            s_ += "set xrange [" + num(p.t0 / u.seconds) + ":" + num(p.t1 / u.seconds) + "]\n";
            // Masses from a yo-yo's kilogram to a launcher's tonnes: each decade alike.
            const bool logarithmic = q.column == 5 && lo > 0.0 && hi > 100.0 * lo;
            s_ += logarithmic ? "set logscale y\nset format y '%g'\n" : "unset logscale y\nset format y '%.6g'\n";
            s_ += headroom_range(lo, hi, logarithmic, longest_label(d_.marks, p), graph_px);
            // Only the last panel carries the key, pinned to the picture's right edge at the top
            // of the graphs.
            if (k + 1 == shown.size())
                s_ += "set key at screen 0.995," + num(graph_top) + " right top\n";
            else
                s_ += "unset key\n";
            s_ += event_lines(d_.marks, p, width, u);
            // A vessel's line that lies on one drawn before it (a stage and what it carries, the
            // two yo-yos) is dashed, so that the one beneath shows between its dashes.
            std::vector<std::map<double, double>> values(vessels_.size());
            for (std::size_t i = 0; i < vessels_.size(); ++i) {
                if (q.column == 4) {
                    for (const auto& [t, rate] : spin[vessels_[i].vessel])
                        if (t >= p.t0 && t <= p.t1) values[i][t] = rate;
                } else {
                    for (const auto& r : rows[vessels_[i].vessel])
                        if (r.t >= p.t0 && r.t <= p.t1) values[i][r.t] = r.*q.value;
                }
            }
            // On a log axis the closeness is measured in decades. The 1e-300 floor keeps the log
            // of a zero value finite.
            auto on_axis = [&](double v) { return logarithmic ? std::log10(std::max(v, 1e-300)) : v; };
            // Lines count as close within half a percent of the panel's span on the axis. The
            // 1e-12 floor handles a flat range.
            const double close = 0.005 * std::max(on_axis(hi) - on_axis(lo), 1e-12);
            auto lies_on = [&](std::size_t j, std::size_t i) {
                std::size_t near = 0, shared = 0;
                for (const auto& [t, v] : values[j]) {
                    const auto other = values[i].find(t);
                    if (other == values[i].end() || !std::isfinite(v) || !std::isfinite(other->second)) continue;
                    ++shared;
                    if (std::abs(on_axis(v) - on_axis(other->second)) <= close) ++near;
                }
                // The denominator counts all of j's points, shared or not. With 10 points of which
                // 8 are close, 40 >= 40 holds; with 7 close, 35 < 40 fails.
                return shared > 0 && 5 * near >= 4 * values[j].size();  // four in five of its points
            };
            std::string plot;
            for (std::size_t i = 0; i < vessels_.size(); ++i) {
                bool covers = false;
                // A line is only tested against vessels drawn before it, so the first vessel is
                // never dashed.
                for (std::size_t under = 0; under < i && !covers; ++under) covers = lies_on(i, under);
                // Time is divided by the panel's unit. Spin comes from column 2 of $spinN, and
                // every other quantity from its column of $timeN.
                plot += (plot.empty() ? "" : ", ") + std::string(q.column == 4 ? "$spin" : "$time") + std::to_string(i) +
                        " using ($1/" + num(u.seconds) + "):" + (q.column == 4 ? "2" : std::to_string(q.column)) +
                        " with lines lw " + line_width(i, vessels_.size()) + " lt " +
                        std::to_string(vessels_[i].colour) + (covers ? " dt (6,4)" : "") + " title " +
                        gnuplot_string(vessels_[i].vessel);
            }
            // The Moon's distance, where the phase flies out to it (the panel that reaches it).
            if (with_moon)
                plot += ", $moondist using ($1/" + num(u.seconds) +
                        "):2 with lines lw 1 dt 2 lc rgb '#606060' title 'Moon (centre)'";
            s_ += "plot " + plot + "\n";
        }
        s_ += "unset multiplot\n";
        end_picture();
    }
}

}  // namespace runner::pictures
