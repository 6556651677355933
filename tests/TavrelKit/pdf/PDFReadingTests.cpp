// PDF text read as a person reads the page: word spaces in text placed by position, right-to-left
// scripts in logical order, CJK text, columns under a full-width block, text that shows although
// its drawing is unusual, and replacement text.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TavrelKit/pdf/PDFTextDocument.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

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
