// Feeds arbitrary bytes to a whole flight: the text up to a line "---" is a scenario, the rest
// a flight script, and the scenario is flown with the script until 5 s after its last timed
// command (at most 700 s of simulation time, long enough for the pad to go),
// so that the keys reach the modules' key callbacks, the separations create vessels, the yo-yos
// go and vessels are deleted, with the host's piloting (keypad, navigation modes, warp) and the
// commands that wait for the flight. A flight either runs or is refused with an InputError or
// a HostError; anything else (a crash, a sanitizer finding, a hang) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/error.h"
#include "runner/flight.h"

namespace {

host::HostPaths paths() { return {TAVRI_CONFIG_DIR, TAVRI_MODULE_DIR}; }

// A folder of this process's own, made the working folder, so that a script's "save" writes
// nowhere else.
const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("tavri-flight-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::filesystem::current_path(d);
        return d;
    }();
    return dir;
}

constexpr double longest_flight = 700.0;  // s of simulation time
constexpr double step = 0.5;              // s

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto cut = text.find("\n---\n");
    if (cut == std::string::npos) return 0;
    runner::FlightOptions options;
    try {
        options.script = runner::parse_script(std::string_view(text).substr(cut + 5), "fuzz.txt");
    } catch (const runner::InputError&) {
        return 0;
    }
    options.scenario = work_dir() / "fuzz.scn";
    std::ofstream(options.scenario, std::ios::binary) << text.substr(0, cut + 1);
    options.dt = step;
    options.until = std::min(longest_flight, std::max(0.0, options.script->last_time()) + 5.0);
    try {
        runner::fly(paths(), options, [](const host::Event&) {});
    } catch (const runner::InputError&) {
    } catch (const host::HostError&) {
    }
    return 0;
}
