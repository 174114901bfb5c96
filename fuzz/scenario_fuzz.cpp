// Feeds arbitrary bytes to the host's scenario reader, with the project's
// class files and the real modules reading their own lines. A scenario either
// loads or is refused with a HostError naming its file and line. One that
// loads is flown for a few frames, saved, and the saved text must load again:
// the host never writes a scenario it cannot read back. Anything else (a
// crash, a sanitizer finding, another exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/error.h"
#include "world/world.h"

namespace {

host::HostPaths paths() { return {TAVRI_CONFIG_DIR, TAVRI_MODULE_DIR}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string saved;
    {
        host::World world(paths());
        try {
            world.load_scenario_text(text, "fuzz.scn");
        } catch (const host::HostError&) {
            return 0;
        }
        for (int i = 0; i < 3; ++i) world.frame(0.1);
        saved = world.save_scenario_text();
    }
    host::World again(paths());
    try {
        again.load_scenario_text(saved, "saved.scn");
    } catch (const host::HostError& e) {
        std::fprintf(stderr, "a saved scenario does not load again: %s\n%s", e.what(), saved.c_str());
        std::abort();
    }
    return 0;
}
