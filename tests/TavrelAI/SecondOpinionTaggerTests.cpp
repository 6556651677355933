// Candidate cells and the tagger pass: what reaches the name tagger, and which of its names
// become suggestions.

#include "TavrelAI/SecondOpinion.hpp"
#include "support/SuggestionFixtures.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
using corvane::test::ScriptedTagger;
using text::u16;

namespace {

std::vector<CellRef> refs(const std::vector<SecondOpinion::Cell>& cells) {
    std::vector<CellRef> out;
    for (const auto& c : cells) out.push_back(c.ref);
    return out;
}

std::vector<std::u16string> found(std::u16string_view text, std::vector<std::u16string> tagged,
                                  bool capitalizedRuns = false) {
    ScriptedTagger tagger(std::move(tagged));
    std::vector<std::u16string> out;
    for (Range r : SecondOpinion::findNamesWithTagger(text, {}, tagger, capitalizedRuns))
        out.emplace_back(text.substr(r.lower, r.length()));
    return out;
}

}  // namespace

TEST(SecondOpinionCells, OnlyEditableFreeTextInAutoColumnsOutsideOrganisationHeaders) {
    Spreadsheet doc = corvane::test::csvDocument(
        "Notes,company_name,companyname,Kind,Contact\n"
        "met jane,met jane,met jane,met jane,write ann@x.example\n"
        "   ,x,y,z,ann@x.example\n"
        "12,,,,\n");
    Scan scan = corvane::test::autoScan(doc);
    scan.columns[{0, 3}] = ColumnKind::fullName;
    corvane::test::plan(scan, {0, 1, 4}, {6, 19}, u"ann@x.example");
    corvane::test::plan(scan, {0, 2, 4}, {0, 13}, u"ann@x.example");

    auto cells = SecondOpinion::cells(doc, scan, corvane::test::options());
    // Blank, digits only, a non-auto column, "company" as a word of the header and a cell whose
    // every word is planned are not candidates; "companyname" is one run of letters.
    EXPECT_EQ(refs(cells), (std::vector<CellRef>{{0, 1, 0}, {0, 1, 2}, {0, 1, 4}, {0, 2, 2}}));
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[2].header, u"Contact");
    EXPECT_EQ(cells[2].covered, (std::vector<Range>{{6, 19}}));
    EXPECT_EQ(cells[2].text, u"write ann@x.example");
}

TEST(SecondOpinionCells, HeaderRowSkippedForTablesOnly) {
    struct Case {
        const char* what;
        Spreadsheet doc;
        bool headerRow;
        std::vector<CellRef> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"csv", corvane::test::csvDocument("\n,Notes\n,met jane\n"), true, {{0, 2, 1}}});
    cases.push_back({"csv without header", corvane::test::csvDocument("Notes\nmet jane\n"), false, {{0, 0, 0}, {0, 1, 0}}});
    cases.push_back({"workbook with a number",
                     corvane::test::workbookDocument({{{"A1", "Notes"}}, {{"A2", "42", true}}, {{"A3", "met jane"}}}),
                     true,
                     {{0, 2, 0}}});
    cases.push_back({"word", corvane::test::wordDocument({"Notes", "met jane"}), true, {{0, 0, 0}, {0, 1, 0}}});
    for (auto& c : cases) {
        Scan scan = corvane::test::autoScan(c.doc, c.headerRow);
        EXPECT_EQ(refs(SecondOpinion::cells(c.doc, scan, corvane::test::options(c.headerRow))), c.expected) << c.what;
    }
}

TEST(SecondOpinionTagger, TheTaggerSeesNoMoreThanFiveThousandCells) {
    std::string csv;
    for (int i = 1; i <= 5001; ++i) csv += "item" + std::to_string(i) + " note\n";
    Spreadsheet doc = corvane::test::csvDocument(csv);
    Scan scan = corvane::test::autoScan(doc, false);
    ScriptedTagger tagger;
    SecondOpinion::taggerSuggestions(doc, scan, corvane::test::options(false), false, &tagger);
    ASSERT_EQ(tagger.log.size(), 5000u);
    EXPECT_EQ(tagger.log.back(), u"Item5000 Note said hello.");
}

TEST(SecondOpinionTagger, ShortAndLongCells) {
    ASSERT_TRUE(Pools::knownFirstNames().count(u"jane"));
    ASSERT_FALSE(Pools::knownFirstNames().count(u"okafor"));
    ASSERT_FALSE(Pools::knownFirstNames().count(u"smith"));
    struct Case {
        std::u16string text;
        std::vector<std::u16string> tagged;
        std::vector<std::u16string> expected;
    };
    std::vector<Case> cases{
        // Short cells are read title-cased in a greeting.
        {u"jane doe", {u"Jane Doe"}, {u"jane doe"}},
        {u"okafor", {u"Okafor"}, {}},  // a lone surname
        {u"jane", {u"Jane"}, {u"jane"}},  // a lone known first name
        {u"dr. smith", {u"Dr. Smith"}, {}},  // the title goes, the surname alone stays out
        {u"J. Okafor", {u"J. Okafor"}, {u"J. Okafor"}},  // an initial is a name word
        {u"x", {u"X"}, {}},  // no word of two characters
        // Long cells: a lower-case name after a cue word, title-cased in place.
        {u"met with jane doe today about the order", {u"Jane Doe"}, {u"jane doe"}},
        {u"met with okafor today about the order", {u"Okafor"}, {u"okafor"}},
        {u"okafor came today about the order", {u"Okafor"}, {}},  // no cue, not a first name
        {u"MET WITH JANE DOE TODAY ABOUT THE ORDER", {u"JANE DOE", u"Jane Doe"}, {}},
        {u"spoke to Jane Doe today about the order", {u"Jane Doe"}, {}},  // capitals: the scan's business
        // "ß" has no capital of its own length: the candidate is dropped, not tagged half-cased.
        {u"met with \u00DFandra kowalski today about it", {u"\u00DFandra Kowalski", u"\u00DFandra kowalski"}, {}},
        {u"met with jane today and 😀 ann lee about it", {u"Jane", u"Ann Lee"}, {u"jane", u"ann lee"}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.text, c.tagged), c.expected) << text::utf8(c.text);
}

TEST(SecondOpinionTagger, CapitalizedRunsOnlyWhenAskedAndWhole) {
    std::u16string text = u"the order for Priya Ramanathan and Acme Corp shipped today";
    std::vector<std::u16string> tagged{u"Priya Ramanathan", u"Acme"};
    EXPECT_TRUE(found(text, tagged, false).empty());
    // "Acme Corp" is tagged only in part, so it is no name.
    EXPECT_EQ(found(text, tagged, true), (std::vector<std::u16string>{u"Priya Ramanathan"}));
}

TEST(SecondOpinionTagger, TitleCaseKeepsEveryLength) {
    struct Case {
        std::u16string in, out;
    };
    std::vector<Case> cases{
        {u"jANE o'neil-SMITH", u"Jane O'neil-Smith"},
        {u"d\u2019arcy 3rd", u"D\u2019arcy 3Rd"},
        {u"stra\u00DFe \u00DFtr", u"Stra\u00DFe \u00DFtr"},
        {u"e\u0301mile", u"E\u0301mile"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecondOpinion::titleCased(c.in), c.out) << text::utf8(c.in);
        EXPECT_EQ(SecondOpinion::titleCased(c.in).size(), c.in.size());
    }
}

TEST(SecondOpinionTagger, TrimmingDropsListedWordsAtTheEndsOnly) {
    std::u16string text = u"Thanks Mr. Jane of Doe Jr. today";
    auto t = SecondOpinion::trimNameSpan({0, 26}, text);
    ASSERT_TRUE(t);
    EXPECT_EQ(text.substr(t->lower, t->length()), u"Jane of Doe");
    EXPECT_FALSE(SecondOpinion::trimNameSpan({0, 10}, text));  // "Thanks Mr."
    EXPECT_FALSE(SecondOpinion::trimNameSpan({5, 500}, text));
}

TEST(SecondOpinionTagger, PassDropsNamesTheScanAlreadyPlans) {
    Spreadsheet doc = corvane::test::csvDocument("Notes\nmet with jane doe and ann lee today\n");
    Scan scan = corvane::test::autoScan(doc);
    corvane::test::plan(scan, {0, 1, 0}, {22, 29}, u"ann lee", u"name");
    ScriptedTagger tagger({u"Jane Doe", u"Ann Lee"});
    auto list = SecondOpinion::taggerSuggestions(doc, scan, corvane::test::options(), false, &tagger);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, u"tagger|name|jane doe");
    EXPECT_EQ(list[0].source, NameSuggestion::Source::tagger);
}

// The engine's own name finder and word tables.
TEST(SecondOpinionTagger, RealTagger) {
    Spreadsheet doc = corvane::test::csvDocument(
        "Notes\nmet with ngozi okafor about the lease\nPaid\nSmall Cotton Chair\nNet 30\n");
    Scan scan = corvane::test::autoScan(doc);
    auto list = SecondOpinion::taggerSuggestions(doc, scan, corvane::test::options());
    std::string texts;
    for (const auto& s : list) texts += " [" + text::utf8(s.text) + "]";
    ASSERT_EQ(list.size(), 1u) << texts;
    EXPECT_EQ(list[0].text, u"ngozi okafor");
    EXPECT_EQ(*list[0].cells(), (std::vector<CellRef>{{0, 1, 0}}));
}

TEST(SecondOpinionTagger, DescriptiveWordsByTheWordTables) {
    struct Case {
        std::u16string text;
        bool descriptive;
    };
    std::vector<Case> cases{
        {u"paid", true},         {u"Pending", true},      {u"happy quickly", true}, {u"called", true},
        {u"mark", false},        {u"jane", false},        {u"paid jane", false},    {u"Small Cotton Chair", false},
        {u"rose", false},        {u"", true},  // no word: nothing speaks against it
    };
    for (const auto& c : cases) EXPECT_EQ(SecondOpinion::looksDescriptive(c.text), c.descriptive) << text::utf8(c.text);
    EXPECT_TRUE(SecondOpinion::isDescriptiveWord(u"pending"));
    EXPECT_FALSE(SecondOpinion::isDescriptiveWord(u"smith"));
}

// A span whose every word reads as an adjective, verb or adverb is no name, however the tagger
// takes the greeting frame.
TEST(SecondOpinionTagger, SpansThatReadAsDescriptiveAreDropped) {
    EXPECT_EQ(found(u"happy quickly", {u"Happy Quickly"}), std::vector<std::u16string>{});
    EXPECT_EQ(found(u"happy jane", {u"Happy Jane"}), std::vector<std::u16string>{u"happy jane"});
    EXPECT_EQ(found(u"met with happy quickly today about the order", {u"Happy Quickly"}),
              std::vector<std::u16string>{});
}
