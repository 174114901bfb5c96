/*
 * Reads flight scripts. Each line holds a time, "after DELAY" or "when CONDITION", followed by a
 * command whose arguments are checked in full while the script is parsed. parse_script keeps only
 * each command's start, time, line and kind, plus an offset into one shared text of words.
 * Script::action and Script::condition read those words again, through the same table of readers,
 * when the flight needs them. This way every fault is found up front and the command is rebuilt
 * later from its text. The file also parses key chords such as "ctrl+A" and HUD sizes such as
 * "1024x768".
 */
#include "runner/script.h"

#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>

#include "files/error.h"
#include "files/input_file.h"
#include "files/text.h"
#include "physics/bodies.h"
#include "world/world.h"

namespace runner {

namespace {

struct NamedKey {
    const char* name;
    DWORD code;
};

// The modifiers a chord may put before '+', matched without regard to case; "shift" and "lshift"
// give the same code.
constexpr std::array<NamedKey, 7> modifier_keys{{
    {"shift", OAPI_KEY_LSHIFT},
    {"lshift", OAPI_KEY_LSHIFT},
    {"rshift", OAPI_KEY_RSHIFT},
    {"ctrl", OAPI_KEY_LCONTROL},
    {"lctrl", OAPI_KEY_LCONTROL},
    {"rctrl", OAPI_KEY_RCONTROL},
    {"alt", OAPI_KEY_LALT},
}};

// The keys that may end a chord; matching ignores case, so "num5" works as "NUM5".
constexpr std::array<NamedKey, 58> main_keys{{
    {"A", OAPI_KEY_A},       {"B", OAPI_KEY_B},       {"C", OAPI_KEY_C},       {"D", OAPI_KEY_D},
    {"E", OAPI_KEY_E},       {"F", OAPI_KEY_F},       {"G", OAPI_KEY_G},       {"H", OAPI_KEY_H},
    {"I", OAPI_KEY_I},       {"J", OAPI_KEY_J},       {"K", OAPI_KEY_K},       {"L", OAPI_KEY_L},
    {"M", OAPI_KEY_M},       {"N", OAPI_KEY_N},       {"O", OAPI_KEY_O},       {"P", OAPI_KEY_P},
    {"Q", OAPI_KEY_Q},       {"R", OAPI_KEY_R},       {"S", OAPI_KEY_S},       {"T", OAPI_KEY_T},
    {"U", OAPI_KEY_U},       {"V", OAPI_KEY_V},       {"W", OAPI_KEY_W},       {"X", OAPI_KEY_X},
    {"Y", OAPI_KEY_Y},       {"Z", OAPI_KEY_Z},       {"0", OAPI_KEY_0},       {"1", OAPI_KEY_1},
    {"2", OAPI_KEY_2},       {"3", OAPI_KEY_3},       {"4", OAPI_KEY_4},       {"5", OAPI_KEY_5},
    {"6", OAPI_KEY_6},       {"7", OAPI_KEY_7},       {"8", OAPI_KEY_8},       {"9", OAPI_KEY_9},
    {"NUM0", OAPI_KEY_NUMPAD0}, {"NUM1", OAPI_KEY_NUMPAD1}, {"NUM2", OAPI_KEY_NUMPAD2},
    {"NUM3", OAPI_KEY_NUMPAD3}, {"NUM4", OAPI_KEY_NUMPAD4}, {"NUM5", OAPI_KEY_NUMPAD5},
    {"NUM6", OAPI_KEY_NUMPAD6}, {"NUM7", OAPI_KEY_NUMPAD7}, {"NUM8", OAPI_KEY_NUMPAD8},
    {"NUM9", OAPI_KEY_NUMPAD9},
    {"NUMPLUS", OAPI_KEY_ADD},       {"NUMMINUS", OAPI_KEY_SUBTRACT}, {"NUMSTAR", OAPI_KEY_MULTIPLY},
    {"NUMSLASH", OAPI_KEY_DIVIDE},   {"NUMDECIMAL", OAPI_KEY_DECIMAL}, {"NUMENTER", OAPI_KEY_NUMPADENTER},
    {"LBRACKET", OAPI_KEY_LBRACKET}, {"RBRACKET", OAPI_KEY_RBRACKET}, {"SEMICOLON", OAPI_KEY_SEMICOLON},
    {"APOSTROPHE", OAPI_KEY_APOSTROPHE}, {"COMMA", OAPI_KEY_COMMA}, {"PERIOD", OAPI_KEY_PERIOD},
}};

// The navmode command stores the matched entry's pointer, so its text is the table's.
constexpr std::array<const char*, 9> navmode_names{
    {"killrot", "prograde", "retrograde", "normal", "antinormal", "radial", "antiradial", "level", "off"}};

struct NamedGroup {
    const char* name;
    THGROUP_TYPE type;
};
// Groups known by name; any other group must be given as its type number.
constexpr std::array<NamedGroup, 3> named_groups{{
    {"main", THGROUP_MAIN},
    {"retro", THGROUP_RETRO},
    {"hover", THGROUP_HOVER},
}};

// Any run of whitespace separates words, so leading, trailing or repeated spaces give no empty
// words.
std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        const std::size_t b = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        if (i > b) out.emplace_back(s.substr(b, i - b));
    }
    return out;
}

// The lines of text with a word before any comment: the most commands it can hold.
std::size_t count_command_lines(std::string_view text) {
    std::size_t n = 0;
    bool counted = false, comment = false;
    // A '#' ends the count for the rest of its line: "  # note" counts nothing, while "10 key A #
    // x" counts once.
    for (const char c : text) {
        if (c == '\n') {
            counted = comment = false;
        } else if (c == '#') {
            comment = true;
        } else if (!counted && !comment && !std::isspace(static_cast<unsigned char>(c))) {
            counted = true;
            ++n;
        }
    }
    return n;
}

// Reads the arguments of one script line, each failure naming the line.
class LineReader {
public:
    LineReader(const std::string& file, int line, std::string command, const char* usage, std::vector<std::string> args)
        : file_(file), line_(line), command_(std::move(command)), usage_(usage), args_(std::move(args)) {}

    // Every failure throws InputError naming the file and line, so each message below needs only
    // its own text.
    [[noreturn]] void fail(const std::string& what) const { throw InputError(file_, line_, what); }

    // The command's usage must fit between min and max arguments.
    void expect(std::size_t min, std::size_t max) const {
        // For example, "hold A" fails with: hold: missing argument, expected "hold KEYS SECONDS".
        if (args_.size() < min)
            fail(command_ + ": missing argument, expected \"" + usage_ + "\"");
        if (args_.size() > max)
            fail(command_ + ": too many arguments, expected \"" + usage_ + "\"");
    }
    std::size_t count() const { return args_.size(); }
    const std::string& word(std::size_t i) const { return args_.at(i); }

    double number(std::size_t i, const char* what) const {
        double v = 0.0;
        // Each reader calls expect first, so the indices it then reads are within args_.
        if (!host::parse_double(args_.at(i), v))
            fail(command_ + ": " + what + " \"" + host::excerpt(args_.at(i)) + "\" is not a number");
        return v;
    }

    KeyChord keys(std::size_t i) const {
        std::string reason;
        // The reason from parse_key_chord is passed on after the command's name.
        auto chord = parse_key_chord(args_.at(i), &reason);
        if (!chord) fail(command_ + ": " + reason);
        return *chord;
    }

private:
    // This is held by reference, so a reader must not outlive the name it was given.
    const std::string& file_;
    int line_;
    std::string command_;
    const char* usage_;
    std::vector<std::string> args_;
};

// The commands a script may give: name, usage (for messages and the program's
// help) and the reader of its arguments.
struct CommandReader {
    const char* name;
    const char* usage;
    CommandAction (*read)(const LineReader& r);
};

// In the order of Command::Kind and of CommandAction's kinds.
const CommandReader command_kinds[] = {
    {"key", "key KEYS",
     [](const LineReader& r) -> CommandAction {
        r.expect(1, 1);
        return KeyCommand{r.keys(0)};
     }},
    {"hold", "hold KEYS SECONDS",
     [](const LineReader& r) -> CommandAction {
        r.expect(2, 2);
        HoldCommand h{r.keys(0), r.number(1, "duration")};
        // The negated test also turns away NaN, which a plain "<= 0" would let through.
        if (!(h.seconds > 0.0)) r.fail("hold: the duration must be more than 0 s");
        return h;
     }},
    {"throttle", "throttle VESSEL GROUP LEVEL",
     [](const LineReader& r) -> CommandAction {
        r.expect(3, 3);
        ThrottleCommand t;
        t.vessel = r.word(0);
        t.group_name = r.word(1);
        bool known = false;
        // The match ignores case, but the stored name takes the table's spelling: "MAIN" is stored
        // as "main".
        for (const auto& g : named_groups)
            if (host::iequals(t.group_name, g.name)) {
                t.group = g.type;
                t.group_name = g.name;
                known = true;
            }
        if (!known) {
            double n = 0.0;
            // A number must be a whole value from 0 to 255: "3" gives group 3, while "2.5" or
            // "300" fail.
            if (!host::parse_double(t.group_name, n) || n < 0.0 || n > 255.0 || n != std::floor(n))
                r.fail("throttle: unknown thruster group \"" + host::excerpt(t.group_name) +
                       "\" (main, retro, hover or a group type number)");
            t.group = static_cast<int>(n);
        }
        t.level = r.number(2, "level");
        if (t.level < 0.0 || t.level > 1.0) r.fail("throttle: the level must be from 0 to 1");
        return t;
     }},
    {"focus", "focus VESSEL",
     [](const LineReader& r) -> CommandAction {
        r.expect(1, 1);
        return FocusCommand{r.word(0)};
     }},
    {"hud", "hud [WxH]",
     [](const LineReader& r) -> CommandAction {
        r.expect(0, 1);
        HudCommand h;
        if (r.count() == 1) {
            // parse_size gives nothing both for a bad form and for a side out of range, so one
            // message covers both cases.
            h.size = parse_size(r.word(0));
            if (!h.size)
                r.fail("hud: \"" + host::excerpt(r.word(0)) + "\" is not a size WxH of 1 to " +
                       std::to_string(max_hud_side) + " pixels");
        }
        return h;
     }},
    {"state", "state VESSEL|BODY|all",
     [](const LineReader& r) -> CommandAction {
        r.expect(1, 1);
        return StateCommand{r.word(0)};
     }},
    {"save", "save FILE",
     [](const LineReader& r) -> CommandAction {
        r.expect(1, 1);
        return SaveCommand{r.word(0)};
     }},
    {"set", "set VESSEL avel|rvel X Y Z",
     [](const LineReader& r) -> CommandAction {
        r.expect(5, 5);
        SetCommand s;
        s.vessel = r.word(0);
        // The quantity is compared with its case, unlike the thruster group names.
        if (r.word(1) == "avel")
            s.what = SetCommand::What::avel;
        else if (r.word(1) == "rvel")
            s.what = SetCommand::What::rvel;
        else
            r.fail("set: unknown quantity \"" + host::excerpt(r.word(1)) + "\" (avel or rvel)");
        s.x = r.number(2, "X");
        s.y = r.number(3, "Y");
        s.z = r.number(4, "Z");
        return s;
     }},
    {"spawn", "spawn NAME CLASS PARENT X Y Z [VX VY VZ]",
     [](const LineReader& r) -> CommandAction {
        r.expect(6, 9);
        // expect allows 6 to 9 arguments; this narrows them to 6 or 9, so "spawn N C P 1 2 3 4"
        // fails.
        if (r.count() != 6 && r.count() != 9)
            r.fail("spawn: the velocity needs all three of VX VY VZ");
        SpawnCommand s;
        s.name = r.word(0);
        s.class_name = r.word(1);
        s.parent = r.word(2);
        s.x = r.number(3, "X");
        s.y = r.number(4, "Y");
        s.z = r.number(5, "Z");
        // Without the three velocities, vx, vy and vz keep SpawnCommand's defaults.
        if (r.count() == 9) {
            s.vx = r.number(6, "VX");
            s.vy = r.number(7, "VY");
            s.vz = r.number(8, "VZ");
        }
        return s;
     }},
    {"navmode", "navmode VESSEL MODE",
     [](const LineReader& r) -> CommandAction {
        r.expect(2, 2);
        for (const char* name : navmode_names)
            if (r.word(1) == name) return NavmodeCommand{r.word(0), name};
        r.fail("navmode: unknown mode \"" + host::excerpt(r.word(1)) +
               "\" (killrot, prograde, retrograde, normal, antinormal, radial, antiradial, level or off)");
     }},
    {"warp", "warp FACTOR",
     [](const LineReader& r) -> CommandAction {
        r.expect(1, 1);
        const double f = r.number(0, "factor");
        // The first test turns away 0, negative values and NaN.
        if (!(f > 0.0) || f > host::World::max_time_acceleration) r.fail("warp: the factor must be above 0 and at most 10000");
        return WarpCommand{f};
     }},
};

// Together, these two checks tie the table's length and Command::Kind's last value to the
// variant's alternatives. The order of the entries is not checked, so a new command must go in the
// same place in all three.
static_assert(std::size(command_kinds) == std::variant_size_v<CommandAction>);
static_assert(static_cast<std::size_t>(Command::Kind::warp) + 1 == std::variant_size_v<CommandAction>);

// The kind of the command named command; throws naming the line when there is none.
Command::Kind command_kind(const std::string& file, int line, const std::string& command) {
    // The index found becomes the kind, which holds only while the table follows Command::Kind's
    // order.
    for (std::size_t i = 0; i < std::size(command_kinds); ++i)
        if (command == command_kinds[i].name) return static_cast<Command::Kind>(i);
    throw InputError(file, line, "unknown command \"" + host::excerpt(command) + "\"");
}

CommandAction read_action(const std::string& file, int line, Command::Kind kind, std::vector<std::string> args) {
    const CommandReader& reader = command_kinds[static_cast<std::size_t>(kind)];
    // The reader is a temporary that lives until read returns.
    return reader.read(LineReader(file, line, reader.name, reader.usage, std::move(args)));
}

// The names of a table, joined with separator.
template <class Table>
std::string joined_names(const Table& table, const char* separator) {
    std::string out;
    for (const auto& entry : table) {
        if (!out.empty()) out += separator;
        out += entry.name;
    }
    return out;
}

// A piece of input in double quotes, as a message shows it. (Built by appending: GCC 12 at
// -O3 takes a one-character literal put in front of a string for an overlapping copy.)
std::string quoted(std::string_view text) {
    std::string out(1, '"');
    out += host::excerpt(text);
    out += '"';
    return out;
}

struct NamedQuantity {
    const char* name;
    Condition::Quantity quantity;
};
// The words a condition names its quantity with; "passes" accepts only the last two.
constexpr std::array<NamedQuantity, 4> quantities{{
    {"altitude", Condition::Quantity::altitude},
    {"speed", Condition::Quantity::speed},
    {"apoapsis", Condition::Quantity::apoapsis},
    {"periapsis", Condition::Quantity::periapsis},
}};

// Both the parse errors and condition_forms show this text.
constexpr const char* condition_usage =
    "when VESSEL altitude|speed|apoapsis|periapsis >|< VALUE, when VESSEL passes apoapsis|periapsis, "
    "when VESSEL exists or when VESSEL ref BODY, then the command";

}  // namespace

std::string condition_text(const Condition& c) {
    std::string s = c.vessel;
    // Altitude is the fallback when no entry matches; an exists or ref condition does not use the
    // quantity.
    const char* quantity = "altitude";
    for (const auto& n : quantities)
        if (n.quantity == c.quantity) quantity = n.name;
    switch (c.kind) {
        case Condition::Kind::exists: return s + " exists";
        case Condition::Kind::ref: return s + " ref " + c.body;
        case Condition::Kind::passes: return s + " passes " + quantity;
        case Condition::Kind::above:
        case Condition::Kind::below:
            s += ' ';
            s += quantity;
            s += c.kind == Condition::Kind::above ? " > " : " < ";
            // The vessel "probe", altitude and above give "probe altitude > " followed by the
            // value as host::exact writes it.
            s += host::exact(c.value);
            return s;
    }
    return s;
}

namespace {

// Reads the condition after "when" from words, taking its words away.
Condition read_condition(std::vector<std::string>& words, const std::function<void(const std::string&)>& fail) {
    // Every caller passes a fail that throws, so each failed check below ends the reading before a
    // word out of range is read.
    if (words.size() < 2) fail(std::string("a condition must be ") + condition_usage);
    Condition c;
    c.vessel = words[0];
    const std::string what = words[1];
    std::size_t used = 2;
    if (what == "exists") {
        c.kind = Condition::Kind::exists;
    } else if (what == "ref") {
        if (words.size() < 3) fail("when ... ref: the body is missing");
        // A body the host does not fly could never be the reference: the wait would never end.
        std::string names;
        bool known = false;
        // Only these three bodies are accepted, compared with their case. The message lists their
        // names from body_name, so it shows what is accepted.
        for (const auto id : {host::BodyId::sun, host::BodyId::earth, host::BodyId::moon}) {
            known = known || words[2] == host::body_name(id);
            names += std::string(names.empty() ? "" : ", ") + host::body_name(id);
        }
        if (!known) fail("when ... ref: unknown body \"" + host::excerpt(words[2]) + "\" (the bodies are " + names + ", so written)");
        c.kind = Condition::Kind::ref;
        c.body = words[2];
        used = 3;
    } else if (what == "passes") {
        if (words.size() < 3 || (words[2] != "apoapsis" && words[2] != "periapsis"))
            fail("when ... passes: apoapsis or periapsis must follow");
        c.kind = Condition::Kind::passes;
        c.quantity = words[2] == "apoapsis" ? Condition::Quantity::apoapsis : Condition::Quantity::periapsis;
        used = 3;
    } else {
        const NamedQuantity* q = nullptr;
        for (const auto& n : quantities)
            if (what == n.name) q = &n;
        if (q == nullptr)
            fail("\"" + host::excerpt(what) + "\" is no condition; a condition is " + condition_usage);
        // The quantity needs three more words: "when probe altitude >" with no value fails here.
        if (words.size() < 4 || (words[2] != ">" && words[2] != "<"))
            fail(std::string("when ... ") + q->name + ": > or < and a value must follow");
        c.kind = words[2] == ">" ? Condition::Kind::above : Condition::Kind::below;
        c.quantity = q->quantity;
        if (!host::parse_double(words[3], c.value))
            fail("when ... " + std::string(q->name) + ": \"" + host::excerpt(words[3]) + "\" is not a number");
        used = 4;
    }
    // Taking away the words that were used leaves the command's name first. parse_script reads
    // that as condition_words.
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(used));
    return c;
}

}  // namespace

std::vector<std::string> command_usages() {
    std::vector<std::string> out;
    for (const auto& kind : command_kinds) out.emplace_back(kind.usage);
    return out;
}

std::string condition_forms() { return condition_usage; }

std::string modifier_names() { return joined_names(modifier_keys, ", "); }

std::string key_names() { return joined_names(main_keys, " "); }

std::optional<KeyChord> parse_key_chord(std::string_view text, std::string* reason) {
    // The result is always nullopt; the reason is stored only when the caller asks for it.
    auto why = [&](const std::string& r) {
        if (reason != nullptr) *reason = r;
        return std::nullopt;
    };
    std::vector<std::string_view> parts;
    std::size_t b = 0;
    // The text is split at every '+': "ctrl+shift+A" gives three parts. A trailing '+' leaves an
    // empty last part, which names no key and fails.
    while (true) {
        const auto plus = text.find('+', b);
        parts.push_back(text.substr(b, plus == std::string_view::npos ? std::string_view::npos : plus - b));
        if (plus == std::string_view::npos) break;
        b = plus + 1;
    }
    KeyChord chord;
    // Every part but the last must be a modifier. The label uses the table's spelling, so "CTRL+a"
    // gets the label "ctrl+A".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const NamedKey* found = nullptr;
        for (const auto& m : modifier_keys)
            if (host::iequals(parts[i], m.name)) found = &m;
        if (found == nullptr)
            return why(quoted(parts[i]) + " in " + quoted(text) + " is not a modifier (" + modifier_names() + ")");
        chord.modifiers.push_back(found->code);
        chord.label += found->name;
        chord.label += '+';
    }
    // The split always pushes at least one part, so back() is valid.
    const std::string_view key = parts.back();
    const NamedKey* found = nullptr;
    for (const auto& k : main_keys)
        if (host::iequals(key, k.name)) found = &k;
    if (found == nullptr)
        return why(quoted(key) + " in " + quoted(text) +
                   " is not a key (A..Z, 0..9, NUM0..NUM9, NUMPLUS, NUMMINUS, NUMSTAR, NUMSLASH, NUMDECIMAL, "
                   "NUMENTER, LBRACKET, RBRACKET, SEMICOLON, APOSTROPHE, COMMA, PERIOD)");
    chord.key = found->code;
    chord.label += found->name;
    return chord;
}

std::optional<std::pair<int, int>> parse_size(std::string_view text) {
    // The first 'x' or 'X' separates width from height. "x768" fails on its empty width, and
    // "10x20x30" fails because "20x30" holds a non-digit.
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto dimension = [](std::string_view s) -> std::optional<int> {
        // At most five digits keeps v far inside int's range before the range check.
        if (s.empty() || s.size() > 5) return std::nullopt;
        int v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        if (v < 1 || v > max_hud_side) return std::nullopt;
        return v;
    };
    const auto w = dimension(text.substr(0, x));
    const auto h = dimension(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::make_pair(*w, *h);
}

Script parse_script(std::string_view text, const std::string& file_name) {
    Script script;
    script.file = file_name;
    // A NUL byte refuses the input as binary before any line is read.
    if (text.find('\0') != std::string_view::npos) throw InputError(file_name + ": not a text file");
    // A file saved by an editor that marks UTF-8 begins with a byte-order mark.
    text = host::without_bom(text);
    // Room for every command at once: a vector grown by doubling would hold up to three times
    // what it needs while it moves.
    script.commands.reserve(count_command_lines(text));
    int line_no = 0;
    std::size_t pos = 0;
    double previous_time = 0.0;
    std::size_t hud_commands = 0;
    // The "<=" lets a last line with no newline be read; pos then moves past the end. A text
    // ending in '\n' reads one more empty line, which is skipped.
    while (pos <= text.size()) {
        const auto eol = text.find('\n', pos);
        const std::string_view raw = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
        ++line_no;
        // Blank and comment-only lines give no command but still count toward line_no, so messages
        // name the line as the file shows it.
        auto words = split_words(host::strip_comment(raw, '#'));
        if (words.empty()) continue;
        auto fail = [&](const std::string& what) { throw InputError(file_name, line_no, what); };
        Command c;
        c.line = line_no;
        std::size_t condition_words = 0;
        if (words[0] == "when") {
            c.start = Command::Start::when;
            words.erase(words.begin());
            // Read from a copy: the condition's words stay, to be read again when it is watched.
            auto rest = words;
            read_condition(rest, fail);
            if (rest.empty()) fail("a command must follow the condition");
            // "when probe altitude > 1000 key A" leaves 4 condition words before "key".
            condition_words = words.size() - rest.size();
        } else if (words[0] == "after") {
            c.start = Command::Start::after;
            // The delay goes into c.time. Only timed lines update previous_time, so "after" and
            // "when" lines play no part in the ordering check.
            if (words.size() < 2 || !host::parse_double(words[1], c.time) || c.time < 0.0)
                fail("after: a delay of 0 s or more must follow");
            words.erase(words.begin(), words.begin() + 2);
            if (words.empty()) fail("a command must follow the delay");
        } else {
            double t = 0.0;
            if (!host::parse_double(words[0], t)) fail("\"" + host::excerpt(words[0]) + "\" is not a time in seconds");
            if (t < 0.0) fail("the time " + host::excerpt(words[0]) + " s is before the start");
            // Timed commands may share a time but must not go back: "5 key A" followed by "5 key
            // B" is accepted.
            if (t < previous_time)
                fail("the time " + host::excerpt(words[0]) + " s is before the previous command's " + host::exact(previous_time) + " s");
            if (words.size() < 2) fail("a command must follow the time");
            words.erase(words.begin());
            c.time = t;
            previous_time = t;
        }
        // The command's name, then its arguments: read here to find every fault now, and
        // kept as words to be read again when the command runs.
        c.kind = command_kind(file_name, line_no, words[condition_words]);
        // The count rises only for hud commands, so it is the next one beyond max_hud_commands
        // that fails.
        if (c.kind == Command::Kind::hud && ++hud_commands > max_hud_commands)
            fail("more than " + std::to_string(max_hud_commands) + " hud commands, the most a script gives");
        // With the name taken out, the stored words are the condition's words followed by the
        // arguments. Script::action expects this order: it reads the condition off first.
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(condition_words));
        // The action is read only so that faults throw now; the result is dropped.
        read_action(file_name, line_no, c.kind, {words.begin() + static_cast<std::ptrdiff_t>(condition_words), words.end()});
        // c.words is a 32-bit offset, so the store's size is checked before that offset is taken.
        if (script.words.size() > std::numeric_limits<std::uint32_t>::max())
            fail("the script's commands are more than 4 GiB of text");
        c.words = static_cast<std::uint32_t>(script.words.size());
        // Words are joined by single spaces and each command ends in '\n'. This is how
        // stored_words finds where a command's text ends.
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i > 0) script.words += ' ';
            script.words += words[i];
        }
        script.words += '\n';
        script.commands.push_back(c);
    }
    // This releases the capacity left over from growing the store.
    script.words.shrink_to_fit();
    return script;
}

namespace {

// The words of c kept in the script's store.
std::vector<std::string> stored_words(const Script& script, const Command& c) {
    const std::string_view all = script.words;
    // Every command's text ends in '\n', so end is always found.
    const auto end = all.find('\n', c.words);
    return split_words(all.substr(c.words, end - c.words));
}

}  // namespace

CommandAction Script::action(const Command& c) const {
    auto args = stored_words(*this, c);
    // For a "when" command, the condition's words are read off first, leaving the command's
    // arguments.
    if (c.start == Command::Start::when)
        read_condition(args, [&](const std::string& what) { throw error(c, what); });
    return read_action(file, c.line, c.kind, std::move(args));
}

Condition Script::condition(const Command& c) const {
    auto args = stored_words(*this, c);
    return read_condition(args, [&](const std::string& what) { throw error(c, what); });
}

Script read_script(const std::string& path) {
    try {
        // "-" reads standard input, which messages then name "stdin".
        if (path == "-") return parse_script(host::read_text_stream(std::cin, "stdin", "flight script"), "stdin");
        return parse_script(host::read_text_file(path, "flight script"), path);
    } catch (const host::HostError& e) {
        // A read failure becomes InputError with the same message, so callers need to handle only
        // one kind of error.
        throw InputError(e.what());
    }
}

}  // namespace runner
