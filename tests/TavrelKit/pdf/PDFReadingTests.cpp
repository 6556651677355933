// PDF text read as a person reads the page: word spaces in text placed by position, right-to-left
// scripts in logical order, CJK text, columns under a full-width block, text that shows although
// its drawing is unusual, and replacement text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TavrelKit/pdf/PDFTextDocument.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

#include <unicode/ubidi.h>
#include <unicode/ucnv.h>

using namespace tavrel;
using namespace corvane::test;
using text::u16;
using text::utf8;
using Strings = std::vector<std::u16string>;

namespace {

// A document of Letter pages, one content stream each, with the standard fonts Helvetica (/F1),
// Times-Roman (/F2) and Courier (/F3).
std::string standardPages(const std::vector<std::string>& contents) {
    PDFBuilder b;
    const std::string fonts = "<< /F1 " + standardFont(b, "Helvetica") + " /F2 " + standardFont(b, "Times-Roman") +
                              " /F3 " + standardFont(b, "Courier") + " >>";
    for (const std::string& c : contents)
        b.addPage("/MediaBox [0 0 612 792] /Resources << /Font " + fonts + " >> /Contents " + b.addStream(c));
    return b.bytes();
}

}  // namespace

// TeX writes no space characters: a line is one TJ array whose numbers move the pen, small ones
// for kerning inside words and larger ones for the (stretched or shrunk) word spaces.
TEST(PDFReading, WordsPlacedByPositionStayApart) {
    struct Case {
        const char* tj;
        const char* text;
    } lines[] = {
        // The tightest word space seen in justified TeX lines, 0.16 em, with kerns inside words.
        {"[(Ben)-160(T)100(ro)-40(v)15(ato)-160(trov)15(ato@corporation.com)]", "Ben Trovato trovato@corporation.com"},
        // An ordinary space and the loosest kerns inside words, -0.10 and +0.04 em.
        {"[(W)100(a)-40(v)100(e)-333(Av)100(enue)-333(No)40(r)-40(th)]", "Wave Avenue North"},
        {"[(Dr.)-200(Lisa)-170(K.)-170(Fo)30(wler,)-250(lfowler@example.org)]", "Dr. Lisa K. Fowler, lfowler@example.org"},
    };
    for (const char* font : {"/F1", "/F2", "/F3"}) {
        std::string content;
        int y = 700;
        for (const Case& c : lines) {
            content += "BT " + std::string(font) + " 10 Tf 72 " + std::to_string(y) + " Td " + c.tj + " TJ ET\n";
            y -= 40;  // a paragraph each
        }
        const PDFTextDocument doc = PDFTextDocument::read(standardPages({content}));
        Strings expected;
        for (const Case& c : lines) expected.push_back(u16(c.text));
        EXPECT_EQ(doc.paragraphs(), expected) << font;
    }
}

namespace {

const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The UTF-8 text in visual order, as a shaping engine lays out a right-to-left line: left to right
// on the page, numbers still left to right, brackets mirrored.
std::string visualOrder(const std::string& logical) {
    const std::u16string s = u16(logical);
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), 1, nullptr, &status);
    std::u16string out(s.size() + 8, u'\0');
    const int32_t n = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                           UBIDI_DO_MIRRORING, &status);
    ubidi_close(bidi);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return utf8(out);
}

// Right-to-left lines drawn in the two ways producers draw them: as one string in visual order
// (what a shaping engine hands over, left to right on the page), or character by character in
// logical order, each placed left of the one before.
std::string rightToLeftPage(const std::vector<std::string>& lines, bool visual, EmbeddedFont* out = nullptr) {
    PDFBuilder b;
    std::string all;
    for (const auto& l : lines) all += l;
    const EmbeddedFont font = embeddedTrueType(b, dejaVu, all);
    std::string content;
    int y = 700;
    for (const std::string& l : lines) {
        if (visual) {
            content += "BT /F1 14 Tf 300 " + std::to_string(y) + " Td " + font.showScalars(visualOrder(l)) + " Tj ET\n";
        } else {
            // Start at the right end; after each character step back over it and the next one.
            content += "BT /F1 14 Tf 500 " + std::to_string(y) + " Td [";
            std::string prev;
            for (std::size_t i = 0; i < l.size();) {
                std::size_t n = 1;
                while (i + n < l.size() && (static_cast<unsigned char>(l[i + n]) & 0xC0) == 0x80) ++n;
                const std::string ch = l.substr(i, n);
                i += n;
                const auto advance = [&](const std::string& one) {
                    const auto it = font.advances.find(text::codePointAt(u16(one), 0));
                    return it == font.advances.end() ? 0L : it->second;
                };
                const long back = advance(ch) + (prev.empty() ? 0 : advance(prev));
                content += std::to_string(back) + " " + font.showScalars(ch) + " ";
                prev = ch;
            }
            content += "] TJ ET\n";
        }
        y -= 40;
    }
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font.ref + " >> >> /Contents " + b.addStream(content));
    if (out) *out = font;
    return b.bytes();
}

}  // namespace

TEST(PDFReading, RightToLeftLinesReadInLogicalOrder) {
    if (!std::filesystem::exists(dejaVu)) GTEST_SKIP() << "DejaVu Sans is missing (fonts-dejavu-core)";
    std::vector<std::string> lines{
        "بهروز کردن تکالیف",      // Persian
        "עַל השולחן של דוד לוי",  // Hebrew, the first word with a vowel point
    };
    for (bool visual : {false, true}) {
        // Drawn in visual order, numbers and brackets too (character by character they would be
        // placed as the shaping engine places them, which is this order).
        if (visual) lines.push_back("תשלום של 250 ש״ח (מקדמה) ל-Dana Weir");
        Strings expected;
        for (const auto& l : lines) expected.push_back(u16(l));
        const PDFTextDocument doc = PDFTextDocument::read(rightToLeftPage(lines, visual));
        EXPECT_EQ(doc.paragraphs(), expected) << (visual ? "visual order" : "logical order");
        EXPECT_TRUE(doc.hidden.empty() && doc.unsure.empty()) << (visual ? "visual order" : "logical order");
    }
}

// A span whose replacement text ("ActualText") says what its glyphs mean is read as that text.
TEST(PDFReading, ReplacementTextStandsForItsGlyphs) {
    PDFBuilder b;
    const std::string font = standardFont(b, "Helvetica");
    const std::string content =
        "BT /F1 11 Tf 72 700 Td /Span << /ActualText (Personen im Haushalt) >> BDC (PeRsONeN im HaUsHalt) Tj EMC "
        "( wohnen hier.) Tj ET\n"
        // In UTF-16 with its byte order mark, as word processors write it, over one glyph.
        "BT /F1 11 Tf 72 660 Td (Frau ) Tj /Span << /ActualText <FEFF004D00FC006C006C00650072> >> BDC (X) Tj EMC "
        "( schreibt.) Tj ET\n";
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> >> /Contents " + b.addStream(content));
    const PDFTextDocument doc = PDFTextDocument::read(b.bytes());
    EXPECT_EQ(doc.paragraphs(), (Strings{u"Personen im Haushalt wohnen hier.", u"Frau Müller schreibt."}));
}

// Text drawn only into the clip (rendering mode 7) shows where something is painted through it.
TEST(PDFReading, ClipTextPaintedAfterwardsShows) {
    PDFBuilder b;
    const std::string font = standardFont(b, "Helvetica-Bold");
    const std::string shading =
        b.add("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [72 0 540 0] /Function << /FunctionType 2 "
              "/Domain [0 1] /C0 [0 0 0.8] /C1 [0.8 0 0] /N 1 >> >>");
    const std::string content =
        "q BT 7 Tr /F1 24 Tf 72 700 Td (Gradient Letters) Tj ET 0 0 612 792 re W n /Sh sh Q\n"
        "q BT 7 Tr /F1 24 Tf 72 640 Td (Filled Letters) Tj ET 0 0.4 0 rg 0 0 612 792 re f Q\n"
        // Clipped, but nothing is painted before the clip is gone: no ink.
        "q BT 7 Tr /F1 24 Tf 72 580 Td (Never Painted) Tj ET Q 0 0 1 rg 300 100 50 50 re f\n"
        "BT /F1 12 Tf 72 520 Td (Plain text.) Tj ET\n";
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> /Shading << /Sh " + shading +
              " >> >> /Contents " + b.addStream(content));
    const PDFTextDocument doc = PDFTextDocument::read(b.bytes());
    EXPECT_EQ(doc.paragraphs(), (Strings{u"Gradient Letters", u"Filled Letters", u"Plain text."}));
    EXPECT_EQ(doc.hidden, (std::vector<PDFHidden>{{1, PDFHidden::Reason::noInk, u"Never Painted"}}));
}

// Vowel signs drawn as glyphs of their own show when their letters do.
TEST(PDFReading, VocalisedArabicShows) {
    if (!std::filesystem::exists(dejaVu)) GTEST_SKIP() << "DejaVu Sans is missing (fonts-dejavu-core)";
    const std::vector<std::string> lines{"كَتَبَ مُحَمَّدٌ رِسَالَةً", "שָׁלוֹם עֲלֵיכֶם"};
    const PDFTextDocument doc = PDFTextDocument::read(rightToLeftPage(lines, true));
    EXPECT_EQ(doc.paragraphs(), (Strings{u16(lines[0]), u16(lines[1])}));
    EXPECT_TRUE(doc.hidden.empty());
    EXPECT_TRUE(doc.unsure.empty());
}

namespace {

// A page of Chinese in a composite font whose codes are GBK bytes under the predefined character
// map `cmap` (Adobe-GB1), with no ToUnicode map: only the system's character maps can read it.
// The glyphs come from DejaVu Sans, so something is drawn for every character.
std::string chinesePage(const std::string& cmap, const std::string& chinese, const std::string& english = "") {
    const std::u16string units = u16(chinese);
    UErrorCode status = U_ZERO_ERROR;
    std::string gbk(units.size() * 4 + 8, '\0');
    UConverter* conv = ucnv_open("GBK", &status);
    const int32_t n = ucnv_fromUChars(conv, gbk.data(), static_cast<int32_t>(gbk.size()),
                                      reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                                      &status);
    ucnv_close(conv);
    EXPECT_TRUE(U_SUCCESS(status));
    gbk.resize(static_cast<std::size_t>(std::max(n, 0)));
    std::string hex = "<";
    char buf[4];
    for (unsigned char c : gbk) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        hex += buf;
    }
    hex += ">";

    PDFBuilder b;
    const std::string file = b.addCompressedStream(readFile(dejaVu), "<< >>");
    // Every character is drawn as DejaVu's black square, so that each leaves ink.
    const EmbeddedFont square = embeddedTrueType(b, dejaVu, "■");
    const unsigned gid = square.byScalar.count(U'■') ? square.byScalar.at(U'■') : 0;
    std::string map;
    for (int cid = 0; cid < 30000; ++cid) {
        map += static_cast<char>(gid >> 8);
        map += static_cast<char>(gid & 0xFF);
    }
    const std::string blocks = b.addCompressedStream(map, "<< >>");
    const std::string descriptor =
        b.add("<< /Type /FontDescriptor /FontName /SimSunLike /Flags 4 /FontBBox [0 -140 1000 880] /ItalicAngle 0 "
              "/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 /FontFile2 " + file + " >>");
    const std::string cid =
        b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /SimSunLike /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (GB1) /Supplement 2 >> /CIDToGIDMap " + blocks + " /DW 1000 /FontDescriptor " + descriptor + " >>");
    const std::string font =
        b.add("<< /Type /Font /Subtype /Type0 /BaseFont /SimSunLike /Encoding /" + cmap + " /DescendantFonts [" + cid + "] >>");
    std::string content = "BT /F1 14 Tf 72 700 Td " + hex + " Tj ET\n";
    if (!english.empty()) content += "BT /F2 11 Tf 72 660 Td (" + english + ") Tj ET\n";
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " /F2 " + standardFont(b, "Helvetica") +
              " >> >> /Contents " + b.addStream(content));
    return b.bytes();
}

}  // namespace

TEST(PDFReading, ChineseTextReadsOrIsReportedUnreadable) {
    if (!std::filesystem::exists(dejaVu)) GTEST_SKIP() << "DejaVu Sans is missing (fonts-dejavu-core)";
    const std::string chinese = "张伟的电话号码在合同里";
    if (std::filesystem::exists("/usr/share/poppler/cMap/Adobe-GB1/GBK-EUC-H")) {
        const PDFTextDocument doc = PDFTextDocument::read(chinesePage("GBK-EUC-H", chinese));
        EXPECT_EQ(doc.paragraphs(), (Strings{u16(chinese)}));
        EXPECT_TRUE(doc.uncheckedPages.empty());
        EXPECT_TRUE(doc.unreadablePages.empty());
    } else {
        ADD_FAILURE() << "poppler-data is missing: Chinese, Japanese and Korean text can't be read";
    }
    // A character map that no installed package has: the letters are unreadable, and said so.
    try {
        PDFTextDocument::read(chinesePage("Bogus-GBK-EUC-H", chinese));
        ADD_FAILURE() << "read without a word";
    } catch (const PDFTextDocument::Failure& f) {
        EXPECT_EQ(f.reason, PDFTextDocument::Failure::Reason::unreadable);
    }
    const PDFTextDocument mixed = PDFTextDocument::read(
        chinesePage("Bogus-GBK-EUC-H", chinese, "The contract names both parties and their telephone numbers in full."));
    EXPECT_EQ(mixed.unreadablePages, (std::vector<int64_t>{1}));
    EXPECT_TRUE(mixed.uncheckedPages.empty());
    EXPECT_EQ(mixed.paragraphs(), (Strings{u"The contract names both parties and their telephone numbers in full."}));
}
