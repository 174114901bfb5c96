// The pictures of a Monte Carlo analysis and of a launch window, drawn with gnuplot.
#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "mission/plan.h"

namespace runner {

// histograms.png (the correction, the miss distance, the time of flight and the arrival
// speed over the runs) and arrivals.png (the arrivals about the target with their 3-sigma
// ellipse); returns the pictures written. Throws InputError.
std::vector<std::filesystem::path> draw_montecarlo(const std::vector<nlohmann::ordered_json>& runs,
                                                   const TransferPlan& plan, const std::filesystem::path& dir);

// window.png: the correction, the arrival speed, the time of flight and the Sun's elevation at
// the place of arrival against the launch date, the days that did not arrive marked.
std::vector<std::filesystem::path> draw_window(const std::vector<nlohmann::ordered_json>& rows,
                                               const std::filesystem::path& dir);

}  // namespace runner
