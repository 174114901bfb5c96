// Flight scripts: one command a line, "TIME COMMAND ARGS", '#' starts a
// comment, times in seconds of simulation time and never decreasing.
//
// The reader checks everything that can be checked without flying (command
// names, argument counts, numbers, key names, time order) and reports the
// first fault as "FILE:LINE: what". Vessel names are checked when the
// command runs, since vessels come and go during a flight.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orbiter_api.h"

namespace runner {

// A fault in a flight script, in a scenario or in a command line value:
// the message names the file, the line and what is wrong.
class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& what) : std::runtime_error(what) {}
    InputError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what) {}
};

// A key with its modifier keys, as "shift+NUM5" names it.
struct KeyChord {
    DWORD key = 0;
    std::vector<DWORD> modifiers;
    std::string label;  // the canonical name: modifiers in lower case, then the key
};

// Parses "MOD+MOD+KEY"; nullopt and a reason when a part names no key.
std::optional<KeyChord> parse_key_chord(std::string_view text, std::string* reason = nullptr);

// Parses "WxH" (each 1..16384 pixels).
std::optional<std::pair<int, int>> parse_size(std::string_view text);

struct KeyCommand {
    KeyChord keys;
};
struct HoldCommand {
    KeyChord keys;
    double seconds = 0.0;
};
struct ThrottleCommand {
    std::string vessel;
    int group = 0;  // THGROUP_TYPE
    std::string group_name;
    double level = 0.0;
};
struct FocusCommand {
    std::string vessel;
};
struct HudCommand {
    std::optional<std::pair<int, int>> size;  // none: the run's default size
};
struct StateCommand {
    std::string vessel;  // "all" for every vessel
};
struct SaveCommand {
    std::string file;
};
struct SetCommand {
    std::string vessel;
    enum class What { avel, rvel } what = What::avel;
    double x = 0.0, y = 0.0, z = 0.0;
};
struct SpawnCommand {
    std::string name;
    std::string class_name;
    std::string parent;
    double x = 0.0, y = 0.0, z = 0.0;     // m, parent frame
    double vx = 0.0, vy = 0.0, vz = 0.0;  // m/s, parent frame
};

using CommandAction = std::variant<KeyCommand, HoldCommand, ThrottleCommand, FocusCommand, HudCommand, StateCommand,
                                   SaveCommand, SetCommand, SpawnCommand>;

struct Command {
    double time = 0.0;  // s of simulation time
    int line = 0;       // line of the script it came from
    CommandAction action;
};

struct Script {
    std::string file;  // for messages
    std::vector<Command> commands;  // in time order

    // Time of the last command, 0 for an empty script.
    double last_time() const { return commands.empty() ? 0.0 : commands.back().time; }
    // "FILE:LINE: what" for a command of this script.
    InputError error(const Command& c, const std::string& what) const { return InputError(file, c.line, what); }
};

// Reads a script from its text; throws InputError naming file_name and the line.
Script parse_script(std::string_view text, const std::string& file_name);
// Reads a script file; throws InputError when it cannot be read or is malformed.
Script read_script(const std::string& path);

}  // namespace runner
