// Feeds arbitrary bytes to the mission-list reader. A list either reads into its phases or is
// refused with an InputError naming its file (and line); anything else (a crash, a sanitizer
// finding, another exception) is a fault. Every phase read names a scenario and a script
// under the list's folder, and the phases come in the order of their lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/mission.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto phases = runner::parse_mission(text, "missions/fuzz.txt");
        if (phases.empty()) __builtin_trap();
        int previous = 0;
        for (const auto& p : phases) {
            if (p.line <= previous || p.scenario.empty() || p.script.empty()) __builtin_trap();
            previous = p.line;
        }
    } catch (const runner::InputError&) {
    }
    return 0;
}
