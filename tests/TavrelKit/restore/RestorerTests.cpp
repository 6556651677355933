#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/core/RestoreForms.hpp"
#include "TavrelKit/restore/RestorerFast.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/text/Text.hpp"
#include "RestorerSupport.hpp"
#include "support/TestSupport.hpp"
#include "support/TestKey.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tavrel;
using text::u16;
using text::utf8;
using namespace corvane::test;

namespace {

// Stand-ins written by hand, in the shapes the draw gives.
ProjectKey sampleKey() {
    ProjectKey key = testKey();
    struct E { EntryKind kind; const char* real; const char* standIn; } entries[] = {
        {EntryKind::email, "ada@realmail.com", "jordan.hale@example.net"},
        {EntryKind::email, "Bo.Smith@Corp.com", "river.holt@example.org"},
        {EntryKind::email, "ada.lovelace@realmail.com", "maren.thistlewood@example.com"},
        {EntryKind::phone, "(415) 867-5309", "(212) 555-0134"},
        {EntryKind::phone, "867-5309", "555-0101"},
        {EntryKind::phone, "+44 20 7946 0958", "(646) 555-0177"},
        {EntryKind::street, "12 Baker Street", "4821 Juniper Ln"},
        {EntryKind::street, "9 Elm Rd.", "77 Heron St."},
        {EntryKind::city, "Oakland", "Cedarhaven"},
        {EntryKind::city, "Port Ellis", "Briarstead Heights"},
        {EntryKind::firstName, "Ann", "Briarstead"},
        {EntryKind::zip, "94110", "30512-4411"},
        {EntryKind::zip, "60614-2201", "41277"},
        {EntryKind::firstName, "Ada", "Maren"},
        {EntryKind::lastName, "Lovelace", "Thistlewood"},
        {EntryKind::firstName, "Zoë", "Juniper"},
        {EntryKind::lastName, "Ólafsdóttir", "Émond"},
        {EntryKind::street, "5 Oak Ct, Unit 2", "310 Kestrel Way"},
    };
    for (const auto& e : entries) key.add({e.kind, u16(e.real), u16(e.standIn)});
    return key;
}

}  // namespace

TEST(Restorer, TextCases) {
    // count is the number of values replaced, not of words changed: a whole street or a two-word
    // town counts once. ZIP codes are matched by their first five digits, so both 30512-9999 and
    // 30512 find the entry stored as 30512-4411. In "fax-5550101" the hyphen is text, and the
    // seven digits are written without a separator, as 8675309.
    struct Case { const char* in; const char* out; std::size_t count; } cases[] = {
        // E-mails: capitals give the real address in capitals, any other case gives it as stored.
        {"Write to JORDAN.HALE@EXAMPLE.NET today", "Write to ADA@REALMAIL.COM today", 1},
        {"Write to Jordan.Hale@example.net today", "Write to ada@realmail.com today", 1},
        {"cc river.holt@example.org", "cc Bo.Smith@Corp.com", 1},
        {"cc RIVER.HOLT@EXAMPLE.ORG", "cc BO.SMITH@CORP.COM", 1},
        // The e-mail pass comes first, so the names inside the address are not touched.
        {"MAREN.THISTLEWOOD@EXAMPLE.COM", "ADA.LOVELACE@REALMAIL.COM", 1},
        // Phones take the stand-in's separators; a written country code 1 is kept.
        {"Call (212) 555-0134.", "Call (415) 867-5309.", 1},
        {"Call 212.555.0134 now", "Call 415.867.5309 now", 1},
        {"Call 212 555 0134", "Call 415 867 5309", 1},
        {"Call 2125550134", "Call 4158675309", 1},
        {"Call +1 212 555 0134", "Call +1 415 867 5309", 1},
        {"Call 1-212-555-0134", "Call 1-415-867-5309", 1},
        {"Call +12125550134", "Call +14158675309", 1},
        {"Call +1 (212) 555-0134", "Call +1 (415) 867-5309", 1},
        // A separator before a number without area code stays in the text.
        {"Desk 555-0101, ext.555.0101, fax-5550101", "Desk 867-5309, ext.867.5309, fax-8675309", 3},
        // A real number whose digits fit neither layout goes in as stored.
        {"Call 646-555-0177", "Call +44 20 7946 0958", 1},
        {"Call 12125550134", "Call 14158675309", 1},
        // Digits glued to the number: not a stand-in.
        {"Ref 92125550134 and 212-555-01345", "Ref 92125550134 and 212-555-01345", 0},
        // Streets: the sentence's period stays; case and periods of the match do not matter.
        {"She lives at 4821 Juniper Ln.", "She lives at 12 Baker Street.", 1},
        {"4821 JUNIPER LN, Cedarhaven", "12 Baker Street, Oakland", 2},
        {"At 77 Heron St. Then home.", "At 9 Elm Rd. Then home.", 1},
        {"At 77 Heron St Then", "At 9 Elm Rd. Then", 1},
        // Five digits are no house number: only the word pass sees the stand-in name in it.
        {"Unit 84821 Juniper Ln", "Unit 84821 Zo\u00EB Ln", 1},
        // ZIP codes after a state code, ZIP+4 replaced whole.
        {"Cedarhaven, IL 30512-4411", "Oakland, IL 94110", 2},
        {"IL 30512-9999 and CA  30512 and NY\u00A030512", "IL 94110 and CA  94110 and NY\u00A094110", 3},
        {"CA 41277", "CA 60614-2201", 1},
        {"Code 30512 and 41277", "Code 30512 and 41277", 0},
        {"CAL 30512 and ca 30512", "CAL 30512 and ca 30512", 0},
        // Words: capitals give capitals, lower case is left alone, possessives keep their suffix.
        {"Maren Thistlewood wrote", "Ada Lovelace wrote", 2},
        {"MAREN THISTLEWOOD wrote", "ADA LOVELACE wrote", 2},
        {"maren thistlewood wrote", "maren thistlewood wrote", 0},
        {"Maren's file and Thistlewood\u2019s", "Ada's file and Lovelace\u2019s", 2},
        {"Visit Cedarhaven.", "Visit Oakland.", 1},
        {"Hi Juniper and \u00C9mond, \u00C9MOND", "Hi Zo\u00EB and \u00D3lafsd\u00F3ttir, \u00D3LAFSD\u00D3TTIR", 3},
        // A town stand-in of two words is restored whole, before its first word alone; that word
        // alone is left where the town stands in the text too, whole or re-cased.
        {"Visit Briarstead Heights. Briarstead left.", "Visit Port Ellis. Briarstead left.", 1},
        {"Visit Briarstead Heights.", "Visit Port Ellis.", 1},
        {"Briarstead left.", "Ann left.", 1},
        {"BRIARSTEAD HEIGHTS\u2019s mayor, Briarstead\nHeights", "PORT ELLIS\u2019s mayor, Port Ellis", 2},
        {"Briarstead heights", "Briarstead heights", 0},
        // A street whose words are stand-in names is restored once, as a street.
        {"4821 Juniper Ln", "12 Baker Street", 1},
        // A hyphenated token is one word; neither half is looked up.
        {"Maren-Thistlewood", "Maren-Thistlewood", 0},
        // One count per occurrence.
        {"Maren, Maren and MAREN", "Ada, Ada and ADA", 3},
        {"No stand-ins here, Bob. Call 415-555-2671.", "No stand-ins here, Bob. Call 415-555-2671.", 0},
        {"", "", 0},
    };
    ProjectKey key = sampleKey();
    // One restorer serves the whole table, so restoring one text must leave nothing behind that
    // changes the result of the next.
    Restorer restorer(key);
    for (const auto& c : cases) {
        // The restorer's indexed path and the key's own lookups.
        for (const auto& restored : {restorer.restore(u16(c.in)), Restorer::restore(key, u16(c.in))}) {
            EXPECT_EQ(utf8(restored.text), c.out) << c.in;
            EXPECT_EQ(restored.count, c.count) << c.in;
        }
    }
}

TEST(Restorer, EmptyKeyLeavesTextAlone) {
    // The text holds a name, a street, a ZIP code after a state and a phone number, all in shapes
    // the passes look for. With no entry behind them, a match of the shape alone must neither
    // change the text nor raise the count.
    std::u16string input = u"Maren at 4821 Juniper Ln, IL 30512, (212) 555-0134";
    auto restored = Restorer(testKey()).restore(input);
    EXPECT_EQ(restored.text, input);
    EXPECT_EQ(restored.count, 0u);
}

TEST(Restorer, SurrogatesAndOffsetsAroundReplacements) {
    // Characters outside the BMP before and between stand-ins keep every offset right.
    auto restored = Restorer(sampleKey()).restore(u"\U0001F600 Maren \U0001F4DE 212-555-0134 \U0001F600");
    // Offsets count UTF-16 units, and each emoji takes two. Maren therefore starts at 3 and the
    // phone number at 12; once Ada, two units shorter, is written, the number belongs at 10.
    // Counting characters, or forgetting that shift, would cut the text in the wrong place.
    EXPECT_EQ(restored.text, u"\U0001F600 Ada \U0001F4DE 415-867-5309 \U0001F600");
    EXPECT_EQ(restored.count, 2u);
}

TEST(Restorer, PhoneLikeMatch) {
    // The real digits are poured into the layout of the matched text. A leading 1 of the real
    // number is dropped when the match has only ten digits, as in the second case, and a +1 in the
    // match is kept in front, as in the third. When the digit counts do not fit, seven against ten
    // or twelve against ten, the real number is returned as stored.
    struct Case { const char* real; const char* matched; const char* out; } cases[] = {
        {"415-867-5309", "(212) 555-0134", "(415) 867-5309"},
        {"1 415 867 5309", "212.555.0134", "415.867.5309"},
        {"415 867 5309", "+1 212 555 0134", "+1 415 867 5309"},
        {"867-5309", "555 0101", "867 5309"},
        {"867-5309", "212-555-0101", "867-5309"},
        {"+44 20 7946 0958", "212-555-0134", "+44 20 7946 0958"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8(restoreForms::phoneLikeMatch(u16(c.real), u16(c.matched))), c.out) << c.real << " / " << c.matched;
}

TEST(Restorer, KeepsTheKeyItWasGiven) {
    ProjectKey key = sampleKey();
    Restorer restorer(key);
    EXPECT_EQ(restorer.key().count(), key.count());
    // Comparing the entries and not only their count matters because index results name an entry
    // by its position: a copy with entries missing or in another order would point to the wrong
    // real value.
    EXPECT_EQ(restorer.key().entries(), key.entries());
}

TEST(Restorer, CSVDocuments) {
    struct Case { std::string in; std::string out; int64_t count; } cases[] = {
        // The header is restored too; quoting, CRLF and the final line break are kept.
        {"Maren,Note\r\nThistlewood,\"at 4821 Juniper Ln, Cedarhaven\"\r\n\"Maren\",plain\r\n",
         "Ada,Note\r\nLovelace,\"at 12 Baker Street, Oakland\"\r\n\"Ada\",plain\r\n", 5},
        // Byte-order mark, semicolons, no final line break.
        {"\xEF\xBB\xBFName;Phone\nMaren;212.555.0134", "\xEF\xBB\xBFName;Phone\nAda;415.867.5309", 2},
        {"Name\tMail\r\nMAREN\tjordan.hale@example.net\r\n", "Name\tMail\r\nADA\tada@realmail.com\r\n", 2},
        // A real value with the delimiter in it is quoted, so no column moves.
        {"Street,Town\n310 Kestrel Way,Cedarhaven\n", "Street,Town\n\"5 Oak Ct, Unit 2\",Oakland\n", 2},
        // Nothing to restore: the same bytes back.
        {"\xEF\xBB\xBF" "a;\"b \"\"c\"\"\";maren\r\n1;2;3", "\xEF\xBB\xBF" "a;\"b \"\"c\"\"\";maren\r\n1;2;3", 0},
    };
    Restorer restorer(sampleKey());
    for (const auto& c : cases) {
        auto restored = restorer.restore(Spreadsheet(c.in, u"reply.csv"));
        EXPECT_EQ(restored.data, c.out) << c.in;
        EXPECT_EQ(restored.count, c.count) << c.in;
    }
}

TEST(Restorer, PDFIsRefusedEvenWithStandIns) {
    PDFTextDocument pdf;
    pdf.parts.push_back({u"Page 1", {u"Dear Maren, call (212) 555-0134."}});
    pdf.pageCount = 1;
    try {
        Restorer(sampleKey()).restore(Spreadsheet(pdf, u"reply.pdf"));
        // Reached only if restore returns without throwing. An exception of another type is not
        // caught below and also fails the test.
        FAIL() << "a PDF was restored";
    } catch (const Spreadsheet::Failure& f) {
        EXPECT_EQ(f.code(), Spreadsheet::Failure::Code::pdfNeverRestored);
        EXPECT_STREQ(f.what(),
                     "A PDF can’t be restored: Corvane never writes one. Copy the text you got back and paste it "
                     "under Pasted Text.");
    }
}

// A key past the index's 32-bit offsets cannot be built in a test; its refusal still carries
// the restorer's code and the user's sentence.
TEST(Restorer, KeyTooLargeCarriesItsCode) {
    const Restorer::Failure failure(Restorer::Failure::Code::keyTooLarge);
    // The code is set through the name in Restorer and compared through the name in restoring, so
    // both names must give the same value.
    EXPECT_EQ(failure.code(), restoring::Failure::Code::keyTooLarge);
    EXPECT_STREQ(failure.what(), "The key is too large to restore with.");
}

TEST(Restorer, WordDocument) {
    Spreadsheet reply(fixture("restorer/returned.docx"), u"returned.docx");
    auto restored = Restorer(sampleKey()).restore(reply);
    // Twelve of these are in the body paragraphs listed below: 2 in the title, 3 in the greeting,
    // 4 in the parcel line, 2 in the capitals and 1 phone number. The thirteenth is the name in
    // the header.
    EXPECT_EQ(restored.count, 13);

    // Our own reader and python-docx both see the real values; untouched paragraphs stay.
    Spreadsheet back(restored.data, u"restored.docx");
    // The reader presents the document as sheets of cells, so every cell of every sheet goes into
    // one flat list. The checks on it ask only whether each expected paragraph is present, not
    // where or in what order.
    std::vector<std::u16string> texts;
    for (std::size_t s = 0; s < back.sheetNames().size(); ++s)
        for (const auto& row : back.grid(s))
            for (const auto& cell : row) texts.push_back(cell.text);
    std::vector<std::u16string> expected = {
        u"Follow-up for Ada Lovelace",
        u"Dear Ada, we wrote to ada@realmail.com and called (415) 867-5309.",
        u"Lovelace’s parcel went to 12 Baker Street, Oakland, IL 94110.",
        u"Nothing personal in this paragraph.",
        u"ADA LOVELACE",
        u"+1 415 867 5309",
    };
    for (const auto& e : expected)
        EXPECT_NE(std::find(texts.begin(), texts.end(), e), texts.end()) << utf8(e);

    // The skip ends the test here, so the checks with our own reader come first and run on
    // machines without Python too.
    if (!havePythonModules("docx")) GTEST_SKIP() << "python-docx is missing";
    TempDir dir;
    auto paragraphs = pythonDocxParagraphs(dir.write("restored.docx", restored.data));
    std::vector<std::string> body = paragraphs["word/document.xml"];
    std::vector<std::string> wanted;
    for (const auto& e : expected) wanted.push_back(utf8(e));
    // Stricter than the search above: the body must hold exactly these paragraphs with text, in
    // this order, so a lost, doubled or moved paragraph shows up here.
    EXPECT_EQ(body, wanted);
    bool headerRestored = false;
    // The header's part name is not assumed. Any part with the restored paragraph will do, and the
    // flag stays false if a restore handled only the body.
    for (const auto& [part, list] : paragraphs.items())
        for (const auto& p : list) headerRestored |= p == "Prepared for Ada";
    EXPECT_TRUE(headerRestored);
}

TEST(Restorer, Workbook) {
    Spreadsheet reply(fixture("restorer/returned.xlsx"), u"returned.xlsx");
    auto restored = Restorer(sampleKey()).restore(reply);
    // Cells, and the shared string no cell uses.
    EXPECT_EQ(restored.count, 10);

    Spreadsheet back(restored.data, u"restored.xlsx");
    auto grid = back.grid(0);
    // An assertion that stops the test, since the lines below index rows up to grid[3] and a
    // shorter grid would be read past its end.
    ASSERT_GE(grid.size(), 4u);
    EXPECT_EQ(grid[0][0].text, u"Ada");
    EXPECT_EQ(grid[1][0].text, u"Ada Lovelace");
    EXPECT_EQ(grid[1][1].text, u"lives at 12 Baker Street.");
    EXPECT_EQ(grid[2][0].text, u"ada@realmail.com");
    EXPECT_EQ(grid[2][1].text, u"(415) 867-5309");
    EXPECT_EQ(grid[3][0].text, u"nothing here");
    EXPECT_EQ(grid[3][1].text, u"Oakland, IL 94110");
    EXPECT_EQ(back.grid(1)[0][0].text, u"Lovelace");
    // A workbook keeps its cell texts in a shared table, and a string can stay there after the
    // last cell using it is gone. It appears in no grid, so it has to be asked for separately to
    // see that it was restored as well.
    auto loose = back.looseSharedStrings();
    EXPECT_NE(std::find(loose.begin(), loose.end(), u"Loose note about Ada"), loose.end());

    if (!havePythonModules("openpyxl")) GTEST_SKIP() << "openpyxl is missing";
    TempDir dir;
    auto cells = openpyxlTexts(dir.write("restored.xlsx", restored.data));
    // These are the same cells as above in spreadsheet notation: B2 is grid[1][1], B4 is
    // grid[3][1], and A1 of Other is the first cell of the second sheet.
    EXPECT_EQ(cells["Reply!B2"], "lives at 12 Baker Street.");
    EXPECT_EQ(cells["Reply!B4"], "Oakland, IL 94110");
    EXPECT_EQ(cells["Other!A1"], "Lovelace");
}

// ---- The indexed path against the general one ----

namespace {

// The sample key, stand-ins drawn for many more values of every kind, and names and towns of
// several words, some outside ASCII.
ProjectKey drawnKey() {
    ProjectKey key = sampleKey();
    struct E { EntryKind kind; const char* real; const char* standIn; } extra[] = {
        {EntryKind::city, "Lake Tess", "Cedar Falls Junction"},
        {EntryKind::city, "Old Mill", "\u00C9lan Heights"},
        {EntryKind::lastName, "Nguyen", "\u03A3\u03BF\u03C6\u03AF\u03B1"},
        {EntryKind::firstName, "Ian", "\u0130lker"},
        {EntryKind::city, "Dover", "Stra\u00DFe"},
    };
    for (const auto& e : extra) key.add({e.kind, u16(e.real), u16(e.standIn)});
    Reserved reserved;
    for (int i = 0; i < 40; ++i) {
        std::u16string n = u16(std::to_string(i));
        key.standIn(u"Given" + n, EntryKind::firstName, reserved);
        key.standIn(u"Family" + n, EntryKind::lastName, reserved);
        key.standIn(u"Town" + n, EntryKind::city, reserved);
        key.standIn(u"person" + n + u"@mail.example.org", EntryKind::email, reserved);
        key.standIn(u"(415) 867-" + u16(std::to_string(1000 + i)), EntryKind::phone, reserved);
        key.standIn(n + u"1 Baker Street", EntryKind::street, reserved);
        key.standIn(u16(std::to_string(60600 + i)), EntryKind::zip, reserved);
        key.standIn(u16(std::to_string(70700 + i)) + u"-12" + u16(std::to_string(10 + i)), EntryKind::zip, reserved);
    }
    return key;
}

const char16_t loneSurrogate[] = {char16_t(0xDC00), 0};
// Includes the same letter composed and decomposed, capital and final sigma, a title-case digraph,
// letters and digits outside the BMP, and white space outside ASCII. A shortcut that treats one
// char16_t as one character, or knows ASCII case only, would differ from the general path on
// these.
const char16_t* const unicodePieces[] = {
    u"Zo\u00EB", u"Zoe\u0308", u"\u00C9MOND", u"\u03A3\u039F\u03A6\u0399\u0391", u"\u03C3\u03BF\u03C6\u03AF\u03B1\u03C2",
    u"\u0130LKER", u"STRASSE", u"stra\u00DFe", u"\u01C5ab", u"\U00010400\U00010428", u"\U0001F600", u"\u0661\u0662",
    u"\uFF11\uFF12 Main St", u"\U0001D7CF\U0001D7D0 Oak Ln", u"\u00A0", u"\u2003", u"\u0085", u"\u3000", u"\u2028",
    u"\r\n", u"\t", u"\u2019s", u"'S", u"-", u".", u",", u"@", u"555", u"01", u"IL", u"il", loneSurrogate,
};
// State codes and names are among the fillers because a ZIP code is replaced only after a state.
// Loose digits, plus signs and brackets put characters next to a phone number that may or may not
// belong to it.
const char16_t* const fillers[] = {u"Dear", u"the", u"Call", u"and", u"Ship to", u"Notes:", u"x", u"Unit", u"9",
                                   u"1", u"+", u"(", u")", u"Apt.", u"CA", u"NY", u"Heights", u"Springs",
                                   u"Ohio", u"New York", u"D.C.", u"ILLINOIS,"};
// The plain space is listed twice to be drawn twice as often. The empty separator glues pieces
// together, which gives tokens that must not match.
const char16_t* const separators[] = {u" ", u" ", u"  ", u"", u", ", u". ", u"\n", u"\u00A0", u"\u2003", u"-", u"'"};

// Texts built from the key's stand-ins in many cases and layouts, near misses and Unicode.
class TextMaker {
public:
    explicit TextMaker(const ProjectKey& key) {
        for (const auto& e : key.entries()) standIns_.push_back({e.kind, e.standIn});
    }

    std::u16string make() {
        std::u16string s;
        std::size_t parts = 1 + rng_() % 10;
        for (std::size_t p = 0; p < parts; ++p) {
            s += pick(separators);
            switch (rng_() % 4) {
            case 0: s += pick(unicodePieces); break;
            case 1: s += pick(fillers); break;
            default: s += standInPiece(); break;
            }
        }
        return s;
    }

private:
    template <std::size_t N>
    const char16_t* pick(const char16_t* const (&list)[N]) { return list[rng_() % N]; }

    std::u16string standInPiece() {
        const auto& [kind, standIn] = standIns_[rng_() % standIns_.size()];
        std::u16string s = standIn;
        switch (rng_() % 9) {
        case 0: s = text::uppercased(s); break;
        case 1: s = text::lowercased(s); break;
        case 2: s.pop_back(); break;                              // a near miss
        // The position runs from 0 to size - 1, so the 7 lands in front of the text or inside it,
        // never after its last character.
        case 3: s.insert(s.begin() + rng_() % s.size(), u'7'); break;  // digits glued on
        case 4: s += pick(unicodePieces); break;
        default: break;
        }
        if (kind == EntryKind::phone) {
            const char16_t* layouts[] = {u"(###) ###-####", u"###.###.####", u"+1 ### ### ####", u"1-###-###-####",
                                         u"##########", u"###-####", u"### ####"};
            // Works on the digits left after the change above, so a shortened or lengthened number
            // is laid out too. The two layouts under ten characters take seven digits: 2125550134
            // gives 5550134 and then 555-0134. If layoutDigits returns nothing, the piece stays as
            // it was.
            std::u16string digits = digitsOnly(s), layout = layouts[rng_() % std::size(layouts)];
            if (layout.size() < 10) digits = digits.size() > 7 ? digits.substr(digits.size() - 7) : digits;
            if (auto laid = layoutDigits(digits, layout)) s = *laid;
        }
        if (kind == EntryKind::zip) {
            // Ten characters is the length of a ZIP+4 code, and index 5 is its hyphen: in
            // 30512-4411 that character becomes a typographic hyphen in about one case of three.
            if (s.size() == 10 && rng_() % 3 == 0) s[5] = rng_() % 2 ? u'\u2011' : u'\u2010';
            // A filler goes in front because a bare ZIP code is never replaced. Some fillers are
            // states and some are not, so both outcomes occur.
            s = std::u16string(pick(fillers)) + pick(separators) + s;
        }
        return s;
    }

    std::vector<std::pair<EntryKind, std::u16string>> standIns_;
    std::mt19937 rng_{20240601};
};

// Random strings over characters the shortcuts treat apart.
std::u16string randomString(std::mt19937& rng, std::size_t maxLength) {
    static const std::u16string alphabet =
        u"aAzZeE\u00E9\u0301 \t\r\n.,'\u2019-@+()0159\u00A0\u2003\u0085\u03A3\u03C3\u0130\u00DF\uFF11\u0661";
    static const std::u16string supplementary[] = {u"\U00010400", u"\U0001D7CF", u"\U0001F600", loneSurrogate};
    std::u16string s;
    // The length counts draws, not units: a character outside the BMP adds two, so the string can
    // be longer than maxLength. Zero is possible, and callers that append the result rely on
    // sometimes getting nothing.
    std::size_t length = rng() % (maxLength + 1);
    for (std::size_t i = 0; i < length; ++i) {
        // About one draw in sixteen leaves the BMP or adds the lone surrogate; the rest come from
        // the short alphabet, where white space, hyphens, apostrophes and letters meet often.
        if (rng() % 16 == 0) s += supplementary[rng() % std::size(supplementary)];
        else s.push_back(alphabet[rng() % alphabet.size()]);
    }
    return s;
}

}  // namespace

TEST(Restorer, IndexedPathEqualsTheGeneralOne) {
    const ProjectKey key = drawnKey();
    const Restorer restorer(key);
    TextMaker maker(key);
    int64_t restoredValues = 0;
    for (int n = 0; n < 1500; ++n) {
        std::u16string text = maker.make();
        auto fast = restorer.restore(text);
        auto general = Restorer::restore(key, text);
        // The static restore is the reference. The first difference stops the test and prints the
        // text that caused it, as later texts would add little.
        ASSERT_EQ(utf8(fast.text), utf8(general.text)) << utf8(text);
        ASSERT_EQ(fast.count, general.count) << utf8(text);
        restoredValues += general.count;
    }
    // More than one value per text on average. Without this floor the loop would also pass if
    // neither path restored anything.
    EXPECT_GT(restoredValues, 1500);  // the texts hold stand-ins, not only misses
}

TEST(Restorer, IndexFindsWhatTheKeyFinds) {
    const ProjectKey key = drawnKey();
    const restoring::StandInIndex index(key);
    std::u16string scratch;
    // The key's own lookup gives the expected answer, including the answer that there is no entry.
    // scratch is a working buffer handed to each call, so what an earlier lookup left in it must
    // not matter.
    auto check = [&](std::u16string_view text, EntryKind kind) {
        auto found = index.find(text, kind, scratch);
        auto entry = key.entryForStandIn(text, kind);
        // Inside a lambda this leaves the lambda only, and the loops go on with the next text. It
        // also guards the lines below, which read entry once found is known to be set.
        ASSERT_EQ(found.has_value(), entry.has_value()) << utf8(text) << " " << rawValue(kind);
        if (found) {
            EXPECT_EQ(key.entries()[found->position], *entry) << utf8(text);
            EXPECT_EQ(found->real, entry->real) << utf8(text);
            EXPECT_EQ(found->standInEndsWithPeriod, text::hasSuffix(entry->standIn, u".")) << utf8(text);
            EXPECT_EQ(found->standInHasSeveralWords,
                      std::any_of(entry->standIn.begin(), entry->standIn.end(), [](char16_t c) {
                          return c == u'-' || c == u'\u2010' || c == u'\u2011' || text::isWhitespaceOrNewline(c);
                      }))
                << utf8(text);
        }
    };
    std::mt19937 rng(5);
    for (const auto& e : key.entries()) {
        for (EntryKind kind : allEntryKinds) {
            check(e.standIn, kind);
            check(text::uppercased(e.standIn), kind);
            check(u" " + e.standIn + u".\u00A0", kind);
            check(e.standIn + randomString(rng, 2), kind);
        }
    }
    for (int n = 0; n < 3000; ++n)
        for (EntryKind kind : allEntryKinds) check(randomString(rng, 12), kind);
    // A later entry with a stand-in already present takes its place, as in the key.
    ProjectKey twice = sampleKey();
    twice.add({EntryKind::city, u"Elsewhere", u"MAREN"});
    check(u"Maren", EntryKind::firstName);
    // The index is a temporary that ends with this statement, so only the position is read from
    // the result afterwards.
    auto found = restoring::StandInIndex(twice).find(u"maren", EntryKind::city, scratch);
    ASSERT_TRUE(found);
    EXPECT_EQ(twice.entries()[found->position], *twice.entryForStandIn(u"maren", EntryKind::city));
}

TEST(Restorer, PhraseStartsLetEveryPhraseThrough) {
    const ProjectKey key = drawnKey();
    const restoring::StandInIndex index(key);
    std::u16string scratch;
    std::size_t phrases = 0;
    for (const auto& e : key.entries()) {
        // Only names and towns can be phrases here. The count goes by wordTokens, which keeps a
        // hyphenated name as one token, so a name such as Vasco-Maia is passed over.
        if (groupWord(e.kind) != u"word") continue;
        auto words = wordTokens(e.standIn);
        if (words.size() < 2) continue;
        ++phrases;
        // A false no would make the restorer skip a phrase that is there, so the first word of
        // each phrase must get a yes, as stored and in capitals.
        EXPECT_TRUE(index.mayStartPhrase(words[0].text, scratch)) << utf8(e.standIn);
        EXPECT_TRUE(index.mayStartPhrase(text::uppercased(words[0].text), scratch)) << utf8(e.standIn);
    }
    EXPECT_GE(phrases, 3u);
    EXPECT_FALSE(index.mayStartPhrase(u"Maren", scratch));
    EXPECT_EQ(index.phraseWords(), 3u);
}

// The index answers the key's questions about pieces of stand-ins for ASCII words as the key
// does, and leaves every other word to the key.
TEST(Restorer, IndexTellsPiecesAsTheKey) {
    ProjectKey key = drawnKey();
    key.add({EntryKind::firstName, u"Mary-Ann", u"Vasco-Ximena"});
    key.add({EntryKind::lastName, u"Smith Jones", u"Pacheco Jorgensen"});
    key.add({EntryKind::city, u"Wilkes-Barre", u"Athens-Clarke County"});
    const restoring::StandInIndex index(key);
    std::u16string scratch, pair;
    std::mt19937 rng(9);
    // Starts with words that have nothing to look up: empty, white space, a hyphen and a control
    // character.
    std::vector<std::u16string> words{u"", u" ", u"\t", u"-", u"\x01"};
    for (const auto& e : key.entries())
        for (EntryKind kind : {e.kind, EntryKind::street, EntryKind::city})
            for (const auto& piece : ProjectKey::standInPieces(e.standIn, kind)) {
                words.push_back(piece);
                words.push_back(text::uppercased(piece));
                words.push_back(u" " + piece + u"\u00A0");
                words.push_back(piece + randomString(rng, 2));
            }
    for (const char16_t* piece : unicodePieces) words.emplace_back(piece);
    for (int n = 0; n < 500; ++n) words.push_back(randomString(rng, 8));
    std::size_t pieces = 0, neighbours = 0, answered = 0;
    for (const auto& word : words) {
        const bool expected = key.isStandInPiece(word);
        // An empty result means that the index leaves the word to the key. That is allowed for
        // words outside ASCII only; for an ASCII word it must answer, and answer as the key does.
        if (const auto piece = index.isStandInPiece(word, scratch)) {
            ++answered;
            EXPECT_EQ(*piece, expected) << utf8(word);
        } else {
            EXPECT_FALSE(text::isASCII(word)) << utf8(word);
        }
        pieces += expected;
    }
    // Each word is paired with the next one and with a random one. The list holds a piece in four
    // forms before the next piece, and the fourth has a random tail that is empty about one time
    // in three; in those cases two true neighbours stand side by side.
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        for (const std::size_t j : {i + 1, std::size_t(rng() % words.size())}) {
            const bool expected = key.areNeighbourPieces(words[i], words[j]);
            if (const auto together = index.areNeighbourPieces(words[i], words[j], scratch, pair)) {
                EXPECT_EQ(*together, expected) << utf8(words[i]) << " " << utf8(words[j]);
            } else {
                EXPECT_FALSE(text::isASCII(words[i]) && text::isASCII(words[j]));
            }
            neighbours += expected;
        }
    // Floors against an empty test: an index that left most words to the key, or a word list with
    // hardly any true pieces or neighbours, would otherwise pass.
    EXPECT_GT(answered, words.size() / 2);
    EXPECT_GE(pieces, 20u);
    EXPECT_GE(neighbours, 5u);
    // A key without stand-ins of several words has no pieces to tell.
    ProjectKey single = testKey();
    single.add({EntryKind::firstName, u"Ada", u"Maren"});
    // The result must be a definite false and not an empty optional, so the caller need not ask
    // the key again.
    EXPECT_EQ(restoring::StandInIndex(single).isStandInPiece(u"Maren", scratch), std::optional<bool>(false));
    EXPECT_FALSE(single.isStandInPiece(u"Maren"));
}

TEST(Restorer, NormalKeyEqualsTheKeysNormalForm) {
    std::mt19937 rng(3);
    std::u16string out;
    for (int n = 0; n < 20000; ++n) {
        std::u16string s = randomString(rng, 14);
        // Half of the strings lose everything outside ASCII, so that plain text and mixed text
        // both get many rounds.
        if (n % 2 == 0) std::erase_if(s, [](char16_t c) { return c >= 0x80; });
        for (EntryKind kind : allEntryKinds) {
            // out is the same string in every call, so normalKey has to replace what it holds;
            // appending would fail from the second call on.
            restoring::normalKey(s, kind, out);
            ASSERT_EQ(utf8(out), utf8(canonicalKey(ProjectKey::normalized(s, kind)))) << utf8(s) << " " << rawValue(kind);
        }
    }
}

TEST(Restorer, WordRangesEqualWordTokens) {
    std::mt19937 rng(4);
    std::vector<Range> ranges;
    for (int n = 0; n < 20000; ++n) {
        std::u16string s = randomString(rng, 20);
        // ranges is reused from round to round and must be filled afresh each time. Ranges are
        // compared and not words, so a token with the right letters at the wrong offset fails.
        restoring::wordRanges(s, ranges);
        std::vector<Range> expected;
        for (const auto& t : wordTokens(s)) expected.push_back(t.range);
        ASSERT_EQ(ranges, expected) << utf8(s);
    }
}

TEST(Restorer, PrefiltersPassEveryMatch) {
    std::mt19937 rng(6);
    const ProjectKey key = drawnKey();
    TextMaker maker(key);
    struct Filter {
        bool (*mayHold)(std::u16string_view);
        const regex::Pattern& pattern;
        std::size_t held = 0;
    } filters[] = {{restoring::mayHoldPhone, restoreForms::phonePattern()},
                   {restoring::mayHoldStreet, restoreForms::streetPattern()},
                   {restoring::mayHoldZip, restoreForms::zipPattern()}};
    for (int n = 0; n < 12000; ++n) {
        // The fixed tail belongs to the random branch only and holds a phone number, a street and
        // a ZIP code after a state. By n % 4, rounds 0 and 2 get random text with that tail, round
        // 3 gets a text from the maker, and the next line turns round 1 into random text alone.
        std::u16string s = n % 2 ? maker.make() : randomString(rng, 16) + u"555 0199 12 Oak Ln IL 60601";
        if (n % 4 == 1) s = randomString(rng, 16);
        for (auto& f : filters) {
            bool matched = f.pattern.firstMatch(s).has_value();
            if (matched) ++f.held;
            ASSERT_TRUE(f.mayHold(s) || !matched) << utf8(s);
        }
    }
    for (const auto& f : filters) EXPECT_GT(f.held, 100u);
    // Digits and capitals outside ASCII, some outside the BMP, that the patterns match.
    struct Case { std::size_t filter; const char16_t* text; } outside[] = {
        {1, u"12 \u00C9mond Ln"}, {1, u"\U0001D7CF\U0001D7D0 Oak Ln"}, {1, u"\uFF11\uFF12 Main St"},
        {1, u"12 \U00010400\U00010428 Ln"}, {1, u"\u0661\u0662\u0663 \u03A3\u03BF\u03C6 \u03AF\u03B1"},
        {2, u"IL \u0661\u0662\u0663\u0664\u0665"}, {2, u"IL\u00A0 \U0001D7CF2345"}, {0, u"555\u30000123"},
        {2, u"Kan\u017Fas 66002"}, {2, u"Ohio,\u2003 45501"}, {2, u"New\u00A0York 10001"},
    };
    for (const auto& c : outside) {
        // The pattern is checked first, since a yes from the filter proves nothing about a text
        // that does not match.
        ASSERT_TRUE(filters[c.filter].pattern.firstMatch(c.text).has_value()) << utf8(c.text);
        EXPECT_TRUE(filters[c.filter].mayHold(c.text)) << utf8(c.text);
    }
    // A filter that said yes to everything would pass all the checks above. These near misses must
    // be turned away: digits that break off too soon, a house number of one digit, a state code in
    // mixed case, and a number with no state before it.
    EXPECT_FALSE(restoring::mayHoldPhone(u"Order 5550 1"));
    EXPECT_FALSE(restoring::mayHoldStreet(u"Order 7 Oak Ln"));
    EXPECT_FALSE(restoring::mayHoldZip(u"Ca 60601"));
    EXPECT_FALSE(restoring::mayHoldZip(u"Order 12 of 60601"));
    EXPECT_TRUE(restoring::mayHoldZip(u"Springfield, Illinois 62704"));
}

TEST(Restorer, ASCIIMatchersEqualThePatterns) {
    // The pieces are joined with nothing between them, so these fragments form numbers, streets
    // and states by chance, or just fail to. The control characters test what counts as white
    // space, and \x85 lies outside ASCII, which makes the matchers decline the whole text.
    const char16_t* const pieces[] = {u"555", u"01", u"0", u"1", u"12", u"9", u"4821", u"-", u".", u" ", u"  ",
                                      u"(", u")", u"+", u"+1", u"\t", u"\v", u"\f", u"\r\n", u"\x1c", u"\x85",
                                      u"A", u"IL", u"ca", u"Oak", u"Ln", u"St.", u"_", u"x", u"Main", u"5550123",
                                      u"12 Oak Ln", u"99 Elm St.", u" IL 60601", u"-1234", u"NY  1234", u"5",
                                      u"Ohio", u"New", u"york", u",", u"D.C.", u"Illinois 60601", u"D.C. 20001",
                                      u", ", u"KANSAS", u"Arkansas", u"   ", u"Xohio"};
    std::mt19937 rng(9);
    const ProjectKey key = drawnKey();
    TextMaker maker(key);
    struct Matcher {
        bool (*ascii)(std::u16string_view, std::vector<Range>&);
        const regex::Pattern& pattern;
        std::size_t found = 0;
    } matchers[] = {{restoring::phoneMatches, restoreForms::phonePattern()},
                    {restoring::streetMatches, restoreForms::streetPattern()},
                    {restoring::zipMatches, restoreForms::zipPattern()}};
    // The longest prefixes before "555", and numbers that hold it twice.
    const char16_t* const fixed[] = {u"x+1.(212).555.0134", u"+1 (212) 555-0134 or 1-212-555-0134",
                                     u"555 555 0123", u"5555550123", u"555-555-0123 and 555-0145", u"(555)5550199"};
    std::vector<Range> got;
    for (int n = 0; n < 30000; ++n) {
        std::u16string s;
        // The six fixed texts take the first rounds. After them every third text comes from the
        // maker, and the others are built from 0 to 13 pieces.
        if (n < static_cast<int>(std::size(fixed))) {
            s = fixed[n];
        } else if (n % 3 == 0) {
            s = maker.make();
        } else {
            for (std::size_t k = rng() % 14; k-- > 0;) s += pieces[rng() % std::size(pieces)];
        }
        bool ascii = std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
        for (auto& m : matchers) {
            std::vector<Range> expected;
            for (const auto& match : m.pattern.matches(s)) expected.push_back(match.range);
            // The return value says whether the matcher took the text at all. It must be false as
            // soon as one unit is outside ASCII, and the ranges are then not looked at, since the
            // pattern does the work in that case.
            ASSERT_EQ(m.ascii(s, got), ascii) << utf8(s);
            if (!ascii) continue;
            ASSERT_EQ(got, expected) << utf8(s);
            // Counts matches in ASCII texts only, so the floor at the end shows that the matchers
            // themselves found plenty.
            m.found += expected.size();
        }
    }
    for (const auto& m : matchers) EXPECT_GT(m.found, 300u);
}

TEST(Restorer, CaseAndLayoutShortcutsEqualTheGeneralForms) {
    std::mt19937 rng(8);
    for (int n = 0; n < 20000; ++n) {
        std::u16string a = randomString(rng, 12), b = randomString(rng, 12);
        if (n % 2 == 0) {
            std::erase_if(a, [](char16_t c) { return c >= 0x80; });
            std::erase_if(b, [](char16_t c) { return c >= 0x80; });
        }
        // An empty result from casedLike means that the value goes in as it is, hence value_or(a).
        ASSERT_EQ(utf8(restoring::casedLike(a, b).value_or(a)), utf8(matchCase(a, b))) << utf8(a) << " / " << utf8(b);
        // All upper means equal to its own capitals and different from its lower case. A1 passes;
        // 123 and the empty string do not, because changing case does nothing to them.
        bool upper = text::canonicallyEqual(b, text::uppercased(b)) && !text::canonicallyEqual(b, text::lowercased(b));
        ASSERT_EQ(restoring::isAllUpper(b), upper) << utf8(b);
        ASSERT_EQ(utf8(restoring::phoneLike(a, b)), utf8(restoreForms::phoneLikeMatch(a, b))) << utf8(a) << " / " << utf8(b);
    }
}

// ---- Stand-ins broken apart ----

namespace {

// A key in which the pieces of stand-ins of several words are other values' stand-ins, as in a
// key whose name and town words are all used up (or one written before such keys were refused).
ProjectKey brokenPiecesKey() {
    ProjectKey key = testKey();
    struct E { EntryKind kind; const char* real; const char* standIn; } entries[] = {
        {EntryKind::firstName, "Corbin", "Vasco"},
        {EntryKind::firstName, "Korbin", "Maia"},
        {EntryKind::firstName, "Hilbert", "Vasco-Maia"},
        {EntryKind::lastName, "Kirlin", "Zamora"},
        {EntryKind::firstName, "Dee", "Valeria"},
        {EntryKind::firstName, "Arlo", "Arjun"},
        {EntryKind::firstName, "Jevon", "Valeria-Arjun"},
        {EntryKind::lastName, "Quist", "Ibarra"},
        {EntryKind::firstName, "Pell", "Ottilie"},
        {EntryKind::firstName, "Rune", "Anaya"},
        {EntryKind::firstName, "Tamsin", "Ottilie-Anaya"},
        {EntryKind::lastName, "Voss", "Lachance"},
        {EntryKind::city, "Springfield", "Millbrook"},
        {EntryKind::street, "12 Baker Street", "8749 Millbrook Blvd"},
        {EntryKind::city, "Vernie", "Glenfield"},
        {EntryKind::city, "Tess", "Glenfield Springs"},
        {EntryKind::zip, "60614-2201", "30591-8482"},
        {EntryKind::phone, "(415) 867-1234", "(212) 555-0134"},
    };
    for (const auto& e : entries) key.add({e.kind, u16(e.real), u16(e.standIn)});
    return key;
}

}  // namespace

// A piece of a stand-in of several words gives back its own value when the stand-in is found
// whole, however its hyphen is written or wrapped, and is left as it stands where the text
// shows it may belong to the longer stand-in: never another value's real text.
TEST(Restorer, BrokenStandInsGiveTheirOwnValueOrStay) {
    const ProjectKey key = brokenPiecesKey();
    struct Case { const char* in; const char* out; } cases[] = {
        {"Vasco-Maia Zamora", "Hilbert Kirlin"},
        {"Vasco\u2011Maia Zamora", "Hilbert Kirlin"},
        {"Vasco\u2010Maia Zamora", "Hilbert Kirlin"},
        {"VASCO\u2011MAIA ZAMORA", "HILBERT KIRLIN"},
        {"Ottilie-\nAnaya Lachance", "Tamsin Voss"},
        {"Ottilie -\r\n Anaya Lachance", "Tamsin Voss"},
        {"Valeria-Arjun Ibarra called. Hi Valeria, thanks!", "Jevon Quist called. Hi Valeria, thanks!"},
        {"Hi Valeria, thanks! Valeria-Arjun Ibarra called.", "Hi Valeria, thanks! Jevon Quist called."},
        {"Valeria\u2011Arjun's order", "Jevon's order"},
        {"Vasco Maia Zamora", "Vasco Maia Kirlin"},
        {"Vasco\nMaia", "Vasco\nMaia"},
        {"Valeria Arjun called. Hi Valeria!", "Valeria Arjun called. Hi Valeria!"},
        {"Ottilie-\n", "Pell-\n"},
        {"8749 Millbrook Blvd", "12 Baker Street"},
        {"8749 Millbrook Boulevard", "8749 Millbrook Boulevard"},
        {"We met at 8749 Millbrook Blvd. Millbrook is lovely.", "We met at 12 Baker Street. Millbrook is lovely."},
        {"?q=Glenfield+Springs", "?q=Glenfield+Springs"},
        {"Glenfield Springs and Glenfield", "Tess and Glenfield"},
        // Nothing in the text speaks for the longer stand-in: the word is its own value's.
        {"Hi Valeria, thanks!", "Hi Dee, thanks!"},
        {"Welcome to Millbrook", "Welcome to Springfield"},
        {"Glenfield", "Vernie"},
        {"Vasco", "Corbin"},
        {"Talked to Valeria Ibarra and Arjun", "Talked to Dee Quist and Arlo"},
        // Typographic hyphens and the en dash in ZIP+4 codes and telephone numbers.
        {"Chicago, IL 30591\u20118482", "Chicago, IL 60614\u20112201"},
        {"Chicago, IL 30591\u20108482", "Chicago, IL 60614\u20102201"},
        {"Call 212\u2011555\u20110134", "Call 415\u2011867\u20111234"},
        {"Call 212\u2013555\u20130134 now", "Call 415\u2013867\u20131234 now"},
        {"Call (212) 555\u20100134", "Call (415) 867\u20101234"},
    };
    const Restorer restorer(key);
    for (const auto& c : cases) {
        // Only the text is compared here, on both paths; the counts are covered by the table of
        // text cases.
        EXPECT_EQ(utf8(restorer.restore(u16(c.in)).text), c.out) << c.in;
        EXPECT_EQ(utf8(Restorer::restore(key, u16(c.in)).text), c.out) << c.in;
    }
}

namespace {

// Made-up words from syllables: none is a stand-in pool word.
std::u16string madeUpWord(std::mt19937& rng) {
    static const char* const syllables[] = {"qua", "rel", "vor", "tix", "bel", "dun", "gar", "hol", "jep", "kos",
                                            "lum", "nar", "pov", "zed", "wim", "yst", "fro", "cid"};
    std::string w;
    for (std::size_t n = 2 + rng() % 2; n-- > 0;) w += syllables[rng() % std::size(syllables)];
    // Takes 32 from an ASCII letter to make it a capital: q, 113, becomes Q, 81. All syllables
    // start with a lower-case ASCII letter, which this needs.
    w[0] = static_cast<char>(w[0] - 32);
    return u16(w);
}

}  // namespace

// A key of 5,000 people with addresses and phones, far more names and towns than the pools hold:
// no word gets two roles where the draw could still avoid it, and a restore of any stand-in of
// several words broken apart writes no other entry's real value.
TEST(Restorer, BrokenStandInsOfALargeKeyNeverGiveAnotherValue) {
    std::mt19937 rng(64);
    ProjectKey key = testKey();
    std::vector<std::u16string> firsts, lasts, towns;
    // The endings keep the lists apart: no syllable ends a word in son or ville, so a first name,
    // a surname and a town are never the same word. The check at the end compares words and could
    // not tell entries apart if they were.
    for (int i = 0; i < 700; ++i) firsts.push_back(madeUpWord(rng));
    for (int i = 0; i < 700; ++i) lasts.push_back(madeUpWord(rng) + u"son");
    for (int i = 0; i < 900; ++i) towns.push_back(madeUpWord(rng) + u"ville");
    Reserved reserved;
    for (int i = 0; i < 5000; ++i) {
        key.standIn(firsts[rng() % firsts.size()], EntryKind::firstName, reserved);
        key.standIn(lasts[rng() % lasts.size()], EntryKind::lastName, reserved);
        key.standIn(towns[rng() % towns.size()], EntryKind::city, reserved);
        key.standIn(u16(std::to_string(10 + rng() % 9000)) + u" " + madeUpWord(rng) + u" Street", EntryKind::street, reserved);
        // The last four digits run from 1000 to 5999, so each round asks for a new number: (415)
        // 200-1000 first, (415) 299-5999 last.
        key.standIn(u"(415) " + u16(std::to_string(200 + i % 700)) + u"-" + u16(std::to_string(1000 + i)), EntryKind::phone,
                    reserved);
    }

    // What the draw holds to: a single name or town word is never a piece of an earlier stand-in
    // of several words nor a street's word, and a street's words are no earlier name or town.
    std::vector<std::u16string> pieces, singles, streetWords;
    auto contains = [](const std::vector<std::u16string>& v, const std::u16string& w) {
        return std::find(v.begin(), v.end(), w) != v.end();
    };
    std::size_t several = 0;
    for (const auto& e : key.entries()) {
        if (e.kind == EntryKind::street) {
            for (const auto& w : ProjectKey::standInPieces(e.standIn, e.kind)) {
                EXPECT_FALSE(contains(singles, w) || contains(pieces, w)) << utf8(e.standIn);
                streetWords.push_back(w);
            }
            continue;
        }
        if (groupWord(e.kind) != u"word") continue;
        auto parts = ProjectKey::standInPieces(e.standIn, e.kind);
        if (parts.size() == 1) {
            EXPECT_FALSE(contains(pieces, parts[0]) || contains(streetWords, parts[0])) << utf8(e.standIn);
            singles.push_back(parts[0]);
        } else {
            ++several;
            pieces.insert(pieces.end(), parts.begin(), parts.end());
        }
    }
    EXPECT_GT(several, 100u);  // the pools were used up, so the hard case is there

    // Every stand-in of several words broken at its hyphens and spaces, then named by one piece.
    const Restorer restorer(key);
    const char16_t* const breaks[] = {u" ", u"\n", u"-\n", u"\u2011", u"+", u" - "};
    std::size_t texts = 0;
    // Name words in lower case are left alone by a restore, so the pieces need a capital to be
    // candidates at all. Only a to z is changed; a piece that starts with another letter stays as
    // it is.
    auto capital = [](std::u16string w) {
        if (!w.empty() && w[0] >= u'a' && w[0] <= u'z') w[0] = static_cast<char16_t>(w[0] - 32);
        return w;
    };
    for (const auto& e : key.entries()) {
        auto parts = ProjectKey::standInPieces(e.standIn, e.kind);
        if (groupWord(e.kind) != u"word" || parts.size() < 2) continue;
        for (const char16_t* brk : breaks) {
            std::u16string broken;
            for (const auto& p : parts) {
                if (!broken.empty()) broken += brk;
                broken += capital(p);
            }
            // For Vasco-Maia broken by a space this reads "Re: Vasco Maia called. Hi Vasco, and
            // Maia." The lone pieces after the broken form tempt the restorer to give them the
            // values of other entries.
            const std::u16string text =
                u"Re: " + broken + u" called. Hi " + capital(parts.front()) + u", and " + capital(parts.back()) + u".";
            const std::u16string restored = restorer.restore(text).text;
            ++texts;
            // Words the restore wrote must be words of this entry's own real value.
            std::vector<std::u16string> before, own;
            for (const auto& t : wordTokens(text)) before.push_back(t.text);
            for (const auto& t : wordTokens(e.real)) own.push_back(t.text);
            // A restored text may mix words that were left with words of this entry's real value,
            // so both outcomes pass. A word found in neither list can only have come from another
            // entry.
            for (const auto& t : wordTokens(restored))
                ASSERT_TRUE(contains(before, t.text) || contains(own, t.text))
                    << utf8(text) << " -> " << utf8(restored) << " (" << utf8(e.real) << ")";
        }
    }
    EXPECT_GT(texts, 600u);
}
