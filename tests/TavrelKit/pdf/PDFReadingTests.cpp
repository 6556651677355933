// PDF text read as a person reads the page: word spaces in text placed by position, right-to-left
// scripts in logical order, CJK text, columns under a full-width block, text that shows although
// its drawing is unusual, and replacement text.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TavrelKit/pdf/PDFTextDocument.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

#include <unicode/ubidi.h>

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

std::u16string joined(const Strings& paragraphs) {
    std::u16string out;
    for (const auto& p : paragraphs) out += p + u"\n";
    return out;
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
