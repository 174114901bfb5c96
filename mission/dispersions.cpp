/*
 * Keeps the table of flight errors a Monte Carlo run is dispersed by, reads their sizes from a
 * dispersion file and draws each run's values. The table's order is the index everything else
 * uses: Dispersions holds one sigma per entry in that order, and Draws holds one triple of
 * components per entry. parse_dispersions starts from the table's defaults and overrides them line
 * by line. draw then turns those sizes, the analysis' seed and the run's index into values, and
 * each error always consumes the same count of random numbers.
 */
#include "mission/dispersions.h"

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>

#include "files/input_file.h"
#include "files/text.h"
#include "runner/script.h"

namespace runner {

const std::vector<ErrorKind>& error_kinds() {
    // Sizes are 1 sigma, a third of the 3-sigma figures that makers and users of small solid
    // motors and spin-stabilised upper stages usually quote. New errors go at the end: each
    // takes its draws after those before it, so that adding one leaves old runs as they were.
    static const std::vector<ErrorKind> kinds{
        {"cutoff_velocity", "m/s", 0.5, 3, "the launcher's velocity at cutoff, along each axis",
         "small launchers quote an injection of a few km in altitude and a few hundredths of a degree in inclination "
         "(3 sigma), which about 1.5 m/s (3 sigma) gives"},
        {"cutoff_position", "m", 500.0, 3, "the launcher's position at cutoff, along each axis",
         "the same injection accuracies: a kilometre or two (3 sigma)"},
        {"stage4_impulse", "%", 0.33, 1, "the fourth stage's total impulse",
         "flight-proven solid motors repeat their total impulse to about 1 % (3 sigma)"},
        {"stage4_burn_time", "%", 1.0, 1, "the fourth stage's burn time (the same impulse, over a longer or shorter burn)",
         "a solid grain's burn rate varies with its temperature: about 3 % (3 sigma)"},
        {"stage4_misalignment", "deg", 0.03, 2, "the fourth stage's thrust against its axis, about two axes",
         "a precisely aligned solid motor: 0.09 degrees (3 sigma); the stage's 50 N attitude thrusters hold it against "
         "no more than about 0.07 degrees, and it tumbles beyond"},
        {"kick_separation", "m/s", 0.03, 3, "the kick stage's velocity at its release, along each axis",
         "separation springs repeat to about 0.1 m/s (3 sigma)"},
        {"kick_tipoff", "deg/s", 0.3, 2, "the kick stage's turn at its release (tip-off), about two axes",
         "tip-off rates at the release of an upper stage stay under about 1 degree a second (3 sigma)"},
        {"kick_pointing", "deg", 0.2, 2, "the kick stage's axis at ignition, once its attitude hold has let go",
         "a small stage's attitude reference and control leave its axis within about 0.6 degrees (3 sigma)"},
        {"spin_impulse", "%", 1.0, 2, "each spin motor's total impulse",
         "small spin motors repeat their impulse to about 3 % (3 sigma)"},
        {"spin_burn_time", "%", 2.0, 2, "each spin motor's burn time",
         "small solid motors' burn times vary by about 6 % (3 sigma)"},
        {"kick_impulse", "%", 0.33, 1, "the kick stage's total impulse", "as the fourth stage's: about 1 % (3 sigma)"},
        {"kick_burn_time", "%", 1.0, 1, "the kick stage's burn time", "as the fourth stage's: about 3 % (3 sigma)"},
        {"kick_misalignment", "deg", 0.08, 2, "the kick stage's thrust against its axis, about two axes",
         "a solid motor's nozzle is aligned to about 0.25 degrees (3 sigma)"},
        {"spacecraft_separation", "m/s", 0.03, 3, "the spacecraft's velocity at its release, along each axis",
         "separation springs repeat to about 0.1 m/s (3 sigma)"},
        {"spacecraft_tipoff", "deg/s", 0.3, 2, "the spacecraft's turn at its release, about two axes",
         "about 1 degree a second (3 sigma), as the kick stage's"},
        {"tracking_position", "m", 1000.0, 3, "the tracked position the correction is planned from, along each axis",
         "orbit determination from an hour of ground tracking (range and Doppler): about a kilometre (1 sigma)"},
        {"tracking_velocity", "m/s", 0.01, 3, "the tracked velocity the correction is planned from, along each axis",
         "the same tracking: about a centimetre a second (1 sigma)"},
        {"correction_size", "%", 1.0, 1, "the correction's change of velocity as the engine gives it",
         "a small engine shut off by time delivers its impulse to about 3 % (3 sigma)"},
        {"correction_pointing", "deg", 0.3, 2, "the correction's direction as the turns leave it, about two axes",
         "a spacecraft turned by its reaction wheels from its own attitude reference: about 1 degree (3 sigma)"},
    };
    return kinds;
}

// A linear search for an exact, case-sensitive name; the first match wins.
std::size_t error_index(std::string_view name) {
    const auto& kinds = error_kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (name == kinds[i].name) return i;
    // parse_dispersions catches this and reports the file and line instead.
    throw std::out_of_range("no error named " + std::string(name));
}

Dispersions Dispersions::defaults() {
    Dispersions d;
    // Pushed in table order, so sigma[i] belongs to error_kinds()[i].
    for (const auto& k : error_kinds()) d.sigma.push_back(k.sigma);
    return d;
}

std::string Dispersions::text() const {
    std::string s;
    const auto& kinds = error_kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        s += kinds[i].name;
        s += ' ';
        // An error at 0 is written as off, which parse_dispersions reads back as 0; every other
        // size goes through host::exact.
        s += sigma[i] == 0.0 ? std::string("off") : host::exact(sigma[i]);
        s += '\n';
    }
    return s;
}

Dispersions parse_dispersions(std::string_view text, const std::string& file) {
    // Lines apply in order over the defaults, and later ones win: "all off" followed by
    // "spin_impulse on" leaves only spin_impulse, at its 1 %.
    Dispersions d = Dispersions::defaults();
    // An untouched copy, so that on and xFACTOR use the table's size and not one changed by an
    // earlier line: "kick_impulse 2" followed by "kick_impulse x2" gives 0.66, not 4.
    const Dispersions defaults = Dispersions::defaults();
    const auto& kinds = error_kinds();
    host::TextLines lines(host::without_bom(text));
    std::string_view raw;
    while (lines.next(raw)) {
        const int line_no = lines.number();
        std::vector<std::string> words;
        // Everything from '#' on is dropped before the line is split on whitespace.
        std::istringstream in{std::string(host::strip_comment(raw, '#'))};
        for (std::string w; in >> w;) words.push_back(w);
        // Blank lines and lines holding only a comment are skipped.
        if (words.empty()) continue;
        if (words.size() != 2)
            throw InputError(file, line_no, "expected \"NAME SIZE\", \"NAME off\", \"NAME on\" or \"NAME xFACTOR\"");
        std::vector<std::size_t> which;
        // all expands to every index, so "all x2" doubles each error's own default.
        if (words[0] == "all") {
            for (std::size_t i = 0; i < kinds.size(); ++i) which.push_back(i);
        } else {
            try {
                which.push_back(error_index(words[0]));
            } catch (const std::out_of_range&) {
                std::string known;
                for (const auto& k : kinds) {
                    known += known.empty() ? "" : ", ";
                    known += k.name;
                }
                // The message lists every name the file may use.
                throw InputError(file, line_no, "unknown error \"" + words[0] + "\" (known: all, " + known + ")");
            }
        }
        const std::string& size = words[1];
        for (std::size_t i : which) {
            double value = 0.0;
            if (size == "off") {
                d.sigma[i] = 0.0;
            } else if (size == "on") {
                d.sigma[i] = defaults.sigma[i];
            } else if (size[0] == 'x' && host::parse_double(size.substr(1), value)) {
                // The negated test also rejects NaN, for which every comparison is false.
                if (!(value >= 0.0) || !std::isfinite(value))
                    throw InputError(file, line_no, "the factor " + size.substr(1) + " is negative or not finite");
                d.sigma[i] = defaults.sigma[i] * value;
            } else if (host::parse_double(size, value)) {
                if (!(value >= 0.0) || !std::isfinite(value))
                    throw InputError(file, line_no, "the size " + size + " is negative or not finite");
                d.sigma[i] = value;
            } else {
                throw InputError(file, line_no, "\"" + size + "\" is no size (a number, off, on or xFACTOR)");
            }
        }
    }
    return d;
}

// Any failure to read the file is rethrown as an InputError carrying its message; errors in the
// text name the path instead.
Dispersions read_dispersions(const std::filesystem::path& path) {
    std::string text;
    try {
        text = host::read_text_file(path, "dispersion file");
    } catch (const std::exception& e) {
        throw InputError(e.what());
    }
    return parse_dispersions(text, path.string());
}

// Each run gets its own engine, seeded from both halves of the seed and of the index, so the runs
// can be drawn in any order and still give the same values.
Draws draw(const Dispersions& d, std::uint64_t seed, std::uint64_t index) {
    // The engine and the seed sequence are defined to the bit by the language, and the normal
    // variates are made here from its numbers (Box and Muller's transform), so that a run's
    // draws are the same with every compiler and library.
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)};
    std::mt19937_64 engine(seq);
    // The top 53 bits, offset by half a step, give a value strictly inside (0, 1). The smallest is
    // 2^-54, so log(u1) below stays finite.
    auto uniform = [&] { return (static_cast<double>(engine() >> 11) + 0.5) * 0x1p-53; };  // in (0, 1)
    Draws out;
    const auto& kinds = error_kinds();
    out.values.resize(kinds.size());
    // Every error takes three components of two numbers each, six in all, whatever its component
    // count or size. This fixed use keeps the other errors' draws unchanged when one is switched
    // off or a new one is appended.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const double u1 = uniform();
            const double u2 = uniform();
            // Only the cosine half of the Box–Muller pair is used; each z is a standard normal
            // variate.
            const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
            // Components past the error's count, and errors at 0, give exactly 0; otherwise z is
            // scaled. kick_impulse at 0.33 % with z = 1.2 gives 0.396 % in component 0 and 0 in
            // the other two.
            out.values[i][c] = c < kinds[i].components && d.sigma[i] > 0.0 ? d.sigma[i] * z : 0.0;
        }
    return out;
}

}  // namespace runner
