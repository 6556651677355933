/*
 * Checks how the text of a cell becomes a list of findings: names, e-mails, phones, addresses and
 * the user's own terms, with the kind of column deciding how the text is read. Most tests run
 * tables through helpers that print each finding as a short string and check its ranges on the
 * way. Name tests that must not depend on the default tagger pass their own one to the Detector's
 * constructor. The rest covers the small text helpers, the JSON forms, one very long text, and
 * random texts that hold the quick pre-tests against the full matching.
 */
#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

using namespace tavrel;
using text::u16;

namespace {

// Tags the given phrases wherever they first occur, in text order.
class ScriptedTagger : public NameTagger {
public:
    explicit ScriptedTagger(std::vector<std::u16string> phrases) : phrases_(std::move(phrases)) {}
    // Only the first occurrence of each phrase is tagged, and a phrase that is not in the text is
    // left out, so a row that needs a word tagged twice cannot be written with this class.
    std::vector<Range> personalNames(std::u16string_view text) override {
        std::vector<Range> out;
        for (const std::u16string& p : phrases_) {
            std::size_t at = text.find(p);
            if (at != std::u16string_view::npos) out.push_back(Range{at, at + p.size()});
        }
        // The loop collects ranges in the order of the script, which need not be the order of the
        // text.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::vector<std::u16string> phrases_;
};

// A finding as "kind:text", with name parts as "word/f" or "word/l".
std::string show(const Finding& f) {
    std::string s = std::string(rawValue(f.kind)) + ":" + text::utf8(f.text);
    if (!f.nameParts.empty()) {
        s += " [";
        for (std::size_t i = 0; i < f.nameParts.size(); ++i) {
            const NamePart& p = f.nameParts[i];
            // Only two roles are told apart here: whatever is not first prints as "/l".
            s += (i ? " " : "") + text::utf8(p.word) + (p.role == NameRole::first ? "/f" : "/l");
            // Part ranges count from the start of the finding, not of the cell. In "met John
            // Smith" the finding starts at 4, and the part Smith is 5 to 10 although it stands at
            // 9 to 14 in the cell.
            EXPECT_EQ(f.text.substr(p.range.lower, p.range.length()), p.word) << "part range";
        }
        s += "]";
    }
    return s;
}

// Besides printing, this checks what must hold for any result: each range lies in the text and
// covers exactly the finding's own text, and the findings are sorted without overlap. Tests that
// go through it get these checks with no further code.
std::vector<std::string> shown(std::u16string_view text, const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    std::size_t lastEnd = 0;
    for (const Finding& f : fs) {
        EXPECT_LE(f.range.upper, text.size());
        EXPECT_EQ(text.substr(f.range.lower, f.range.length()), f.text) << "finding range";
        // A finding may begin right where the one before it ended, because upper ends are
        // exclusive.
        EXPECT_GE(f.range.lower, lastEnd) << "sorted and not overlapping";
        lastEnd = f.range.upper;
        out.push_back(show(f));
    }
    return out;
}

struct Case {
    const char* text;
    // Part of the input: the same text can give different findings in another column.
    ColumnKind column;
    std::vector<std::string> found;
};

void expectCases(Detector& d, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::u16string s = u16(c.text);
        // The message carries both text and column, because rows in a table may differ in the
        // column alone.
        EXPECT_EQ(shown(s, d.find(s, c.column)), c.found) << c.text << " (" << rawValue(c.column) << ")";
    }
}

}  // namespace

TEST(Detector, BlankTextsAndSkippedColumnsGiveNothing) {
    // The detector carries "Smith" as a term, so the last check shows that a skipped column stays
    // empty even when the cell contains a term.
    Detector d({{u"Smith", ValueKind::name}});
    for (ColumnKind k : allColumnKinds) {
        EXPECT_TRUE(d.find(u"", k).empty());
        EXPECT_TRUE(d.find(u" \n\t ", k).empty());
    }
    EXPECT_TRUE(d.find(u"John Smith", ColumnKind::skip).empty());
}

TEST(Detector, NameColumns) {
    // The rows fix how roles are given. In a full-name column the last word is the last name, a
    // comma turns the order round, and a word standing alone is a first name, as are both halves
    // of "Sanders and Jones". In a first-name or last-name column every word takes the column's
    // role. Titles and initials stay in the finding's text but give no part, and a cell with
    // nothing else, such as "Dr. J.", gives no finding.
    Detector d;
    expectCases(d, {
        {"Dr. Jane Smith", ColumnKind::fullName, {"name:Dr. Jane Smith [Jane/f Smith/l]"}},
        {"Smith, John A.", ColumnKind::fullName, {"name:Smith, John A. [Smith/l John/f]"}},
        {"Jane & John Doe", ColumnKind::fullName, {"name:Jane [Jane/f]", "name:John Doe [John/f Doe/l]"}},
        {"Sanders and Jones", ColumnKind::fullName, {"name:Sanders [Sanders/f]", "name:Jones [Jones/f]"}},
        {"Anderson", ColumnKind::fullName, {"name:Anderson [Anderson/f]"}},
        {"\"Lee\"; Kim / Park\nCho", ColumnKind::fullName,
         {"name:Lee [Lee/f]", "name:Kim [Kim/f]", "name:Park [Park/f]", "name:Cho [Cho/f]"}},
        {"Van Dyke", ColumnKind::lastName, {"name:Van Dyke [Van/l Dyke/l]"}},
        {"Mary Ann", ColumnKind::firstName, {"name:Mary Ann [Mary/f Ann/f]"}},
        {"One Two Three Four Five Six Seven", ColumnKind::fullName, {}},
        {"Dr. J.", ColumnKind::fullName, {}},
        // An e-mail beside the name: both are found, the name is not dropped.
        {"Jane Doe <jane@example.com>", ColumnKind::fullName,
         {"name:Jane Doe [Jane/f Doe/l]", "email:jane@example.com"}},
        {"jane@example.com (Jane Doe)", ColumnKind::lastName,
         {"email:jane@example.com", "name:Jane Doe [Jane/l Doe/l]"}},
        {"\"Doe, Jane\" <jane@example.com>, Bob Roe", ColumnKind::fullName,
         {"name:Doe, Jane [Doe/l Jane/f]", "email:jane@example.com", "name:Bob Roe [Bob/f Roe/l]"}},
    });
}

TEST(Detector, PhoneAndAddressColumns) {
    // A phone column takes a bare run of 15 digits but neither 16 nor 6. An address column takes
    // the whole trimmed cell when it holds words that are no recognisable address, yet refuses a
    // cell of digits alone.
    Detector d;
    expectCases(d, {
        {"Zo\u00eb call 555-010-2000, ok", ColumnKind::phone, {"phone:555-010-2000"}},
        {" 123456789012345 ", ColumnKind::phone, {"phone:123456789012345"}},
        {"1234567890123456", ColumnKind::phone, {}},
        {"123456", ColumnKind::phone, {}},
        {"12345", ColumnKind::address, {}},
        {"  see attached ", ColumnKind::address, {"address:see attached"}},
        {"12 Main St, Springfield, IL 62704", ColumnKind::address, {"address:12 Main St, Springfield, IL 62704"}},
        {"jane@example.com", ColumnKind::email, {"email:jane@example.com"}},
    });
    std::vector<Finding> f = d.find(u"see attached", ColumnKind::address);
    ASSERT_EQ(f.size(), 1u);
    // Text that cannot be divided goes whole into the first part, which holds the street in other
    // addresses, and the remaining parts stay unset.
    EXPECT_EQ(f[0].address, (AddressParts{u"see attached", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(Detector, FreeTextPhoneEndsBeforeTheCommaInUTF16) {
    Detector d;
    std::u16string s = u"Zo\u00eb \U0001F600 call 555-010-2000, ok";
    std::vector<Finding> f = d.find(s, ColumnKind::autoDetect);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].kind, ValueKind::phone);
    // The emoji counts as two units, so the number starts at 12. Its 12 characters end at 24,
    // where the comma stands.
    EXPECT_EQ(f[0].range, (Range{12, 24}));
    EXPECT_EQ(f[0].text, u"555-010-2000");
}

TEST(Detector, MixedFreeTextCell) {
    // Words around a value must not be drawn into it: Thanks and Monday are capitalised but belong
    // to no name. Six digits in prose are too few for a phone.
    Detector d;
    expectCases(d, {
        {"Mail jane@example.com or call (555) 010-2000 at 12 Main St, Springfield, IL 62704.",
         ColumnKind::autoDetect,
         {"email:jane@example.com", "phone:(555) 010-2000", "address:12 Main St, Springfield, IL 62704"}},
        {"code 123456 sent", ColumnKind::autoDetect, {}},
        {"Thanks John Smith, call Mary Jones-Lee on Monday", ColumnKind::autoDetect,
         {"name:John Smith [John/f Smith/l]", "name:Mary Jones-Lee [Mary/f Jones-Lee/l]"}},
        {"Jane Doe-Smith", ColumnKind::autoDetect, {"name:Jane Doe-Smith [Jane/f Doe-Smith/l]"}},
        // The whole-cell test catches what the prose pass cannot join.
        {"Jane\tDoe", ColumnKind::autoDetect, {"name:Jane\tDoe [Jane/f Doe/l]"}},
    });
    std::u16string s = u"Ship to 12 Main St, Springfield, IL 62704";
    std::vector<Finding> f = d.find(s, ColumnKind::autoDetect);
    ASSERT_EQ(f.size(), 1u);
    // The parts are taken from the address alone, so "Ship to" appears in none of them.
    EXPECT_EQ(f[0].address, (AddressParts{u"12 Main St", u"Springfield", u"IL", u"62704"}));
}

TEST(Detector, DigitsOfAnAddressAreNoPhone) {
    // A ZIP with its extension, such as 79358-0861, has nine digits and can pass for a phone. In
    // free text the address that contains it keeps it, and no second finding may appear on the
    // same digits. The last row shows the reverse: in a phone column the very same digits are a
    // phone.
    Detector d;
    expectCases(d, {
        {"We will deliver it to 59124 15th Street, North Bryon, UT 79358-0861 within five working days.",
         ColumnKind::autoDetect, {"address:59124 15th Street, North Bryon, UT 79358-0861"}},
        {"Ship the replacement to 872 Nadia Flat, Orem, DE 11366-6382 instead.", ColumnKind::autoDetect,
         {"address:872 Nadia Flat, Orem, DE 11366-6382"}},
        {"Ship the replacement to 870 The Maltings, Clearmoor, CT 11789-7104 instead.", ColumnKind::autoDetect,
         {"address:870 The Maltings, Clearmoor, CT 11789-7104"}},
        {"Clearmoor, CT 11789-7104", ColumnKind::autoDetect, {"address:Clearmoor, CT 11789-7104"}},
        // A number written right after the address is still a phone, even where the matcher
        // would read the ZIP and the number as one run.
        {"Ship to 12 Main St, Springfield, IL 62704 555-010-2000 today", ColumnKind::autoDetect,
         {"address:12 Main St, Springfield, IL 62704", "phone:555-010-2000"}},
        {"12 Main St, Springfield, IL 62704 555 010 2000", ColumnKind::autoDetect,
         {"address:12 Main St, Springfield, IL 62704", "phone:555 010 2000"}},
        {"Springfield, IL 62704-1234 555 0100", ColumnKind::autoDetect,
         {"address:Springfield, IL 62704-1234", "phone:555 0100"}},
        {"Call 252-635-4712 x9912 or write to 265 Washington Road, D'Amoreville, IN 96029.", ColumnKind::autoDetect,
         {"phone:252-635-4712 x9912", "address:265 Washington Road, D'Amoreville, IN 96029"}},
        // Phone and address columns keep their own single pass.
        {"79358-0861", ColumnKind::phone, {"phone:79358-0861"}},
    });
    std::u16string s = u"We will deliver it to 59124 15th Street, North Bryon, UT 79358-0861 soon.";
    std::vector<Finding> f = d.find(s, ColumnKind::autoDetect);
    ASSERT_EQ(f.size(), 1u);
    // The extension stays joined to the ZIP, and the ordinal 15th remains part of the street.
    EXPECT_EQ(f[0].address, (AddressParts{u"59124 15th Street", u"North Bryon", u"UT", u"79358-0861"}));
}

TEST(Detector, ExtraTerms) {
    Detector d({{u" ann ", ValueKind::name}, {u"  ", ValueKind::name}, {u"Q", ValueKind::name},
                {u"Acme (West)", ValueKind::address}});
    // Of the four terms the blank one is dropped and the others keep their order, so "ann" comes
    // first, without its spaces.
    ASSERT_EQ(d.extraTerms().size(), 3u);
    EXPECT_EQ(d.extraTerms()[0].term.text, u"ann");
    // A term matches whole words only and in either case. In "Joanne ann2" a letter before it or a
    // digit after it rules it out, while the hyphen in "ANN-Marie" ends the word. The single
    // letter Q is found but gives no name parts. The last row shows an address term being found in
    // an e-mail column.
    expectCases(d, {
        {"Joanne ann2", ColumnKind::autoDetect, {}},
        {"ANN-Marie", ColumnKind::autoDetect, {"name:ANN [ANN/f]"}},
        {"ask Q today", ColumnKind::autoDetect, {"name:Q"}},
        {"at acme (west) now", ColumnKind::email, {"address:acme (west)"}},
    });
    std::vector<Finding> f = d.find(u"at Acme (West)", ColumnKind::autoDetect);
    ASSERT_EQ(f.size(), 1u);
    // Like other undivided text, an address term fills only the first part, here with the spelling
    // found in the cell.
    EXPECT_EQ(f[0].address, (AddressParts{u"Acme (West)", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(Detector, ATermInsideALongerValueKeepsTheLongerValue) {
    // Adding a term must never leave part of a value in clear.
    Detector d({{u"Smith", ValueKind::name}, {u"jane", ValueKind::name}, {u"010", ValueKind::phone},
                {u"Lee Corp", ValueKind::name}});
    // "Lee Corp" shows both outcomes. In the name column it lies wholly inside "Mary Lee Corp", so
    // the longer name stays. In the sentence the term replaces the name it only partly overlaps,
    // and "Mary Ann" is not reported.
    expectCases(d, {
        {"met John Smith today", ColumnKind::autoDetect, {"name:John Smith [John/f Smith/l]"}},
        {"write to jane@example.com", ColumnKind::autoDetect, {"email:jane@example.com"}},
        {"call 555-010-2000", ColumnKind::autoDetect, {"phone:555-010-2000"}},
        {"John Smith", ColumnKind::fullName, {"name:John Smith [John/f Smith/l]"}},
        {"Mary Lee Corp", ColumnKind::fullName, {"name:Mary Lee Corp [Mary/f Lee/f Corp/l]"}},
        // A term that only partly overlaps a finding still wins it.
        {"met Mary Ann Lee Corp", ColumnKind::autoDetect, {"name:Lee Corp [Lee/f Corp/l]"}},
        {"Smith alone", ColumnKind::autoDetect, {"name:Smith [Smith/f]"}},
    });
}

TEST(Detector, WholeCellName) {
    // The cell must be a name from end to end. A single word, four words, lower case, a comma or a
    // word that starts with a digit each rule it out, while a hyphen or a curly apostrophe inside
    // a word does not.
    struct {
        const char* text;
        bool isName;
    } cases[] = {{"Jane Doe-Smith", true}, {" Jane O\u2019Neil ", true}, {"jane doe", false},
                 {"Jane Doe 3rd", false},  {"Acme Widget Works", false}, {"Jane", false},
                 {"Jane Ann Lee Doe", false}, {"Jane, Doe", false}};
    for (const auto& c : cases) {
        std::u16string s = u16(c.text);
        std::optional<Finding> f = Detector::wholeCellName(s);
        EXPECT_EQ(f.has_value(), c.isName) << c.text;
        if (f) {
            // The finding leaves out the spaces at the edges of the cell, so its text is shorter
            // than the cell in the row with O'Neil.
            EXPECT_EQ(f->text, text::trimmed(s));
        }
    }
}

TEST(Detector, ConfirmedNames) {
    Detector d;
    std::u16string s = u"Rook met rook and ROOK at rook@example.com";
    std::vector<Finding> f = d.find(s, ColumnKind::autoDetect);
    // First shows that the ordinary pass finds no name here, so the names below can only come from
    // the confirmed list.
    ASSERT_EQ(shown(s, f), std::vector<std::string>{"email:rook@example.com"});
    // Takes the earlier findings and returns them merged with the new ones, in text order. The
    // word is found in all three spellings, but not inside the e-mail, which already covers it.
    // The single letter "R" and the blank entry add nothing.
    f = d.addConfirmedNames({u"rook", u"R", u"  "}, s, f);
    EXPECT_EQ(shown(s, f), (std::vector<std::string>{"name:Rook [Rook/f]", "name:rook [rook/f]", "name:ROOK [ROOK/f]",
                                                     "email:rook@example.com"}));
}

TEST(Detector, NamesInFreeTextWithATagger) {
    // Each row gives the spans the tagger reports and the names that must come out after
    // correction. In "Visiting Ulrike Brandt Okafor" the tagged span has three words and opens the
    // sentence, so Visiting is dropped and the name then grows to the right over Okafor. With only
    // two tagged words, as in "Visiting Brandt", the first one stays. A span without a capitalised
    // word, or with just a title and an initial, gives no name.
    struct TaggedCase {
        const char* text;
        std::vector<const char*> tagged;
        std::vector<std::string> found;
    } cases[] = {
        {"Thanks John Smith for the call", {"Thanks John Smith"}, {"name:John Smith [John/f Smith/l]"}},
        {"the client and owner", {"the client and owner"}, {}},
        // A capitalised word opening a sentence is dropped from a tagged three-word name.
        {"Visiting Ulrike Brandt Okafor", {"Visiting Ulrike Brandt"},
         {"name:Ulrike Brandt Okafor [Ulrike/f Brandt/f Okafor/l]"}},
        {"Re: Visiting Ulrike Brandt", {"Visiting Ulrike Brandt"}, {"name:Ulrike Brandt [Ulrike/f Brandt/l]"}},
        {"Visiting Brandt", {"Visiting Brandt"}, {"name:Visiting Brandt [Visiting/f Brandt/l]"}},
        // Growth to the right: at most four words from the start, one or two spaces apart.
        {"Ulrike Ada Bea Cleo Dora", {"Ulrike"}, {"name:Ulrike Ada Bea Cleo [Ulrike/f Ada/f Bea/f Cleo/l]"}},
        {"Ulrike Ada, Bea", {"Ulrike"}, {"name:Ulrike Ada [Ulrike/f Ada/l]"}},
        {"Ulrike Ada went", {"Ulrike"}, {"name:Ulrike Ada [Ulrike/f Ada/l]"}},
        {"Ulrike Ada Monday", {"Ulrike"}, {"name:Ulrike Ada [Ulrike/f Ada/l]"}},
        // A capitalised word that opens the next sentence ends the name.
        {"Ulrike Ada Nothing else to add.", {"Ulrike"}, {"name:Ulrike Ada [Ulrike/f Ada/l]"}},
        {"Ulrike Ada We will call back", {"Ulrike Ada"}, {"name:Ulrike Ada [Ulrike/f Ada/l]"}},
        {"Ulrike   Ada", {"Ulrike"}, {"name:Ulrike [Ulrike/f]"}},
        // The tagger's span stays; the overlapping first-name span is not added.
        {"Brandt Mary Jones Lee", {"Brandt"}, {"name:Brandt Mary Jones Lee [Brandt/f Mary/f Jones/f Lee/l]"}},
        {"ask Dr. J. now", {"Dr. J."}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> tagged;
        for (const char* t : c.tagged) tagged.push_back(u16(t));
        // The detector takes ownership of its tagger, so each row builds a new pair.
        Detector d({}, std::make_unique<ScriptedTagger>(tagged));
        std::u16string s = u16(c.text);
        // Calls the name pass directly, so that phones, e-mails and the whole-cell test play no
        // part in these rows.
        EXPECT_EQ(shown(s, d.names(s)), c.found) << c.text;
    }
}

TEST(Detector, NamesInFreeTextWithoutATagger) {
    // The known-first-name pass alone: the default tagger would also find the lone "Jane" and
    // the whole "Mary Ann Lee Jones".
    Detector d({}, std::make_unique<NoNameTagger>());
    // A known first name starts a name only if a further name word follows. One or two spaces,
    // ordinary or no-break, may lie between the words; three spaces, a tab or a comma break the
    // link. "Mary Ann Lee Jones" stops after three words in this pass, and a word that opens the
    // next sentence, like Nothing or This, does not count as a surname.
    struct {
        const char* text;
        std::vector<std::string> found;
    } cases[] = {
        {"met with Jane Doe today", {"name:Jane Doe [Jane/f Doe/l]"}},
        {"met with Jane  Doe today", {"name:Jane  Doe [Jane/f Doe/l]"}},
        {"met with Jane\u00a0\u00a0Doe today", {"name:Jane\u00a0\u00a0Doe [Jane/f Doe/l]"}},
        {"met with Jane   Doe today", {}},
        {"met with Jane\tDoe today", {}},
        {"met with Jane, Doe today", {}},
        {"met with Jane today", {}},
        {"Mary Ann Lee Jones came", {"name:Mary Ann Lee [Mary/f Ann/f Lee/l]"}},
        {"Summary for the board. Alice Wonderly Nothing else to add.", {"name:Alice Wonderly [Alice/f Wonderly/l]"}},
        {"Alice Wonderly This is urgent", {"name:Alice Wonderly [Alice/f Wonderly/l]"}},
        {"Alice Nothing", {}},
    };
    for (const auto& c : cases) {
        std::u16string s = u16(c.text);
        EXPECT_EQ(shown(s, d.names(s)), c.found) << c.text;
    }
}

TEST(Detector, BadTaggerRangesAreIgnored) {
    class BadTagger : public NameTagger {
    public:
        std::vector<Range> personalNames(std::u16string_view text) override {
            // One reversed range, one that ends ten units past the text, and one that is empty.
            // For "Ulrike Brandt", 13 units long, the second is 0 to 23.
            return {Range{5, 2}, Range{0, text.size() + 10}, Range{0, 0}};
        }
    };
    Detector d({}, std::make_unique<BadTagger>());
    // The bound is one and not zero, which leaves room for a name found without the tagger's help.
    // The point of the call is that the ranges are never used to cut the text.
    EXPECT_TRUE(d.names(u"Ulrike Brandt").size() <= 1);
}

TEST(Detector, Helpers) {
    std::u16string gap = u"a  b";
    // The two numbers are the end of one word and the start of the next, and the characters
    // between them are what is judged.
    EXPECT_TRUE(isSpaceGap(u"a b", 1, 2));
    EXPECT_TRUE(isSpaceGap(gap, 1, 3));
    EXPECT_TRUE(isSpaceGap(u"a\u00a0\u00a0b", 1, 3));
    EXPECT_FALSE(isSpaceGap(u"a   b", 1, 4));
    EXPECT_FALSE(isSpaceGap(u"a\tb", 1, 2));
    EXPECT_FALSE(isSpaceGap(u"a,b", 1, 2));
    // Positions in reverse order or beyond the text answer false, so a caller need not check them
    // first.
    EXPECT_FALSE(isSpaceGap(gap, 3, 1));
    EXPECT_FALSE(isSpaceGap(gap, 2, 9));

    // The index is that of the word itself. Spaces and tabs before it are passed over, and then
    // the start of the text, a colon, a line break or a full stop must be reached; after "with" it
    // is the middle of a sentence.
    EXPECT_TRUE(Detector::startsSentence(u"Jane", 0));
    EXPECT_TRUE(Detector::startsSentence(u"Re: Jane", 4));
    EXPECT_TRUE(Detector::startsSentence(u"ok\n  Jane", 5));
    EXPECT_TRUE(Detector::startsSentence(u"Done. \tJane", 7));
    EXPECT_FALSE(Detector::startsSentence(u"with Jane", 5));

    EXPECT_EQ(trimmedRange(u"  a b \n"), (Range{2, 5}));
    // A blank text gives an empty range at its end, not at 0.
    EXPECT_EQ(trimmedRange(u"   "), (Range{3, 3}));
    // Quotes and commas are stripped along with spaces, which leaves 2 to 6, the word Jane. The
    // result is still counted in the whole text.
    EXPECT_EQ(trimmedPieceRange(Range{0, 9}, u" \"Jane\", "), (Range{2, 6}));
    // When nothing is left there is no range at all, unlike trimmedRange, which returns an empty
    // one.
    EXPECT_FALSE(trimmedPieceRange(Range{0, 4}, u" \", ").has_value());

    EXPECT_TRUE(looksLikeNameWord(u"\u00c9mile"));
    EXPECT_FALSE(looksLikeNameWord(u"Monday"));
    EXPECT_FALSE(looksLikeNameWord(u"jane"));
    EXPECT_FALSE(looksLikeNameWord(u""));
    // The two sets differ: "madam" is ruled out as a name but is not a title. The word "may" is in
    // neither role here, so the first name May is not lost through the non-name set.
    EXPECT_TRUE(nonNameWords().contains(u"madam"));
    EXPECT_FALSE(nameTitles().contains(u"madam"));
    EXPECT_FALSE(nonNameWords().contains(u"may"));

    // The term is trimmed and matched without regard to case. The ranges are the word at the start
    // and the ANN before the hyphen at 19 to 22; joanne and ann2 are passed over.
    EXPECT_EQ(wholeWordRanges(u" ann ", u"Ann, joanne, ann2, ANN-Marie"), (std::vector<Range>{{0, 3}, {19, 22}}));
    EXPECT_TRUE(wholeWordRanges(u" ", u"a b").empty());
}

TEST(Detector, JSONForms) {
    EXPECT_EQ(nlohmann::json(NameRole::last).dump(), "\"last\"");
    EXPECT_EQ(nlohmann::json::parse("\"first\"").get<NameRole>(), NameRole::first);
    // An unknown role must throw and not fall back to one of the two valid ones.
    EXPECT_THROW(nlohmann::json::parse("\"middle\"").get<NameRole>(), nlohmann::json::exception);

    ExtraTerm t{u"Zo\u00eb", ValueKind::phone};
    nlohmann::json j = t;
    EXPECT_EQ(j, nlohmann::json::parse(R"({"text":"Zoë","kind":"phone"})"));
    // Keys may come in either order and unknown ones are ignored, but a missing kind or one with
    // an unknown name throws, as the next lines show.
    EXPECT_EQ(nlohmann::json::parse(R"({"kind":"name","text":"Ann","extra":1})").get<ExtraTerm>(),
              (ExtraTerm{u"Ann", ValueKind::name}));
    EXPECT_THROW(nlohmann::json::parse(R"({"text":"Ann"})").get<ExtraTerm>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"text":"Ann","kind":"street"})").get<ExtraTerm>(), nlohmann::json::exception);
    // Terms with the same text but different kinds are different terms, so the kind has to take
    // part in the hash.
    EXPECT_NE(std::hash<ExtraTerm>{}(t), std::hash<ExtraTerm>{}(ExtraTerm{u"Zo\u00eb", ValueKind::name}));
}

TEST(Detector, LongLooseStringKeepsEveryValue) {
    // One long string (a Word paragraph, say) with thousands of values and a term inside each name.
    std::u16string s;
    // Each piece is 40 units long and holds one name, one e-mail and one phone, which makes 120000
    // units and 9000 findings.
    for (int i = 0; i < 3000; ++i) s += u"Jane Doe jane@example.com 555-010-2000; ";
    // The term lies inside each "Jane Doe", so it must neither add a finding nor shorten one.
    Detector d({{u"Doe", ValueKind::name}});
    std::vector<Finding> f = d.find(s, ColumnKind::autoDetect);
    ASSERT_EQ(f.size(), 9000u);
    std::vector<std::string> all = shown(s, f);
    EXPECT_EQ(all[0], "name:Jane Doe [Jane/f Doe/l]");
    EXPECT_EQ(all[1], "email:jane@example.com");
    // Findings come in threes, so the last index, 8999, is the phone of the last piece.
    EXPECT_EQ(all[8999], "phone:555-010-2000");
    std::vector<Finding> confirmed = d.addConfirmedNames({u"Jane", u"example"}, s, f);
    // Both confirmed words occur only inside values already found, so the count must not grow.
    EXPECT_EQ(confirmed.size(), 9000u);
}

TEST(Detector, NameSplittingAgreesWithTheSeparatorPattern) {
    // The quick pre-test in front of the separator pattern, on random name-column texts.
    const char16_t* pieces[] = {u"Jane",  u"Doe",   u" ",     u"  ",      u"&",      u"/",    u";",     u"\n",
                                u"and",   u"AND",   u"And",   u"Sandy",   u"Andrew", u"band", u"_and",  u"1and",
                                u"and1",  u"an",    u"d",     u",",       u"\"",     u"\r",   u"\t",    u"\u00A0",
                                u"\u00e9", u"\u212A", u"Mr.",   u"-",       u"'",      u"n",    u"A",     u"\u2028"};
    std::mt19937 rng(29);
    for (int round = 0; round < 6000; ++round) {
        std::u16string s;
        int n = static_cast<int>(rng() % 10);
        // Nothing is put between the pieces, so "and" also lands directly against letters, digits
        // and underscores, as in "Janeand", where it is no separator.
        for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
        // Both routes must give the same ranges; a pre-test that wrongly reports no separator
        // would leave two people in one name.
        ASSERT_EQ(Detector::splitNames(s), Detector::splitNamesByPattern(s)) << text::utf8(s);
    }
    // The separator and the spaces around it belong to neither range: "and" stands at 5 to 8 and
    // John starts at 9.
    EXPECT_EQ(Detector::splitNames(u"Jane and John"), (std::vector<Range>{{0, 4}, {9, 13}}));
    // The letters "and" inside Sandy and Anderson do not split, and the outer spaces and the comma
    // are trimmed off.
    EXPECT_EQ(Detector::splitNames(u" Sandy Anderson, "), (std::vector<Range>{{1, 15}}));
}

TEST(Detector, TermPreTestNeverHidesAMatch) {
    const char16_t* terms[] = {u"ann", u"Acme (West)", u"ss", u"K", u"o'brien", u"a.b", u"Zo\u00eb", u"st"};
    // Some pieces equal a term only through Unicode case rules: the Kelvin sign folds to k, the
    // long s to s, and the sharp s to "ss". A pre-test that compared plain letters alone could
    // miss them.
    const char16_t* pieces[] = {u"Ann", u"ANN", u"acme", u" (west)", u"\u00df", u"\u212a", u"k", u"O'Brien",
                                u"a.b", u"aXb", u" ", u"-", u"zo\u00cb", u"S", u"T", u"\u017f", u"2"};
    std::mt19937 rng(23);
    for (int round = 0; round < 4000; ++round) {
        std::u16string s;
        int n = static_cast<int>(rng() % 8);
        for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
        for (const char16_t* t : terms) {
            // Checked in one direction only. The pre-test may say yes where the full search finds
            // nothing, which costs just that search, but a no in front of a real match would lose
            // the term.
            if (!wholeWordRanges(t, s).empty()) {
                ASSERT_TRUE(mayHoldTerm(t, s)) << text::utf8(s) << " / " << text::utf8(t);
            }
        }
    }
}
