/*
 * Turns the rows of a Monte Carlo analysis and of a launch window into gnuplot scripts, and has
 * run_gnuplot draw them as PNG files in a given folder. Each drawing function first gathers its
 * numbers from the JSON rows. It then hands run_gnuplot the list of pictures and a lambda that
 * builds the whole script for the paths it is given, with the data written inline as named data
 * blocks. num and header serve both functions: num prints numbers so that gnuplot reads them back
 * closely, and header starts each picture with fresh settings and its own output file.
 */
#include "analysis/analysis_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "mission/montecarlo.h"
#include "physics/ephemeris.h"
#include "record/plot.h"

namespace runner {

namespace {

std::string num(double v) {
    char buf[32];
    // %.9g keeps nine significant digits and switches to exponent form for small or large values;
    // for example 0.000012345 prints as 1.2345e-05, which gnuplot also reads.
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

std::string header(const std::filesystem::path& target, int width, int height) {
    // reset drops settings left by an earlier picture in the same script. noenhanced keeps
    // underscores and carets in titles as written. The output path is quoted by gnuplot_string.
    return "reset\nset terminal pngcairo size " + std::to_string(width) + "," + std::to_string(height) +
           " noenhanced font 'DejaVu Sans,10'\nset output " + gnuplot_string(target.string()) + "\n";
}

// A histogram of values into about 30 bins, as a gnuplot plot of boxes (the data block named
// `block` holds the values a line each).
std::string histogram(const std::string& block, const std::vector<double>& values, const std::string& title,
                      const std::string& xlabel) {
    std::string s = "set title " + gnuplot_string(title) + "\nset xlabel " + gnuplot_string(xlabel) +
                    "\nset ylabel 'runs'\nset style fill solid 0.6 border -1\nunset key\n";
    // With no values there is nothing to bin. A labelled plot of NaN keeps the panel in its place
    // in the multiplot, and the label is then removed so that it does not show in the next panel.
    if (values.empty()) {
        s += "set label 1 'no values' at graph 0.5, graph 0.5 center\nplot [0:1] [0:1] NaN notitle\nunset label 1\n";
        return s;
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double span = *hi - *lo;
    // The range is split into thirty bins. When all values are equal the span is 0, and the width
    // falls back to a thousandth of the value, or to 1e-9 for zero, so that w is never 0. Values
    // from 2 to 5 give a width of 0.1; values that are all 400 give 0.4.
    const double width = span > 0.0 ? span / 30.0 : std::max(std::abs(*lo) * 1e-3, 1e-9);
    s += "w = " + num(width) + "\nlo = " + num(*lo) + "\nset boxwidth w absolute\n";
    // Each value is moved to the centre of its bin, lo + w*(k + 0.5), where k is the whole number
    // of widths above lo. smooth freq then adds 1 at that centre, which gives the runs per bin.
    // With lo 2 and w 0.1, the value 2.37 falls in bin 3 and is counted at 2.35.
    s += "plot " + block + " using (lo + w * (floor(($1 - lo) / w) + 0.5)):(1.0) smooth freq with boxes lc rgb '#3b6ea8' notitle\n";
    return s;
}

}  // namespace

std::vector<std::filesystem::path> draw_montecarlo(const std::vector<nlohmann::ordered_json>& runs,
                                                   const TransferPlan& plan, const std::filesystem::path& dir) {
    std::vector<double> corrections, misses, times, speeds;
    std::vector<std::pair<double, double>> places;  // km east, north of the target
    for (const auto& r : runs) {
        // A correction is taken from every run that has one as a number, whether it arrived or
        // not; the other four series come only from runs whose result is arrived.
        if (r.at("correction").is_number()) corrections.push_back(r.at("correction").get<double>());
        if (r.value("result", std::string()) != "arrived") continue;
        misses.push_back(r.at("miss").get<double>());
        times.push_back(r.at("time_of_flight").get<double>());
        speeds.push_back(r.at("speed").get<double>());
        double e = 0.0, n = 0.0;
        offset_from_target(plan.target, r.at("latitude").get<double>(), r.at("longitude").get<double>(), e, n);
        places.emplace_back(e, n);
    }
    // The mean stays 0 when nothing arrived; time_off is then empty, and its panel shows 'no
    // values'.
    double mean_time = 0.0;
    for (double t : times) mean_time += t;
    if (!times.empty()) mean_time /= static_cast<double>(times.size());
    // arrival_ellipse works from the runs themselves, not from places. Its count decides below
    // whether the ellipse is drawn.
    const ArrivalEllipse ellipse = arrival_ellipse(runs, plan);
    // The order of this list is the order of write_to in the script: the histograms first, then
    // the arrivals.
    const std::vector<std::filesystem::path> pictures{dir / "histograms.png", dir / "arrivals.png"};
    run_gnuplot(
        pictures,
        [&](const std::vector<std::filesystem::path>& write_to) {
            // A gnuplot data block, with one value a line between '<< EOD' and 'EOD', so that the
            // data travel inside the script.
            auto block = [](const std::string& name, const std::vector<double>& v) {
                std::string s = name + " << EOD\n";
                for (double x : v) s += num(x) + "\n";
                return s + "EOD\n";
            };
            std::vector<double> time_off;
            // Times are plotted as offsets from their mean, so the axis reads in seconds about the
            // mean, and the mean itself goes into the title in hours.
            for (double t : times) time_off.push_back(t - mean_time);
            std::string s = block("$dv", corrections) + block("$miss", misses) + block("$tof", time_off) +
                            block("$speed", speeds);
            s += header(write_to[0], 1200, 900);
            s += "set multiplot layout 2,2 title " +
                 gnuplot_string(std::to_string(runs.size()) + " runs of the flight planned for " +
                                host::ephemeris::utc_text(plan.day).substr(0, 10)) +
                 "\n";
            s += histogram("$dv", corrections, "Course correction", "change of velocity (m/s)");
            s += histogram("$miss", misses, "Arrival's distance from the target", "km along the surface");
            char mean_text[32];
            std::snprintf(mean_text, sizeof mean_text, "%.2f h", mean_time / 3600.0);
            s += histogram("$tof", time_off, std::string("Time of flight about its mean of ") + mean_text,
                           "s");
            s += histogram("$speed", speeds, "Arrival speed", "m/s relative to the ground");
            s += "unset multiplot\n";

            s += "$places << EOD\n";
            for (const auto& [e, n] : places) s += num(e) + " " + num(n) + "\n";
            s += "EOD\n";
            s += header(write_to[1], 900, 900);
            s += "set title " + gnuplot_string("Arrivals about the target (" + num(plan.target.lat) + ", " +
                                               num(plan.target.lng) + "), " + std::to_string(places.size()) + " of " +
                                               std::to_string(runs.size()) + " runs") +
                 "\nset xlabel 'km east of the target'\nset ylabel 'km north of the target'\nset size ratio -1\n"
                 "set grid\nset key top right\nset parametric\nset trange [0:2*pi]\n";
            // Half the width of the square plot. It is at least 10 km, so the 10 km ring always
            // shows. It grows to hold every arrival and the ellipse's far side (the centre's
            // offset plus major), then gains a 10 % margin. With arrivals within 30 km and an
            // ellipse centred 5 km east with major 40, reach is 45, then 49.5.
            double reach = 10.0;
            for (const auto& [e, n] : places) reach = std::max({reach, std::abs(e), std::abs(n)});
            reach = std::max(reach, std::abs(ellipse.mean_east) + ellipse.major);
            reach = std::max(reach, std::abs(ellipse.mean_north) + ellipse.major);
            reach *= 1.1;
            s += "set xrange [" + num(-reach) + ":" + num(reach) + "]\nset yrange [" + num(-reach) + ":" + num(reach) +
                 "]\n";
            // The angle is in degrees. In the parametric curve below, with t running from 0 to 2π,
            // major and minor are the half-axes and are turned by a from east about the ellipse's
            // mean.
            const double a = ellipse.angle * M_PI / 180.0;
            s += "plot $places using 1:2 with points pt 7 ps 0.5 lc rgb '#3b6ea8' title 'arrivals'";
            if (ellipse.count >= 2)
                s += ", " + num(ellipse.mean_east) + " + " + num(ellipse.major) + "*cos(t)*" + num(std::cos(a)) + " - " +
                     num(ellipse.minor) + "*sin(t)*" + num(std::sin(a)) + ", " + num(ellipse.mean_north) + " + " +
                     num(ellipse.major) + "*cos(t)*" + num(std::sin(a)) + " + " + num(ellipse.minor) + "*sin(t)*" +
                     num(std::cos(a)) + " with lines lw 2 lc rgb '#c0392b' title '3-sigma ellipse'";
            s += ", 10*cos(t), 10*sin(t) with lines dt 2 lw 1.5 lc rgb 'black' title '10 km'";
            s += ", 50*cos(t), 50*sin(t) with lines dt 3 lw 1.5 lc rgb 'black' title '50 km'";
            // '+' is gnuplot's pseudo-file of sample points, and every ::0::0 keeps only the first
            // one, so the target is drawn as a single cross at the origin.
            s += ", '+' using (0):(0) every ::0::0 with points pt 2 ps 2 lw 2 lc rgb 'black' title 'target'\n";
            s += "unset parametric\n";
            return s;
        },
        "the Monte Carlo pictures");
    return pictures;
}

std::vector<std::filesystem::path> draw_window(const std::vector<nlohmann::ordered_json>& rows,
                                               const std::filesystem::path& dir) {
    const std::vector<std::filesystem::path> pictures{dir / "window.png"};
    run_gnuplot(
        pictures,
        [&](const std::vector<std::filesystem::path>& write_to) {
            std::string s = "$days << EOD\n";
            std::string failed = "$failed << EOD\n";
            for (const auto& r : rows) {
                const std::string day = r.value("day", std::string());
                // Arrived days go to $days with four values after the date. Every other day goes
                // to $failed with a 0, so it is marked on the first panel at a correction of zero.
                if (r.value("result", std::string()) == "arrived")
                    s += day + " " + num(r.at("correction").get<double>()) + " " + num(r.at("speed").get<double>()) +
                         " " + num(r.at("time_of_flight_h").get<double>()) + " " +
                         num(r.at("sun_elevation").get<double>()) + "\n";
                else
                    failed += day + " 0\n";
            }
            s += "EOD\n" + failed + "EOD\n";
            s += header(write_to[0], 1400, 1100);
            std::string title = "Launch window";
            // The range in the title is taken from the first and last rows' days.
            if (!rows.empty()) title += ", " + rows.front().value("day", std::string()) + " to " + rows.back().value("day", std::string());
            s += "set multiplot layout 4,1 title " + gnuplot_string(title) + "\n";
            s += "set xdata time\nset timefmt '%Y-%m-%d'\nset format x '%Y-%m-%d'\nset grid\nset key top right opaque box\n";
            if (!rows.empty()) {
                // The range's own days, half a day beyond each end, so that no point sits on the border.
                const double first = rows.front().at("mjd").get<double>() - 0.5;
                const double last = rows.back().at("mjd").get<double>() + 0.5;
                // gnuplot reads the x range in the timefmt then in force. The format is therefore
                // switched to '%s' for the seconds given as (MJD − 40587)·86400, then back to the
                // date format that the data blocks use. A last MJD of 40587.5 ends the range at
                // 86400.
                s += "set timefmt '%s'\nset xrange ['" + num((first - 40587.0) * 86400.0) + "':'" +
                     num((last - 40587.0) * 86400.0) + "']\nset timefmt '%Y-%m-%d'\n";
            }
            s += "set lmargin 12\n";
            // A failed day lengthens the block beyond its opening line, so comparing with the
            // opening alone tells whether there was one.
            const bool any_failed = failed != "$failed << EOD\n";
            // An empty $days block is its opening line followed at once by EOD, which is how a
            // range with no arrived day is found.
            if (s.find("$days << EOD\nEOD\n") != std::string::npos) {
                // No day arrived: the range and a word, in place of empty panels.
                s += "set label 1 'no day of the range arrived' at graph 0.5, graph 0.5 center\n"
                     "set yrange [0:1]\nplot 1/0 notitle\nunset multiplot\n";
                return s;
            }
            // The key is needed only for the 'did not arrive' entry in the first panel. It stays
            // off for the two panels after that, and is set again for the Sun's panel, which names
            // its two series.
            if (!any_failed) s += "unset key\n";
            // Five per cent of each panel's height is left above and below, so that the highest
            // and lowest points do not sit on the border.
            s += "set offsets 0, 0, graph 0.05, graph 0.05\n";
            s += "set ylabel 'correction (m/s)'\nplot $days using 1:2 with points pt 7 ps 0.4 lc rgb '#3b6ea8' notitle";
            s += any_failed ? ", $failed using 1:2 with points pt 2 ps 1 lc rgb '#c0392b' title 'did not arrive'\n" : "\n";
            s += "unset key\n";
            s += "set ylabel 'arrival speed (m/s)'\nplot $days using 1:3 with points pt 7 ps 0.4 lc rgb '#3b6ea8' notitle\n";
            s += "set ylabel 'time of flight (h)'\nplot $days using 1:4 with points pt 7 ps 0.4 lc rgb '#3b6ea8' notitle\n";
            // Sun elevations above zero and those at or below zero become two series, each giving
            // 1/0 (which gnuplot skips) for the other's points; the line at 0 marks the horizon.
            s += "set key top right opaque box\nset ylabel 'Sun at arrival (deg)'\nset xlabel 'launch day (UTC)'\n"
                 "plot $days using 1:($5 > 0 ? $5 : 1/0) with points pt 7 ps 0.4 lc rgb '#e0a020' title 'in sunlight', "
                 "$days using 1:($5 <= 0 ? $5 : 1/0) with points pt 7 ps 0.4 lc rgb '#34495e' title 'in darkness', "
                 "0 with lines lc rgb 'black' notitle\n";
            s += "unset multiplot\n";
            return s;
        },
        "the launch window's picture");
    return pictures;
}

}  // namespace runner
