/*
 * Draws telemetry as PNG plots with gnuplot: one picture each for altitude, speed, spin rate and
 * mass, with one line per vessel. plot_script puts the data in inline blocks and writes every
 * picture under a ".partial" name. run_gnuplot saves that script to a file, has gnuplot load it,
 * and renames the pictures into place only if gnuplot exits with status 0; otherwise the partial
 * files are removed. plot_telemetry ties these together for one CSV file.
 */
#include "plot.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "script.h"
#include "text.h"

namespace runner {

namespace {

struct Plot {
    const char* file;   // picture name without extension
    const char* title;
    const char* ylabel;
    // Must match both the order of values in each data-block row and the cases of column_value.
    int column;         // column of the data blocks
};

// Data block columns: 1 time, 2 altitude, 3 speed, 4 spin rate, 5 mass.
constexpr Plot plots[] = {
    {"altitude", "Altitude", "altitude above the mean radius (m)", 2},
    {"speed", "Speed", "speed relative to the reference body (m/s)", 3},
    {"spin", "Spin rate", "rate about the long axis (rad/s)", 4},
    {"mass", "Mass", "mass (kg)", 5},
};

std::filesystem::path picture(const std::filesystem::path& out_dir, const Plot& p) {
    return out_dir / (std::string(p.file) + ".png");
}

// A range command for values from lo to hi: gnuplot's own range, or one around a
// single value, where gnuplot would complain about an empty range.
std::string range(const char* axis, double lo, double hi) {
    // With a spread, gnuplot autoscales. With a single value the range is padded by 1 %: 1500
    // gives [1485:1515], and 0 gives [-1:1].
    if (lo < hi) return std::string("set ") + axis + "range [*:*]\n";
    const double pad = lo != 0.0 ? std::abs(lo) * 0.01 : 1.0;
    return std::string("set ") + axis + "range [" + host::exact(lo - pad) + ":" + host::exact(hi + pad) + "]\n";
}

double column_value(const TelemetryRow& r, int column) {
    switch (column) {
    case 1: return r.t;
    case 2: return r.altitude;
    case 3: return r.speed;
    case 4: return r.spin_rate;
    // Any column other than 1 to 4 gives the mass.
    default: return r.mass;
    }
}

}  // namespace

// Builds a gnuplot single-quoted string by doubling each quote, e.g. it's becomes 'it''s'. Line
// breaks become spaces, since they would end the command.
std::string gnuplot_string(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        if (c == '\n' || c == '\r') c = ' ';
        out += c;
    }
    return out + "'";
}

// Appends to the whole file name: "speed.png" becomes "speed.png.partial".
std::filesystem::path partial(const std::filesystem::path& p) {
    auto out = p;
    out += ".partial";
    return out;
}

std::string plot_script(const std::vector<TelemetryRow>& rows, const std::filesystem::path& out_dir) {
    // An empty input gives an empty script; the extent lambda below relies on this, as it reads
    // rows.front().
    if (rows.empty()) return {};
    // One data block per vessel, in the order the vessels first appear.
    std::vector<std::string> names;
    std::map<std::string, std::string> blocks;
    for (const auto& r : rows) {
        // The map collects each vessel's rows, while names keeps first-appearance order, so
        // $vessel0 is the first vessel seen.
        auto [it, added] = blocks.try_emplace(r.vessel);
        if (added) names.push_back(r.vessel);
        it->second += host::exact(r.t) + " " + host::exact(r.altitude) + " " + host::exact(r.speed) + " " +
                      host::exact(r.spin_rate) + " " + host::exact(r.mass) + "\n";
    }
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i)
        s += "$vessel" + std::to_string(i) + " << EOD\n" + blocks[names[i]] + "EOD\n";
    s += "set terminal pngcairo size 1000,600 noenhanced font 'DejaVu Sans,10'\n"
         "set grid\n"
         "set key outside right top\n"
         "set xlabel 'simulation time (s)'\n"
         "set format y '%.6g'\n";
    // Spans all vessels together, so one range covers every line of a picture.
    auto extent = [&](int column) {
        double lo = column_value(rows.front(), column), hi = lo;
        for (const auto& r : rows) {
            lo = std::min(lo, column_value(r, column));
            hi = std::max(hi, column_value(r, column));
        }
        return std::make_pair(lo, hi);
    };
    const auto [t0, t1] = extent(1);
    // Set once, so all four pictures share the time axis.
    s += range("x", t0, t1);
    for (const auto& p : plots) {
        const auto [lo, hi] = extent(p.column);
        s += range("y", lo, hi);
        s += "set output " + gnuplot_string(partial(picture(out_dir, p)).string()) + "\n";
        s += "set title " + gnuplot_string(p.title) + "\n";
        s += "set ylabel " + gnuplot_string(p.ylabel) + "\n";
        s += "plot ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) s += ", ";
            s += "$vessel" + std::to_string(i) + " using 1:" + std::to_string(p.column) + " with lines linewidth 2 title " +
                 gnuplot_string(names[i]);
        }
        // Unsetting the output closes the picture before the next one is started.
        s += "\nunset output\n";
    }
    return s;
}

void run_gnuplot(const std::string& script, const std::vector<std::filesystem::path>& pictures,
                 const std::string& what) {
    auto remove_partials = [&] {
        std::error_code ignored;
        for (const auto& p : pictures) std::filesystem::remove(partial(p), ignored);
    };
    // With no pictures nothing is written and gnuplot is not started.
    if (pictures.empty()) return;
    // gnuplot reads its standard input a byte at a time, and a file in blocks: the script,
    // thousands of lines of data, goes into a file beside the pictures that gnuplot loads.
    const auto script_file = partial(pictures.front().parent_path() / "plots.gp");
    {
        std::ofstream out(script_file, std::ios::binary | std::ios::trunc);
        out << script;
        out.close();
        // Checking after close also catches a failure that only shows when the buffer is flushed.
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(script_file, ignored);
            throw InputError(script_file.string() + ": cannot write the plots' script");
        }
    }
    FILE* gp = popen("gnuplot", "w");
    if (gp == nullptr) throw InputError("cannot start gnuplot");
    const std::string load = "load " + gnuplot_string(script_file.string()) + "\n";
    // Only the load command goes through the pipe.
    const bool written = std::fwrite(load.data(), 1, load.size(), gp) == load.size();
    const int status = pclose(gp);
    std::error_code ignored;
    // The script file is removed whether or not gnuplot succeeded.
    std::filesystem::remove(script_file, ignored);
    if (!written || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        remove_partials();
        // Status 127 is the shell's exit code for a command it cannot find.
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 127)
            throw InputError("gnuplot is not installed (the plots need it)");
        throw InputError(what + ": gnuplot failed to draw the plots");
    }
    for (const auto& file : pictures) {
        std::error_code ec;
        // On the first failed rename the remaining partials are removed; pictures already renamed
        // stay in place.
        std::filesystem::rename(partial(file), file, ec);
        if (ec) {
            remove_partials();
            throw InputError(file.string() + ": cannot put the plot in place");
        }
    }
}

std::vector<std::filesystem::path> plot_telemetry(const std::filesystem::path& csv, const std::filesystem::path& out_dir) {
    const auto rows = read_telemetry(csv);
    if (rows.empty()) throw InputError(csv.string() + ": the telemetry file has no rows to plot");
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) throw InputError(out_dir.string() + ": cannot make the plot folder: " + ec.message());
    std::vector<std::filesystem::path> out;
    // The paths follow the order of the plots table, the same order in which the script writes
    // them.
    for (const auto& p : plots) out.push_back(picture(out_dir, p));
    run_gnuplot(plot_script(rows, out_dir), out, csv.string());
    return out;
}

}  // namespace runner
