// Feeds arbitrary bytes to the host as a vessel class file: the class is read, a vessel of it
// is made free in orbit and another hangs on the launch pad by its attachment point, each is
// flown for a few seconds with its main engines lit (a launcher's guidance, staging and payload
// release run), saved, and the saved scenario must load again. A class either serves or is
// refused with a HostError naming its file and line; anything else (a crash, a sanitizer
// finding, another exception) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/error.h"
#include "world/world.h"

namespace {

// A config folder of this process's own: the fuzzed class as fuzz/c.cfg beside the project's
// classes (a launcher's payload names one of them).
const std::filesystem::path& config_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("tavri-class-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "fuzz");
        std::error_code ec;
        std::filesystem::create_directory_symlink(std::filesystem::path(TAVRI_CONFIG_DIR) / "tavri", d / "tavri", ec);
        return d;
    }();
    return dir;
}

constexpr const char* free_flight = R"(BEGIN_SHIPS
X:fuzz/c
  STATUS Orbiting Earth
  RPOS 6578000.00 0.00 0.00
  RVEL 0.000 0.000 7784.000
END
END_SHIPS
)";

constexpr const char* on_the_pad = R"(BEGIN_SHIPS
Pad:tavri/corvel_pad
  STATUS Landed Earth
  POS -80.6 28.5
  HEADING 90
END
X:fuzz/c
  STATUS Landed Earth
  ATTACHED 0:0,Pad
END
END_SHIPS
)";

constexpr int frames = 20;
constexpr double step = 0.5;  // s

void fly_and_reload(const host::HostPaths& paths, const char* scenario) {
    std::string saved;
    {
        host::World world(paths);
        try {
            world.load_scenario_text(scenario, "fuzz.scn");
        } catch (const host::HostError&) {
            return;
        }
        if (host::Vessel* x = world.find("X")) x->set_group_level(THGROUP_MAIN, 1.0);
        for (int i = 0; i < frames; ++i) world.frame(step);
        saved = world.save_scenario_text();
    }
    host::World again(paths);
    try {
        again.load_scenario_text(saved, "saved.scn");
    } catch (const host::HostError& e) {
        std::fprintf(stderr, "a saved scenario does not load again: %s\n%s", e.what(), saved.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(config_dir() / "fuzz" / "c.cfg", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const host::HostPaths paths{config_dir(), TAVRI_MODULE_DIR};
    fly_and_reload(paths, free_flight);
    fly_and_reload(paths, on_the_pad);
    return 0;
}
