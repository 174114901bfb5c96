/*
 * Finds a coastline shapefile and reads its polylines through shapelib. find_coastlines tries the
 * environment variable first, then the first folder under /usr/share whose name begins with plplot
 * and holds a globe.shp. read_coastlines opens the file with the library's error hook silenced,
 * checks the shape type and the coordinate bounds, and splits each shape into its parts. A failure
 * comes back as nullopt with the reason in why.
 */
#include "record/coastlines.h"

#include <shapefil.h>

#include <cstdlib>
#include <memory>
#include <system_error>

namespace runner {

namespace {

// These deleters release the open file and each read shape on every return path, including the
// early ones.
struct ShapeFileCloser {
    void operator()(SHPInfo* h) const { SHPClose(h); }
};
struct ShapeCloser {
    void operator()(SHPObject* o) const { SHPDestroyObject(o); }
};

}  // namespace

std::optional<std::filesystem::path> find_coastlines() {
    // An empty TAVRI_COASTLINES counts as unset. A set one is returned without checking that its
    // file exists.
    if (const char* named = std::getenv("TAVRI_COASTLINES"); named != nullptr && *named != '\0')
        return std::filesystem::path(named);
    // The package puts its data in a folder named for PLplot's version.
    std::error_code ec;
    // Because ec is passed, a missing or unreadable /usr/share ends the loop quietly instead of
    // throwing. Folders come in the directory's own order, so when several match, the first one
    // listed wins.
    for (const auto& e : std::filesystem::directory_iterator("/usr/share", ec)) {
        if (e.path().filename().string().starts_with("plplot")) {
            const auto globe = e.path() / "globe.shp";
            if (std::filesystem::is_regular_file(globe, ec)) return globe;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<Coastline>> read_coastlines(const std::filesystem::path& file, std::string& why) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        why = file.string() + ": no such coastline file";
        return std::nullopt;
    }
    // The library's complaints go to the reason given, not to stderr.
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.Error = [](const char*) {};
    std::unique_ptr<SHPInfo, ShapeFileCloser> shp(SHPOpenLL(file.c_str(), "rb", &hooks));
    if (!shp) {
        why = file.string() + ": not a shapefile (its .shp and .shx are needed)";
        return std::nullopt;
    }
    int count = 0, type = 0;
    double lo[4] = {}, hi[4] = {};
    SHPGetInfo(shp.get(), &count, &type, lo, hi);
    const bool lines = type == SHPT_ARC || type == SHPT_POLYGON || type == SHPT_ARCZ || type == SHPT_POLYGONZ ||
                       type == SHPT_ARCM || type == SHPT_POLYGONM;
    if (!lines) {
        why = file.string() + ": the shapefile holds no lines or polygons";
        return std::nullopt;
    }
    // This only tests that the file's bounding box fits within degrees. A projected file in metres
    // has values far beyond 360 and is refused.
    if (lo[0] < -360.0 || hi[0] > 360.0 || lo[1] < -90.0 || hi[1] > 90.0) {
        why = file.string() + ": the shapefile is not in longitude and latitude";
        return std::nullopt;
    }
    std::vector<Coastline> out;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<SHPObject, ShapeCloser> shape(SHPReadObject(shp.get(), i));
        if (!shape) {
            why = file.string() + ": shape " + std::to_string(i) + " cannot be read";
            return std::nullopt;
        }
        for (int part = 0; part < shape->nParts; ++part) {
            const int from = shape->panPartStart[part];
            // A part runs from its start index to the next part's start, and the last part runs to
            // the vertex count. The k < nVertices test also bounds a start that lies past the end.
            const int to = part + 1 < shape->nParts ? shape->panPartStart[part + 1] : shape->nVertices;
            Coastline line;
            for (int k = from; k < to && k < shape->nVertices; ++k) line.emplace_back(shape->padfX[k], shape->padfY[k]);
            // Parts of fewer than two points draw no line and are dropped.
            if (line.size() > 1) out.push_back(std::move(line));
        }
    }
    return out;
}

}  // namespace runner
