/*
 * Covers the small text helpers around cells and kinds of values: cell labels, header guesses,
 * splitting into words and digits, letter case and e-mail matching. Fixed tables state the
 * expected results. For the word scanner and the e-mail matcher, random strings are also run
 * through a regular expression, and both must give identical ranges. The random generators have
 * fixed seeds, and a mismatch prints the string that caused it.
 */
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/text/Regex.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <random>

using namespace tavrel;
using text::u16;

TEST(Kinds, ColumnLetters) {
    // The letters have no zero digit: after Z (25) comes AA (26), and after ZZ (701) comes AAA
    // (702). A negative index gives an empty string, and the largest index must not overflow on
    // the way.
    struct Case { int64_t index; std::u16string letters; } cases[] = {
        {0, u"A"}, {25, u"Z"}, {26, u"AA"}, {27, u"AB"}, {701, u"ZZ"}, {702, u"AAA"}, {-1, u""},
        {16383, u"XFD"}, {std::numeric_limits<int64_t>::max(), u"CRPXNLSKVLJFHH"},
    };
    for (const auto& c : cases) EXPECT_EQ(columnLetters(c.index), c.letters) << c.index;
    EXPECT_EQ(CellRef::columnName(27), u"AB");
}

TEST(Kinds, CellRefLabelOrderingAndJSON) {
    // Row and column count from zero and the sheet is not part of the label, so sheet 4 still
    // gives "A1".
    EXPECT_EQ((CellRef{4, 0, 0}).label(), u"A1");
    EXPECT_EQ((CellRef{0, 2, 1}).label(), u"B3");
    auto big = std::numeric_limits<int64_t>::max();
    // The row shown is one more than the largest int64_t, so adding 1 in that type would overflow.
    EXPECT_EQ((CellRef{0, big, 0}).label(), u"A9223372036854775808");
    // Sheet decides first, then row, then column: {0, 9, 9} comes before {1, 0, 0}.
    EXPECT_LT((CellRef{0, 9, 9}), (CellRef{1, 0, 0}));
    EXPECT_LT((CellRef{0, 1, 5}), (CellRef{0, 2, 0}));
    EXPECT_LT((CellRef{0, 2, 0}), (CellRef{0, 2, 1}));

    // Members are read by name, so their order does not matter and an unknown one is ignored; a
    // missing sheet throws.
    auto j = nlohmann::json::parse(R"({"row":3,"column":1,"sheet":2,"extra":true})");
    EXPECT_EQ(j.get<CellRef>(), (CellRef{2, 3, 1}));
    EXPECT_THROW(nlohmann::json::parse(R"({"row":3,"column":1})").get<CellRef>(), nlohmann::json::exception);
    EXPECT_EQ(nlohmann::json(CellRef{1, 2, 3}).dump(), R"({"column":3,"row":2,"sheet":1})");
    // The stored word is "auto", not the name of the enumerator.
    EXPECT_EQ(nlohmann::json(ColumnKind::autoDetect).dump(), "\"auto\"");
    EXPECT_THROW(nlohmann::json("names").get<ValueKind>(), nlohmann::json::exception);
}

TEST(Kinds, KindTablesAndOrder) {
    EXPECT_EQ(pluralTitle(ValueKind::phone), u"Phone numbers");
    EXPECT_LT(ValueKind::name, ValueKind::email);
    EXPECT_LT(ValueKind::phone, ValueKind::address);
    EXPECT_EQ(valueKindFromRaw("address"), ValueKind::address);
    // Stored words match by exact case, here and for column kinds below.
    EXPECT_FALSE(valueKindFromRaw("Address"));
    EXPECT_EQ(label(ColumnKind::autoDetect), u"Find automatically");
    EXPECT_EQ(columnKindFromRaw("fullName"), ColumnKind::fullName);
    EXPECT_FALSE(columnKindFromRaw("fullname"));
}

TEST(Kinds, HeaderGuesses) {
    using K = std::optional<ColumnKind>;
    // E-mail wins where a header names two kinds, as in "Phone/Email". Words that merely contain
    // or accompany "name" give nothing, as "Username" and "Company Name" show. A bare "Last" is
    // accepted, but "Last:" is not.
    struct Case { const char* header; K kind; } cases[] = {
        {"E-Mail", ColumnKind::email}, {"Email Address", ColumnKind::email}, {"Phone/Email", ColumnKind::email},
        {"E-Mail Address", ColumnKind::email}, {"Mobile", ColumnKind::phone}, {"Tel.", ColumnKind::phone},
        {"fax", ColumnKind::phone}, {"Address1", ColumnKind::address}, {"addr", ColumnKind::address},
        {"Street", ColumnKind::address}, {"ZIP", std::nullopt}, {"City", std::nullopt},
        {"Notes", std::nullopt}, {"Username", std::nullopt}, {"Last_Name", ColumnKind::lastName},
        {"Family name", ColumnKind::lastName}, {"Surname", ColumnKind::lastName},
        {"LASTNAME", ColumnKind::lastName}, {"First Name", ColumnKind::firstName},
        {"given-name", ColumnKind::firstName}, {"FirstName", ColumnKind::firstName},
        {"Name", ColumnKind::fullName}, {"Customer", ColumnKind::fullName}, {"Owner", ColumnKind::fullName},
        {"Rep", ColumnKind::fullName}, {"Company Name", std::nullopt}, {"User name", std::nullopt},
        {"", std::nullopt}, {"Last", ColumnKind::lastName}, {"Last:", std::nullopt},
        {"First", ColumnKind::firstName},
    };
    for (const auto& c : cases) EXPECT_EQ(guessColumnKind(u16(c.header)), c.kind) << c.header;
}

TEST(Kinds, NonPersonHeaders) {
    // "Company Name" counts as a header that is not about a person although it holds the word
    // "Name"; an empty header does not count.
    struct Case { const char* header; bool result; } cases[] = {
        {"Vendor_ID", true}, {"Company Name", true}, {"Full Name", false}, {"Town", true}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isNonPersonHeader(u16(c.header)), c.result) << c.header;
}

TEST(Kinds, WordTokens) {
    // Apostrophes and hyphens join letters into one word, while digits and underscores end it:
    // "10am" gives "am", and "d’Arcy_x" gives two words.
    std::u16string s = u"O'Brien-Smith met Anne-Marie at 10am, d\u2019Arcy_x";
    std::vector<std::u16string> words;
    for (const auto& t : wordTokens(s)) {
        EXPECT_EQ(s.substr(t.range.lower, t.range.length()), t.text);
        words.push_back(t.text);
    }
    EXPECT_EQ(words, (std::vector<std::u16string>{u"O'Brien-Smith", u"met", u"Anne-Marie", u"at", u"am",
                                                  u"d\u2019Arcy", u"x"}));
    auto t = wordTokens(u"\U0001F600 Ann");
    ASSERT_EQ(t.size(), 1u);
    // The emoji takes two units and the space one, so "Ann" starts at 3.
    EXPECT_EQ(t[0].range, (Range{3, 6}));
}

// The hand-written word scanner against the pattern it reads: letters of every plane, marks,
// lone surrogates and the joining characters in random mixes.
TEST(Kinds, WordRangesEqualThePattern) {
    // Letter runs joined by single apostrophes form a part, and parts are joined by single
    // hyphens. A combining mark is not in \p{L}, so it ends a word.
    const regex::Pattern pattern(u"\\p{L}+(?:['\u2019]\\p{L}+)*(?:-\\p{L}+(?:['\u2019]\\p{L}+)*)*", regex::none,
                                 "KindsTests");
    // "@", "[", "`" and "{" are the direct neighbours of A to Z and a to z in ASCII, which catches
    // range checks that are off by one. The two lone surrogates form the letter U+10000 when drawn
    // one after the other, and "x'-y" has two joiners in a row.
    const std::u16string pieces[] = {u"a",  u"Z",      u"\u00E9", u"\u0301", u"\u4E2D", u"\U0001D400", u"\U0001F600",
                                      u"'", u"\u2019", u"-",      u"--",     u" ",      u"1",          u"_",
                                      u"\xD800", u"\xDC00", u"\u02B0", u"\u3000", u".",      u"x'-y",
                                      u"@",      u"[",      u"`",      u"{",      u"Az"};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::u16string s;
        // Between 0 and 12 pieces, so the empty string occurs as well.
        for (int k = std::uniform_int_distribution<int>(0, 12)(random); k > 0; --k)
            s += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
        std::vector<Range> expected, actual;
        pattern.enumerate(s, [&](const regex::Match& m) {
            expected.push_back(m.range);
            return true;
        });
        // The ranges are appended to the vector, which is why it is new in each round.
        appendWordRanges(s, actual);
        ASSERT_EQ(actual, expected) << text::utf8(s);
    }
}

TEST(Kinds, DigitHelpers) {
    EXPECT_EQ(digitsOnly(u"+1 (555) 010-2000"), u"15550102000");
    EXPECT_EQ(digitsOnly(u"\u0663\u0664 12"), u"12");  // only "0"…"9"
    // The digits replace those of the template one by one and its punctuation stays. Ten digits do
    // not fit the eleven of "+1 (555) 010-2000", which gives no result, while no digits for a
    // template without any gives the template back.
    struct Case { const char* digits; const char* tmpl; std::optional<std::u16string> out; } cases[] = {
        {"2125550142", "(555) 010-2000", u"(212) 555-0142"},
        {"2125550142", "+1 (555) 010-2000", std::nullopt},
        {"5550142", "555.0100", u"555.0142"},
        {"", "n/a", u"n/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(layoutDigits(u16(c.digits), u16(c.tmpl)), c.out) << c.tmpl;
}

TEST(Kinds, MatchCase) {
    // A single capital such as "J" does not tell capitals from a capitalised word, so the
    // replacement stays as it is; the same goes for a model in a script without case.
    struct Case { const char* replacement; const char* model; const char* out; } cases[] = {
        {"Maria", "JOHN", "MARIA"}, {"Maria", "john", "maria"}, {"Maria", "John", "Maria"},
        {"Maria", "J", "Maria"}, {"Maria", "\u5f20\u4f1f", "Maria"}, {"Maria", "O'NEIL-SMITH", "MARIA"},
        {"Mar\u00eda", "\u00c9MILE", "MAR\u00cdA"},
    };
    for (const auto& c : cases) EXPECT_EQ(matchCase(u16(c.replacement), u16(c.model)), u16(c.out)) << c.model;
}

TEST(Kinds, EmailMatchesKnownCases) {
    struct Case { const char* text; std::vector<std::string> found; } cases[] = {
        {"mail ann.lee+x@mail.example.com, or bob@b.io.", {"ann.lee+x@mail.example.com", "bob@b.io"}},
        {"a@b.c", {}},
        {"a@b.cd9", {"a@b.cd"}},
        {"a@b.cd-x.com", {"a@b.cd-x.com"}},
        {"a@-b.com x@b-.com", {}},
        {"a@b.com.x@y.org", {"a@b.com", ".x@y.org"}},
        {"@b.com", {}},
        {"Jane Doe <jane@example.com>", {"jane@example.com"}},
        {"x@y..com", {}},
        {"x@y.com..", {"x@y.com"}},
    };
    for (const auto& c : cases) {
        std::u16string s = u16(c.text);
        std::vector<std::string> got;
        for (auto r : emailMatches(s)) got.push_back(text::utf8(s.substr(r.lower, r.length())));
        EXPECT_EQ(got, c.found) << c.text;
    }
}

// The linear matcher must give exactly the pattern's matches.
TEST(Kinds, EmailMatchesEqualThePattern) {
    static const regex::Pattern pattern(emailPatternSource, regex::none, "tests");
    const std::u16string alphabet = u"ab1.-@_ +x\u00e9Z";
    const std::u16string dotted = u"ab.a.@.b-";  // hosts with many labels
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        std::u16string s;
        // Every fourth string is drawn from mostly dots, letters and "@", and may reach 71
        // characters against 23 for the others, to get long hosts with many places to end.
        const std::u16string& letters = n % 4 == 0 ? dotted : alphabet;
        std::size_t len = rng() % (n % 4 == 0 ? 72 : 24);
        for (std::size_t i = 0; i < len; ++i) s.push_back(letters[rng() % letters.size()]);
        std::vector<Range> expected;
        for (const auto& m : pattern.matches(s)) expected.push_back(m.range);
        ASSERT_EQ(emailMatches(s), expected) << text::utf8(s);
    }
    // None of the twenty "a1" labels can end an address, as only one letter stands before the
    // digit. With the tail "org" the whole host matches; with the others the matcher must look
    // back through all the labels and find no ending.
    for (const char16_t* tail : {u"org", u"o1", u"-", u""}) {
        std::u16string s = u"x@";
        for (int i = 0; i < 20; ++i) s += u"a1.";
        s += tail;
        std::vector<Range> expected;
        for (const auto& m : pattern.matches(s)) expected.push_back(m.range);
        EXPECT_EQ(emailMatches(s), expected) << text::utf8(s);
    }
}

TEST(Kinds, LetterRuns) {
    // Unlike wordTokens(), nothing joins two runs here: digits, blanks and underscores all
    // separate.
    EXPECT_EQ(letterRuns(u"address1 e mail_x"), (std::vector<std::u16string>{u"address", u"e", u"mail", u"x"}));
    // A combining mark stays with its letter, so the decomposed "é" is not cut off.
    EXPECT_EQ(letterRuns(u"Jose\u0301!"), (std::vector<std::u16string>{u"Jose\u0301"}));
    EXPECT_TRUE(letterRuns(u"12 -").empty());
}
