// What `tavri-sim list` says of a scenario: the first sentence of its description, whole, and
// lines that keep to the terminal's width.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runner/scenario_list.h"

namespace {

// Checks the two pieces behind the scenario listing. description_summary pulls the first sentence
// out of a scenario's BEGIN_DESC block. list_text lays names, summaries and script paths out in
// columns within a width. The first test runs a table of scenario texts through the summary. The
// second renders three entries at width 28, compares the whole text, then checks each line's
// length on its own.
TEST(ScenarioList, SaysTheFirstSentenceOfADescription) {
    // 400 characters with no space, so the only break before the full stop is after "word"; the
    // expected "word..." shows the summary stops at that word break and adds an ellipsis rather
    // than splitting the run.
    const std::string long_sentence(400, 'x');
    const struct {
        const char* what;
        std::string text;
        std::string summary;
    } cases[] = {
        {"a sentence over two lines", "BEGIN_DESC\nThe kick stage in a 400 km orbit,\n  before spin-up. N fires it.\nEND_DESC\n",
         "The kick stage in a 400 km orbit, before spin-up."},
        {"a decimal point is no full stop", "BEGIN_DESC\nAt 0.5 km. More.\nEND_DESC\n", "At 0.5 km."},
        {"no full stop: the first paragraph", "BEGIN_DESC\nA pad\nat noon\n\nAnother paragraph.\nEND_DESC\n", "A pad at noon"},
        {"a question", "BEGIN_DESC\nWhere now? Up.\nEND_DESC\n", "Where now?"},
        {"no description", "BEGIN_SHIPS\nEND_SHIPS\n", ""},
        {"a byte-order mark", "\xEF\xBB\xBF" "BEGIN_DESC\nMarked.\nEND_DESC\n", "Marked."},
        {"a sentence too long: cut at a word", "BEGIN_DESC\nword " + long_sentence + " end.\nEND_DESC\n", "word..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runner::description_summary(c.text), c.summary);
    }
}

TEST(ScenarioList, WrapsSummariesBesideTheNamesAndNamesTheScript) {
    // The summary column starts at 8 here, two past "longer", leaving 20 characters per row: "one
    // two three four" is 18, so "five" wraps. An empty summary leaves the name alone on its line,
    // and an empty script path prints no script line.
    const std::string text = runner::list_text(
        {{"a", "one two three four five six", "a.txt"}, {"longer", "", ""}, {"b", std::string(30, 'y'), ""}}, 28);
    EXPECT_EQ(text,
              "a       one two three four\n"
              "        five six\n"
              "        script: a.txt\n"
              "longer\n"
              "b       yyyyyyyyyyyyyyyyyyyy\n"
              "        yyyyyyyyyy\n");
    std::istringstream lines(text);
    // Checks every line against the width apart from the expected text, so an overrun is caught
    // even if the expected text is edited.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 28u) << line;
}

}  // namespace
