// Feeds arbitrary bytes to the flight-script reader. A script either reads or
// is refused with an InputError naming its line; anything else (a crash, a
// sanitizer finding, another exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runner/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const runner::Script script = runner::parse_script(text, "fuzz.txt");
        // Commands at a time come in time order, as the runner relies on; a delay is never negative.
        double previous = 0.0;
        for (const auto& c : script.commands) {
            if (c.start == runner::Command::Start::after && !(c.time >= 0.0)) __builtin_trap();
            if (c.start != runner::Command::Start::at) continue;
            if (c.time < previous) __builtin_trap();
            previous = c.time;
        }
    } catch (const runner::InputError&) {
    }
    return 0;
}
