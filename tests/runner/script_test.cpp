// The flight script reader: what each command line becomes, and the
// "FILE:LINE: what" of every kind of bad line.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "runner/script.h"

namespace {

using runner::parse_script;

// Checks parse_script, which turns script text into timed or waiting commands. Each command keeps
// its time and source line; action() gives its arguments as a variant, and condition() gives what
// a waiting command waits for. Bad input throws runner::InputError as "FILE:LINE: what". The tests
// cover every command form, when/after starts, empty scripts, order of equal times, a table of bad
// lines, binary text, a missing file, and parse_key_chord's names and canonical labels.
TEST(ScriptReader, ReadsEveryCommandWithItsArguments) {
    const auto s = parse_script(R"(# a comment line
0     key J
0.5   key shift+NUM5        # trailing comment
1     hold rctrl+alt+m 2.5
2     throttle Dravon main 1
2     throttle Dravon 14 0.25
3     focus TAVRI
4     hud
4     hud 800x600
5     state all
6     save out.scn
7     set Dravon avel 0 0 -1.5
7     set Dravon rvel 1e3 2 3
8     spawn Probe tavri/yoyo1 Dravon 0 0 2.5
8     spawn Probe2 tavri/yoyo1 Dravon 0 0 2.5 0 0 0.3
)",
                                "flight.txt");
    // Fourteen commands from sixteen text lines: the comment line and the blank tail of the raw
    // string give none.
    ASSERT_EQ(s.commands.size(), 14u);
    EXPECT_EQ(s.file, "flight.txt");
    EXPECT_EQ(s.commands[0].line, 2);
    // The largest time in the script, from the two spawn lines.
    EXPECT_EQ(s.last_time(), 8.0);

    // action() returns a variant; std::get throws std::bad_variant_access when the command is of
    // another kind, which fails the test.
    const auto key = std::get<runner::KeyCommand>(s.action(s.commands[1]));
    EXPECT_EQ(s.commands[1].time, 0.5);
    // "NUM5" names the numpad key, and "shift" becomes the left shift modifier.
    EXPECT_EQ(key.keys.key, OAPI_KEY_NUMPAD5);
    EXPECT_EQ(key.keys.modifiers, std::vector<DWORD>{OAPI_KEY_LSHIFT});
    EXPECT_EQ(key.keys.label, "shift+NUM5");

    const auto hold = std::get<runner::HoldCommand>(s.action(s.commands[2]));
    EXPECT_EQ(hold.keys.key, OAPI_KEY_M);
    EXPECT_EQ(hold.keys.modifiers, (std::vector<DWORD>{OAPI_KEY_RCONTROL, OAPI_KEY_LALT}));
    // The label is canonical: modifiers in lower case as written, the key upper-cased ("m" gives
    // "M"). "rctrl" and "alt" become right control and left alt.
    EXPECT_EQ(hold.keys.label, "rctrl+alt+M");
    EXPECT_EQ(hold.seconds, 2.5);

    const auto main = std::get<runner::ThrottleCommand>(s.action(s.commands[3]));
    EXPECT_EQ(main.vessel, "Dravon");
    // A group may be named, as "main", or given by number, as 14 on the next line, which reads as
    // THGROUP_ATT_BACK.
    EXPECT_EQ(main.group, THGROUP_MAIN);
    EXPECT_EQ(main.level, 1.0);
    const auto numbered = std::get<runner::ThrottleCommand>(s.action(s.commands[4]));
    EXPECT_EQ(numbered.group, THGROUP_ATT_BACK);
    EXPECT_EQ(numbered.level, 0.25);

    EXPECT_EQ(std::get<runner::FocusCommand>(s.action(s.commands[5])).vessel, "TAVRI");
    // A bare hud leaves the size empty; "800x600" gives the pair (800, 600).
    EXPECT_FALSE(std::get<runner::HudCommand>(s.action(s.commands[6])).size.has_value());
    EXPECT_EQ(std::get<runner::HudCommand>(s.action(s.commands[7])).size, std::make_pair(800, 600));
    EXPECT_EQ(std::get<runner::StateCommand>(s.action(s.commands[8])).vessel, "all");
    EXPECT_EQ(std::get<runner::SaveCommand>(s.action(s.commands[9])).file, "out.scn");

    const auto avel = std::get<runner::SetCommand>(s.action(s.commands[10]));
    EXPECT_EQ(avel.what, runner::SetCommand::What::avel);
    EXPECT_EQ(avel.z, -1.5);
    const auto rvel = std::get<runner::SetCommand>(s.action(s.commands[11]));
    EXPECT_EQ(rvel.what, runner::SetCommand::What::rvel);
    // Exponent notation is accepted: "1e3" reads as 1000.
    EXPECT_EQ(rvel.x, 1000.0);

    const auto spawn = std::get<runner::SpawnCommand>(s.action(s.commands[12]));
    EXPECT_EQ(spawn.name, "Probe");
    EXPECT_EQ(spawn.class_name, "tavri/yoyo1");
    EXPECT_EQ(spawn.parent, "Dravon");
    EXPECT_EQ(spawn.z, 2.5);
    // The three velocity numbers are optional: without them vz is 0, with them the last one is
    // read (0.3).
    EXPECT_EQ(spawn.vz, 0.0);
    EXPECT_EQ(std::get<runner::SpawnCommand>(s.action(s.commands[13])).vz, 0.3);
}

TEST(ScriptReader, ReadsPilotingCommandsAndCommandsThatWaitForTheFlight) {
    // Timed lines start with a number. "when" lines wait for a condition on a vessel and then run
    // their command. "after" lines wait a delay.
    const auto s = parse_script(R"(0 navmode Dravon prograde
0 warp 1000
1 key NUMPLUS
1 hold ctrl+NUM2 0.5
1 key LBRACKET
when Dravon altitude > 150000 navmode Dravon off
when Dravon apoapsis < 2e5 hud
when Dravon passes periapsis state Dravon
when TAVRI exists focus TAVRI
when TAVRI ref Moon warp 1
after 2.5 state all
)",
                                "flight.txt");
    // Five timed commands, five when lines and one after line.
    ASSERT_EQ(s.commands.size(), 11u);
    EXPECT_EQ(std::get<runner::NavmodeCommand>(s.action(s.commands[0])).mode, "prograde");
    EXPECT_EQ(std::get<runner::WarpCommand>(s.action(s.commands[1])).factor, 1000.0);
    EXPECT_EQ(std::get<runner::KeyCommand>(s.action(s.commands[2])).keys.key, OAPI_KEY_ADD);
    EXPECT_EQ(std::get<runner::HoldCommand>(s.action(s.commands[3])).keys.label, "ctrl+NUM2");
    EXPECT_EQ(std::get<runner::KeyCommand>(s.action(s.commands[4])).keys.key, OAPI_KEY_LBRACKET);

    using runner::Condition;
    // Expected fields of each waiting condition; body is empty except for ref.
    struct Waiting {
        Condition::Kind kind;
        Condition::Quantity quantity;
        const char* vessel;
        double value;
        const char* body;
    };
    const Waiting waits[] = {
        {Condition::Kind::above, Condition::Quantity::altitude, "Dravon", 150000.0, ""},
        {Condition::Kind::below, Condition::Quantity::apoapsis, "Dravon", 2e5, ""},
        {Condition::Kind::passes, Condition::Quantity::periapsis, "Dravon", 0.0, ""},
        {Condition::Kind::exists, Condition::Quantity::altitude, "TAVRI", 0.0, ""},
        {Condition::Kind::ref, Condition::Quantity::altitude, "TAVRI", 0.0, "Moon"},
    };
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        SCOPED_TRACE("waiting command " + std::to_string(i));
        // The when lines are commands 5 to 9, in file order.
        const auto& c = s.commands[5 + i];
        EXPECT_EQ(c.start, runner::Command::Start::when);
        const Condition condition = s.condition(c);
        EXPECT_EQ(condition.kind, waits[i].kind);
        // exists and ref take no quantity, so their quantity field is left unchecked; the others
        // must match.
        if (waits[i].kind != Condition::Kind::exists && waits[i].kind != Condition::Kind::ref) {
            EXPECT_EQ(condition.quantity, waits[i].quantity);
        }
        EXPECT_EQ(condition.vessel, waits[i].vessel);
        // passes, exists and ref carry no number, so value is 0 for them.
        EXPECT_EQ(condition.value, waits[i].value);
        EXPECT_EQ(condition.body, waits[i].body);
    }
    EXPECT_EQ(std::get<runner::NavmodeCommand>(s.action(s.commands[5])).mode, "off");
    EXPECT_EQ(s.commands[10].start, runner::Command::Start::after);
    EXPECT_EQ(s.commands[10].time, 2.5);
    // Only timed commands count: the after line's 2.5 and the when lines are left out, so the
    // answer is the last key and hold time, 1.
    EXPECT_EQ(s.last_time(), 1.0) << "the last command that runs at a time";
    ASSERT_NE(s.open_end(), nullptr);
    EXPECT_EQ(s.open_end()->line, 6) << "from the first waiting command after it";
}

TEST(ScriptReader, EmptyAndCommentOnlyScriptsHaveNoCommands) {
    // An empty text, blank lines only, and comment lines with leading spaces.
    for (const char* text : {"", "\n\n", "# nothing\n   # still nothing\n"}) {
        SCOPED_TRACE(text);
        const auto s = parse_script(text, "empty.txt");
        EXPECT_TRUE(s.commands.empty());
        EXPECT_EQ(s.last_time(), 0.0);
    }
}

// Commands at one time stay in file order, so keys pressed together run in the order written.
TEST(ScriptReader, EqualTimesKeepTheirOrder) {
    const auto s = parse_script("1 key N\n1 key M\n1 key J\n", "same.txt");
    ASSERT_EQ(s.commands.size(), 3u);
    EXPECT_EQ(std::get<runner::KeyCommand>(s.action(s.commands[0])).keys.key, OAPI_KEY_N);
    EXPECT_EQ(std::get<runner::KeyCommand>(s.action(s.commands[2])).keys.key, OAPI_KEY_J);
}

TEST(ScriptReader, BadLinesNameTheFileTheLineAndTheFault) {
    struct Case {
        const char* text;
        const char* message;  // the whole "FILE:LINE: what" must begin with this
        const char* detail;   // and contain this
    };
    const Case cases[] = {
        {"0 key J\n1 jump\n", "bad.txt:2: ", "unknown command \"jump\""},
        {"5 key J\n# c\n4 key N\n", "bad.txt:3: ", "before the previous command"},
        {"-1 key J\n", "bad.txt:1: ", "before the start"},
        {"soon key J\n", "bad.txt:1: ", "\"soon\" is not a time"},
        {"1\n", "bad.txt:1: ", "a command must follow the time"},
        {"1 key Q9\n", "bad.txt:1: ", "\"Q9\" in \"Q9\" is not a key"},
        {"1 key super+J\n", "bad.txt:1: ", "\"super\" in \"super+J\" is not a modifier"},
        {"1 key shift+\n", "bad.txt:1: ", "is not a key"},
        {"1 key NUM10\n", "bad.txt:1: ", "is not a key"},
        {"1 key\n", "bad.txt:1: ", "missing argument"},
        {"1 key J K\n", "bad.txt:1: ", "too many arguments"},
        {"1 hold J\n", "bad.txt:1: ", "missing argument"},
        {"1 hold J 0\n", "bad.txt:1: ", "more than 0 s"},
        {"1 hold J long\n", "bad.txt:1: ", "\"long\" is not a number"},
        {"1 throttle Dravon main\n", "bad.txt:1: ", "missing argument"},
        {"1 throttle Dravon warp 1\n", "bad.txt:1: ", "unknown thruster group \"warp\""},
        {"1 throttle Dravon 1.5 1\n", "bad.txt:1: ", "unknown thruster group"},
        {"1 throttle Dravon main 1.2\n", "bad.txt:1: ", "from 0 to 1"},
        {"1 throttle Dravon main nan\n", "bad.txt:1: ", "is not a number"},
        {"1 focus\n", "bad.txt:1: ", "missing argument"},
        {"1 hud 800by600\n", "bad.txt:1: ", "is not a size"},
        {"1 hud 0x600\n", "bad.txt:1: ", "is not a size"},
        {"1 hud 4097x600\n", "bad.txt:1: ", "is not a size WxH of 1 to 4096 pixels"},
        {"1 state\n", "bad.txt:1: ", "missing argument"},
        {"1 save\n", "bad.txt:1: ", "missing argument"},
        {"1 set Dravon spin 0 0 1\n", "bad.txt:1: ", "unknown quantity \"spin\""},
        {"1 set Dravon avel 0 0\n", "bad.txt:1: ", "missing argument"},
        {"1 set Dravon avel 0 0 1e999\n", "bad.txt:1: ", "\"1e999\" is not a number"},
        {"1 spawn P tavri/yoyo1 Dravon 0 0\n", "bad.txt:1: ", "missing argument"},
        {"1 spawn P tavri/yoyo1 Dravon 0 0 1 0 0\n", "bad.txt:1: ", "all three of VX VY VZ"},
        {"1 spawn P tavri/yoyo1 Dravon 0 0 x\n", "bad.txt:1: ", "\"x\" is not a number"},
        {"1 navmode Dravon sideways\n", "bad.txt:1: ", "unknown mode \"sideways\""},
        {"1 navmode Dravon\n", "bad.txt:1: ", "missing argument"},
        {"1 warp 0\n", "bad.txt:1: ", "above 0 and at most 10000"},
        {"1 warp 100000\n", "bad.txt:1: ", "above 0 and at most 10000"},
        {"1 key NUMCOMMA\n", "bad.txt:1: ", "is not a key"},
        {"when Dravon\n", "bad.txt:1: ", "a condition must be"},
        {"when Dravon height > 5 hud\n", "bad.txt:1: ", "\"height\" is no condition"},
        {"when Dravon altitude = 5 hud\n", "bad.txt:1: ", "> or < and a value must follow"},
        {"when Dravon speed > fast hud\n", "bad.txt:1: ", "\"fast\" is not a number"},
        {"when Dravon passes node hud\n", "bad.txt:1: ", "apoapsis or periapsis must follow"},
        {"when Dravon ref\n", "bad.txt:1: ", "the body is missing"},
        {"when Dravon ref earth hud\n", "bad.txt:1: ", "unknown body \"earth\" (the bodies are Sun, Earth, Moon"},
        {"1 hud\nwhen Dravon ref Pluto hud\n", "bad.txt:2: ", "unknown body \"Pluto\""},
        {"when Dravon exists\n", "bad.txt:1: ", "a command must follow the condition"},
        {"when Dravon exists jump\n", "bad.txt:1: ", "unknown command \"jump\""},
        {"after soon hud\n", "bad.txt:1: ", "a delay of 0 s or more"},
        {"after -1 hud\n", "bad.txt:1: ", "a delay of 0 s or more"},
        {"after 1\n", "bad.txt:1: ", "a command must follow the delay"},
        {"5 hud\nwhen Dravon exists hud\n4 hud\n", "bad.txt:3: ", "before the previous command's 5 s"},
    };
    // Each hud command may become a picture: a script gives 1000 at most.
    std::string many_huds;
    for (int i = 0; i < 1001; ++i) many_huds += "1 hud\n";
    const Case too_many{many_huds.c_str(), "bad.txt:1001: ", "more than 1000 hud commands, the most a script gives"};
    // Joins the fixed table and the built case so one loop checks both; too_many points into
    // many_huds, which lives until the loop ends.
    for (const auto& c : [&] {
             std::vector<Case> all(std::begin(cases), std::end(cases));
             all.push_back(too_many);
             return all;
         }()) {
        // Trims the trace to 60 characters so the 1001-line case stays readable.
        SCOPED_TRACE(std::string(c.text).substr(0, 60));
        try {
            parse_script(c.text, "bad.txt");
            // Reached only when parse_script returns; any exception other than InputError escapes
            // and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const runner::InputError& e) {
            const std::string what = e.what();
            // rfind with position 0 is a starts-with test: the message must begin with the file
            // name, the line and ": ".
            EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
            EXPECT_NE(what.find(c.detail), std::string::npos) << what;
        }
    }
}

TEST(ScriptReader, ABinaryFileIsRefused) {
    // The explicit length 10 keeps the NUL byte in the string; built from a plain C string, the
    // text would end before it.
    EXPECT_THROW(parse_script(std::string("1 key J\n\0\n", 10), "blob.bin"), runner::InputError);
}

TEST(ScriptReader, AMissingFileIsNamed) {
    try {
        // read_script reads from disk; a missing file must give an InputError whose message names
        // the path.
        runner::read_script("no-such-script.txt");
        ADD_FAILURE() << "no error";
    } catch (const runner::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-script.txt"), std::string::npos) << e.what();
    }
}

// Names are read without regard to case. "shift", "ctrl" and "alt" become the left-hand keys.
// Modifiers stay in the order written. The label puts modifiers in lower case and the key in upper
// case, so "num0" gives "NUM0".
TEST(KeyChord, NamesAreCaseInsensitiveAndLabelsCanonical) {
    struct Case {
        const char* text;
        DWORD key;
        std::vector<DWORD> modifiers;
        const char* label;
    };
    const Case cases[] = {
        {"j", OAPI_KEY_J, {}, "J"},
        {"0", OAPI_KEY_0, {}, "0"},
        {"num0", OAPI_KEY_NUMPAD0, {}, "NUM0"},
        {"SHIFT+num8", OAPI_KEY_NUMPAD8, {OAPI_KEY_LSHIFT}, "shift+NUM8"},
        {"lshift+A", OAPI_KEY_A, {OAPI_KEY_LSHIFT}, "lshift+A"},
        {"rshift+Z", OAPI_KEY_Z, {OAPI_KEY_RSHIFT}, "rshift+Z"},
        {"ctrl+1", OAPI_KEY_1, {OAPI_KEY_LCONTROL}, "ctrl+1"},
        {"lctrl+rctrl+9", OAPI_KEY_9, {OAPI_KEY_LCONTROL, OAPI_KEY_RCONTROL}, "lctrl+rctrl+9"},
        {"alt+M", OAPI_KEY_M, {OAPI_KEY_LALT}, "alt+M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto chord = runner::parse_key_chord(c.text);
        ASSERT_TRUE(chord.has_value());
        EXPECT_EQ(chord->key, c.key);
        EXPECT_EQ(chord->modifiers, c.modifiers);
        EXPECT_EQ(chord->label, c.label);
    }
    // Refused: an empty text, a lone plus, a modifier with no key, a modifier after the key, NUM
    // without a digit, F1, and an empty part between two pluses.
    for (const char* bad : {"", "+", "shift", "J+shift", "NUM", "F1", "shift++J"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(runner::parse_key_chord(bad).has_value());
    }
}

}  // namespace
