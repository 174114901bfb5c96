// The gnuplot script of a phase's pictures as it is built: the phase's data, the pieces every
// picture shares (panels, event lines, ranges, time units), and one member function per picture
// or family of pictures, each in the file named for it:
//
//   time_plots.cpp     altitude.png, speed.png, spin.png, mass.png
//   ground_track.cpp   ground-track.png
//   ascent.cpp         ascent.png
//   trajectories.cpp   trajectory-earth-centred.png, trajectory-moon-rotating.png,
//                      trajectory-near-earth.png
#pragma once

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/pictures.h"

namespace runner::pictures {

using host::Vec3;

// A number as gnuplot reads it, to the precision a picture needs.
std::string num(double v);

struct TimeUnit {
    double seconds;
    const char* name;
};

// The unit that makes a span of time readable: seconds up to ten minutes, minutes up to two
// hours, hours up to three days, days beyond.
TimeUnit time_unit(double span);

// A stretch of the phase drawn as one plot, between screen fractions left and right.
struct Panel {
    double t0, t1;
    double left = 0.0, right = 0.0;
    std::string title;  // over the panel, for a panel that zooms into another
};

constexpr int plot_height = 600;   // pixels of the time plots
constexpr int single_width = 1000;  // pixels of a time plot in one panel
constexpr int panel_width = 400;    // pixels more for each further panel
constexpr double label_slot = 13.0;  // pixels a rotated label of the event lines takes across
constexpr double label_char = 5.8;   // pixels a letter of a label takes along it
constexpr double graph_top = 0.90, graph_bottom = 0.11;  // screen fractions of the time plots' graphs

// One panel, or two when the moments crowd the start of a long phase: the first up to a
// little after the last moment before the longest quiet stretch, the second the rest.
std::vector<Panel> panels(const std::vector<Mark>& marks, double t0, double t1);
// The panels placed side by side across the picture, the key to their right.
void place(std::vector<Panel>& parts);
// A panel of its own for the spin-up, burn and despin of a spinning stage, when they take a
// sliver of the panel they are in: from a little before the first spin-up to a little after
// the last despin.
std::optional<Panel> spin_panel(const std::vector<Mark>& marks, const std::vector<Panel>& parts);

// The y range of a panel whose values go from lo to hi, with room above them for the event
// lines' labels, longest characters long, so that no label lies on a curve.
std::string headroom_range(double lo, double hi, bool logarithmic, std::size_t longest, double graph_px);
// A moment's label as it is drawn: in one line, or in two when it is long, broken at the space
// nearest its middle.
std::vector<std::string> label_lines(const std::string& label);
// The longest line of the labels of the marks within a panel, in characters.
std::size_t longest_label(const std::vector<Mark>& marks, const Panel& p);

// Line colours that tell the vessels apart and none of Earth's blue or the Moon's grey, as
// gnuplot line types 1 to 9 (a vessel keeps its line type in every picture).
std::string line_colours();
// The width of the line of vessel i of n: each wider than those drawn after it, so that lines
// that lie on one another still all show.
std::string line_width(std::size_t i, std::size_t n);

// The event lines of a panel and their labels, rotated, each beside its line or, where lines
// crowd, in the next free place: to the right, or to the left near the panel's end.
std::string event_lines(const std::vector<Mark>& marks, const Panel& p, double width_px, const TimeUnit& u);

struct Series {
    std::string vessel;
    int colour = 1;  // gnuplot line type: a vessel has the same colour in every picture
};

// The phase's figures per vessel as the time plots draw them.
struct TimeRow {
    double t, altitude, speed, spin, mass;  // altitude in the plot's unit, m or km
    bool breaks = false;  // altitude above another body from here: the line is broken
};

class Builder {
public:
    Builder(const PhaseRecordData& d, const std::filesystem::path& out_dir, std::vector<std::filesystem::path>& pictures,
            const std::vector<std::filesystem::path>& write_to);

    // The whole script: the time plots, the ground track, and the trajectories of a phase that
    // reaches the Moon.
    std::string script();
    // The time plots alone.
    std::string time_plots_script();

private:
    std::filesystem::path begin_picture(const std::string& name, int width, int height);
    void end_picture() { s_ += "unset output\n"; }

    const TrajectorySample* sample(const std::string& vessel, double t) const;
    std::vector<TimeRow> time_rows(const std::string& vessel) const;
    // The Moon's samples, one per time.
    std::vector<const TrajectorySample*> moon_samples() const;
    bool reaches_moon() const;

    // time_plots.cpp
    void time_plots();
    // ground_track.cpp
    void ground_track();
    // ascent.cpp
    void ascent();
    // trajectories.cpp
    void trajectories();
    void near_earth(const std::string& traveller);
    // Where the flight meets the Moon and who: the arrival, else the closest any vessel comes.
    std::pair<double, std::string> meeting() const;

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
    void begin_map(const std::string& name, const std::string& title);
    void circle(int id, double x, double y, double r, const char* colour, bool filled);
    // Paths of every vessel that leaves the ground, in a plane: x and y (thousand km) of a sample.
    template <class Project>
    std::string paths(const std::string& prefix, Project project, double until = INFINITY);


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

}  // namespace runner::pictures
