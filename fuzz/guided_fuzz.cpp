// Feeds arbitrary bytes to a short flight of the launcher on its pad, steered by what the input
// says: the text up to a line "---" is the launcher's own scenario lines (GUIDANCE rows, CUTOFF,
// its status and levels), put into a fixed scenario of the pad holding it, and the rest is a
// flight script (navigation modes, warp, commands that wait for the flight). The flight runs
// at steps of 0.5 s until 5 s after the script's last timed command, at most 400 s. A flight
// either runs or is refused with an InputError or a HostError; anything else (a crash, a
// sanitizer finding, a hang) is a fault.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "files/error.h"
#include "runner/flight.h"

namespace {

host::HostPaths paths() { return {TAVRI_CONFIG_DIR, TAVRI_MODULE_DIR}; }

// A folder of this process's own, made the working folder, so that a script's "save" writes
// nowhere else.
void enter_work_dir() {
    static const bool entered = [] {
        auto d = std::filesystem::temp_directory_path() / ("tavri-guided-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::filesystem::current_path(d);
        return true;
    }();
    (void)entered;
}

constexpr double longest_flight = 400.0;  // s of simulation time
constexpr double step = 0.5;              // s
constexpr double most_frames = 4000.0;    // a warp far below 1 would fly for minutes

constexpr const char* pad_block =
    "BEGIN_SHIPS\nPad:tavri/corvel_pad\n  STATUS Landed Earth\n  POS 12.5 36.0\n  HEADING 0\nEND\n"
    "Launcher:tavri/corvel_launcher\n  STATUS Orbiting Earth\n  ATTACHED 0:0,Pad\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_work_dir();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto cut = text.find("\n---\n");
    if (cut == std::string::npos) return 0;
    runner::FlightOptions options;
    try {
        options.script = runner::parse_script(std::string_view(text).substr(cut + 5), "fuzz.txt");
    } catch (const runner::InputError&) {
        return 0;
    }
    std::string scenario = pad_block;
    scenario += text.substr(0, cut + 1);
    scenario += "END\nEND_SHIPS\n";
    options.scenario = "guided.scn";
    options.scenario_text = std::move(scenario);
    options.dt = step;
    options.until = std::min(longest_flight, std::max(0.0, options.script->last_time()) + 5.0);
    if (runner::count_frames(options, *options.until) > most_frames) return 0;
    try {
        runner::fly(paths(), options, [](const host::Event&) {});
    } catch (const runner::InputError&) {
    } catch (const host::HostError&) {
    }
    return 0;
}
