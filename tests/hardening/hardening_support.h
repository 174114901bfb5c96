// Small helpers of the hardening tests: one-vessel scenarios, the saved value
// of a vessel's own line; the scratch folder of the test support.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <string>

#include "scratch_dir.h"
#include "world/world.h"

namespace test {

// A scenario of one vessel: its "NAME:CLASS" line and the lines of its block.
inline std::string one_vessel(const std::string& head, const std::string& lines) {
    return "BEGIN_SHIPS\n" + head + "\n" + lines + "END\nEND_SHIPS\n";
}

// The value text of the line tag in vessel's block of the saved scenario, or "(none)".
inline std::string saved_value(const host::World& world, const std::string& vessel, const std::string& tag) {
    const std::string text = world.save_scenario_text();
    const auto block = text.find("\n" + vessel + ":");
    if (block == std::string::npos) return "(no vessel)";
    const auto end = text.find("\nEND\n", block);
    const std::string key = "\n  " + tag + " ";
    const auto line = text.find(key, block);
    if (line == std::string::npos || line > end) return "(none)";
    const auto value = line + key.size();
    return text.substr(value, text.find('\n', value) - value);
}

// While it lives, no file of this process (nor of a program it starts) can grow
// beyond bytes: writes past that fail as on a full disk (the signal that would
// stop the process is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

}  // namespace test
