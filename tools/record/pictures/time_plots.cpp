// altitude.png, speed.png, spin.png and mass.png: each quantity of every vessel against mission
// time, the phase's moments as labelled vertical lines, in one panel or two.
#include "record/pictures/builder.h"

#include <algorithm>
#include <cmath>

#include "record/plot.h"

namespace runner::pictures {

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
    // Kilometres, unless the phase stays within ten of them.
    const bool km = highest >= 10e3;
    const std::string altitude_unit = km ? "km" : "m";
    if (km)
        for (auto& [name, list] : rows)
            for (auto& r : list) r.altitude /= 1000.0;
    for (std::size_t i = 0; i < vessels_.size(); ++i) {
        s_ += "$time" + std::to_string(i) + " << EOD\n";
        for (const auto& r : rows[vessels_[i].vessel])
            s_ += num(r.t) + " " + num(r.altitude) + " " + num(r.speed) + " " + num(r.spin) + " " + num(r.mass) +
                  "\n";
        s_ += "EOD\n";
    }
    if (earth_frame_) {
        s_ += "$moondist << EOD\n";
        for (const auto* m : moon_samples()) s_ += num(m->t) + " " + num((m->moon_pos.norm() - d_.earth_radius) / (km ? 1000.0 : 1.0)) + "\n";
        s_ += "EOD\n";
    }
    const std::string body = single_ref_.empty() ? "the reference body" : single_ref_;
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
        {"mass", "Mass", "mass (kg)", 5, &TimeRow::mass},
    };
    const auto parts = panels(d_.marks, t0, t1);
    if (parts.size() > 1) busy_until_ = parts.front().t1;
    const int width = parts.size() > 1 ? split_width : single_width;
    for (const auto& q : quantities) {
        begin_picture(q.file, width, plot_height);
        s_ += "set multiplot title " + gnuplot_string(q.title) + "\nset grid\nset format y '%.6g'\n";
        // Labels stay readable over the lines they cross, which still show through.
        s_ += "set style textbox opaque fc rgb '#40ffffff' noborder margins 0.5,0.5\n";
        s_ += "set tmargin at screen 0.90\nset bmargin at screen 0.11\n";
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const Panel& p = parts[k];
            const TimeUnit u = time_unit(p.t1 - p.t0);
            double lo = INFINITY, hi = -INFINITY;
            for (const auto& [name, list] : rows)
                for (const auto& r : list)
                    if (r.t >= p.t0 && r.t <= p.t1 && std::isfinite(r.*q.value)) {
                        lo = std::min(lo, r.*q.value);
                        hi = std::max(hi, r.*q.value);
                    }
            if (!(lo <= hi)) lo = hi = 0.0;
            s_ += "unset arrow\nunset label\n";
            s_ += "set lmargin at screen " + num(p.left) + "\nset rmargin at screen " + num(p.right) + "\n";
            s_ += "set xlabel " + gnuplot_string(std::string("mission time (") + u.name + ")") + "\n";
            s_ += "set ylabel " + gnuplot_string(k == 0 ? q.ylabel : "") + "\n";
            s_ += "set xrange [" + num(p.t0 / u.seconds) + ":" + num(p.t1 / u.seconds) + "]\n";
            s_ += range("y", lo, hi);
            // Masses from a yo-yo's kilogram to a launcher's tonnes: each decade alike.
            const bool logarithmic = q.column == 5 && lo > 0.0 && hi > 100.0 * lo;
            s_ += logarithmic ? "set logscale y\n" : "unset logscale y\n";
            if (k + 1 == parts.size())
                s_ += "set key at screen 0.995,0.90 right top\n";
            else
                s_ += "unset key\n";
            s_ += event_lines(d_.marks, p, width, u);
            std::string plot;
            for (std::size_t i = 0; i < vessels_.size(); ++i)
                plot += (plot.empty() ? "" : ", ") + std::string("$time") + std::to_string(i) + " using ($1/" +
                        num(u.seconds) + "):" + std::to_string(q.column) + " with lines lw 2 lt " +
                        std::to_string(vessels_[i].colour) + " title " + gnuplot_string(vessels_[i].vessel);
            // The Moon's distance, where the phase flies out to it (the panel that reaches it).
            if (earth_frame_ && q.column == 2 && k + 1 == parts.size())
                plot += ", $moondist using ($1/" + num(u.seconds) +
                        "):2 with lines lw 1 dt 2 lc rgb '#606060' title 'Moon (centre)'";
            s_ += "plot " + plot + "\n";
        }
        s_ += "unset multiplot\n";
        end_picture();
    }
}

}  // namespace runner::pictures
