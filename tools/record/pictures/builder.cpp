/*
 * Writes gnuplot commands for a phase's pictures, with a Builder that gathers them into one script
 * in s_. The constructor indexes the vessels and the trajectory samples once. Each picture then
 * starts with begin_picture, which records its path and sends its output to the matching write_to
 * entry. The free functions lay out a time axis: panels splits a long phase, place spreads the
 * panels across the width, headroom_range keeps the curves below the hanging labels, and
 * event_lines draws the marks. Two builds over the same data begin the same pictures in the same
 * order, which is what lets write_to be matched by position.
 */
#include "record/pictures/builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "record/plot.h"

namespace runner::pictures {

std::string num(double v) {
    if (!std::isfinite(v)) return "NaN";  // no point: gnuplot leaves a gap
    // As printf's "%.7g" writes it, to the character, at a fraction of its cost: a flight's
    // pictures carry some hundred thousand numbers.
    char b[32];
    // 32 bytes hold any double at 7 significant digits, exponent included; for example, 1234567.8
    // gives "1234568" and 1e-9 gives "1e-09".
    const auto end = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 7).ptr;
    return std::string(b, end);
}

TimeUnit time_unit(double span) {
    // Example: a 5000 s span is over 600 s but within 7200 s, so its axis is in minutes (the times
    // are divided by 60).
    if (span <= 600.0) return {1.0, "s"};
    if (span <= 7200.0) return {60.0, "min"};
    if (span <= 3.0 * 86400.0) return {3600.0, "h"};
    return {86400.0, "days"};
}

std::vector<Panel> panels(const std::vector<Mark>& marks, double t0, double t1) {
    const double span = t1 - t0;
    std::vector<double> times;
    for (const auto& m : marks)
        if (m.t >= t0 && m.t <= t1) times.push_back(m.t);
    // t1 joins the times so the gap from the last mark to the end counts; t0 does not, so a long
    // wait before the first mark never causes a split.
    times.push_back(t1);
    std::sort(times.begin(), times.end());
    double gap = 0.0, before = t0;
    // This finds the widest gap between neighbouring times and the time that starts it; on a tie
    // the earlier gap is kept.
    for (std::size_t i = 0; i + 1 < times.size(); ++i)
        if (times[i + 1] - times[i] > gap) {
            gap = times[i + 1] - times[i];
            before = times[i];
        }
    constexpr double long_phase = 6.0 * 3600.0;  // s
    // The phase stays in one panel unless it lasts at least six hours, a single gap covers half of
    // it, and that gap starts within its first quarter.
    if (times.size() < 2 || span < long_phase || gap < 0.5 * span || before - t0 > 0.25 * span)
        return {Panel{t0, t1, 0.0, 0.0, {}}};
    // Example: with t0 0, t1 36000 s and marks at 100, 500 and 2000 s, the gap from 2000 s
    // qualifies, and the split falls at 2000 + max(200, 72) = 2200 s, leaving the last mark a
    // margin in the first panel.
    const double split = before + std::max(0.1 * (before - t0), 0.002 * span);
    return {Panel{t0, split, 0.0, 0.0, {}}, Panel{split, t1, 0.0, 0.0, {}}};
}

void place(std::vector<Panel>& parts) {
    if (parts.size() == 1) {
        parts[0].left = 0.09;
        parts[0].right = 0.82;
        return;
    }
    constexpr double from = 0.07, to = 0.86, gap = 0.07;
    // Example: two panels are each (0.79 − 0.07) / 2 = 0.36 wide, at 0.07–0.43 and 0.50–0.86 of
    // the picture's width.
    const double each = (to - from - gap * static_cast<double>(parts.size() - 1)) / static_cast<double>(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        parts[k].left = from + static_cast<double>(k) * (each + gap);
        parts[k].right = parts[k].left + each;
    }
}

std::optional<Panel> spin_panel(const std::vector<Mark>& marks, const std::vector<Panel>& parts) {
    double first = INFINITY, last = -INFINITY;
    for (const auto& m : marks)
        if (m.kind == Mark::Kind::spin_up || m.kind == Mark::Kind::despin) {
            first = std::min(first, m.t);
            last = std::max(last, m.t);
        }
    if (!std::isfinite(first)) return std::nullopt;
    // Example: a spin-up at 1000 s and a despin at 1100 s give a margin of max(15, 5) = 15 s, so
    // the zoom runs from 985 to 1115 s.
    const double margin = std::max(0.15 * (last - first), 5.0);  // s
    Panel zoom{first - margin, last + margin, 0.0, 0.0, {}};
    // Only the panel holding the first spin mark is tried; if no panel holds it, there is no zoom.
    for (const auto& p : parts)
        if (first >= p.t0 && first <= p.t1) {
            constexpr double sliver = 0.05;  // of the panel: narrower than that, a spin phase is a few pixels
            // A span wider than 5 % of its panel already shows clearly there, so it gets no zoom;
            // the 130 s example in a 36000 s panel passes, as 5 % is 1800 s.
            if (zoom.t1 - zoom.t0 > sliver * (p.t1 - p.t0)) return std::nullopt;
            zoom.t0 = std::max(zoom.t0, p.t0);
            zoom.t1 = std::min(zoom.t1, p.t1);
            zoom.title = "spin-up to despin, zoomed";
            return zoom;
        }
    return std::nullopt;
}

std::size_t longest_label(const std::vector<Mark>& marks, const Panel& p) {
    std::size_t n = 0;
    for (const auto& m : marks)
        if (m.t >= p.t0 && m.t <= p.t1)
            for (const auto& line : label_lines(m.label)) n = std::max(n, line.size());
    return n;
}

std::string headroom_range(double lo, double hi, bool logarithmic, std::size_t longest, double graph_px) {
    // The labels hang from the top of the graph (2 % of it down), their boxes a few pixels longer
    // than their letters; the curves keep below them.
    const double band = longest == 0 ? 0.03 : std::min((static_cast<double>(longest) * label_char + 24.0) / graph_px + 0.02, 0.6);
    auto to_axis = [&](double v) { return logarithmic ? std::log10(v) : v; };
    auto from_axis = [&](double v) { return logarithmic ? std::pow(10.0, v) : v; };
    // On a logarithmic axis the range is padded in decades (log10) and then turned back.
    double a = to_axis(lo), b = to_axis(hi);
    if (!(b - a > 1e-5 * std::max(std::abs(a), std::abs(b)))) {
        // A single value, or values closer than the range's figures tell apart: a range about
        // them, as gnuplot refuses an empty one.
        const double pad = logarithmic ? 0.5 : (a != 0.0 ? std::abs(a) * 0.01 : 1.0);
        a -= pad;
        b += pad;
    }
    const double bottom = a - 0.03 * (b - a);
    // top makes the band exactly that share of the whole range, (top − b) / (top − bottom) = band;
    // for example, 0 to 100 with band 0.2 gives bottom −3 and top 100 + 103 × 0.25 = 125.75.
    const double top = b + (b - bottom) * band / (1.0 - band);
    return "set yrange [" + num(from_axis(bottom)) + ":" + num(from_axis(top)) + "]\n";
}

std::string line_colours() {
    static constexpr const char* colours[] = {"#000000", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b",
                                              "#e377c2", "#d62728", "#bcbd22", "#17becf"};
    std::string s;
    // These are line types 1 to 9, matching the colour index the constructor gives each vessel,
    // which wraps after nine.
    for (std::size_t i = 0; i < std::size(colours); ++i)
        s += "set linetype " + std::to_string(i + 1) + " lc rgb '" + colours[i] + "' lw 2 dt solid pt 7\n";
    return s;
}

std::string line_width(std::size_t i, std::size_t n) {
    constexpr double thinnest = 1.8, widest = 6.3;  // pixels
    // The first series is the widest, each next one a step thinner, with the step at most 3 px;
    // for example, n = 3 gives 6.3, 4.05 and 1.8, n = 2 gives 4.8 and 1.8, and n = 1 gives 1.8.
    const double step = n > 1 ? std::min(3.0, (widest - thinnest) / static_cast<double>(n - 1)) : 0.0;
    return num(thinnest + step * static_cast<double>(n - 1 - i));
}

std::vector<std::string> label_lines(const std::string& label) {
    constexpr std::size_t one_line = 24;  // letters; a longer label is broken in two
    if (label.size() <= one_line) return {label};
    const double middle = static_cast<double>(label.size()) / 2.0;
    auto off = [&](std::size_t i) { return std::abs(static_cast<double>(i) - middle); };
    std::size_t best = std::string::npos;
    // Example: a 30-letter label with spaces at 10 and 18 (middle 15) breaks at 18; when two
    // spaces are equally near the middle, the earlier one wins.
    for (std::size_t i = label.find(' '); i != std::string::npos; i = label.find(' ', i + 1))
        if (best == std::string::npos || off(i) < off(best)) best = i;
    if (best == std::string::npos) return {label};
    return {label.substr(0, best), label.substr(best + 1)};
}

namespace {

// Lines as one gnuplot double-quoted string, where "\n" breaks them.
std::string quoted_lines(const std::vector<std::string>& lines) {
    std::string out = "\"";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\\n";
        for (char c : lines[i]) {
            // Backslash and quote are escaped so the string cannot end early; a raw line break
            // becomes a space, since "\n" is kept for breaking the lines.
            if (c == '\\' || c == '"') out += '\\';
            out += (c == '\n' || c == '\r') ? ' ' : c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string event_lines(const std::vector<Mark>& marks, const Panel& p, double width_px, const TimeUnit& u) {
    std::string s;
    const double px = (p.right - p.left) * width_px;
    const double span = p.t1 - p.t0;
    std::vector<const Mark*> shown;
    std::vector<double> at_px;  // left edge of each label's place
    std::vector<double> across;  // pixels each label takes across: a slot a line
    double free_from = 0.0;
    for (const auto& m : marks) {
        if (m.t < p.t0 || m.t > p.t1) continue;
        const std::string x = num(m.t / u.seconds);
        s += "set arrow from first " + x + ", graph 0 to first " + x +
             ", graph 1 nohead lc rgb '#909090' lw 1 dt 3 back\n";
        shown.push_back(&m);
        across.push_back(label_slot * static_cast<double>(label_lines(m.label).size()));
        // Each label starts at its mark's pixel, or just after the previous label if that one
        // reaches further, so labels never overlap; they are laid out in the order marks holds
        // them.
        at_px.push_back(std::max((m.t - p.t0) / span * px + 1.0, free_from));
        free_from = at_px.back() + across.back();
    }
    // Labels pushed past the panel's end move back, each keeping its place in the order.
    double limit = px - 3.0;
    // Walking back from the right, each label ends no later than the next label's start, or 3 px
    // short of the panel's edge.
    for (std::size_t i = at_px.size(); i-- > 0;) {
        at_px[i] = std::min(at_px[i], limit - across[i]);
        limit = at_px[i];
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (at_px[i] < 0.0) continue;  // more labels than the panel has room for
        // A rotated text lies to the left of its point, its next line to the right of the first.
        const double label_t = p.t0 + (at_px[i] + label_slot - 2.0) / px * span;
        s += "set label " + quoted_lines(label_lines(shown[i]->label)) + " at first " + num(label_t / u.seconds) +
             ", graph 0.98 rotate by 90 right font ',8' textcolor rgb '#404040' boxed front\n";
    }
    return s;
}

Builder::Builder(const PhaseRecordData& d, const std::filesystem::path& out_dir, std::vector<std::filesystem::path>& pictures,
                 const std::vector<std::filesystem::path>& write_to)
    : d_(d), out_dir_(out_dir), pictures_(pictures), write_to_(write_to) {
    // Vessels are taken in the order they first appear in the telemetry; the colour index cycles
    // from 1 to 9 to match line_colours.
    for (const auto& r : d.telemetry)
        if (std::none_of(vessels_.begin(), vessels_.end(), [&](const Series& s) { return s.vessel == r.vessel; }))
            vessels_.push_back(Series{r.vessel, static_cast<int>(vessels_.size() % 9) + 1});
    std::set<std::string> refs;
    for (const auto& r : d.telemetry) refs.insert(r.ref);
    // The map is keyed by vessel and exact time, and when a key repeats the last sample wins; it
    // points into d.trajectory, so d must outlive the Builder.
    for (const auto& s : d.trajectory) at_[{s.vessel, s.t}] = &s;
    // The Earth frame holds only when there is a trajectory, the telemetry uses Earth and at least
    // one other reference body, and Earth's radius is known.
    earth_frame_ = !d.trajectory.empty() && refs.count("Earth") > 0 && refs.size() > 1 && d.earth_radius > 0.0;
    single_ref_ = refs.size() == 1 ? *refs.begin() : std::string();
}

std::filesystem::path Builder::begin_picture(const std::string& name, int width, int height) {
    const auto file = out_dir_ / (name + ".png");
    // The n-th picture begun goes to write_to's n-th entry when there is one, but pictures_ always
    // records its name in out_dir.
    const auto& target = pictures_.size() < write_to_.size() ? write_to_[pictures_.size()] : file;
    pictures_.push_back(file);
    // reset clears the previous picture's settings, and noenhanced makes labels print their
    // characters literally.
    s_ += "reset\nset terminal pngcairo size " + std::to_string(width) + "," + std::to_string(height) +
          " noenhanced font 'DejaVu Sans,10'\nset output " + gnuplot_string(target.string()) + "\n" + line_colours();
    return file;
}

const TrajectorySample* Builder::sample(const std::string& vessel, double t) const {
    // The match is on exact time, so a telemetry row at a time with no trajectory sample gets
    // nullptr.
    auto it = at_.find({vessel, t});
    return it == at_.end() ? nullptr : it->second;
}

std::vector<TimeRow> Builder::time_rows(const std::string& vessel) const {
    std::vector<TimeRow> out;
    const std::string* ref = nullptr;
    for (const auto& r : d_.telemetry) {
        if (r.vessel != vessel) continue;
        // The last flag marks a change of reference body since this vessel's previous row; in the
        // Earth frame it stays false, as every value there is relative to Earth.
        TimeRow row{r.t, r.altitude, r.speed, r.spin_rate, r.mass, !earth_frame_ && ref != nullptr && *ref != r.ref};
        ref = &r.ref;
        if (earth_frame_) {
            const TrajectorySample* s = sample(vessel, r.t);
            // In the Earth frame, a row with no trajectory sample at its exact time is left out.
            if (s == nullptr) continue;
            row.altitude = s->pos.norm() - d_.earth_radius;
            row.speed = s->vel.norm();
        }
        out.push_back(row);
    }
    return out;
}

std::vector<const TrajectorySample*> Builder::moon_samples() const {
    std::vector<const TrajectorySample*> out;
    for (const auto& s : d_.trajectory)
        if (out.empty() || out.back()->t != s.t) out.push_back(&s);
    return out;
}

bool Builder::reaches_moon() const {
    return std::any_of(d_.telemetry.begin(), d_.telemetry.end(), [](const TelemetryRow& r) { return r.ref == "Moon"; });
}

}  // namespace runner::pictures
