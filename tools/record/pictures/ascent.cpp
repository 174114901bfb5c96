// ascent.png: a launcher's climb while its engines burn, in four panels against mission time:
// altitude, speed through the air, dynamic pressure with its maximum marked, and the pitch the
// vehicle held beside the pitch of its path through the air (apart where it pitches over and
// where the program takes over from the gravity turn). The stagings are dashed lines.
#include "record/pictures/builder.h"

#include <algorithm>

#include "record/plot.h"

namespace runner::pictures {

void Builder::ascent() {
    if (d_.ascent.empty()) return;
    // The first launcher's ascent: the one that lifted off.
    const std::string vessel = d_.ascent.front().vessel;
    std::string data = "$ascent << EOD\n";
    double t0 = INFINITY, t1 = -INFINITY;
    const AscentSample* top = nullptr;  // the largest dynamic pressure
    for (const auto& a : d_.ascent) {
        if (a.vessel != vessel) continue;
        data += num(a.t) + " " + num(a.altitude / 1000.0) + " " + num(a.airspeed) + " " + num(a.q / 1000.0) + " " +
                num(a.pitch) + " " + num(a.path_pitch) + "\n";
        t0 = std::min(t0, a.t);
        t1 = std::max(t1, a.t);
        if (top == nullptr || a.q > top->q) top = &a;
    }
    data += "EOD\n";
    if (!(t1 > t0)) t1 = t0 + 1.0;
    std::string stagings;
    for (const auto& m : d_.marks)
        if (m.kind == Mark::Kind::staging && m.vessel == vessel && m.t >= t0 && m.t <= t1)
            stagings += "set arrow from " + num(m.t) + ", graph 0 to " + num(m.t) +
                        ", graph 1 nohead dt 2 lc rgb '#808080'\n";

    begin_picture("ascent", 1200, 800);
    s_ += data;
    s_ += "set multiplot layout 2,2 title " + gnuplot_string(vessel + "'s ascent, its engines burning") + "\n";
    s_ += "set grid\nset xrange [" + num(t0) + ":" + num(t1) + "]\nset xlabel 'mission time (s)'\nunset key\n";
    auto panel = [&](const std::string& title, const std::string& ylabel, const std::string& plot) {
        s_ += "unset label\nunset arrow\n" + stagings;
        s_ += "set title " + gnuplot_string(title) + "\nset ylabel " + gnuplot_string(ylabel) + "\n";
        s_ += "plot " + plot + "\n";
    };
    panel("Altitude", "altitude above Earth's mean radius (km)", "$ascent using 1:2 with lines lw 2 lt 1");
    panel("Speed through the air", "airspeed (m/s)", "$ascent using 1:3 with lines lw 2 lt 1");
    s_ += "unset label\nunset arrow\n" + stagings;
    if (top != nullptr && top->q > 0.0) {
        char text[96];
        std::snprintf(text, sizeof text, "max q %.1f kPa at %.0f s, %.1f km up", top->q / 1000.0, top->t,
                      top->altitude / 1000.0);
        s_ += "set label 1 " + gnuplot_string(text) + " at " + num(top->t) + "," + num(top->q / 1000.0) +
              " point pt 7 ps 1.2 offset 1,0.6\n";
    }
    s_ += "set title 'Dynamic pressure'\nset ylabel 'dynamic pressure (kPa)'\n";
    s_ += "set yrange [0:" + num(top != nullptr && top->q > 0.0 ? 1.2 * top->q / 1000.0 : 1.0) + "]\n";
    s_ += "plot $ascent using 1:4 with lines lw 2 lt 1\nset autoscale y\n";
    s_ += "set key top right\n";
    panel("Pitch above the horizon", "pitch (degrees)",
          "$ascent using 1:5 with lines lw 2 lt 1 title 'the vehicle', $ascent using 1:6 with lines lw 1.5 lt 2 dt 2 "
          "title 'its path through the air'");
    s_ += "unset multiplot\n";
    end_picture();
}

}  // namespace runner::pictures
