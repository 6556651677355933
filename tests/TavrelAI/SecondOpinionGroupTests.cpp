// Grouping found names into column and name suggestions, merging the two sources, accepting.

#include "TavrelAI/SecondOpinion.hpp"
#include "support/SuggestionFixtures.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
using corvane::test::ScriptedTagger;
using text::u16;
using text::utf8;

namespace {

// Order is kept, so comparing the result also checks the order in which suggestions come out.
std::vector<std::u16string> ids(const std::vector<NameSuggestion>& list) {
    std::vector<std::u16string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
}

// Builds a suggestion by hand with an id of the form the tagger pass gives, such as
// "tagger|name|jane doe", so that tests of merging and accepting need neither a document nor a
// tagger.
NameSuggestion nameSuggestion(NameSuggestion::Source source, std::u16string text, std::vector<CellRef> cells) {
    NameSuggestion s;
    // The id must be built before `text` is moved into the suggestion below; after the move the
    // normalized name would come from a moved-from string.
    s.id = std::u16string(source == NameSuggestion::Source::tagger ? u"tagger" : u"model") + u"|name|" +
           SecondOpinion::normalizedName(text);
    s.text = std::move(text);
    s.target = std::move(cells);
    s.source = source;
    return s;
}

NameSuggestion columnSuggestion(NameSuggestion::Source source, int64_t column) {
    NameSuggestion s;
    // The 0 in the id and the 0 in the ColumnID below are the same sheet index and have to change
    // together. Column 1 gives "tagger|column|0|1".
    s.id = std::u16string(source == NameSuggestion::Source::tagger ? u"tagger" : u"model") + u"|column|0|" +
           u16(std::to_string(column));
    s.text = u"Column";
    s.target = ColumnID{0, column};
    s.source = source;
    return s;
}

}  // namespace

// The tagger knows the same eight names in each case, so a different outcome comes from the cells,
// the user's choice or the guessed mark, not from what was tagged.
TEST(SecondOpinionGroup, ColumnOfNamesOrSingleNames) {
    std::vector<std::u16string> firsts;
    // Taken from the pool rather than written out, because the case needs names the engine knows
    // as first names. The check below expects four suggestions, so these four must differ.
    for (std::size_t i = 0; i < 4; ++i) firsts.emplace_back(Pools::firstNames()[i]);
    const std::vector<std::u16string> full{u"Jane Doe", u"Ann Lee", u"Bob Stone", u"Cara Diaz"};
    struct Case {
        const char* what;
        std::vector<std::u16string> names;  // one per row of the second column
        std::string header;
        bool userKind = false;
        bool guessed = true;
        std::vector<std::u16string> expected;
    };
    // One column suggestion stands in for the single names when the kind was guessed, the user
    // chose none and enough different full names are present. The fourth case has four filled
    // rows, but ignoring case they hold two names, so it stays with single names. An empty
    // expected list is a marker handled in the loop, not a claim that nothing is found.
    std::vector<Case> cases{
        {"four full names", full, "Contact", false, true, {u"tagger|column|0|1"}},
        {"the user chose the kind", full, "Contact", true, true,
         {u"tagger|name|jane doe", u"tagger|name|ann lee", u"tagger|name|bob stone", u"tagger|name|cara diaz"}},
        {"not guessed", full, "Contact", false, false,
         {u"tagger|name|jane doe", u"tagger|name|ann lee", u"tagger|name|bob stone", u"tagger|name|cara diaz"}},
        {"two distinct values", {u"Jane Doe", u"Ann Lee", u"JANE DOE", u"ann lee"}, "Contact", false, true,
         {u"tagger|name|jane doe", u"tagger|name|ann lee"}},
        {"first names only", firsts, "Contact", false, true, {}},
    };
    for (auto& c : cases) {
        // The row numbers fill column 0, which puts the names in column 1, the {0, 1} used for the
        // guessed mark, the chosen kind and the expected column id.
        std::string csv = "ID," + c.header + "\n";
        for (std::size_t i = 0; i < c.names.size(); ++i) csv += std::to_string(i) + "," + utf8(c.names[i]) + "\n";
        Spreadsheet doc = corvane::test::csvDocument(csv);
        Scan scan = corvane::test::autoScan(doc);
        // Without this entry the column no longer counts as guessed, and the same four names come
        // back one by one.
        if (!c.guessed) scan.guessed.erase({0, 1});
        ScanOptions options = corvane::test::options();
        // Any entry here stands for a choice the user made. The kind is one that could hold names,
        // yet the choice still rules out a column suggestion.
        if (c.userKind) options.columnKinds[{0, 1}] = ColumnKind::lastName;
        std::vector<std::u16string> tagged = full;
        tagged.insert(tagged.end(), firsts.begin(), firsts.end());
        ScriptedTagger tagger(tagged);
        auto list = SecondOpinion::taggerSuggestions(doc, scan, options, false, &tagger);
        // The names come from the pool, so their ids are not spelled out here; the number of
        // suggestions and their being cell targets, not a column, are checked instead.
        if (c.expected.empty()) {
            // Each known first name is its own suggestion.
            ASSERT_EQ(list.size(), 4u) << c.what;
            for (const auto& s : list) EXPECT_TRUE(s.cells()) << c.what;
            continue;
        }
        EXPECT_EQ(ids(list), c.expected) << c.what;
    }

    // The cases above compare ids alone. This looks inside a column suggestion: it shows the
    // header as its text, carries the names as samples in row order, and counts no cells because
    // its target is the column.
    Spreadsheet doc = corvane::test::csvDocument("ID,Contact\n1,Jane Doe\n2,Ann Lee\n3,Bob Stone\n4,Cara Diaz\n");
    Scan scan = corvane::test::autoScan(doc);
    ScriptedTagger tagger(full);
    auto list = SecondOpinion::taggerSuggestions(doc, scan, corvane::test::options(), false, &tagger);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, u"Contact");
    EXPECT_EQ(*list[0].column(), (ColumnID{0, 1}));
    EXPECT_EQ(list[0].samples, full);
    EXPECT_EQ(list[0].cellCount(), 0u);
}

// The third header is blank. Column index 2 becomes the letter C in the text, while the id keeps
// the number.
TEST(SecondOpinionGroup, AColumnWithoutHeaderIsNamedByItsLetters) {
    Spreadsheet doc = corvane::test::csvDocument(
        "ID,Notes,\n1,x,Jane Doe\n2,y,Ann Lee\n3,z,Bob Stone\n4,w,Cara Diaz\n5,v,Dan Ray\n");
    Scan scan = corvane::test::autoScan(doc);
    ScriptedTagger tagger({u"Jane Doe", u"Ann Lee", u"Bob Stone", u"Cara Diaz", u"Dan Ray"});
    auto list = SecondOpinion::taggerSuggestions(doc, scan, corvane::test::options(), false, &tagger);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, u"tagger|column|0|2");
    EXPECT_EQ(list[0].text, u"Column C");
    // Five rows hold a name, but four samples are kept.
    EXPECT_EQ(list[0].samples.size(), 4u);
}

// Spellings that differ in case share one normalized id, and the first one met, "Jane Doe",
// becomes the text shown.
TEST(SecondOpinionGroup, OneNameInManySpellingsIsOneSuggestion) {
    Spreadsheet doc = corvane::test::csvDocument(
        "Notes\ncall Jane Doe\nask jane doe\nJANE DOE\n\"jane doe, jane doe\"\n");
    Scan scan = corvane::test::autoScan(doc);
    ScriptedTagger tagger({u"Jane Doe"});
    auto list = SecondOpinion::taggerSuggestions(doc, scan, corvane::test::options(), false, &tagger);
    ASSERT_EQ(ids(list), (std::vector<std::u16string>{u"tagger|name|jane doe"}));
    const NameSuggestion& s = list[0];
    EXPECT_EQ(s.id, u"tagger|name|jane doe");
    EXPECT_EQ(s.text, u"Jane Doe");
    // The header is row 0, so the notes are rows 1 to 4. The last cell, quoted to keep its comma,
    // holds the name twice but is listed once.
    EXPECT_EQ(*s.cells(), (std::vector<CellRef>{{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}}));
    // Samples are whole cell texts in row order and stop at three, although four cells matched.
    EXPECT_EQ(s.samples, (std::vector<std::u16string>{u"call Jane Doe", u"ask jane doe", u"JANE DOE"}));
    // The same document gives the same ids again, so a dismissal holds across rescans.
    EXPECT_EQ(SecondOpinion::taggerSuggestions(doc, scan, corvane::test::options(), false, &tagger), list);
}

TEST(SecondOpinionGroup, WholeCellNamesAllowTitlesBeside) {
    struct Case {
        std::u16string text;
        Range name;
        bool whole;
    };
    // Ranges are half-open UTF-16 offsets: {4, 12} in the first text is "Jane Doe". What remains
    // outside decides: "Dr." and "PhD" are titles and are ignored, while "Sales" and "call" are
    // ordinary words and make the cell more than a name.
    std::vector<Case> cases{
        {u"Dr. Jane Doe, PhD", {4, 12}, true},
        {u"Jane Doe (a)", {0, 8}, true},  // one-unit words do not count
        {u"Jane Doe Sales", {0, 8}, false},
        {u"call Jane Doe", {5, 13}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(SecondOpinion::isWholeCellName(c.name, c.text), c.whole) << utf8(c.text);
}

TEST(SecondOpinionGroup, MergeAddsOnlyWhatTheTaggerDidNotFind) {
    using S = NameSuggestion::Source;
    std::vector<NameSuggestion> tagger{columnSuggestion(S::tagger, 1),
                                       nameSuggestion(S::tagger, u"Jane Doe", {{0, 1, 0}})};
    // A model entry is dropped when its column or normalized name is already there, or when all
    // its cells lie in a suggested column. "jane  DOE" matches despite its spacing and its
    // different cell. "Bob Stone" stays because {0, 4, 3} is outside columns 1 and 2, and the
    // second "bob stone" then repeats it.
    std::vector<NameSuggestion> model{
        columnSuggestion(S::model, 1),
        columnSuggestion(S::model, 2),
        nameSuggestion(S::model, u"jane  DOE", {{0, 5, 0}}),
        nameSuggestion(S::model, u"Ann Lee", {{0, 2, 1}, {0, 3, 1}}),  // all in the tagger's column
        nameSuggestion(S::model, u"Cara Diaz", {{0, 2, 2}}),           // all in the model's column
        nameSuggestion(S::model, u"Bob Stone", {{0, 2, 1}, {0, 4, 3}}),
        nameSuggestion(S::model, u"bob stone", {{0, 6, 3}}),
    };
    EXPECT_EQ(ids(SecondOpinion::merged(tagger, model)),
              (std::vector<std::u16string>{u"tagger|column|0|1", u"tagger|name|jane doe", u"model|column|0|2",
                                           u"model|name|bob stone"}));
    // The key is the id without its source, so dismissing a name or column found by one source
    // also covers the same find from the other.
    EXPECT_EQ(SecondOpinion::dismissalKey(u"model|name|jane doe"), u"name|jane doe");
    EXPECT_EQ(SecondOpinion::dismissalKey(u"tagger|name|jane doe"), u"name|jane doe");
    EXPECT_EQ(SecondOpinion::dismissalKey(u"tagger|column|0|2"), u"column|0|2");
}

TEST(SecondOpinionGroup, AcceptingMarksEachCellOnceAndSetsColumns) {
    ScanOptions options;
    // This cell already carries the name in another spelling. Accepting must leave that entry as
    // it is and not add "Jane Doe" next to it.
    options.cellNames[{0, 2, 0}] = {u"JANE DOE"};
    NameSuggestion s = nameSuggestion(NameSuggestion::Source::model, u"Jane Doe", {{0, 1, 0}, {0, 2, 0}});
    SecondOpinion::accept(s, options);
    // Accepting twice must change nothing more; the lists below still hold one name each.
    SecondOpinion::accept(s, options);
    EXPECT_EQ(options.cellNames.at({0, 1, 0}), (std::vector<std::u16string>{u"Jane Doe"}));
    EXPECT_EQ(options.cellNames.at({0, 2, 0}), (std::vector<std::u16string>{u"JANE DOE"}));

    // An earlier kind for the column is overwritten when a column suggestion is accepted.
    options.columnKinds[{0, 3}] = ColumnKind::email;
    SecondOpinion::accept(columnSuggestion(NameSuggestion::Source::tagger, 3), options);
    EXPECT_EQ(options.columnKinds.at({0, 3}), ColumnKind::fullName);
    // Still the two cells from the name suggestion: accepting a column sets its kind and marks no
    // cells.
    EXPECT_EQ(options.cellNames.size(), 2u);
}
