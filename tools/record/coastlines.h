// World coastlines for the ground track: polylines of longitude and latitude (degrees) read
// from a shapefile. Debian's libplplot-data ships one (globe.shp, the continents' outlines);
// TAVRI_COASTLINES names another. The record draws without them where there is none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runner {

using Coastline = std::vector<std::pair<double, double>>;  // longitude, latitude (deg)

// The coastline file to draw: TAVRI_COASTLINES when set, else libplplot-data's, if installed.
std::optional<std::filesystem::path> find_coastlines();

// What the record says once when it has no coastlines to draw.
inline constexpr const char* no_coastlines_note =
    "the ground track is drawn without coastlines: there is no coastline file (install the Debian package "
    "libplplot-data, or name a shapefile of them in TAVRI_COASTLINES)";

// The polylines of a shapefile of lines or polygons in longitude and latitude; nullopt, with
// the reason in why, when it cannot be read.
std::optional<std::vector<Coastline>> read_coastlines(const std::filesystem::path& file, std::string& why);

}  // namespace runner
