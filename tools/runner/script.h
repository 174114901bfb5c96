// Flight scripts: one command a line, "TIME COMMAND ARGS", '#' starts a
// comment, times in seconds of simulation time and never decreasing.
//
// The reader checks everything that can be checked without flying (command
// names, argument counts, numbers, key names, time order) and reports the
// first fault as "FILE:LINE: what". Vessel names are checked when the
// command runs, since vessels come and go during a flight.
#pragma once

#include <cstdint>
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

// The largest side of a HUD picture (pixels): one of 4096 x 4096 takes 64 MiB to draw.
inline constexpr int max_hud_side = 4096;
// The most hud commands a script gives: each may become a picture.
inline constexpr std::size_t max_hud_commands = 1000;

// Parses "WxH" (each 1..max_hud_side pixels).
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

struct NavmodeCommand {
    std::string vessel;
    std::string mode;  // killrot, prograde, ..., level, off
};
struct WarpCommand {
    double factor = 1.0;  // the step is the base step times this
};

using CommandAction = std::variant<KeyCommand, HoldCommand, ThrottleCommand, FocusCommand, HudCommand, StateCommand,
                                   SaveCommand, SetCommand, SpawnCommand, NavmodeCommand, WarpCommand>;

// What a command that waits for the flight waits for. Altitudes are above the reference
// body's mean radius (m), apoapsis and periapsis as altitudes of the osculating orbit
// about it, speeds relative to it (m/s).
struct Condition {
    enum class Kind {
        above,       // quantity of vessel is above value
        below,       // quantity of vessel is below value
        passes,      // vessel passes its apoapsis or periapsis
        exists,      // vessel exists
        ref,         // vessel's reference body is body
    } kind = Kind::exists;
    enum class Quantity { altitude, speed, apoapsis, periapsis } quantity = Quantity::altitude;
    std::string vessel;
    double value = 0.0;
    std::string body;
};

struct Command {
    // What it does: one of CommandAction's kinds, in the same order.
    enum class Kind : std::uint8_t { key, hold, throttle, focus, hud, state, save, set, spawn, navmode, warp };
    // When it runs, after the command before it has run: at a time, a delay after the
    // command before it, or once a condition holds.
    enum class Start : std::uint8_t { at, after, when };

    double time = 0.0;  // s of simulation time (at), or the delay (after)
    int line = 0;       // line of the script it came from
    std::uint32_t words = 0;  // where its condition's and arguments' words begin in Script::words
    Start start = Start::at;
    Kind kind = Kind::key;
};

// A script keeps each command in the few bytes above and its words as text, read again into
// a CommandAction and a Condition when asked: a script of millions of short lines takes a
// small multiple of its size, not the size of that many variants of strings.
struct Script {
    std::string file;  // for messages
    std::vector<Command> commands;  // in the order they run
    // Each command's condition (when) and arguments, as read, words joined by a space and
    // each command's ended by a line feed.
    std::string words;

    // What c does, with its arguments.
    CommandAction action(const Command& c) const;
    // What c waits for; c must be a command that starts when a condition holds.
    Condition condition(const Command& c) const;

    // Time of the last command that runs at a time, 0 for none.
    double last_time() const {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->start == Command::Start::at) return it->time;
        return 0.0;
    }
    // The first command after the last timed one that waits for the flight, or nullptr:
    // the end of such a script is not known before it is flown.
    const Command* open_end() const {
        const Command* first = nullptr;
        for (auto it = commands.rbegin(); it != commands.rend() && it->start != Command::Start::at; ++it)
            first = &*it;
        return first;
    }
    // "FILE:LINE: what" for a command of this script.
    InputError error(const Command& c, const std::string& what) const { return InputError(file, c.line, what); }
};

// What the reader knows, for the program's help: each command's usage
// ("hold KEYS SECONDS"), the modifier names ("shift, lshift, ...") and the
// key names ("A B ... NUM9").
std::vector<std::string> command_usages();
// The forms of a "when" condition, as the reader's messages give them.
std::string condition_forms();
// A condition as a script writes it after "when": "TAVRI altitude < 2000000".
std::string condition_text(const Condition& c);
std::string modifier_names();
std::string key_names();

// Reads a script from its text; throws InputError naming file_name and the line.
Script parse_script(std::string_view text, const std::string& file_name);
// Reads a script file ("-": standard input); throws InputError when it cannot be
// read or is malformed.
Script read_script(const std::string& path);

}  // namespace runner
