// Feeds arbitrary bytes to a mission of several phases, flown as `fly` flies it. The text up
// to the first line "--- NAME" is the mission list; each "--- NAME" section after it is a
// file of that name beside the list (a phase's scenario or script). Every phase is read and
// checked before the first flies: a list, a phase or an output that cannot be flown is refused
// with an InputError naming it, and nothing is flown; anything else (a crash, a sanitizer
// finding, another exception, a hang) is a fault. gnuplot is kept off the fuzzer's PATH, so a
// mission that flies its first phase stops when that phase's pictures are to be drawn (an
// InputError too): what is fuzzed is the reading and checking of every phase, the record
// folder and the first flight.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/error.h"
#include "record/mission.h"
#include "runner/stop.h"

namespace {

// The simulated time and the frames a fuzzed phase may take: more is left unflown, since a
// run of the limits' size takes minutes.
constexpr double longest_phase = 60.0;  // s of simulation time
constexpr double most_frames = 20000.0;

// A folder of this process's own, made the working folder, that holds the list, its files and
// the record; emptied before each input.
const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("tavri-phases-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::filesystem::current_path(d);
        ::setenv("PATH", d.c_str(), 1);  // no gnuplot here
        return d;
    }();
    return dir;
}

runner::Layout layout() { return {{TAVRI_CONFIG_DIR, TAVRI_MODULE_DIR}, work_dir()}; }

// A file name of a section: one path part, nothing that leaves the folder.
bool plain_name(const std::string& name) {
    return !name.empty() && name.size() < 64 && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& dir = work_dir();
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string list = text;
    std::size_t at = text.find("\n--- ");
    if (at != std::string::npos) list = text.substr(0, at + 1);
    while (at != std::string::npos) {
        const std::size_t name_end = text.find('\n', at + 5);
        if (name_end == std::string::npos) break;
        const std::string name = text.substr(at + 5, name_end - at - 5);
        const std::size_t next = text.find("\n--- ", name_end);
        if (plain_name(name) && name != "rec" && name != "mission.txt")
            std::ofstream(dir / name, std::ios::binary)
                << text.substr(name_end + 1, next == std::string::npos ? std::string::npos : next + 1 - (name_end + 1));
        at = next;
    }
    const auto list_path = dir / "mission.txt";
    std::ofstream(list_path, std::ios::binary) << list;
    try {
        const auto phases = runner::parse_mission(list, list_path);
        // Phases that would fly long are left out: the limits that refuse the longest are tested
        // on their own, and a fuzzer's run must stay short.
        for (const auto& p : phases) {
            const runner::Script script = runner::read_script(p.script.string());
            runner::FlightOptions options;
            options.script = script;
            if (script.last_time() > longest_phase || runner::count_frames(options, script.last_time()) > most_frames)
                return 0;
        }
        std::ostringstream summary;
        runner::fly_mission(layout(), phases, dir / "rec", summary);
    } catch (const runner::InputError&) {
    } catch (const host::HostError&) {
    }
    return 0;
}
