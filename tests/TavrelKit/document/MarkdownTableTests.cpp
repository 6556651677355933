/*
 * Pins the exact Markdown, row count and column count that MarkdownTable::make gives for small
 * tables, then has an outside parser read such a table back. The table-driven test calls make
 * itself because it needs the counts as well as the text, while the parser test goes through md,
 * which hands over the text alone as UTF-8.
 */
#include "TavrelKit/document/MarkdownTable.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>


using namespace tavrel;
using text::u16;
using Table = std::vector<std::vector<std::u16string>>;
using Rows = MarkdownTable::Rows;
using corvane::test::run;

namespace {
std::string md(const Table& t, bool header, Rows rows) {
    return text::utf8(MarkdownTable::make(t, header, rows).text);
}
const Table cities{{u"City", u"Code"}, {u"Oslo", u"42"}, {u"Lima", u"7"}};
}  // namespace

TEST(MarkdownTable, Tables) {
    // Blank is judged in two ways. A row of only spaces, tabs and line breaks is dropped before
    // the header is picked, so the first row left becomes the header. Within the header, an empty
    // cell takes its column letter, but one holding a line break prints as nothing: the result is
    // A, nothing, x and not A, B, x.
    struct Case {
        const char* name;
        Table rows;
        bool header;
        // Positions count data rows from 1, without the header, and both ends are included:
        // range(2, 2) gives Lima alone. Bounds outside the data are clamped, so range(-5, 40)
        // gives both rows and first(-3) gives none, yet the header is still written.
        Rows which;
        const char* text;
        // dataRows counts the rows written, so first(1) gives 1 although cities has two. columns
        // stays 2 even when no data row is chosen, and is 0 only when no row is left at all.
        int64_t dataRows, columns;
    } cases[] = {
        {"header and all", cities, true, Rows::all(), "| City | Code |\n| --- | --- |\n| Oslo | 42 |\n| Lima | 7 |\n", 2, 2},
        {"blank rows dropped anywhere", {{u" ", u""}, {u"City", u"Code"}, {u"Oslo", u"42"}, {u"\n", u"\t"}, {u"Lima", u"7"}},
         true, Rows::all(), "| City | Code |\n| --- | --- |\n| Oslo | 42 |\n| Lima | 7 |\n", 2, 2},
        {"trailing blanks do not widen; short rows padded", {{u"a", u"b", u"c"}, {u"x", u" ", u""}, {u"y", u"", u"z", u"  "}},
         true, Rows::all(), "| a | b | c |\n| --- | --- | --- |\n| x |  |  |\n| y |  | z |\n", 2, 3},
        {"no header row", {{u"a", u"b", u"c"}, {u"d"}}, false, Rows::all(),
         "| A | B | C |\n| --- | --- | --- |\n| a | b | c |\n| d |  |  |\n", 2, 3},
        {"blank header cell gets its letter; a line break is not blank", {{u"", u"\n", u" x "}, {u"1", u"2", u"3"}},
         true, Rows::all(), "| A |  | x |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n", 1, 3},
        {"escaping", {{u"h"}, {u"a|b"}, {u"C:\\x"}, {u" x "}, {u"one\r\ntwo\nthree\rfour"}, {u"\\|"}}, true, Rows::all(),
         "| h |\n| --- |\n| a\\|b |\n| C:\\\\x |\n| x |\n| one<br>two<br>three<br>four |\n| \\\\\\| |\n", 5, 1},
        {"first 0", cities, true, Rows::first(0), "| City | Code |\n| --- | --- |\n", 0, 2},
        {"first 1", cities, true, Rows::first(1), "| City | Code |\n| --- | --- |\n| Oslo | 42 |\n", 1, 2},
        {"first beyond", cities, true, Rows::first(99), "| City | Code |\n| --- | --- |\n| Oslo | 42 |\n| Lima | 7 |\n", 2, 2},
        {"first negative", cities, true, Rows::first(-3), "| City | Code |\n| --- | --- |\n", 0, 2},
        {"range clamped", cities, true, Rows::range(-5, 40), "| City | Code |\n| --- | --- |\n| Oslo | 42 |\n| Lima | 7 |\n", 2, 2},
        {"range second only", cities, true, Rows::range(2, 2), "| City | Code |\n| --- | --- |\n| Lima | 7 |\n", 1, 2},
        {"range after the data", cities, true, Rows::range(3, 9), "| City | Code |\n| --- | --- |\n", 0, 2},
        {"nothing non-blank", {{u" "}, {}, {u"\t", u"\r\n"}}, true, Rows::all(), "", 0, 0},
    };
    for (const auto& c : cases) {
        auto r = MarkdownTable::make(c.rows, c.header, c.which);
        EXPECT_EQ(text::utf8(r.text), c.text) << c.name;
        EXPECT_EQ(r.rows, c.dataRows) << c.name;
        EXPECT_EQ(r.columns, c.columns) << c.name;
    }
    // pad cuts as well as fills: width 0 drops both cells, width 2 adds one empty cell.
    EXPECT_EQ(MarkdownTable::pad({u"a", u"b"}, 0), std::vector<std::u16string>{});
    EXPECT_EQ(MarkdownTable::pad({u"a"}, 2), (std::vector<std::u16string>{u"a", u""}));
}

// A GitHub-flavoured Markdown parser reads back the cells we meant.
TEST(MarkdownTable, GFMParserReadsTheCells) {
    CORVANE_REQUIRE_TOOL("cmark-gfm");
    Table t{{u"Name", u"Note"}, {u"Ann|Lee", u"C:\\temp"}, {u"Bo", u"two\nlines"}, {u"Zo\u00eb", u""}};
    auto r = run({"cmark-gfm", "-e", "table"}, md(t, true, Rows::all()));
    ASSERT_EQ(r.status, 0) << r.output;
    // Cell contents between <th>/<td> and the closing tag; cmark-gfm omits raw HTML such as <br>.
    std::vector<std::string> cells;
    for (std::size_t at = 0; (at = r.output.find("<t", at)) != std::string::npos;) {
        // The search text also begins the table, thead, tbody and tr tags, so four characters are
        // compared; the closing bracket tells th from thead.
        if (r.output.compare(at, 4, "<th>") != 0 && r.output.compare(at, 4, "<td>") != 0) {
            ++at;
            continue;
        }
        std::size_t end = r.output.find("</t", at + 4);
        cells.push_back(r.output.substr(at + 4, end - at - 4));
        // The slash in a closing tag keeps it from matching the search, so no cell is read twice.
        at = end;
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"Name", "Note", "Ann|Lee", "C:\\temp", "Bo", "two<!-- raw HTML omitted -->lines",
                                               "Zo\xc3\xab", ""}))
        << r.output;
}
