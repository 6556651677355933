// Planning one finding's stand-in, guessing a column's kind from its cells, and finding known
// names again in free text.

#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/swap/ScrubberSupport.hpp"
#include "TavrelKit/text/Regex.hpp"
#include "TavrelKit/text/Text.hpp"

#include "support/TestKey.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace tavrel;
using text::u16;
using text::utf8;

namespace {

// Makes a finding that covers its whole text. The range is taken before the text is moved into the
// finding, since the size of a moved-from string cannot be relied on.
Finding finding(ValueKind kind, std::u16string text) {
    Finding f;
    f.kind = kind;
    f.range = Range{0, text.size()};
    f.text = std::move(text);
    return f;
}

// The column kind decides the role of each word: with the default a lone word is taken as a first
// name. The text is copied into the finding because it is still needed for working out the parts.
Finding nameFinding(std::u16string text, ColumnKind column = ColumnKind::fullName) {
    Finding f = finding(ValueKind::name, text);
    f.nameParts = Detector::nameParts(text, column);
    return f;
}

// Passing no parts stands for an address known just by its text, so that planning has to find the
// street and unit on its own.
Finding addressFinding(std::u16string text, std::optional<AddressParts> parts) {
    Finding f = finding(ValueKind::address, std::move(text));
    f.address = std::move(parts);
    return f;
}

// Whether a restore with a key mapping `real` to `standIn` turns `formatted` back into `real`'s digits.
bool restoresTo(const std::u16string& formatted, std::u16string_view standIn, std::u16string_view real) {
    // A fresh key with this one entry means that a hit can come from nowhere else. Digits are
    // compared in normalized form, so the layout of the restored number does not matter.
    ProjectKey key = corvane::test::testKey();
    key.add({EntryKind::phone, std::u16string(real), std::u16string(standIn)});
    auto restored = Restorer::restore(key, formatted);
    return restored.count == 1 && ProjectKey::normalized(restored.text, EntryKind::phone) ==
                                      ProjectKey::normalized(real, EntryKind::phone);
}

std::string show(const std::vector<ProjectKey::Entry>& entries) {
    // A blank follows each entry, including the last, and strings compared with this result must
    // end in one too.
    std::string out;
    for (const auto& e : entries) out += std::string(rawValue(e.kind)) + ":" + utf8(e.real) + " ";
    return out;
}

}  // namespace

TEST(ScrubberPlan, ItemIDsGroupEqualValues) {
    // Two spellings per row must give one id. Phones keep their digits and drop a leading 1 when
    // eleven are present: 1-555-010-2000 becomes 5550102000, while the eight digits 15550100 keep
    // theirs. Names and addresses are lower-cased, trimmed and have runs of blanks reduced to one,
    // and an e followed by a combining accent equals the single accented letter.
    struct Case { ValueKind kind; std::u16string a, b; std::u16string id; } cases[] = {
        {ValueKind::email, u"  Ann.Lee@Example.COM\n", u"ann.lee@example.com", u"email|ann.lee@example.com"},
        {ValueKind::phone, u"1-555-010-2000", u"555 010 2000", u"phone|5550102000"},
        {ValueKind::phone, u"+1 (555) 010-2000", u"555.010.2000", u"phone|5550102000"},
        {ValueKind::phone, u"15550100", u"1555-0100", u"phone|15550100"},
        {ValueKind::address, u"12 Main  St", u"12 main st", u"address|12 main st"},
        {ValueKind::name, u"JANE  DOE", u"jane\ndoe", u"name|jane doe"},
        {ValueKind::name, u"Jos\u00e9 Ruiz", u"Jose\u0301 ruiz", u"name|jos\u00e9 ruiz"},
        // Every ASCII whitespace parts words; other control characters belong to them.
        {ValueKind::name, u"\t\vAnn\fLee\r\n", u"ann lee", u"name|ann lee"},
        {ValueKind::name, u"Ann\x1cLee", u" ann\x1clee ", u"name|ann\x1clee"},
        {ValueKind::name, u"Ann\u00a0LEE", u"ann\u2028lee", u"name|ann lee"},
        {ValueKind::address, u"", u" \t ", u"address|"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scrubber::itemID(finding(c.kind, c.a)), c.id) << utf8(c.a);
        EXPECT_EQ(Scrubber::itemID(finding(c.kind, c.b)), c.id) << utf8(c.b);
    }
}

TEST(ScrubberPlan, FormatPhoneKeepsTheRealLayoutWhenARestoreFindsIt) {
    struct Case { const char16_t* standIn; const char16_t* real; const char16_t* out; } cases[] = {
        {u"2125550142", u"+1 (555) 010-2000", u"+1 (212) 555-0142"},  // country code kept in front
        {u"2125550142", u"1-555-010-2000", u"1-212-555-0142"},
        {u"2125550142", u"555.010.2000", u"212.555.0142"},
        {u"5550142", u"555-0100", u"555-0142"},
        {u"2125550142", u"12345678", u"(212) 555-0142"},          // 8 digits fit neither rule
        {u"2125550142", u"123 456 789", u"(212) 555-0142"},       // 9 digits
        {u"2125550142", u"+44 20 7946 0958", u"+1 212-555-0142"},  // 12 digits with a plus sign
        {u"12", u"x", u"12-"},
        // Layouts a restore would never find again get the standard form.
        {u"2125550142", u"21 25 55 01 42", u"(212) 555-0142"},
        {u"2125550142", u"212/555/0142", u"(212) 555-0142"},
        {u"2125550142", u"+1 212/555/0142", u"+1 212-555-0142"},
        {u"5550142", u"55 50 142", u"555-0142"},
    };
    for (const auto& c : cases) {
        std::u16string got = Scrubber::formatPhone(c.standIn, c.real);
        EXPECT_EQ(got, c.out) << utf8(c.real);
        if (std::u16string_view(c.standIn).size() >= 7) {
            EXPECT_TRUE(restoresTo(got, c.standIn, c.real)) << utf8(got);
        }
    }
}

TEST(ScrubberPlan, EmailsKeepAllCapitals) {
    ProjectKey key = corvane::test::testKey();
    Reserved reserved;
    std::vector<ProjectKey::Entry> entries;
    std::u16string lower = Scrubber::plan(finding(ValueKind::email, u"jdoe@corp.com"), key, reserved, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, EntryKind::email);
    EXPECT_EQ(entries[0].standIn, lower);

    // Planning appends to the list, so it is emptied between calls to keep the findings apart.
    entries.clear();
    std::u16string upper = Scrubber::plan(finding(ValueKind::email, u"JDOE@CORP.COM"), key, reserved, entries);
    EXPECT_EQ(upper, text::uppercased(lower));  // same value, same mapping, capitals kept
    entries.clear();
    std::u16string mixed = Scrubber::plan(finding(ValueKind::email, u"JDoe@corp.com"), key, reserved, entries);
    EXPECT_EQ(mixed, lower);
    // Three spellings of one address were planned, and the lookup ignores case, so the key still
    // holds a single entry.
    EXPECT_EQ(key.count(), 1u);
}

TEST(ScrubberPlan, PhonesAreDrawnOnceAndLaidOutLikeTheRealNumber) {
    ProjectKey key = corvane::test::testKey();
    std::vector<ProjectKey::Entry> entries;
    std::u16string a = Scrubber::plan(finding(ValueKind::phone, u"+1 (415) 010-2000"), key, {}, entries);
    ASSERT_EQ(entries.size(), 1u);
    // In "+1 (415) 010-2000" characters 0 to 3 are the prefix, 4 to 6 the area code and 7 to 8 the
    // closing bracket and blank. The fixed characters are checked around the drawn digits.
    EXPECT_EQ(a.substr(0, 4), u"+1 (");
    EXPECT_EQ(a.substr(7, 2), u") ");
    std::u16string b = Scrubber::plan(finding(ValueKind::phone, u"415.010.2000"), key, {}, entries);
    // The first result has eleven digits because it keeps the country code. Without that 1 its ten
    // digits must equal those of the second layout, which shows that both came from one mapping.
    EXPECT_EQ(digitsOnly(b), digitsOnly(a).substr(1));
    EXPECT_EQ(key.count(), 1u);
}

TEST(ScrubberPlan, AddressesReplaceStreetCityAndZipButKeepUnitAndState) {
    // Each row gives the text, its parts if known, the pieces that must survive, the pieces that
    // must vanish, and the kinds of entry in the order planning adds them.
    struct Case {
        std::u16string text;
        std::optional<AddressParts> parts;
        std::vector<std::u16string> kept;   // pieces that stay in the output
        std::vector<std::u16string> gone;   // real pieces that must not
        std::vector<EntryKind> entries;     // in order
    } cases[] = {
        {u"12 Main St, Apt 4B, Springfield, IL 62704",
         AddressParts{u"12 Main St, Apt 4B", u"Springfield", u"IL", u"62704"},
         {u", Apt 4B, ", u", IL "},
         {u"Main", u"Springfield", u"62704"},
         {EntryKind::street, EntryKind::city, EntryKind::zip}},
        {u"12 Main St #5", std::nullopt, {u" #5"}, {u"Main"}, {EntryKind::street}},
        {u"12 Main St Ste. 300", std::nullopt, {u" Ste. 300"}, {u"Main"}, {EntryKind::street}},
        {u"12 Main St Apt B", std::nullopt, {u" Apt B"}, {u"Main"}, {EntryKind::street}},
        // "Ste", "Fl", "Unit" opening a street name are street words, not units.
        {u"1200 Ste Catherine St W", std::nullopt, {}, {u"Catherine", u"1200"}, {EntryKind::street}},
        {u"44 Fl Keys Blvd, Suite 2", std::nullopt, {u", Suite 2"}, {u"Keys"}, {EntryKind::street}},
        {u"7 Unit Rd", std::nullopt, {}, {u"Unit Rd"}, {EntryKind::street}},
        // A unit right after the house number would leave the street name: map it whole.
        {u"1200 Unit 5 Elm", std::nullopt, {}, {u"Elm"}, {EntryKind::street}},
        {u", Suite 3", std::nullopt, {}, {u"Suite"}, {EntryKind::street}},
        // The ZIP after the state is still found.
        {u"Springfield, IL 62704", AddressParts{std::nullopt, u"Springfield", u"IL", u"62704"}, {u", IL "},
         {u"Springfield", u"62704"}, {EntryKind::city, EntryKind::zip}},
        // A component the text holds in another form: the whole finding becomes one street value.
        {u"12 Main St., Springfield", AddressParts{u"12 Main Street", u"Springfield", std::nullopt, std::nullopt}, {},
         {u"Main", u"Springfield"}, {EntryKind::street}},
        {u"12 Main St, springfield IL", AddressParts{u"12 Main St", u"Springfield", u"IL", std::nullopt}, {},
         {u"Main", u"springfield"}, {EntryKind::street}},
        // Parts that place nothing at all.
        {u"somewhere in IL", AddressParts{std::nullopt, std::nullopt, u"IL", std::nullopt}, {}, {u"somewhere"},
         {EntryKind::street}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        // A new key for each row keeps one address from finding its street or city already mapped
        // by another.
        ProjectKey key = corvane::test::testKey();
        std::vector<ProjectKey::Entry> entries;
        Finding f = addressFinding(c.text, c.parts);
        std::u16string out = Scrubber::plan(f, key, {}, entries);
        EXPECT_NE(out, c.text);
        for (const auto& k : c.kept) EXPECT_NE(out.find(k), std::u16string::npos) << utf8(out);
        for (const auto& g : c.gone) EXPECT_EQ(out.find(g), std::u16string::npos) << utf8(out);
        // The counts must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(entries.size(), c.entries.size()) << show(entries);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].kind, c.entries[i]);
            EXPECT_NE(out.find(entries[i].standIn), std::u16string::npos);
        }
        // With its street mapped the address shows as already in the key (one without a street
        // is looked up whole).
        EXPECT_EQ(Scrubber::isAlreadyInKey(f, key), c.entries[0] == EntryKind::street);
        EXPECT_FALSE(Scrubber::isAlreadyInKey(f, corvane::test::testKey()));
    }
}

TEST(ScrubberPlan, StreetEntriesLeaveTheUnitOut) {
    ProjectKey key = corvane::test::testKey();
    std::vector<ProjectKey::Entry> entries;
    // No parts are given, so the unit is recognised from the text alone. The comma and blank in
    // front of it must not end up in the stored street either.
    Scrubber::plan(addressFinding(u"12 Main St, Apt 4B", std::nullopt), key, {}, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].real, u"12 Main St");
    // Another unit in the same building is already in the key.
    EXPECT_TRUE(Scrubber::isAlreadyInKey(
        addressFinding(u"12 Main St Unit 9", AddressParts{u"12 Main St Unit 9", {}, {}, {}}), key));
}

TEST(ScrubberPlan, UnitsAreCutInAnyCaseAndSpelling) {
    struct Case {
        std::u16string_view street, base;
    };
    // The separator in front of a unit goes with it, so "12 Main St, Apt 4B" leaves "12 Main St".
    // Unit words match whole words, which keeps Florence and Unity intact although they begin with
    // Fl and Unit. "Apt 4" stays as it is because cutting the unit would leave no street.
    const Case cases[] = {
        {u"12 Main St, Apt 4B", u"12 Main St"},
        {u"12 MAIN ST APARTMENT 7", u"12 MAIN ST"},
        {u"9 Oak Rd # 5", u"9 Oak Rd"},
        {u"9 Oak Rd #5", u"9 Oak Rd"},
        {u"40 Elm Ave Fl 3", u"40 Elm Ave"},
        {u"40 Elm Ave Floor 3", u"40 Elm Ave"},
        {u"7 Pine Ct Rm 12", u"7 Pine Ct"},
        {u"1 Bay Blvd, Suite B", u"1 Bay Blvd"},
        {u"1 Bay Blvd \u017Fte 4", u"1 Bay Blvd"},  // caseless match: long s is s
        {u"55 Ste Catherine St", u"55 Ste Catherine St"},
        {u"88 Florence Way", u"88 Florence Way"},
        {u"3 Unity Rd", u"3 Unity Rd"},
        {u"Apt 4", u"Apt 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(scrubber::streetWithoutUnit(c.street), c.base) << utf8(std::u16string(c.street));
}

TEST(ScrubberPlan, NamesReplaceEachPartInItsOwnCase) {
    ProjectKey key = corvane::test::testKey();
    std::vector<ProjectKey::Entry> entries;
    // The two blanks and the mixed case are deliberate. The hyphenated surname counts as one part,
    // so two parts are expected and not three.
    Finding f = nameFinding(u"jane  SMITH-JONES");
    ASSERT_EQ(f.nameParts.size(), 2u);
    std::u16string out = Scrubber::plan(f, key, {}, entries);
    ASSERT_EQ(entries.size(), 2u);
    // The last part comes first.
    EXPECT_EQ(entries[0].kind, EntryKind::lastName);
    // The entry stores the real text as it was written, capitals included; matching without regard
    // to case is left to the lookup.
    EXPECT_EQ(entries[0].real, u"SMITH-JONES");
    EXPECT_EQ(entries[1].kind, EntryKind::firstName);
    std::u16string first = text::lowercased(entries[1].standIn), last = text::uppercased(entries[0].standIn);
    // Just the parts are replaced and the text between them is copied, so both blanks survive.
    EXPECT_EQ(out, first + u"  " + last);

    entries.clear();
    // A repeated word is listed once for each place where it occurs, and the list runs from the
    // last part back to the first.
    Finding twice = nameFinding(u"Anna Anna Lee");
    Scrubber::plan(twice, key, {}, entries);
    EXPECT_EQ(show(entries), "lastName:Lee firstName:Anna firstName:Anna ");
}

TEST(ScrubberPlan, NameWithoutPartsIsLeftAsItIs) {
    ProjectKey key = corvane::test::testKey();
    std::vector<ProjectKey::Entry> entries;
    // This builder sets no name parts, which stands for a text in which no replaceable word was
    // found.
    Finding f = finding(ValueKind::name, u"Dr. J.");
    // The test asks whether some part is still missing from the key. With no parts nothing is
    // missing, so the answer is yes.
    EXPECT_TRUE(Scrubber::isAlreadyInKey(f, key));
    EXPECT_EQ(Scrubber::plan(f, key, {}, entries), u"Dr. J.");
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(key.count(), 0u);
}

// A key stores UTF-8, where a lone surrogate comes back as U+FFFD and the value would never be
// found again: such a value is left as it stands, and the same value without one is planned.
TEST(ScrubberPlan, ValuesHoldingALoneSurrogateAreNotPlanned) {
    const std::u16string high(1, char16_t(0xD800)), low(1, char16_t(0xDC00));
    // One row for each kind of value, with the surrogate inside a word, between digits or at the
    // end, beside the same value without it.
    struct Case { Finding finding; std::u16string clean; } cases[] = {
        {finding(ValueKind::email, u"ann" + high + u"@corp.example"), u"ann@corp.example"},
        {finding(ValueKind::phone, u"(415) 555-01" + low + u"23"), u"(415) 555-0123"},
        {addressFinding(u"12 Elm" + high + u" Street", std::nullopt), u"12 Elm Street"},
        {nameFinding(u"Mar" + low + u"ia Lopez"), u"Maria Lopez"},
        {nameFinding(u"Maria Lopez" + high), u"Maria Lopez"},
    };
    for (const auto& c : cases) {
        ProjectKey key = corvane::test::testKey();
        std::vector<ProjectKey::Entry> entries;
        // The text must come back unchanged and leave no entry behind, or the key would hold a
        // value that no later lookup could match.
        EXPECT_EQ(Scrubber::plan(c.finding, key, {}, entries), c.finding.text) << utf8(c.clean);
        EXPECT_TRUE(entries.empty()) << show(entries);
        EXPECT_EQ(key.count(), 0u) << utf8(c.clean);

        Finding clean = c.finding;
        clean.text = c.clean;
        clean.range = Range{0, c.clean.size()};
        // Name parts hold ranges into the text they were made from, so removing a character means
        // working them out again. The other kinds need just the new text and range.
        if (clean.kind == ValueKind::name) clean = nameFinding(c.clean);
        EXPECT_NE(Scrubber::plan(clean, key, {}, entries), c.clean) << utf8(c.clean);
        ASSERT_FALSE(entries.empty()) << utf8(c.clean);
        // Encoding and decoding the key is the round trip that a lone surrogate would not survive,
        // so the planned entries are looked up in the decoded copy.
        ProjectKey reopened = ProjectKey::decode(key.encoded().bytes());
        for (const auto& e : entries) EXPECT_EQ(reopened.standIn(e.real, e.kind), e.standIn) << utf8(e.real);
    }
}

TEST(ScrubberPlan, AlreadyInKeyNeedsEveryNamePart) {
    ProjectKey key = corvane::test::testKey();
    key.add({EntryKind::firstName, u"Jane", u"Maria"});
    // Jane is mapped but Doe is not, and one missing part is enough for a no.
    EXPECT_FALSE(Scrubber::isAlreadyInKey(nameFinding(u"Jane Doe"), key));
    EXPECT_TRUE(Scrubber::isAlreadyInKey(nameFinding(u"JANE"), key));
    // Stored in lower case and looked up as Doe, which shows that the spelling of the entry does
    // not matter.
    key.add({EntryKind::lastName, u"doe", u"Okafor"});
    EXPECT_TRUE(Scrubber::isAlreadyInKey(nameFinding(u"Jane Doe"), key));
    // Doe as a first name is another mapping.
    EXPECT_FALSE(Scrubber::isAlreadyInKey(nameFinding(u"Doe", ColumnKind::firstName), key));
    key.add({EntryKind::email, u"a@b.co", u"x@example.com"});
    // The blank in front and the capitals are ignored, as they are when item ids are made.
    EXPECT_TRUE(Scrubber::isAlreadyInKey(finding(ValueKind::email, u" A@B.CO"), key));
    EXPECT_FALSE(Scrubber::isAlreadyInKey(finding(ValueKind::phone, u"555-0100"), key));
}

TEST(ScrubberPlan, ReservedWordsAreNeverDrawn) {
    // Two keys with the same secret: the first draws freely, the second must avoid its result.
    ProjectKey free = corvane::test::testKey(), guarded = corvane::test::testKey();
    std::vector<ProjectKey::Entry> entries;
    std::u16string drawn = Scrubber::plan(nameFinding(u"Jane", ColumnKind::firstName), free, {}, entries);
    Reserved reserved;
    // Reserved words are kept in lower case; inserted as drawn, the capitalised name might not be
    // recognised.
    reserved.words.insert(text::lowercased(drawn));
    entries.clear();
    std::u16string other = Scrubber::plan(nameFinding(u"Jane", ColumnKind::firstName), guarded, reserved, entries);
    EXPECT_NE(other, drawn);
}

// ---- Column guess ----

TEST(ScrubberGuess, LooksLikeName) {
    // Up to four words pass, each starting with a capital, and titles are skipped. The word in
    // first-name position must be a known first name. A comma moves that position: in "Doe, Jane"
    // it is Jane, while in "Jane, Doe" it is Doe, which is not known.
    struct Case { const char16_t* text; bool name; } cases[] = {
        {u"Jane Doe", true},
        {u"Doe, Jane", true},
        {u"Dr Jane Doe", true},
        {u"Mary O\u2019Neil-Smith", true},
        {u"Jane", true},
        {u"Jane Anne Marie Doe Smith", false},  // five words
        {u"jane doe", false},
        {u"Jane Doe 3", false},
        {u"Jane Doe!", false},
        {u"Doe Jane", false},    // the first word is no known first name
        {u"Jane, Doe", false},   // with a comma the second word is the first name
        {u"Dr Mr", false},       // only titles
        {u"Acme Widget Works", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Scrubber::looksLikeName(c.text), c.name) << utf8(c.text);
}

TEST(ScrubberGuess, EmailShareDecidesAtTheBoundaryOverTheFirstSixtyCells) {
    Detector detector;
    // 36 of 60 is 60 percent and is enough; 35 of 60 is about 58.3 percent and is not.
    for (int emails : {36, 35}) {
        std::vector<std::u16string> column;
        for (int i = 0; i < 60; ++i)
            column.push_back(i < emails ? u16("user" + std::to_string(i) + "@mail.example.com") : u"n/a");
        // Forty more addresses follow the sample. If they were counted, the column with 35 would
        // reach 75 of 100 and be taken for e-mail.
        for (int i = 0; i < 40; ++i) column.push_back(u"x" + u16(std::to_string(i)) + u"@mail.example.com");
        // Blank cells are not part of the sample.
        column.insert(column.begin() + 3, u" \t");
        // With this one, two blanks stand among the first cells. If they used up places in the
        // sample, 58 filled cells would remain, and 35 of 58 is about 60.3 percent, enough to tip
        // the second case.
        column.insert(column.begin(), u"");
        EXPECT_EQ(Scrubber::guessKind(column, detector), emails == 36 ? ColumnKind::email : ColumnKind::autoDetect)
            << emails;
    }
}

TEST(ScrubberGuess, ColumnKinds) {
    Detector detector;
    // One filled cell is too few to judge by. Two of four are enough for names, while one of three
    // is not. For e-mail and phone a cell counts when a single value fills it, so "call (212)
    // 555-0142" does not count although it contains a number.
    struct Case { std::vector<std::u16string> cells; ColumnKind kind; } cases[] = {
        {{u"a@b.co"}, ColumnKind::autoDetect},                          // one non-blank cell
        {{u"", u"  ", u"\t"}, ColumnKind::autoDetect},
        {{u"a@b.co.", u" c@d.org ", u"x"}, ColumnKind::email},           // a trailing full stop still counts
        {{u"a@b.co c@d.org", u"e@f.net, g@h.io", u"x@y.com"}, ColumnKind::autoDetect},  // two addresses: not one
        {{u"(212) 555-0142", u"415-867-5309", u"+1 646 555 0199"}, ColumnKind::phone},
        {{u"call (212) 555-0142", u"415-867-5309 ext", u"n/a"}, ColumnKind::autoDetect},
        {{u"Jane Doe", u"Doe, John", u"Acme Corp", u"widgets"}, ColumnKind::fullName},  // 2 of 4
        {{u"Jane Doe", u"Acme Corp", u"widgets"}, ColumnKind::autoDetect},  // 1 of 3
    };
    for (const auto& c : cases) EXPECT_EQ(Scrubber::guessKind(c.cells, detector), c.kind) << utf8(c.cells[0]);
}

TEST(ScrubberGuess, PhoneCellIsOneNumberFillingTheCell) {
    // Takes the whole cell and the place of the number in it. The builder sets a range starting at
    // zero, so the real one has to be put back afterwards.
    auto phone = [](std::u16string text, Range r) {
        Finding f = finding(ValueKind::phone, text.substr(r.lower, r.length()));
        f.range = r;
        return f;
    };
    // The number covers characters 1 to 9 of ten, and blanks at either end do not count against
    // it. A closing full stop is tolerated in the same way, but a leading word such as Tel is not.
    EXPECT_TRUE(Scrubber::isPhoneCell({phone(u" 555-0100 ", {1, 9})}, u" 555-0100 "));
    EXPECT_TRUE(Scrubber::isPhoneCell({phone(u"555-0100.", {0, 8})}, u"555-0100."));
    EXPECT_FALSE(Scrubber::isPhoneCell({phone(u"Tel 555-0100", {4, 12})}, u"Tel 555-0100"));
    EXPECT_FALSE(Scrubber::isPhoneCell({}, u"555-0100"));
    // Two findings fail even when they cover the same characters, because the rule asks for
    // exactly one.
    EXPECT_FALSE(Scrubber::isPhoneCell({phone(u"555-0100", {0, 8}), phone(u"555-0100", {0, 8})}, u"555-0100"));
}

// ---- Known names ----

namespace {

// The two lookups the search works with: whole names of several words, and single words with the
// role each one plays.
struct Known {
    CanonicalSet full;
    KnownNameWords words;
};

// Names and words have to be given in lower case with single blanks between them, since the search
// brings the text to that form before looking it up.
Known known(std::initializer_list<const char16_t*> full, std::initializer_list<std::pair<const char16_t*, NameRole>> words) {
    Known k;
    for (auto f : full) k.full.insert(f);
    for (auto& [w, r] : words) k.words.emplace(w, r);
    return k;
}

std::vector<std::u16string> texts(const std::vector<Finding>& findings) {
    std::vector<std::u16string> out;
    for (const auto& f : findings) out.push_back(f.text);
    return out;
}

}  // namespace

TEST(ScrubberKnownNames, RunsOfKnownFullNames) {
    Known k = known({u"anne marie"}, {});
    // Up to two blanks may separate the words, and a no-break space counts as one. A tab, a comma
    // or a third blank ends the run. The finding keeps the text exactly as written, including its
    // double blank.
    struct Case { std::u16string text; std::vector<std::u16string> found; } cases[] = {
        {u"Ask Anne Marie today", {u"Anne Marie"}},
        {u"Ask Anne  Marie today", {u"Anne  Marie"}},
        {u"Ask Anne\u00a0Marie today", {u"Anne\u00a0Marie"}},
        {u"Ask ANNE marie today", {u"ANNE marie"}},  // matched in lower case
        {u"Ask Anne   Marie today", {}},             // three spaces
        {u"Ask Anne, Marie today", {}},
        {u"Ask Anne\tMarie today", {}},
    };
    for (const auto& c : cases) {
        auto found = Scrubber::findKnownNames(c.text, k.full, k.words, {});
        EXPECT_EQ(texts(found), c.found) << utf8(c.text);
        if (!found.empty()) {
            ASSERT_EQ(found[0].nameParts.size(), 2u);
            EXPECT_EQ(found[0].nameParts[0].role, NameRole::first);
            EXPECT_EQ(found[0].nameParts[1].role, NameRole::last);
            // "Ask " takes up characters 0 to 3, so the name starts at 4.
            EXPECT_EQ(found[0].range.lower, 4u);
        }
    }
}

TEST(ScrubberKnownNames, LongestRunWinsAndSingleWordsFillIn) {
    // Both full names fit at the start of the sentence, and the longer one must win. The later
    // Anne and Lee belong to no full name there and are found through the single words.
    Known k = known({u"anne marie", u"anne marie lee"}, {{u"anne", NameRole::first}, {u"lee", NameRole::last}});
    auto found = Scrubber::findKnownNames(u"Anne Marie Lee met Anne, and Lee.", k.full, k.words, {});
    EXPECT_EQ(texts(found), (std::vector<std::u16string>{u"Anne Marie Lee", u"Anne", u"Lee"}));
    EXPECT_EQ(found[2].nameParts[0].role, NameRole::last);
    // A part's range counts from the start of its own finding. Lee stands at character 29 of the
    // sentence, yet its part covers 0 to 3.
    EXPECT_EQ(found[2].nameParts[0].range, (Range{0, 3}));
}

TEST(ScrubberKnownNames, SingleWords) {
    // All three words are listed as first names, so the refusals below come from the rules for
    // single words and not from a missing entry.
    Known k = known({}, {{u"al", NameRole::first}, {u"a", NameRole::first}, {u"thanks", NameRole::first}});
    EXPECT_EQ(texts(Scrubber::findKnownNames(u"Al came", k.full, k.words, {})), std::vector<std::u16string>{u"Al"});
    EXPECT_TRUE(Scrubber::findKnownNames(u"al came", k.full, k.words, {}).empty());  // lower case
    EXPECT_TRUE(Scrubber::findKnownNames(u"A came", k.full, k.words, {}).empty());   // one letter
    EXPECT_TRUE(Scrubber::findKnownNames(u"Thanks", k.full, k.words, {}).empty());   // never a name word
}

// The scan skips runs whose first word starts no known name; that may change nothing.
TEST(ScrubberKnownNames, FirstWordFilterChangesNothing) {
    Known k = known({u"anne marie", u"anne marie lee", u"zo\u00EB o'brien", u"\u03BF\u03B4\u03BF\u03C2 \u03B1\u03BD"},
                    {{u"anne", NameRole::first}, {u"lee", NameRole::last}, {u"marie", NameRole::first}});
    CanonicalSet firstWords;
    // For a name of one word find gives npos, and substr then takes the whole name, so such a name
    // would be its own first word.
    for (const auto& full : k.full) firstWords.insert(std::u16string_view(full).substr(0, full.find(u' ')));
    // The pieces include an e with a separate diaeresis and Greek capitals whose last sigma has
    // its own lower-case form. The filter has to fold these exactly as the full lookup does, or it
    // would skip a run that should match.
    const std::u16string pieces[] = {u"Anne", u"ANNE", u"Marie", u"Lee", u"Zo\u00EB", u"Zoe\u0308", u"O'Brien", u"x",
                                     u"\u039F\u0394\u039F\u03A3", u"\u0391\u039D", u" ", u"  ", u"\u00A0", u", ", u"."};
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::u16string s;
        // One to ten pieces are joined with nothing added between them, so words also run
        // together, as in AnneMarie, and separators pile up.
        for (int n = std::uniform_int_distribution<int>(1, 10)(random); n > 0; --n)
            s += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
        auto plain = Scrubber::findKnownNames(s, k.full, k.words, {});
        // This overload takes the set of first words as a pointer, while the class method used
        // above is called without one and gives the reference result.
        auto filtered = scrubber::findKnownNames(s, k.full, &firstWords, k.words, {});
        ASSERT_EQ(filtered, plain) << utf8(s);
    }
}

TEST(ScrubberKnownNames, NeverInsideAnotherFinding) {
    Known k = known({u"jane doe"}, {{u"jane", NameRole::first}, {u"doe", NameRole::last}});
    std::u16string text = u"Mail Jane Doe at Jane.Doe@example.com, Jane Doe";
    // The address contains both known words, so a search that ignored earlier findings would also
    // report Jane and Doe inside it.
    auto emails = Detector::emails(text);
    ASSERT_EQ(emails.size(), 1u);
    auto found = Scrubber::findKnownNames(text, k.full, k.words, emails);
    // The findings passed in are returned among the new ones in text order, so the address is
    // counted here and stands between the two names.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].text, u"Jane Doe");
    EXPECT_EQ(found[1].kind, ValueKind::email);
    EXPECT_EQ(found[2].text, u"Jane Doe");
    // The second name has eight characters and ends the text, so it starts eight before the end.
    // This tells it apart from the first one, whose text is the same.
    EXPECT_EQ(found[2].range.lower, text.size() - 8);
}
