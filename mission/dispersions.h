// The errors a real flight has against its plan, drawn afresh for each run of a Monte Carlo
// analysis: each with its distribution, its size and why that size, each switched off or
// resized by a dispersion file. Draws come from the analysis' seed and the run's index alone.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// One error. Each component is drawn from a normal distribution of mean 0 and standard
// deviation `sigma` (in `unit`): an error of a direction or a rate has a component about each
// of two axes square to the stage's, one of a velocity or a position one along each axis.
struct ErrorKind {
    const char* name;
    const char* unit;
    double sigma;         // the default 1-sigma size of each component
    int components;       // 1 to 3
    const char* what;     // what it is
    const char* source;   // why this size
};

// Every error, in the order they are drawn.
const std::vector<ErrorKind>& error_kinds();

// The 1-sigma size of each error (in error_kinds() order); 0 switches it off.
struct Dispersions {
    std::vector<double> sigma;
    // The defaults, each at its documented size.
    static Dispersions defaults();
    // The line "NAME SIZE" per error, as a dispersion file would give them.
    std::string text() const;
};

// Reads a dispersion file's text over the defaults. A line is "NAME SIZE" (the 1-sigma size
// in the error's unit), "NAME off", "NAME on" (the default size) or "NAME xFACTOR" (the
// default size times FACTOR); the name "all" means every error. '#' starts a comment.
// Throws InputError naming the file and line of an unknown error or a bad size.
Dispersions parse_dispersions(std::string_view text, const std::string& file);
Dispersions read_dispersions(const std::filesystem::path& path);

// The draws of one run: each error's components, in its unit.
struct Draws {
    std::vector<std::array<double, 3>> values;
    const std::array<double, 3>& operator[](std::size_t error) const { return values[error]; }
};

// The draws of run `index` of an analysis seeded with `seed`. Every error's components are
// drawn whether or not it is on, so that switching one off leaves the others' draws as they
// were; an error that is off draws exactly 0.
Draws draw(const Dispersions& d, std::uint64_t seed, std::uint64_t index);

// The index of an error by name (error_kinds() order); throws std::out_of_range for none.
std::size_t error_index(std::string_view name);

}  // namespace runner
