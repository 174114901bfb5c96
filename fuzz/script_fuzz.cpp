// Feeds arbitrary bytes to the flight-script reader. A script either reads or
// is refused with an InputError naming its line; anything else (a crash, a
// sanitizer finding, another exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const runner::Script script = runner::parse_script(text, "fuzz.txt");
        // Commands come in time order, as the runner relies on.
        for (std::size_t i = 1; i < script.commands.size(); ++i)
            if (script.commands[i].time < script.commands[i - 1].time) __builtin_trap();
    } catch (const runner::InputError&) {
    }
    return 0;
}
