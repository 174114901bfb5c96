// The commands of mission analysis: window (every launch day of a range planned and flown),
// montecarlo (a day's planned flight flown many times with the errors of real flights) and
// merge (the parts that shards of either left, joined).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "runner/layout.h"

namespace runner {

struct AnalysisArgs {
    CLI::App* window = nullptr;
    CLI::App* montecarlo = nullptr;
    CLI::App* merge = nullptr;
    std::string from, to, date, target, out, shard, dispersions;
    int jobs = 0;                 // 0: every core
    bool force = false;
    std::uint64_t runs = 0;
    std::uint64_t seed = 0;
    std::vector<std::string> parts;
};

// Adds the three subcommands and their options to the program's.
void add_analysis_commands(CLI::App& app, AnalysisArgs& args);

// Runs whichever of them was given; returns the exit status. Throws InputError for bad input
// and for output that cannot be written.
int run_analysis_command(const Layout& layout, const AnalysisArgs& args);

}  // namespace runner
