#include "record/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "record/plot.h"
#include "runner/script.h"

namespace runner {

namespace {

using host::Vec3;

// A number as gnuplot reads it, to the precision a picture needs.
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.7g", v);
    return b;
}

struct TimeUnit {
    double seconds;
    const char* name;
};

// The unit that makes a span of time readable: seconds up to ten minutes, minutes up to two
// hours, hours up to three days, days beyond.
TimeUnit time_unit(double span) {
    if (span <= 600.0) return {1.0, "s"};
    if (span <= 7200.0) return {60.0, "min"};
    if (span <= 3.0 * 86400.0) return {3600.0, "h"};
    return {86400.0, "days"};
}

// A stretch of the phase drawn as one plot, between screen fractions left and right.
struct Panel {
    double t0, t1;
    double left, right;
};

constexpr int plot_height = 600;   // pixels of the time plots
constexpr int single_width = 1000;  // pixels of a time plot in one panel
constexpr int split_width = 1400;   // and in two
constexpr double label_slot = 13.0;  // pixels a rotated label of the event lines takes across

// One panel, or two when the moments crowd the start of a long phase: the first up to a
// little after the last moment before the longest quiet stretch, the second the rest.
std::vector<Panel> panels(const std::vector<Mark>& marks, double t0, double t1) {
    const double span = t1 - t0;
    std::vector<double> times;
    for (const auto& m : marks)
        if (m.t >= t0 && m.t <= t1) times.push_back(m.t);
    times.push_back(t1);
    std::sort(times.begin(), times.end());
    double gap = 0.0, before = t0;
    for (std::size_t i = 0; i + 1 < times.size(); ++i)
        if (times[i + 1] - times[i] > gap) {
            gap = times[i + 1] - times[i];
            before = times[i];
        }
    constexpr double long_phase = 6.0 * 3600.0;  // s
    if (times.size() < 2 || span < long_phase || gap < 0.5 * span || before - t0 > 0.25 * span)
        return {Panel{t0, t1, 0.09, 0.82}};
    const double split = before + std::max(0.1 * (before - t0), 0.002 * span);
    return {Panel{t0, split, 0.07, 0.43}, Panel{split, t1, 0.50, 0.86}};
}

// The event lines of a panel and their labels, rotated, each beside its line or, where lines
// crowd, in the next free place: to the right, or to the left near the panel's end.
std::string event_lines(const std::vector<Mark>& marks, const Panel& p, double width_px, const TimeUnit& u) {
    std::string s;
    const double px = (p.right - p.left) * width_px;
    const double span = p.t1 - p.t0;
    std::vector<const Mark*> shown;
    std::vector<double> at_px;  // left edge of each label's place
    double free_from = 0.0;
    for (const auto& m : marks) {
        if (m.t < p.t0 || m.t > p.t1) continue;
        const std::string x = num(m.t / u.seconds);
        s += "set arrow from first " + x + ", graph 0 to first " + x +
             ", graph 1 nohead lc rgb '#909090' lw 1 dt 3 back\n";
        shown.push_back(&m);
        at_px.push_back(std::max((m.t - p.t0) / span * px + 1.0, free_from));
        free_from = at_px.back() + label_slot;
    }
    // Labels pushed past the panel's end move back, each keeping its place in the order.
    double limit = px - label_slot - 3.0;
    for (std::size_t i = at_px.size(); i-- > 0;) {
        at_px[i] = std::min(at_px[i], limit);
        limit = at_px[i] - label_slot;
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (at_px[i] < 0.0) continue;  // more labels than the panel has room for
        // A rotated text lies to the left of its point.
        const double label_t = p.t0 + (at_px[i] + label_slot - 2.0) / px * span;
        s += "set label " + gnuplot_string(shown[i]->label) + " at first " + num(label_t / u.seconds) +
             ", graph 0.98 rotate by 90 right font ',8' textcolor rgb '#404040' boxed front\n";
    }
    return s;
}

// A range command for values from lo to hi: autoscaled, or around a single value.
std::string range(const char* axis, double lo, double hi) {
    if (lo < hi) return std::string("set ") + axis + "range [*:*]\n";
    const double pad = lo != 0.0 ? std::abs(lo) * 0.01 : 1.0;
    return std::string("set ") + axis + "range [" + num(lo - pad) + ":" + num(hi + pad) + "]\n";
}

struct Series {
    std::string vessel;
    int colour = 1;  // gnuplot line type: a vessel has the same colour in every picture
};

// The phase's figures per vessel as the time plots draw them.
struct TimeRow {
    double t, altitude, speed, spin, mass;  // altitude in the plot's unit, m or km
};

class Builder {
public:
    Builder(const PhaseRecordData& d, const std::filesystem::path& out_dir, std::vector<std::filesystem::path>& pictures,
            const std::vector<std::filesystem::path>& write_to)
        : d_(d), out_dir_(out_dir), pictures_(pictures), write_to_(write_to) {
        for (const auto& r : d.telemetry)
            if (std::none_of(vessels_.begin(), vessels_.end(), [&](const Series& s) { return s.vessel == r.vessel; }))
                vessels_.push_back(Series{r.vessel, static_cast<int>(vessels_.size()) + 1});
        std::set<std::string> refs;
        for (const auto& r : d.telemetry) refs.insert(r.ref);
        for (const auto& s : d.trajectory) at_[{s.vessel, s.t}] = &s;
        earth_frame_ = !d.trajectory.empty() && refs.count("Earth") > 0 && refs.size() > 1 && d.earth_radius > 0.0;
        single_ref_ = refs.size() == 1 ? *refs.begin() : std::string();
    }

    std::string script() {
        if (d_.telemetry.empty()) return {};
        time_plots();
        ground_track();
        if (earth_frame_ && d_.moon_radius > 0.0 && reaches_moon()) trajectories();
        return s_;
    }

private:
    std::filesystem::path begin_picture(const std::string& name, int width, int height) {
        const auto file = out_dir_ / (name + ".png");
        const auto& target = pictures_.size() < write_to_.size() ? write_to_[pictures_.size()] : file;
        pictures_.push_back(file);
        s_ += "reset\nset terminal pngcairo size " + std::to_string(width) + "," + std::to_string(height) +
              " noenhanced font 'DejaVu Sans,10'\nset output " + gnuplot_string(target.string()) + "\n";
        return file;
    }
    void end_picture() { s_ += "unset output\n"; }

    const TrajectorySample* sample(const std::string& vessel, double t) const {
        auto it = at_.find({vessel, t});
        return it == at_.end() ? nullptr : it->second;
    }

    std::vector<TimeRow> time_rows(const std::string& vessel) const {
        std::vector<TimeRow> out;
        for (const auto& r : d_.telemetry) {
            if (r.vessel != vessel) continue;
            TimeRow row{r.t, r.altitude, r.speed, r.spin_rate, r.mass};
            if (earth_frame_) {
                const TrajectorySample* s = sample(vessel, r.t);
                if (s == nullptr) continue;
                row.altitude = s->pos.norm() - d_.earth_radius;
                row.speed = s->vel.norm();
            }
            out.push_back(row);
        }
        return out;
    }

    // The Moon's samples, one per time.
    std::vector<const TrajectorySample*> moon_samples() const {
        std::vector<const TrajectorySample*> out;
        for (const auto& s : d_.trajectory)
            if (out.empty() || out.back()->t != s.t) out.push_back(&s);
        return out;
    }

    bool reaches_moon() const {
        return std::any_of(d_.telemetry.begin(), d_.telemetry.end(), [](const TelemetryRow& r) { return r.ref == "Moon"; });
    }

    void time_plots() {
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
            for (const auto& r : rows[v.vessel]) highest = std::max(highest, std::abs(r.altitude));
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
                        if (r.t >= p.t0 && r.t <= p.t1) {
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

    void ground_track() {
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
            plot += (plot.empty() ? "" : ", ") + std::string("$track") + std::to_string(i) + " with lines lw 2 lt " +
                    std::to_string(vessels_[i].colour) + " title " + gnuplot_string(vessels_[i].vessel);
        }
        if (plot.empty()) return;
        s_ += blocks;
        begin_picture("ground-track", 1100, 640);
        const std::string title =
            std::isfinite(until) ? "Ground track from lift-off until " + until_what + " (" + num(std::round(until)) + " s)"
                                 : "Ground track from lift-off";
        s_ += "set title " + gnuplot_string(title) +
              "\nset grid\nset size ratio 0.5\nset xrange [-180:180]\nset yrange [-90:90]\n"
              "set xtics 30\nset ytics 30\nset xlabel 'longitude (degrees east)'\nset ylabel 'latitude (degrees north)'\n"
              "set key outside right top\n";
        if (pad)
            s_ += "set label 'pad' at " + num(pad->first) + "," + num(pad->second) +
                  " point pt 7 ps 1.5 lc rgb '#000000' offset 1,1 front\n";
        s_ += "plot " + plot + "\n";
        end_picture();
    }

    // Where the flight meets the Moon and who: the arrival, else the closest any vessel comes.
    std::pair<double, std::string> meeting() const {
        for (const auto& m : d_.marks)
            if (m.kind == Mark::Kind::arrival) return {m.t, m.vessel};
        double best = INFINITY;
        std::pair<double, std::string> at{d_.trajectory.back().t, d_.trajectory.back().vessel};
        for (const auto& s : d_.trajectory)
            if (const double r = (s.pos - s.moon_pos).norm(); r < best) {
                best = r;
                at = {s.t, s.vessel};
            }
        return at;
    }

    // The extent of what a trajectory picture shows (thousand km).
    struct Box {
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        void add(double x, double y) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    };

    // A trajectory picture at one scale on both axes, its height fitted to what it shows.
    void begin_map(const std::string& name, const std::string& title) {
        constexpr int width = 1000;
        const double dx = std::max(box_.x1 - box_.x0, 1e-3), dy = std::max(box_.y1 - box_.y0, 1e-3);
        const double mx = 0.05 * std::max(dx, dy);
        const int height = std::clamp(static_cast<int>((width - 140) * (dy + 2 * mx) / (dx + 2 * mx)) + 190, 450, 1000);
        begin_picture(name, width, height);
        s_ += "set title " + gnuplot_string(title) +
              "\nset grid\nset size ratio -1\nset key outside below horizontal\n"
              "set xrange [" + num(box_.x0 - mx) + ":" + num(box_.x1 + mx) + "]\nset yrange [" + num(box_.y0 - mx) + ":" +
              num(box_.y1 + mx) + "]\n";
    }

    void circle(int id, double x, double y, double r, const char* colour, bool filled) {
        s_ += "set object " + std::to_string(id) + " circle at first " + num(x) + "," + num(y) + " size first " + num(r) +
              " fc rgb '" + colour + "' " + (filled ? "fs solid 1.0 border" : "fs empty border") + " lc rgb '" + colour +
              "' lw 1.5 front\n";
    }

    // Paths of every vessel that leaves the ground, in a plane: x and y (thousand km) of a sample.
    template <class Project>
    std::string paths(const std::string& prefix, Project project, double until = INFINITY) {
        std::string plot;
        for (std::size_t i = 0; i < vessels_.size(); ++i) {
            std::string block;
            double highest = 0.0;
            Box box = box_;
            for (const auto& s : d_.trajectory) {
                if (s.vessel != vessels_[i].vessel || s.t > until) continue;
                const auto [x, y] = project(s, s.pos);
                block += num(x / 1e6) + " " + num(y / 1e6) + "\n";
                box.add(x / 1e6, y / 1e6);
                highest = std::max(highest, s.pos.norm() - d_.earth_radius);
            }
            if (highest < 1000.0) continue;  // stays on the ground
            box_ = box;
            const std::string name = "$" + prefix + std::to_string(i);
            s_ += name + " << EOD\n" + block + "EOD\n";
            plot += (plot.empty() ? "" : ", ") + name + " with lines lw 2 lt " + std::to_string(vessels_[i].colour) +
                    " title " + gnuplot_string(vessels_[i].vessel);
        }
        return plot;
    }

    void trajectories() {
        const auto moon = moon_samples();
        const auto [t_meet, traveller] = meeting();
        const TrajectorySample* meet = moon.front();
        for (const auto* m : moon)
            if (std::abs(m->t - t_meet) < std::abs(meet->t - t_meet)) meet = m;
        // The plane of the Moon's orbit over the phase, x towards the Moon at the meeting.
        Vec3 normal = Vec3::Zero();
        for (const auto* m : moon) normal += m->moon_pos.cross(m->moon_vel).normalized();
        normal.normalize();
        const Vec3 x_axis = (meet->moon_pos - normal * normal.dot(meet->moon_pos)).normalized();
        const Vec3 y_axis = normal.cross(x_axis);
        auto in_plane = [&](const TrajectorySample&, const Vec3& p) {
            return std::make_pair(p.dot(x_axis), p.dot(y_axis));
        };
        const double re = d_.earth_radius / 1e6, rm = d_.moon_radius / 1e6;

        box_ = Box{};
        box_.add(-re, -re);
        box_.add(re, re);
        std::string plot = paths("centred", in_plane);
        s_ += "$moonpath << EOD\n";
        for (const auto* m : moon) {
            const auto [x, y] = in_plane(*m, m->moon_pos);
            s_ += num(x / 1e6) + " " + num(y / 1e6) + "\n";
            box_.add(x / 1e6 - rm, y / 1e6 - rm);
            box_.add(x / 1e6 + rm, y / 1e6 + rm);
        }
        s_ += "EOD\n";
        begin_map("trajectory-earth-centred",
                  "Trajectory about Earth in the plane of the Moon's orbit, x towards the Moon at arrival");
        s_ += "set xlabel 'x (thousand km)'\nset ylabel 'y (thousand km)'\n";
        circle(1, 0.0, 0.0, re, "#2a6fbf", true);
        const auto [mx, my] = in_plane(*meet, meet->moon_pos);
        circle(2, mx / 1e6, my / 1e6, rm, "#808080", true);
        const auto [sx, sy] = in_plane(*moon.front(), moon.front()->moon_pos);
        circle(3, sx / 1e6, sy / 1e6, rm, "#808080", false);
        s_ += "set label 'Earth' at first 0,0 offset 1.5,-1.5 front\n";
        s_ += "set label " + gnuplot_string("Moon at arrival (" + num(std::round(meet->t / 3600.0 * 10.0) / 10.0) + " h)") +
              " at first " + num(mx / 1e6) + "," + num(my / 1e6) + " right offset -1.5,1.5 front\n";
        s_ += "set label 'Moon at the start' at first " + num(sx / 1e6) + "," + num(sy / 1e6) + " offset 1.5,-1 front\n";
        s_ += "plot $moonpath with lines lw 1 dt 2 lc rgb '#606060' title 'Moon''s path'" +
              std::string(plot.empty() ? "" : ", ") + plot + "\n";
        end_picture();

        // Turning with the Moon: x towards it, y along its motion in its orbit's plane.
        auto turning = [&](const TrajectorySample& s, const Vec3& p) {
            const Vec3 x = s.moon_pos.normalized();
            const Vec3 y = s.moon_pos.cross(s.moon_vel).normalized().cross(x);
            return std::make_pair(p.dot(x), p.dot(y));
        };
        box_ = Box{};
        box_.add(-re, -re);
        box_.add(re, re);
        std::string turning_plot = paths("turning", turning);
        double nearest = INFINITY, farthest = 0.0;
        for (const auto* m : moon) {
            nearest = std::min(nearest, m->moon_pos.norm());
            farthest = std::max(farthest, m->moon_pos.norm());
        }
        box_.add(nearest / 1e6 - rm, -rm);
        box_.add(farthest / 1e6 + rm, rm);
        s_ += "$moonline << EOD\n" + num(nearest / 1e6) + " 0\n" + num(farthest / 1e6) + " 0\nEOD\n";
        begin_map("trajectory-moon-rotating",
                  "Trajectory in a frame turning with the Moon: Earth at the origin, the Moon on the x axis");
        s_ += "set xlabel 'towards the Moon (thousand km)'\nset ylabel 'along the Moon''s motion (thousand km)'\n";
        circle(1, 0.0, 0.0, re, "#2a6fbf", true);
        const double md = meet->moon_pos.norm() / 1e6;
        circle(2, md, 0.0, rm, "#808080", true);
        s_ += "set label 'Earth' at first 0,0 offset 1.5,-1.5 front\n";
        s_ += "set label 'Moon at arrival' at first " + num(md) + ",0 right offset -1.5,1.5 front\n";
        s_ += "plot $moonline with lines lw 3 lc rgb '#a0a0a0' title 'Moon''s distance over the phase'" +
              std::string(turning_plot.empty() ? "" : ", ") + turning_plot + "\n";
        end_picture();

        near_earth(traveller);
    }

    // The first hours of a long phase near Earth, in the plane of the path of the vessel that
    // meets the Moon as it set out: the parking orbit, the burns and the departure.
    void near_earth(const std::string& traveller) {
        if (!busy_until_) return;
        const TrajectorySample* start = nullptr;
        for (const auto& s : d_.trajectory)
            if (s.vessel == traveller) {
                start = &s;
                break;
            }
        if (start == nullptr || start->pos.cross(start->vel).norm() == 0.0) return;
        const Vec3 normal = start->pos.cross(start->vel).normalized();
        const Vec3 x_axis = start->pos.normalized();
        const Vec3 y_axis = normal.cross(x_axis);
        const double re = d_.earth_radius / 1e6;
        box_ = Box{};
        box_.add(-re, -re);
        box_.add(re, re);
        std::string plot = paths(
            "near", [&](const TrajectorySample&, const Vec3& p) { return std::make_pair(p.dot(x_axis), p.dot(y_axis)); },
            *busy_until_);
        begin_map("trajectory-near-earth", "Near Earth until " + num(std::round(*busy_until_ / 60.0)) +
                                               " min, in the plane of " + traveller + "'s path as it set out");
        s_ += "set xlabel 'thousand km'\nset ylabel 'thousand km'\n";
        circle(1, 0.0, 0.0, re, "#2a6fbf", true);
        s_ += "plot " + plot + "\n";
        end_picture();
    }

    const PhaseRecordData& d_;
    std::filesystem::path out_dir_;
    std::vector<std::filesystem::path>& pictures_;
    const std::vector<std::filesystem::path>& write_to_;
    std::vector<Series> vessels_;
    std::map<std::pair<std::string, double>, const TrajectorySample*> at_;
    bool earth_frame_ = false;
    std::optional<double> busy_until_;  // the end of the first panel of a long phase (s)
    std::string single_ref_;
    Box box_;
    std::string s_;
};

}  // namespace

std::string phase_picture_script(const PhaseRecordData& data, const std::filesystem::path& out_dir,
                                 std::vector<std::filesystem::path>& pictures,
                                 const std::vector<std::filesystem::path>& write_to) {
    return Builder(data, out_dir, pictures, write_to).script();
}

std::vector<std::filesystem::path> draw_phase_pictures(const PhaseRecordData& data,
                                                       const std::filesystem::path& out_dir) {
    if (data.telemetry.empty()) throw InputError(out_dir.string() + ": the phase has no telemetry to draw");
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) throw InputError(out_dir.string() + ": cannot make the plot folder: " + ec.message());
    // Which pictures the phase has, then their script for the files they are drawn into.
    std::vector<std::filesystem::path> pictures;
    phase_picture_script(data, out_dir, pictures);
    run_gnuplot(
        pictures,
        [&](const std::vector<std::filesystem::path>& write_to) {
            std::vector<std::filesystem::path> again;
            return phase_picture_script(data, out_dir, again, write_to);
        },
        out_dir.string());
    return pictures;
}

}  // namespace runner
