/*
 * Checks how fonts in a PDF turn shown bytes into codes, text and widths. Many tests build a small
 * document in memory, open it, read the font dictionary back from the page and ask the resulting
 * PDFFont for the codes of a string; the parsers for ToUnicode maps, code spaces and glyph names
 * are also called directly on plain strings. Expected text is optional, so a code without known
 * text (nullopt) differs from one mapped to an empty string. Code widths come out scaled, so 500
 * in the file is expected as 0.5. The last tests cover oversized ranges and the font cache.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TavrelKit/pdf/PDFFonts.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"
#include "TavrelKit/pdf/backend/StandardFonts.hpp"
#include "support/PDFFixtures.hpp"

using namespace tavrel;
using namespace corvane::test;
using namespace std::string_literals;

namespace {

using Scalars = std::optional<std::u32string>;

// gtest's ASSERT macros need a function returning void, so a fixture that fails to open is
// reported by throwing, which fails the running test. The document is moved out of the variant
// rather than copied.
pdf::Document opened(const std::string& bytes) {
    auto r = pdf::Document::open(bytes);
    if (!std::holds_alternative<pdf::Document>(r)) throw std::runtime_error("fixture did not open");
    return std::get<pdf::Document>(std::move(r));
}

// A document holding one font, written by `make` into the builder, and the font read from it.
struct FontFixture {
    // Members are destroyed in reverse order, so the font and the dictionary go before the
    // document they were read from.
    pdf::Document document;
    pdf::Object dictionary;
    PDFFont font;
};

// `make` may add any objects it needs, such as CMap or font file streams, and returns the
// reference of the font, which is spliced in as /F0. The dictionary is then looked up through the
// opened page, so PDFFont sees parsed objects, not the text the test wrote.
FontFixture fontFrom(const std::function<std::string(PDFBuilder&)>& make) {
    PDFBuilder b;
    const std::string ref = make(b);
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F0 " + ref + " >> >> /Contents " +
              b.addStream("BT ET"));
    pdf::Document doc = opened(b.bytes());
    pdf::Object dict = doc.page(0).resources().get("Font").get("F0");
    PDFFont font(dict);
    // The document is moved last, once the dictionary and the font have been read from it.
    return FontFixture{std::move(doc), dict, std::move(font)};
}

// For fonts that need no further objects. A string is not callable, so it cannot convert to
// std::function and the call picks this overload.
FontFixture fontFrom(const std::string& syntax) {
    return fontFrom([&](PDFBuilder& b) { return b.add(syntax); });
}

// Wraps mapping sections in the usual CMap frame. The code space declares two-byte codes, yet some
// cases use one-byte sources: the map goes by the value of a code, so <20> and <0020> both mean
// 0x20.
std::string cmap(std::string_view body) {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
           std::string(body) + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

}  // namespace

// Feeds one small map per case to the parser and looks up chosen codes, including neighbours that
// must stay unmapped. A bad entry is either skipped alone or ends its section, and the codes after
// it tell which.
TEST(PDFFonts, ToUnicodeMaps) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::pair<uint32_t, Scalars>> expect;
    };
    // Some cases traced. <D83DFFFF> counts up in its last 16-bit unit only: FFFF, 0000, 0001, with
    // no carry into D83D, which stands alone and reads as U+FFFD. An odd digit is padded, so <9>
    // is 0x90 and <004> is 0x0040, "@". <0000> to <01116F> spans 70,000 codes and is dropped with
    // its array, but the next range still gives 0x50 its "Q". The s suffix on one expected string
    // keeps its embedded null character.
    const Case cases[] = {
        {"bfchar pairs, one- and two-byte sources", "2 beginbfchar <20> <0020> <0041> <00E9> endbfchar",
         {{0x20, U" "}, {0x41, U"é"}, {0x42, std::nullopt}}},
        {"range with a hex destination counts up", "1 beginbfrange <41> <43> <0061> endbfrange",
         {{0x41, U"a"}, {0x42, U"b"}, {0x43, U"c"}, {0x44, std::nullopt}, {0x40, std::nullopt}}},
        {"range with an array destination", "1 beginbfrange <41> <43> [<0078> <0079>] endbfrange",
         {{0x41, U"x"}, {0x42, U"y"}, {0x43, std::nullopt}}},
        {"array entries past the range are not stored; the section goes on",
         "2 beginbfrange <41> <41> [<0078> <0079>] <50> <50> <007A> endbfrange",
         {{0x41, U"x"}, {0x42, std::nullopt}, {0x50, U"z"}}},
        {"the last unit wraps at FFFF", "1 beginbfrange <01> <03> <D83DFFFF> endbfrange",
         {{0x01, U"\uFFFD\uFFFF"}, {0x02, U"\uFFFD\u0000"s}, {0x03, U"\uFFFD\u0001"}}},
        {"a surrogate pair destination", "1 beginbfchar <05> <D835DC00> endbfchar", {{0x05, U"A"}}},
        {"the fi ligature comes out as two letters", "1 beginbfchar <07> <FB01> endbfchar", {{0x07, U"fi"}}},
        {"an empty destination maps to nothing", "1 beginbfrange <10> <12> <> endbfrange",
         {{0x10, U""}, {0x12, U""}}},
        {"a one-byte destination is one unit", "1 beginbfchar <09> <41> endbfchar", {{0x09, U"A"}}},
        {"a trailing odd byte is dropped", "1 beginbfchar <09> <004142> endbfchar", {{0x09, U"A"}}},
        {"odd hex digits get a final 0", "1 beginbfchar <9> <004> endbfchar", {{0x90, U"@"}}},
        {"70,000 codes are ignored, the array too",
         "2 beginbfrange <0000> <01116F> [<0041> <0042> <0043>] <0050> <0050> <0051> endbfrange",
         {{0x0000, std::nullopt}, {0x0001, std::nullopt}, {0x50, U"Q"}}},
        {"65,536 codes are kept", "1 beginbfrange <0000> <FFFF> <0041> endbfrange",
         {{0x0000, U"A"}, {0x0001, U"B"}}},
        {"a reversed range is skipped", "1 beginbfrange <43> <41> <0061> endbfrange", {{0x41, std::nullopt}}},
        {"a name destination ends the section",
         "3 beginbfchar <41> <0061> <42> /b <43> <0063> endbfchar", {{0x41, U"a"}, {0x42, std::nullopt}, {0x43, std::nullopt}}},
        {"a five-byte source is skipped", "2 beginbfchar <0000000041> <0061> <42> <0062> endbfchar",
         {{0x41, std::nullopt}, {0x42, U"b"}}},
        {"later entries replace earlier ones",
         "1 beginbfrange <40> <4F> <0061> endbfrange 1 beginbfchar <45> <005A> endbfchar",
         {{0x44, U"e"}, {0x45, U"Z"}, {0x46, U"g"}}},
        {"comments and dictionaries are passed over",
         "% 1 beginbfchar <41> <0062> endbfchar\n<< /A 1 >> 1 beginbfchar <41> <0061> endbfchar", {{0x41, U"a"}}},
        {"a source as the last token ends the parse", "1 beginbfchar <41> <0061> <42>", {{0x41, U"a"}, {0x42, std::nullopt}}},
        {"four-byte sources above two bytes are never shown", "1 beginbfchar <00010041> <0061> <00000042> <0062> endbfchar",
         {{0x41, std::nullopt}, {0x42, U"b"}}},
    };
    for (const Case& c : cases) {
        const PDFFont::UnicodeMap m = PDFFont::UnicodeMap::parse(cmap(c.body));
        // Compares optionals, so the empty destination must give U"" and not nullopt, and an
        // unmapped code must give nullopt and not U"".
        for (const auto& [code, text] : c.expect) EXPECT_EQ(m.text(code), text) << c.what << " code " << code;
    }
}

// The range structure must answer like an array written code by code, whichever way new
// assignments split, trim or swallow older ones. The fixed seed makes a failing step repeatable.
TEST(PDFFonts, CodeRangesMatchAPlainArray) {
    // Random overlapping assignments against a brute-force table.
    std::mt19937 rng(7);
    PDFCodeRanges<int> ranges;
    // -1 marks a code never assigned; steps start at 0, so it cannot be mistaken for a stored
    // value.
    std::vector<int> plain(300, -1);
    for (int step = 0; step < 2000; ++step) {
        uint32_t lo = rng() % 300, hi = lo + rng() % 40;
        // Keeps the range inside the array: lo 290 with a length of 25 would end at 315 and is cut
        // to 299.
        if (hi >= 300) hi = 299;
        ranges.assign(lo, hi, step);
        for (uint32_t c = lo; c <= hi; ++c) plain[c] = step;
        // Comparing all 300 codes at each of 2,000 steps is not needed: a check every 97 steps and
        // one after the last still notice a wrong split, unless later assignments have overwritten
        // it.
        if (step % 97 == 0 || step == 1999) {
            for (uint32_t c = 0; c < 300; ++c) {
                const int* v = ranges.find(c);
                ASSERT_EQ(v ? *v : -1, plain[c]) << "step " << step << " code " << c;
            }
        }
    }
    // Ranges do not overlap, so 300 codes need at most 300 of them, however many assignments were
    // made.
    EXPECT_LE(ranges.rangeCount(), 300u);
}

// Each bound of a code space range contributes its length in bytes, low and high alike, so one
// range gives two entries. Unlike in the ToUnicode parse, an odd digit is not padded: <000> counts
// as 1 byte. Bounds count only between the begin and end keywords; a section that is never closed
// gives nothing.
TEST(PDFFonts, CodeSpaceLengths) {
    struct Case { std::string cmap; std::vector<std::size_t> lengths; } cases[] = {
        {"1 begincodespacerange <00> <FF> endcodespacerange", {1, 1}},
        {"2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange", {1, 1, 2, 2}},
        {"begincodespacerange <000> <<12>> endcodespacerange begincodespacerange <0000> <FFFF> endcodespacerange",
         {1, 1, 2, 2}},
        {"<41> <42> no keyword", {}},
        {"begincodespacerange <00> <FF> never closed", {}},
        {"begincodespacerange < 00> <> <0> endcodespacerange", {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(PDFFont::codeSpaceLengths(c.cmap), c.lengths) << c.cmap;
}

// Names resolve through the glyph table or the "uni" form with exactly four hex digits.
// Compatibility characters are spelt out, so "ellipsis" is three dots and uni00BD is 1, U+2044, 2.
// A surrogate (uniD800), a non-hex digit or eight digits give no text.
TEST(PDFFonts, GlyphNames) {
    // Pins the size of the table, so that an entry lost or added by accident is noticed.
    EXPECT_EQ(PDFFont::glyphNames().size(), 264u);
    struct Case { const char* name; bool type3; Scalars text; } cases[] = {
        {"ellipsis", false, U"..."},
        {"trademark", false, U"TM"},
        {"acute", false, U" \u0301"},
        {"fi", false, U"fi"},
        {"seven", false, U"7"},
        {"quoteright", false, U"\u2019"},
        {"nbspace", false, U" "},
        {"eacute", false, U"é"},
        {"Zcaron", false, U"Ž"},
        {"Thorn", false, U"\u00DE"},
        {"Eth", false, U"\u00D0"},
        {"ycedilla", false, U"y\u0327"},  // no precomposed form
        {"a", false, U"a"},
        {"a", true, std::nullopt},
        {"eacute", true, U"é"},
        {"uni0041", false, U"A"},
        {"uni00BD", false, U"1\u20442"},
        {"uniFB01", true, U"fi"},
        {"uniD800", false, std::nullopt},
        {"uni00G1", false, std::nullopt},
        {"uni00410042", false, std::nullopt},
        {"g42", false, std::nullopt},
        {"\xC3\xA9", false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PDFFont::scalars(c.name, c.type3), c.text) << c.name;
}

// For Type0 fonts the encoding decides how bytes are grouped into codes and whether the codes
// themselves are Unicode. No case has a ToUnicode map, so text can come from the encoding's name
// alone.
TEST(PDFFonts, CompositeFonts) {
    struct Case {
        const char* what;
        std::string encoding;  // a name, or "cmap:<body>" for an embedded CMap
        bool twoBytes, unreliable, oneByteMap;
        std::string shown;
        std::vector<Scalars> texts;
    };
    // An embedded CMap with only one-byte bounds gives one-byte codes and one with only two-byte
    // bounds gives two-byte codes. Mixed lengths, or no code space, fall back to two bytes and
    // mark the font unreliable. In the UCS-2 case 4E2D is a character, while D800 is half a
    // surrogate pair and has no text. Strings holding a zero byte need the s suffix, or they would
    // end there.
    const Case cases[] = {
        {"Identity-H without ToUnicode", "/Identity-H", true, false, false, "\x00\x41\x01\x02"s,
         {std::nullopt, std::nullopt}},
        {"UCS-2 codes are Unicode", "/UniGB-UCS2-H", true, false, false, "\x4E\x2D\xD8\x00"s,
         {U"\u4E2D", std::nullopt}},
        {"UTF-16 codes are Unicode", "/UniJIS-UTF16-H", true, false, false, "\x00\x41"s, {U"A"}},
        {"a predefined legacy CMap", "/90ms-RKSJ-H", true, true, false, "\x82\xA0", {std::nullopt}},
        {"an embedded one-byte CMap", "cmap:1 begincodespacerange <00> <FF> endcodespacerange", false, false, true,
         "A ", {std::nullopt, std::nullopt}},
        {"an embedded two-byte CMap", "cmap:1 begincodespacerange <0000> <FFFF> endcodespacerange", true, false,
         false, "AB", {std::nullopt}},
        {"an embedded mixed CMap",
         "cmap:2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange", true, true, false, "ABC",
         {std::nullopt}},
        {"an embedded CMap without code space", "cmap:", true, true, false, "AB", {std::nullopt}},
        {"no encoding at all", "", true, false, false, "AB", {std::nullopt}},
    };
    for (const Case& c : cases) {
        FontFixture f = fontFrom([&](PDFBuilder& b) {
            std::string enc;
            // rfind from position 0 is a prefix test. The bare "cmap:" leaves an empty stream,
            // which is how the case without a code space is made.
            if (c.encoding.rfind("cmap:", 0) == 0) enc = "/Encoding " + b.addStream(c.encoding.substr(5));
            else if (!c.encoding.empty()) enc = "/Encoding " + c.encoding;
            return b.add("<< /Type /Font /Subtype /Type0 /BaseFont /X " + enc +
                         " /DescendantFonts [<< /Subtype /CIDFontType2 /DW 700 >>] >>");
        });
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.font.twoBytes(), c.twoBytes);
        EXPECT_EQ(f.font.unreliable(), c.unreliable);
        EXPECT_EQ(f.font.oneByteMap(), c.oneByteMap);
        const auto codes = f.font.codes(c.shown);
        // Two-byte fonts drop an odd last byte, so "ABC" is one code. The size is asserted because
        // the loop below indexes into the codes.
        ASSERT_EQ(codes.size(), c.twoBytes ? c.shown.size() / 2 : c.shown.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(codes[i].scalars, c.texts[i]) << i;
        for (const auto& code : codes) {
            // No /W array is given, so each code takes the default /DW 700.
            EXPECT_DOUBLE_EQ(code.width, 0.7);
            EXPECT_FALSE(code.space);  // also byte 32 of the one-byte CMap: not " " in this font
        }
    }
}

// /W mixes its two forms: "1 [500 600]" gives codes 1 and 2 a width each, and "10 20 250" gives 10
// to 20 the same one. The name after 30 makes the last entry malformed, which must not disturb
// those before it.
TEST(PDFFonts, CompositeWidthsAndToUnicode) {
    FontFixture f = fontFrom([](PDFBuilder& b) {
        const std::string tu = b.addStream(cmap("1 beginbfrange <0001> <0002> <0041> endbfrange"));
        return b.add("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode " + tu +
                     " /DescendantFonts [<< /Subtype /CIDFontType2 /W [1 [500 600] 10 20 250 30 /x 99] >>] >>");
    });
    // Codes 1, 2, 10, 20 and 21, then a stray byte. The length is passed because the string
    // contains zero bytes. Code 21 lies just past the range and gets the default width.
    const auto codes = f.font.codes(std::string("\x00\x01\x00\x02\x00\x0A\x00\x14\x00\x15\x00", 11));
    ASSERT_EQ(codes.size(), 5u);  // the odd final byte is dropped
    const double widths[] = {0.5, 0.6, 0.25, 0.25, 1.0};  // DW 1000 when absent
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(codes[i].width, widths[i]) << i;
    EXPECT_EQ(codes[0].scalars, U"A");
    EXPECT_EQ(codes[1].scalars, U"B");
    EXPECT_EQ(codes[2].scalars, std::nullopt);
    // A lone byte is half a code, so nothing is shown.
    EXPECT_TRUE(f.font.codes("\x01").empty());
}

// Simple fonts use one byte per code and a table of 256 entries, filled from the base encoding and
// then changed by /Differences.
TEST(PDFFonts, SimpleEncodings) {
    struct Case {
        const char* what;
        std::string font;
        std::vector<std::pair<uint8_t, Scalars>> expect;
    };
    // /Differences counts up from the last number. [65 /eacute /g42 97 /uni0042] sets 65 to é,
    // clears 66 because g42 has no meaning, leaves 67 to the base and sets 97 to B. From -5, /a to
    // /e fall on negative codes, /f lands on 0 and /g on 1; from 254, /j would be 256 and is
    // dropped. The largest 64-bit number checks that counting on from it does no harm.
    const Case cases[] = {
        {"WinAnsi", "/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding",
         {{0x93, U"\u201C"}, {0x41, U"A"}, {0xA0, U" "}, {0x81, std::nullopt}, {0x0A, std::nullopt}}},
        {"Standard has no upper half", "/Subtype /Type1 /BaseFont /Helvetica /Encoding /StandardEncoding",
         {{0x93, std::nullopt}, {0x41, U"A"}}},
        {"Mac Roman", "/Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacRomanEncoding",
         {{0x8E, U"é"}, {0xDE, U"fi"}, {0xA5, U"\u2022"}}},
        {"no encoding, not embedded: ASCII only", "/Subtype /Type1 /BaseFont /Helvetica",
         {{0x41, U"A"}, {0x93, std::nullopt}, {0x1F, std::nullopt}}},
        {"Differences over a base", "/Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
                                    "/WinAnsiEncoding /Differences [65 /eacute /g42 97 /uni0042] >>",
         {{0x41, U"é"}, {0x42, std::nullopt}, {0x43, U"C"}, {0x61, U"B"}}},
        {"Type 1 takes single-letter names", "/Subtype /Type1 /BaseFont /X /Encoding << /Differences [65 /a] >>",
         {{0x41, U"a"}}},
        {"Type 3 glyph names of one letter mean nothing",
         "/Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Differences [65 /a 66 /B 67 /period] >>",
         {{0x41, std::nullopt}, {0x42, std::nullopt}, {0x43, U"."}, {0x44, std::nullopt}}},
        {"codes outside 0…255 are ignored", "/Subtype /Type1 /BaseFont /X /Encoding << /Differences "
                                            "[-5 /a /b /c /d /e /f /g 254 /h /i /j 9223372036854775807 /k /l] >>",
         {{0x00, U"f"}, {0x01, U"g"}, {0xFE, U"h"}, {0xFF, U"i"}}},
    };
    for (const Case& c : cases) {
        FontFixture f = fontFrom("<< /Type /Font " + c.font + " >>");
        ASSERT_EQ(f.font.simple().size(), 256u) << c.what;
        for (const auto& [byte, text] : c.expect) {
            const auto codes = f.font.codes(std::string(1, static_cast<char>(byte)));
            ASSERT_EQ(codes.size(), 1u);
            EXPECT_EQ(codes[0].scalars, text) << c.what << " byte " << int(byte);
        }
    }
}

// An embedded font without an encoding may place its glyphs anywhere, so bytes get no text, not
// even ASCII. The mere presence of /FontFile2 decides this; the stream here is no font. Byte 32
// still counts as a space, and 65, past the one entry in /Widths, takes /MissingWidth.
TEST(PDFFonts, EmbeddedFontsGetNoBaseTable) {
    FontFixture f = fontFrom([](PDFBuilder& b) {
        const std::string file = b.addStream("not really a font");
        return b.add("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FirstChar 32 /Widths [278] "
                     "/FontDescriptor << /FontFile2 " + file + " /MissingWidth 333 >> >>");
    });
    const auto codes = f.font.codes(" A");
    EXPECT_EQ(codes[0].scalars, std::nullopt);
    EXPECT_EQ(codes[1].scalars, std::nullopt);
    EXPECT_TRUE(codes[0].space);
    EXPECT_DOUBLE_EQ(codes[0].width, 0.278);
    EXPECT_DOUBLE_EQ(codes[1].width, 0.333);
}

// Entry i of /Widths belongs to code FirstChar + i. A non-number such as (x) has width 0 but keeps
// its place, so 67 still gets 700. FirstChar is cut to an integer, and a negative one starts at
// code 0. Type 3 widths scale by the font matrix, 50 × 0.01 = 0.5, or by 0.001 when there is none.
TEST(PDFFonts, SimpleWidths) {
    struct Case { const char* what; std::string font; std::vector<std::pair<uint8_t, double>> widths; } cases[] = {
        {"FirstChar and Widths", "/Subtype /Type1 /BaseFont /X /FirstChar 65 /Widths [600 (x) 700]",
         {{65, 0.6}, {66, 0}, {67, 0.7}, {68, 0}}},
        {"negative and fractional FirstChar", "/Subtype /Type1 /FirstChar -3.7 /Widths [100 200]", {{0, 0.1}, {1, 0.2}}},
        {"fractional FirstChar is cut", "/Subtype /Type1 /FirstChar 64.9 /Widths [100 200]", {{64, 0.1}, {65, 0.2}}},
        {"FirstChar past every code", "/Subtype /Type1 /FirstChar 2147483648 /Widths [100 200]", {{0, 0}, {255, 0}}},
        {"Type 3 font matrix", "/Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /Widths [50]",
         {{65, 0.5}}},
        {"Type 3 matrix that is not a number", "/Subtype /Type3 /FontMatrix [/x 0 0 1 0 0] /FirstChar 65 /Widths [50]",
         {{65, 0}}},
        {"Type 3 without a matrix", "/Subtype /Type3 /FirstChar 65 /Widths [50]", {{65, 0.05}}},
    };
    for (const Case& c : cases) {
        FontFixture f = fontFrom("<< /Type /Font " + c.font + " >>");
        for (const auto& [byte, w] : c.widths)
            EXPECT_DOUBLE_EQ(f.font.codes(std::string(1, static_cast<char>(byte)))[0].width, w)
                << c.what << " byte " << int(byte);
    }
}

// Without /Widths the advances come from the installed substitute for the standard font.
TEST(PDFFonts, StandardFontsWithoutWidths) {
    auto helvetica = pdf::StandardFont::named("Helvetica");
    // The skip also returns from the test, so `helvetica` holds a font when it is used below.
    if (!helvetica) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    FontFixture f = fontFrom("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    EXPECT_TRUE(f.font.hasStandardFont());
    const auto codes = f.font.codes("W W\x01");
    EXPECT_NEAR(codes[0].width, *helvetica->advance(u"W") * 0.001, 1e-9);
    EXPECT_NEAR(codes[0].width, 0.944, 0.002);  // Helvetica's W
    EXPECT_TRUE(codes[1].space);
    EXPECT_NEAR(codes[1].width, 0.278, 0.002);
    EXPECT_DOUBLE_EQ(codes[3].width, 0.5);  // no text: the default width
    // Courier is monospaced, and a missing BaseFont is Helvetica.
    FontFixture courier = fontFrom("<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>");
    EXPECT_NEAR(courier.font.codes("i")[0].width, 0.6, 0.002);
    FontFixture unnamed = fontFrom("<< /Type /Font /Subtype /Type1 >>");
    EXPECT_NEAR(unnamed.font.codes("W")[0].width, 0.944, 0.002);
}

// 100,000 ranges of 65,536 codes would be over 6 billion entries if stored one by one, so the
// ranges must replace each other as wholes. The final ones decide the answers.
TEST(PDFFonts, HostileFontsStayBounded) {
    // Each would expand to billions of entries if ranges were spelt out code by code.
    std::string ranges = "100000 beginbfrange\n";
    for (int i = 0; i < 100000; ++i) ranges += "<0000> <FFFF> <" + std::string(i % 2 ? "0041" : "0061") + ">\n";
    ranges += "endbfrange";
    std::string w = "[";
    // Each range covers 70,000 codes. A ToUnicode range of that size is ignored, but a width range
    // is kept, as the check of code FFFF below shows.
    for (int i = 0; i < 100000; ++i) w += " " + std::to_string(i % 50) + " " + std::to_string(i % 50 + 69999) + " 500";
    w += " ]";
    std::string longWidths = "[";
    for (int i = 0; i < 100000; ++i) longWidths += " 1";
    longWidths += "]";

    FontFixture f = fontFrom([&](PDFBuilder& b) {
        const std::string tu = b.addStream(cmap(ranges));
        return b.add("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode " + tu +
                     " /DescendantFonts [<< /Subtype /CIDFontType2 /W " + w + " >>] >>");
    });
    // Each range replaces the one before it completely. The last i is odd, so codes count up from
    // 0041 and code 2 is "C".
    EXPECT_LE(f.font.map().rangeCount(), 1u);
    EXPECT_EQ(f.font.codes(std::string("\x00\x02", 2))[0].scalars, U"C");
    EXPECT_EQ(f.font.codes(std::string("\xFF\xFF", 2))[0].width, 0.5);

    // FirstChar is the largest 32-bit signed integer; adding an index to it must not wrap round to
    // a small code and store a width there.
    FontFixture g = fontFrom("<< /Type /Font /Subtype /Type1 /FirstChar 2147483647 /Widths " + longWidths + " >>");
    EXPECT_EQ(g.font.storedWidth(255), std::nullopt);
    // 100,000 widths from 65500 run far past the last code; they are kept up to maxCode.
    // storedWidth returns the number as written, 1 and not 0.001.
    FontFixture h = fontFrom("<< /Type /Font /Subtype /Type1 /FirstChar 65500 /Widths " + longWidths + " >>");
    EXPECT_EQ(h.font.storedWidth(PDFFont::maxCode), 1.0);
}

// /F1 and /F2 refer to one object, also from the second page, so they must share one cached font.
// /F3 is written directly in the resources and has no reference of its own, yet asking twice must
// find the same entry. That makes two fonts in all, and a name that is absent gives null.
TEST(PDFFonts, CacheReadsEachFontOnce) {
    PDFBuilder b;
    const std::string font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.addPage("/Resources << /Font << /F1 " + font + " /F2 " + font + " /F3 << /Subtype /Type1 >> >> >> /Contents " +
              b.addStream("BT ET"));
    b.addPage("/Resources << /Font << /F1 " + font + " >> >> /Contents " + b.addStream("BT ET"));
    pdf::Document doc = opened(b.bytes());
    PDFFontCache cache;
    auto a = cache.font(doc.page(0).resources().get("Font").get("F1"));
    auto a2 = cache.font(doc.page(0).resources().get("Font").get("F2"));
    auto a3 = cache.font(doc.page(1).resources().get("Font").get("F1"));
    auto direct = cache.font(doc.page(0).resources().get("Font").get("F3"));
    auto direct2 = cache.font(doc.page(0).resources().get("Font").get("F3"));
    EXPECT_EQ(a, a2);
    EXPECT_EQ(a, a3);
    EXPECT_EQ(direct, direct2);
    EXPECT_NE(a, direct);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.font(doc.page(0).resources().get("Font").get("F9")), nullptr);
}
