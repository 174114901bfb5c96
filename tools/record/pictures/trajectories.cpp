// trajectory-earth-centred.png, trajectory-moon-rotating.png and trajectory-near-earth.png: the
// paths about Earth in the plane of the Moon's orbit, in a frame turning with the Moon, and the
// first hours near Earth in the plane of the path.
#include "record/pictures/builder.h"

#include <algorithm>
#include <cmath>

#include "record/plot.h"

namespace runner::pictures {

namespace {

// The bodies are named in the key, by their marks, rather than by texts on the picture where a
// path may run: an entry of the key and nothing drawn.
std::string key_entry(const std::string& title, int point, const char* colour) {
    // The entry starts with a comma so it can be appended after an existing plot clause.
    std::string s = ", NaN with points pt ";
    s += std::to_string(point);
    s += " ps 2 lc rgb '";
    s += colour;
    s += "' title ";
    s += gnuplot_string(title);
    return s;
}

constexpr const char* earth_colour = "#2a6fbf";

}  // namespace

// This uses the first arrival mark if there is one. Otherwise it takes the sample of any vessel
// nearest the Moon's centre, starting from the last sample so that a result exists even if no
// distance is finite.
std::pair<double, std::string> Builder::meeting() const {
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

void Builder::begin_map(const std::string& name, const std::string& title) {
    constexpr int width = 1000;
    // The 1e-3 floor keeps a box that has shrunk to a point from dividing by zero below.
    const double dx = std::max(box_.x1 - box_.x0, 1e-3), dy = std::max(box_.y1 - box_.y0, 1e-3);
    // A margin of 5% of the larger side is added on every side.
    const double mx = 0.05 * std::max(dx, dy);
    // The data area, width minus 140 px, is scaled by the aspect ratio, then 190 px are added for
    // the title and key. With dx = 800 and dy = 400, mx is 40, and 860 × 480 / 880 ≈ 469 gives a
    // height of 659 (within the 450..1000 clamp).
    const int height = std::clamp(static_cast<int>((width - 140) * (dy + 2 * mx) / (dx + 2 * mx)) + 190, 450, 1000);
    begin_picture(name, width, height);
    s_ += "set title " + gnuplot_string(title) +
          "\nset grid\nset size ratio -1\nset key outside below horizontal\n"
          "set xrange [" + num(box_.x0 - mx) + ":" + num(box_.x1 + mx) + "]\nset yrange [" + num(box_.y0 - mx) + ":" +
          num(box_.y1 + mx) + "]\n";
}

// The circle is placed in data coordinates and drawn in front of the paths. Reusing an id
// redefines that object, so each picture sets ids 1 to 3 afresh.
void Builder::circle(int id, double x, double y, double r, const char* colour, bool filled) {
    s_ += "set object " + std::to_string(id) + " circle at first " + num(x) + "," + num(y) + " size first " + num(r) +
          " fc rgb '" + colour + "' " + (filled ? "fs solid 1.0 border" : "fs empty border") + " lc rgb '" + colour +
          "' lw 1.5 front\n";
}

template <class Project>
std::string Builder::paths(const std::string& prefix, Project project, double until) {
    std::vector<std::pair<std::size_t, std::string>> drawn;  // vessel, its data block's name
    for (std::size_t i = 0; i < vessels_.size(); ++i) {
        std::string block;
        double highest = 0.0;
        // The extent is grown on a copy and kept (at 526) only for a vessel that leaves the
        // ground, so a vessel that stays on the pad does not widen the picture.
        Box box = box_;
        for (const auto& s : d_.trajectory) {
            if (s.vessel != vessels_[i].vessel || s.t > until) continue;
            const auto [x, y] = project(s, s.pos);
            block += num(x / 1e6) + " " + num(y / 1e6) + "\n";
            box.add(x / 1e6, y / 1e6);
            // This tracks the highest height above Earth's mean radius; under 1000 m the vessel
            // counts as staying on the ground.
            highest = std::max(highest, s.pos.norm() - d_.earth_radius);
        }
        if (highest < 1000.0) continue;  // stays on the ground
        box_ = box;
        const std::string name = "$" + prefix + std::to_string(i);
        s_ += name + " << EOD\n" + block + "EOD\n";
        drawn.emplace_back(i, name);
    }
    std::string plot;
    // Widths follow the position among the drawn vessels, not the vessel index, so the widest line
    // is always the first one drawn.
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const auto& [i, name] = drawn[k];
        plot += (plot.empty() ? "" : ", ") + name + " with lines lw " + line_width(k, drawn.size()) + " lt " +
                std::to_string(vessels_[i].colour) + " title " + gnuplot_string(vessels_[i].vessel);
    }
    return plot;
}

void Builder::trajectories() {
    const auto moon = moon_samples();
    const auto [t_meet, traveller] = meeting();
    // This picks the Moon sample nearest in time to the meeting.
    const TrajectorySample* meet = moon.front();
    for (const auto* m : moon)
        if (std::abs(m->t - t_meet) < std::abs(meet->t - t_meet)) meet = m;
    // The plane of the Moon's orbit over the phase, x towards the Moon at the meeting.
    Vec3 normal = Vec3::Zero();
    // The normals are averaged after normalising each one, so every sample weighs alike whatever
    // its distance and speed.
    for (const auto* m : moon) normal += m->moon_pos.cross(m->moon_vel).normalized();
    normal.normalize();
    // The x axis is the Moon's direction at the meeting projected into the plane; y then completes
    // a right-handed frame.
    const Vec3 x_axis = (meet->moon_pos - normal * normal.dot(meet->moon_pos)).normalized();
    const Vec3 y_axis = normal.cross(x_axis);
    auto in_plane = [&](const TrajectorySample&, const Vec3& p) {
        return std::make_pair(p.dot(x_axis), p.dot(y_axis));
    };
    const double re = d_.earth_radius / 1e6, rm = d_.moon_radius / 1e6;

    // The box starts as Earth's disc, so Earth always fits, and grows with each flown path and
    // Moon position.
    box_ = Box{};
    box_.add(-re, -re);
    box_.add(re, re);
    std::string plot = paths("centred", in_plane);
    s_ += "$moonpath << EOD\n";
    for (const auto* m : moon) {
        const auto [x, y] = in_plane(*m, m->moon_pos);
        s_ += num(x / 1e6) + " " + num(y / 1e6) + "\n";
        // Both corners of the Moon's disc are added so the whole disc fits in the picture.
        box_.add(x / 1e6 - rm, y / 1e6 - rm);
        box_.add(x / 1e6 + rm, y / 1e6 + rm);
    }
    s_ += "EOD\n";
    begin_map("trajectory-earth-centred",
              "Trajectory about Earth in the plane of the Moon's orbit, x towards the Moon at arrival");
    s_ += "set xlabel 'x (thousand km)'\nset ylabel 'y (thousand km)'\n";
    circle(1, 0.0, 0.0, re, earth_colour, true);
    const auto [mx, my] = in_plane(*meet, meet->moon_pos);
    circle(2, mx / 1e6, my / 1e6, rm, "#808080", true);
    const auto [sx, sy] = in_plane(*moon.front(), moon.front()->moon_pos);
    circle(3, sx / 1e6, sy / 1e6, rm, "#808080", false);
    s_ += "plot $moonpath with lines lw 1 dt 2 lc rgb '#606060' title 'Moon''s path'";
    s_ += key_entry("Earth", 7, earth_colour);
    // The meeting time is shown in hours to one decimal: 9000 s gives 2.5 h.
    s_ += key_entry("Moon at arrival (" + num(std::round(meet->t / 3600.0 * 10.0) / 10.0) + " h)", 7, "#808080");
    s_ += key_entry("Moon at the start", 6, "#808080");
    if (!plot.empty()) {
        s_ += ", ";
        s_ += plot;
    }
    s_ += "\n";
    end_picture();

    // Turning with the Moon: x towards it, y along its motion in its orbit's plane.
    auto turning = [&](const TrajectorySample& s, const Vec3& p) {
        // The axes are rebuilt for each sample, so the Moon always lies on the x axis and y points
        // along its motion.
        const Vec3 x = s.moon_pos.normalized();
        const Vec3 y = s.moon_pos.cross(s.moon_vel).normalized().cross(x);
        return std::make_pair(p.dot(x), p.dot(y));
    };
    box_ = Box{};
    box_.add(-re, -re);
    box_.add(re, re);
    std::string turning_plot = paths("turning", turning);
    // The Moon's nearest and farthest distances become a segment on the x axis, showing how far it
    // ranges over the phase.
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
    circle(1, 0.0, 0.0, re, earth_colour, true);
    // The Moon at the meeting sits on the x axis at its distance from Earth's centre.
    const double md = meet->moon_pos.norm() / 1e6;
    circle(2, md, 0.0, rm, "#808080", true);
    s_ += "plot $moonline with lines lw 3 lc rgb '#a0a0a0' title 'Moon''s distance over the phase'";
    s_ += key_entry("Earth", 7, earth_colour);
    s_ += key_entry("Moon at arrival", 7, "#808080");
    if (!turning_plot.empty()) {
        s_ += ", ";
        s_ += turning_plot;
    }
    s_ += "\n";
    end_picture();

    // The traveller from meeting picks the vessel whose starting plane frames the near-Earth
    // picture.
    near_earth(traveller);
}

// The first hours of a long phase near Earth, in the plane of the path of the vessel that
// meets the Moon as it set out: the parking orbit, the burns and the departure.
void Builder::near_earth(const std::string& traveller) {
    // This picture is made only when time_plots has split the phase into two panels.
    if (!busy_until_) return;
    const TrajectorySample* start = nullptr;
    for (const auto& s : d_.trajectory)
        if (s.vessel == traveller) {
            start = &s;
            break;
        }
    // The first sample of the traveller defines the plane. A zero cross product, for example at
    // rest or moving straight out, leaves no plane to draw in.
    if (start == nullptr || start->pos.cross(start->vel).norm() == 0.0) return;
    const Vec3 normal = start->pos.cross(start->vel).normalized();
    // The x axis points to where the traveller was at its first sample, and y along its motion
    // then.
    const Vec3 x_axis = start->pos.normalized();
    const Vec3 y_axis = normal.cross(x_axis);
    const double re = d_.earth_radius / 1e6;
    box_ = Box{};
    box_.add(-re, -re);
    box_.add(re, re);
    std::string plot = paths(
        "near", [&](const TrajectorySample&, const Vec3& p) { return std::make_pair(p.dot(x_axis), p.dot(y_axis)); },
        *busy_until_);
    // No picture is begun when no vessel rose 1000 m before that time.
    if (plot.empty()) return;  // nothing left the ground
    begin_map("trajectory-near-earth", "Near Earth until " + num(std::round(*busy_until_ / 60.0)) +
                                           " min, in the plane of " + traveller + "'s path as it set out");
    s_ += "set xlabel 'x, towards where it set out (thousand km)'\nset ylabel 'y, along its motion then (thousand km)'\n";
    circle(1, 0.0, 0.0, re, earth_colour, true);
    s_ += "plot " + plot + key_entry("Earth", 7, earth_colour) + "\n";
    end_picture();
}

}  // namespace runner::pictures
