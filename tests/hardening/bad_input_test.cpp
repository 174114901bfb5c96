// Bad scenarios and flight scripts, as users write and edit them by hand: each
// ends in a clear message that names the file and the line, or in a defined
// result, never in a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/error.h"
#include "hardening_support.h"
#include "host_fixture.h"
#include "runner/script.h"

namespace {

using test::one_vessel;
using test::saved_value;

// The config folder of the bad classes: a missing module, a library without the entry points.
host::HostPaths bad_class_paths() { return {HARDENING_CONFIG_DIR, TAVRI_TEST_MODULE_DIR}; }

// Messages quote input text, so they must stay short and printable whatever the input.
void expect_readable(const std::string& message) {
    // Quoted input is cut to 80 characters and "...", as the cases below show, so even a
    // 100000-character line gives a message under this bound; substr also keeps the failure output
    // itself short.
    EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
    for (const char c : message)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            ADD_FAILURE() << "unprintable byte in: " << message.substr(0, 400);
            break;
        }
}

class BadScenario : public test::HostTest {
protected:
    // The message a scenario text is refused with, or "" when it loads.
    std::string refusal(const std::string& text) {
        // Only host::HostError counts as a refusal; any other exception escapes and fails the
        // test.
        try {
            load(text);
        } catch (const host::HostError& e) {
            return e.what();
        }
        return "";
    }
};

// Expected messages are matched as substrings, so a case may give only its stable part; the
// no_entry_points case, for example, leaves out the prefix that holds the library path.
TEST_F(BadScenario, IsRefusedWithAMessageNamingFileAndLine) {
    struct Case {
        const char* what;
        std::string text;
        bool bad_classes;  // read with the bad class files
        std::string message;
    };
    const std::string dravon = "Dravon:tavri/dravon";
    const Case cases[] = {
        {"an empty file", "", false, "test.scn: no BEGIN_SHIPS section"},
        {"binary with NUL bytes", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), false, "test.scn: not a text file"},
        {"binary garbage", "\x89PNG\r\n\x1a\n\xff\xfe\n", false,
         "test.scn:1: unexpected line \"\\x89PNG\" outside a section"},
        {"a line longer than any buffer", std::string(100000, 'x') + "\n", false,
         "test.scn:1: unexpected line \"" + std::string(80, 'x') + "...\" outside a section"},
        {"a vessel block without END", "BEGIN_SHIPS\n" + dravon + "\n  YOYO 0 0 0\nEND_SHIPS\n", false,
         "test.scn:2: vessel \"Dravon\" has no END line"},
        {"a file that ends in a vessel block", "BEGIN_SHIPS\n" + dravon + "\n  YOYO 0 0 0\n", false,
         "test.scn:2: vessel \"Dravon\" has no END line"},
        {"an unknown vessel class", one_vessel("X:tavri/nothing", ""), false,
         "test.scn:2: vessel class \"tavri/nothing\": no class file"},
        {"a class name longer than a file name may be", one_vessel("X:tavri/" + std::string(5000, 'x'), ""), false,
         "test.scn:2: vessel class \"tavri/" + std::string(74, 'x') + "...\": no class file"},
        {"a class name that climbs out of the config folder", one_vessel("X:../../../etc/passwd", ""), false,
         "test.scn:2: vessel class \"../../../etc/passwd\": a class name must be a relative path inside the config folder"},
        {"an absolute class name", one_vessel("X:/etc/passwd", ""), false,
         "test.scn:2: vessel class \"/etc/passwd\": a class name must be a relative path inside the config folder"},
        {"a class file naming a missing module library", one_vessel("X:bad/missing_module", ""), true,
         "missing_module.cfg:3: module \"no_such_module\": no library "},
        {"a library without the four entry points", one_vessel("X:bad/no_entry_points", ""), true,
         "is not a vessel module (it must export ovcInit, ovcExit, ModuleDate and GetModuleVersion)"},
        {"NaN in RPOS", one_vessel(dravon, "  RPOS nan 0 0\n"), false,
         "test.scn:3: vessel \"Dravon\": RPOS must be three finite numbers"},
        {"infinity in RVEL", one_vessel(dravon, "  RVEL 0 -inf 0\n"), false,
         "test.scn:3: vessel \"Dravon\": RVEL must be three finite numbers"},
        {"a number beyond double in AROT", one_vessel(dravon, "  AROT 0 0 1e999\n"), false,
         "test.scn:3: vessel \"Dravon\": AROT must be three finite numbers"},
        {"infinity in PRPLEVEL", one_vessel(dravon, "  PRPLEVEL 0:inf\n"), false,
         "test.scn:3: vessel \"Dravon\": PRPLEVEL must be entries \"index:level\""},
        {"NaN in HEADING", one_vessel(dravon, "  STATUS Landed Earth\n  HEADING nan\n"), false,
         "test.scn:4: vessel \"Dravon\": HEADING must be one number of degrees"},
        {"NaN in the date", "BEGIN_ENVIRONMENT\n  Date MJD nan\nEND_ENVIRONMENT\n" + one_vessel(dravon, ""), false,
         "test.scn:2: Date must be \"MJD\" and a modified Julian date"},
        {"an attachment index beyond int", one_vessel(dravon, "  ATTACHED 99999999999:0,Pad\n"), false,
         "test.scn:3: vessel \"Dravon\": ATTACHED must be \"i:j,PARENT\""},
        {"a vessel name with a control character", one_vessel("Dra\x0bvon:tavri/dravon", ""), false,
         "test.scn:2: vessel name \"Dra\\x0Bvon\": a name must be one word of printable characters without ':' or ','"},
        {"a vessel name with a comma", one_vessel("Dra,von:tavri/dravon", ""), false,
         "test.scn:2: vessel name \"Dra,von\": a name must be one word"},
        {"a focus on a vessel that does not exist", "BEGIN_FOCUS\n  Ship Ghost\nEND_FOCUS\n" + one_vessel(dravon, ""),
         false, "test.scn:2: the focus names no vessel \"Ghost\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The host is restarted for each case, so the bad class files are seen only by the cases
        // that ask for them.
        start(c.bad_classes ? bad_class_paths() : test::project_paths());
        const std::string message = refusal(c.text);
        EXPECT_NE(message.find(c.message), std::string::npos) << message.substr(0, 400);
        expect_readable(message);
    }
}

// Here the whole message is compared, since the path is all that comes before the fixed text.
TEST_F(BadScenario, AMissingFileOrAFolderIsNamedAsSuch) {
    const test::ScratchDir dir;
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const Case cases[] = {
        {dir.path() / "missing.scn", (dir.path() / "missing.scn").string() + ": cannot read the scenario"},
        {dir.path(), dir.path().string() + ": a folder, not a scenario"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            world().load_scenario(c.path);
            // This is reached only if the load returned instead of throwing.
            ADD_FAILURE() << "loaded";
        } catch (const host::HostError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// Values that formatted scanning reads badly still load, to a defined result:
// a number that is not finite counts as not found (it and the members after it
// keep their values), an integer beyond 32 bits is clamped, and lines longer
// than any buffer are read and kept whole.
TEST_F(BadScenario, OddValuesInAVesselsOwnLinesLoadToADefinedResult) {
    struct Case {
        const char* what;
        std::string head;
        std::string lines;
        const char* tag;
        std::string saved;
    };
    // Worked results: "SPIN 1 2 nan" saves "1 2 0.0000". In "ANMT 1 inf 2 0.5", the scan stops at
    // inf, so 2 and 0.5 are dropped too. 99999999999 and 2147483648 both clamp to 2147483647, and
    // their negatives to -2147483648.
    const Case cases[] = {
        {"NaN for a double", "Dravon:tavri/dravon", "  SPIN 1 2 nan\n", "SPIN", "1 2 0.0000"},
        {"infinity stops the scan", "Pad:tavri/corvel_pad", "  ANMT 1 inf 2 0.5\n", "ANMT", "1 0.0000 0 0.0000"},
        {"a double beyond the range of double", "Dravon:tavri/dravon", "  YOYO 0 1 -1e999\n", "YOYO", "0 1 0.0000"},
        {"NaN for an integer", "Tavri:tavri/tavri", "  KROT nan 1\n", "KROT", "0 0"},
        {"integers beyond 32 bits", "Stage:tavri/corvel_stg4", "  STTS 99999999999 -99999999999\n", "STTS",
         "2147483647 -2147483648"},
        {"integers one beyond 32 bits", "Tavri:tavri/tavri", "  KROT 2147483648 -2147483649\n", "KROT",
         "2147483647 -2147483648"},
        {"a line longer than any buffer", "Dravon:tavri/dravon", "  YOYO 1 0" + std::string(100000, ' ') + "0.25\n",
         "YOYO", "1 0 0.2500"},
        {"a long unknown line is kept whole", "Dravon:tavri/dravon", "  NOTE " + std::string(100000, 'n') + "\n",
         "NOTE", std::string(100000, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(test::project_paths());
        load(one_vessel(c.head, c.lines));
        // The vessel name is the head up to its ':', so "Dravon:tavri/dravon" gives "Dravon".
        const std::string name = c.head.substr(0, c.head.find(':'));
        EXPECT_EQ(saved_value(world(), name, c.tag), c.saved);
    }
}

// A free vessel inside its body flies (it strikes at once), but the load says why: a position
// in kilometres where metres are meant is an easy slip.
TEST_F(BadScenario, AVesselPlacedInsideItsBodyIsWarnedOf) {
    // RPOS is in metres: 6778 is read as about 7 km, inside Earth's 6371 km. 6778000 lies outside,
    // so it gives no warning, and the landed case with POS gives none either.
    const struct {
        const char* lines;
        const char* warning;  // "" for none
    } cases[] = {
        {"  STATUS Orbiting Earth\n  RPOS 6778 0 0\n  RVEL 0 7.7 0\n",
         "test.scn:2: vessel \"Dravon\": RPOS is 7 km from the centre of Earth, inside its radius of 6371 km"},
        {"  STATUS Orbiting Moon\n  RPOS 0 1000000 0\n",
         "test.scn:2: vessel \"Dravon\": RPOS is 1000 km from the centre of the Moon, inside its radius of 1737 km"},
        {"  STATUS Orbiting Earth\n  RPOS 6778000 0 0\n  RVEL 0 7700 0\n", ""},
        {"  STATUS Landed Earth\n  POS -80 28\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        start(test::project_paths());
        allow_warnings = true;
        load(one_vessel("Dravon:tavri/dravon", c.lines));
        const auto warnings = events("warning");
        // An empty warning text marks a case that must warn of nothing.
        if (*c.warning == '\0') {
            EXPECT_TRUE(warnings.empty()) << warnings.front().data.dump();
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            // rfind with position 0 is a starts-with test, so the message may carry more text
            // after the expected part.
            EXPECT_EQ(warnings[0].data["message"].get<std::string>().rfind(c.warning, 0), 0u) << warnings[0].data.dump();
        }
    }
}

// parse_script takes the text and a name to use in messages, so no host is needed.
TEST(BadScript, IsRefusedWithAMessageNamingFileAndLine) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"an unknown command", "0 hud\n1 fly away\n", "s.txt:2: unknown command \"fly\""},
        {"a time going backwards", "5 hud\n# a comment\n4.5 hud\n",
         "s.txt:3: the time 4.5 s is before the previous command's 5 s"},
        {"a key name that does not exist", "0 key F13\n",
         "s.txt:1: key: \"F13\" in \"F13\" is not a key (A..Z, 0..9, NUM0..NUM9, NUMPLUS, "},
        {"a modifier that does not exist", "0 hold super+J 1\n",
         "s.txt:1: hold: \"super\" in \"super+J\" is not a modifier"},
        {"a modifier without its key", "0 key shift+\n", "s.txt:1: key: \"\" in \"shift+\" is not a key"},
        {"NaN for a time", "nan hud\n", "s.txt:1: \"nan\" is not a time in seconds"},
        {"infinity for a time", "inf hud\n", "s.txt:1: \"inf\" is not a time in seconds"},
        {"a negative time", "-1 hud\n", "s.txt:1: the time -1 s is before the start"},
        {"NaN for a level", "0 throttle Dravon main nan\n", "s.txt:1: throttle: level \"nan\" is not a number"},
        {"infinity for a duration", "0 hold J inf\n", "s.txt:1: hold: duration \"inf\" is not a number"},
        {"a missing argument", "0 focus\n", "s.txt:1: focus: missing argument, expected \"focus VESSEL\""},
        {"binary with NUL bytes", std::string("0 hud\n\0\x01\x02", 9), "s.txt: not a text file"},
        {"binary garbage", "\xff\xfe\x01 hud\n", "s.txt:1: \"\\xFF\\xFE\\x01\" is not a time in seconds"},
        {"a line longer than any buffer", "0 key " + std::string(100000, 'J') + "\n",
         "s.txt:1: key: \"" + std::string(80, 'J') + "...\" in \"" + std::string(80, 'J') + "...\" is not a key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            runner::parse_script(c.text, "s.txt");
            ADD_FAILURE() << "read";
        } catch (const runner::InputError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << message.substr(0, 400);
            expect_readable(message);
        }
    }
}

// read_script goes to disk, and a missing file and a folder get different messages.
TEST(BadScript, AMissingFileOrAFolderIsNamedAsSuch) {
    const test::ScratchDir dir;
    const std::string missing = (dir.path() / "missing.txt").string();
    const std::pair<std::string, std::string> cases[] = {
        {missing, missing + ": cannot read the flight script"},
        {dir.path().string(), dir.path().string() + ": a folder, not a flight script"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        try {
            runner::read_script(path);
            ADD_FAILURE() << "read";
        } catch (const runner::InputError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

}  // namespace
