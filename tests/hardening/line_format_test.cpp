// The bounded state line: saving a value read from a file never writes past
// the 256-character buffer and gives a line that reads back, and reading
// gives a defined result for numbers beyond int or double; ordinary values
// are written and read exactly as formatted printing and scanning do.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <string>

#include "hardening_support.h"
#include "host_fixture.h"
#include "scenario_line.h"
#include "world/scenario.h"

namespace {

// The value text write_line gives for the arguments.
template <class... Args>
std::string written(const char* format, Args... args) {
    host::ScenarioWriter out;
    frame::write_line(out.handle(), "TEST", format, args...);
    const std::string head = "  TEST ";
    if (out.text.rfind(head, 0) != 0 || out.text.back() != '\n') return "(bad line: " + out.text + ")";
    return out.text.substr(head.size(), out.text.size() - head.size() - 1);
}

template <class... Args>
std::string printed(const char* format, Args... args) {
    char buffer[frame::text_buffer_size];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

TEST(WriteLine, OrdinaryValuesAreWrittenAsFormattedPrintingWritesThem) {
    const double doubles[] = {0.0, -0.0, 0.5, -1.25, 3.14159265, 1e-9, 123456.789, 1e15, -1e40};
    const int ints[] = {0, 1, -1, INT_MAX, INT_MIN};
    for (const double d : doubles)
        for (const int i : ints) {
            SCOPED_TRACE(std::to_string(i) + " " + std::to_string(d));
            EXPECT_EQ(written("%d %0.4f %d %0.4f", i, d, i, d), printed("%d %0.4f %d %0.4f", i, d, i, d));
            EXPECT_EQ(written("%d %0.2f", i, d), printed("%d %0.2f", i, d));
        }
    // Long, but it fits: written in full.
    EXPECT_EQ(written("%d %0.4f", 1, 1e200), printed("%d %0.4f", 1, 1e200));
}

// A text that would not fit: long numbers in exponent form, the others as they were;
// a text that still does not fit ends at its last whole word.
TEST(WriteLine, ATextThatWouldNotFitIsShortenedAndReadsBack) {
    const std::string words(300 / 3 * 3, 'w');
    std::string spaced;
    while (spaced.size() < 300) spaced += "ab ";
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"1e300 among ordinary values", written("%d %0.4f %d %0.4f", 0, 1e300, 1, 0.5),
         "0 1.0000000000000001e+300 1 0.5000"},
        {"two huge values", written("%d %0.4f %d %0.4f", 2, -1e300, 3, 1e300),
         "2 -1.0000000000000001e+300 3 1.0000000000000001e+300"},
        {"the largest double", written("%d %d %0.4f", 1, 2, DBL_MAX), "1 2 1.7976931348623157e+308"},
        {"1e300 with two decimals", written("%d %0.2f", 1, 1e300), "1 1.0000000000000001e+300"},
        {"a long text of words", written("%s", spaced.c_str()), spaced.substr(0, 254)},
        {"one word longer than the buffer", written("%s", words.c_str()), words.substr(0, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text, c.expected);
        EXPECT_LT(c.text.size(), static_cast<std::size_t>(frame::text_buffer_size));
    }
    // The shortened number is the same double once read back.
    double back = 0.0;
    ASSERT_EQ(std::sscanf("1.0000000000000001e+300", "%lf", &back), 1);
    EXPECT_EQ(back, 1e300);
}

TEST(ScanValues, ReadsOrdinaryTextAsFormattedScanningDoes) {
    const char* texts[] = {" 1 0.5 2 0.25", "1 2", "-3 -0.125 +4 1e2", "  7",  "",      "x 1",
                           "1x 2",          "1.5 2", "\t2\t3.75\t4\t5",     "0x10 1", "2147483647 0 -2147483648 1"};
    for (const char* t : texts) {
        SCOPED_TRACE(std::string("\"") + t + "\"");
        int a = -7, c = -7, a2 = -7, c2 = -7;
        double b = -7.5, d = -7.5, b2 = -7.5, d2 = -7.5;
        const int n = std::max(0, std::sscanf(t, "%d%lf%d%lf", &a, &b, &c, &d));
        EXPECT_EQ(frame::scan_values(t, a2, b2, c2, d2), n);
        EXPECT_EQ(a2, a);
        EXPECT_EQ(b2, b);
        EXPECT_EQ(c2, c);
        EXPECT_EQ(d2, d);
    }
}

// Integers beyond int are clamped; doubles that are not finite are not found,
// which leaves them and every member after them unchanged.
TEST(ScanValues, GivesADefinedResultBeyondTheRangeOfIntAndDouble) {
    struct Case {
        const char* text;
        int read;
        int i;
        double d;
        int j;
    };
    const Case cases[] = {
        {"99999999999 1.5 3", 3, INT_MAX, 1.5, 3},
        {"-99999999999 -1.5 -3", 3, INT_MIN, -1.5, -3},
        {"2147483648 0 -2147483649", 3, INT_MAX, 0.0, INT_MIN},
        {"1 nan 3", 1, 1, -7.5, -7},
        {"1 -inf 3", 1, 1, -7.5, -7},
        {"1 infinity 3", 1, 1, -7.5, -7},
        {"1 1e999 3", 1, 1, -7.5, -7},
        {"1 1e-999 3", 3, 1, 0.0, 3},
        {"nan 1 2", 0, -7, -7.5, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int i = -7, j = -7;
        double d = -7.5;
        EXPECT_EQ(frame::scan_values(c.text, i, d, j), c.read);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(j, c.j);
    }
}

class SavedLine : public test::HostTest {
protected:
    // The vessels of these cases are given no position, so they sit at Earth's centre: saved
    // and loaded again, that position is warned of.
    void SetUp() override {
        HostTest::SetUp();
        allow_warnings = true;
    }
};

// A vessel loaded with a huge value saves a line that fits its buffer and loads
// back to the same value; an ordinary one saves exactly as before.
TEST_F(SavedLine, HugeValuesSaveToALineThatLoadsBack) {
    struct Case {
        const char* head;
        const char* line;
        const char* tag;
        const char* saved;
    };
    const Case cases[] = {
        {"Pad:tavri/corvel_pad", "  ANMT 0 1e300 1 -1e300\n", "ANMT",
         "0 1.0000000000000001e+300 1 -1.0000000000000001e+300"},
        {"Pad:tavri/corvel_pad", "  ANMT 1 0.12345 2 0.5\n", "ANMT", "1 0.1235 2 0.5000"},
        {"Pad:tavri/corvel_pad", "  LTEM 1 1e300\n", "LTEM", "1 1.0000000000000001e+300"},
        {"Dravon:tavri/dravon", "  YOYO 0 1 1e300\n", "YOYO", "0 1 1.0000000000000001e+300"},
        {"Dravon:tavri/dravon", "  SPIN 0 2 -1.7976931348623157e308\n", "SPIN", "0 2 -1.7976931348623157e+308"},
        {"Dravon:tavri/dravon", "  SPIN 1 2 2.0944\n", "SPIN", "1 2 2.0944"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string name = std::string(c.head).substr(0, std::string(c.head).find(':'));
        start(test::project_paths());
        load(test::one_vessel(c.head, c.line));
        const std::string first = world().save_scenario_text();
        EXPECT_EQ(test::saved_value(world(), name, c.tag), c.saved);
        start(test::project_paths());
        load(first);
        EXPECT_EQ(world().save_scenario_text(), first) << "saved, loaded and saved again";
    }
}

// The host's levels are saved to six decimals, but a level that is not 0 never saves as 0: a
// tank with its last drops is not empty, a thruster barely open is not off, after a reload too.
TEST_F(SavedLine, ALevelAboveZeroNeverSavesAsZero) {
    struct Case {
        const char* line;
        const char* tag;
        const char* saved;
    };
    const Case cases[] = {
        {"  PRPLEVEL 0:4e-7\n", "PRPLEVEL", "0:4e-07 1:1.000000 2:1.000000 3:1.000000"},
        {"  PRPLEVEL 0:0 1:0.25\n", "PRPLEVEL", "0:0.000000 1:0.250000 2:1.000000 3:1.000000"},
        {"  THLEVEL 0:4e-7\n", "THLEVEL", "0:4e-07"},
        {"  THLEVEL 0:0.5\n", "THLEVEL", "0:0.500000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        start(test::project_paths());
        load(test::one_vessel("Dravon:tavri/dravon", c.line));
        const std::string first = world().save_scenario_text();
        EXPECT_EQ(test::saved_value(world(), "Dravon", c.tag), c.saved);
        const double mass = world().find("Dravon")->tanks[0].mass;
        const double level = world().find("Dravon")->thrusters[0].level();
        start(test::project_paths());
        load(first);
        EXPECT_EQ(world().find("Dravon")->tanks[0].mass, mass);
        EXPECT_EQ(world().find("Dravon")->thrusters[0].level(), level);
        EXPECT_EQ(world().save_scenario_text(), first) << "saved, loaded and saved again";
    }
}

}  // namespace
