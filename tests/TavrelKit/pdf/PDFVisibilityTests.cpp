/*
 * Checks how a letter on a PDF page is judged shown, hidden or unsure. Most tests paint a small
 * bitmap by hand, wrap it in a PDFPaper and pass it through verdict, with made-up glyphs, to
 * PDFPageReader::shown, so a rule can be tried without any PDF. The last test goes the whole way:
 * it builds a page, reads it with PDFPageReader::read and picks the verdicts of single words out
 * of the letters. Page coordinates have y growing upwards, while bitmap rows run from the top.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TavrelKit/pdf/PDFPageReader.hpp"
#include "TavrelKit/pdf/PDFVisibility.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/PDFFixtures.hpp"

using namespace tavrel;
using namespace corvane::test;
using Reason = PDFHidden::Reason;
using Shown = PDFLetter::Shown;

namespace {

// Channels run from 0 to 255; paperWith takes a negative r as no ink at all.
struct RGB {
    int r, g, b;
};

// A 100 × 100 point paper at 1 pixel per point, filled with `paper`, with the rectangle
// [x0, x1) × [y0, y1) (page space) painted in `ink`.
PDFPaper paperWith(RGB paper, RGB ink = {-1, 0, 0}, pdf::Rect inked = {}) {
    pdf::Bitmap bm;
    bm.width = bm.height = 100;
    // Four bytes per pixel, of which the loop sets the first three; the fourth stays 0.
    bm.pixels.assign(100 * 100 * 4, 0);
    for (int row = 0; row < 100; ++row)
        for (int column = 0; column < 100; ++column) {
            // The pixel's centre decides, and row 0 is the top of the page: row 0 gives y = 99.5,
            // row 99 gives y = 0.5. A rectangle that covers no centre leaves no ink.
            const double x = column + 0.5, y = 100 - row - 0.5;
            const bool in = ink.r >= 0 && inked.contains({x, y});
            const RGB c = in ? ink : paper;
            std::uint8_t* p = bm.pixels.data() + (row * 100 + column) * 4;
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
        }
    // Box and factor have to agree with the bitmap's size, or the ink would be looked up in the
    // wrong place.
    return PDFPaper(bm, {0, 0, 100, 100}, 1);
}

// A letter of size 10 whose baseline starts at (10, 10). Its box runs from y = 7.8 to 17.6, so it
// reaches below the baseline; verdict passes the same box for the letter. Without arguments
// nothing is known against the glyph and its colour is unknown, which leaves the judgement to the
// pixels.
PDFInk::Glyph glyph(std::optional<PDFInk::Hidden> hidden = std::nullopt, std::optional<PDFColor> color = std::nullopt) {
    PDFInk::Glyph g;
    g.origin = {10, 10};
    g.center = {15, 13};
    g.size = 10;
    g.box = {10, 7.8, 10, 9.8};
    g.hidden = hidden;
    g.color = color;
    g.scalars.emplace(1, U'a');
    return g;
}

PDFColor color(RGB c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0}; }

// The glyphs come by value, so the pointers gathered here stay good until shown returns. The first
// glyph is also passed by itself; an empty list passes null there.
Shown verdict(const PDFPaper& paper, std::vector<PDFInk::Glyph> glyphs, std::u16string_view text = u"a") {
    std::vector<const PDFInk::Glyph*> list;
    for (const auto& g : glyphs) list.push_back(&g);
    return PDFPageReader::shown(text, list, list.empty() ? nullptr : list.front(), {10, 7.8, 10, 9.8}, paper);
}

}  // namespace

// The factor is 3 unless the longer side would pass 6000 pixels: 3000 × 3 = 9000, so that page
// gets 6000 / 3000 = 2. A part pixel is dropped (0.5 × 3 = 1.5 gives 1), but a side is at least 1
// (0.2 × 3 = 0.6 gives 1). The box's origin plays no part.
TEST(PDFPaper, SizeFollowsThePageUpToSixThousandPixels) {
    struct Case {
        pdf::Rect box;
        double factor;
        int width, height;
    } cases[] = {
        {{0, 0, 612, 792}, 3, 1836, 2376},
        {{0, 0, 2000, 3000}, 2, 4000, 6000},
        {{0, 0, 0.5, 0.2}, 3, 1, 1},
        {{36, 36, 540, 720}, 3, 1620, 2160},
    };
    for (const Case& c : cases) {
        const PDFPaper paper(std::nullopt, c.box, PDFPaper::factorFor(c.box));
        EXPECT_DOUBLE_EQ(paper.factor(), c.factor);
        EXPECT_EQ(paper.width(), c.width);
        EXPECT_EQ(paper.height(), c.height);
        // Without a bitmap the size is still known, but there are no pixels to compare.
        EXPECT_FALSE(paper.hasPixels());
        EXPECT_EQ(paper.contrast(c.box).pixels, 0);
    }
}

// The greys lie on both sides of two limits: 1.09 is unseen, 1.16 faint, 1.32 shown. White against
// 245 is (1 + 0.05) / (0.913 + 0.05) = 1.09 in relative luminance. For red on green that formula
// gives only about 1.63, so the expected 2 rests on the channel spread.
TEST(PDFPaper, ContrastOfGreysAndColours) {
    struct Case {
        RGB paper, ink;
        double contrast;
        Shown shown;
    } cases[] = {
        {{255, 255, 255}, {0, 0, 0}, 21, Shown::yes()},
        {{255, 255, 255}, {245, 245, 245}, 1.09, Shown::hidden(Reason::unseen)},
        {{255, 255, 255}, {238, 238, 238}, 1.16, Shown::unsure(Reason::faint)},
        {{255, 255, 255}, {224, 224, 224}, 1.32, Shown::yes()},
        // Red on a green of nearly the same luminance: the channel spread tells them apart.
        {{0, 110, 0}, {255, 0, 0}, 2, Shown::yes()},
    };
    for (const Case& c : cases) {
        // The ink covers the lower part of the letter's band, the paper the rest.
        const PDFPaper paper = paperWith(c.paper, c.ink, {10, 10, 10, 3});
        // The band is 5.2 high and the ink 3, so both colours lie inside it.
        const PDFPaper::Contrast k = paper.contrast({10, 10, 10, 5.2});
        EXPECT_GT(k.pixels, 0);
        // The tolerance stays well below the 0.07 between the unseen and the faint grey.
        EXPECT_NEAR(k.ratio, c.contrast, 0.02) << c.ink.r;
        EXPECT_EQ(verdict(paper, {glyph()}), c.shown) << c.ink.r;
    }
}

// Only the overlap counts: a box from -50 to 10 on both axes leaves 10 × 10 = 100 pixels. Neither
// 1e300 nor NaN fits an integer, so edges must be limited before they become pixel indices.
TEST(PDFPaper, ContrastClipsToTheBitmap) {
    const PDFPaper paper = paperWith({255, 255, 255}, {0, 0, 0}, {0, 0, 5, 5});
    EXPECT_EQ(paper.contrast({-50, -50, 60, 60}).pixels, 100);
    EXPECT_EQ(paper.contrast({200, 200, 10, 10}).pixels, 0);
    EXPECT_EQ(paper.contrast({0, 0, 1e300, 1e300}).pixels, 100 * 100);
    EXPECT_EQ(paper.contrast({NAN, 0, 10, 10}).pixels, 0);
}

// What is known about a glyph can outweigh the paper: tiny and noInk hide the letter although
// black ink lies in its band, and an unknown layer keeps it unsure. Punctuation is shown even on
// blank paper, yet an unknown layer still makes it unsure.
TEST(PDFVisibility, Verdicts) {
    const RGB white{255, 255, 255}, black{0, 0, 0}, blue{0, 0, 255};
    const PDFPaper blank = paperWith(white);
    const PDFPaper inked = paperWith(white, black, {10, 10, 10, 3});
    // Black ink over 2 % of the letter's band, and none.
    const PDFPaper speck = paperWith(white, black, {10, 10, 1, 1.04});
    // A blue box over the letter with a short white line across it: contrast stays high, but the
    // letter's own colour fills nearly all of it.
    const PDFPaper lined = paperWith(blue, white, {10, 12, 5, 1});
    using H = PDFInk::Hidden;
    struct Case {
        const char* what;
        // A reference, so the papers above must outlive the table.
        const PDFPaper& paper;
        std::vector<PDFInk::Glyph> glyphs;
        std::u16string text;
        Shown shown;
    } cases[] = {
        {"white on white, colour known", blank, {glyph(std::nullopt, color(white))}, u"a", Shown::hidden(Reason::unseen)},
        {"black on white", inked, {glyph(std::nullopt, color(black))}, u"a", Shown::yes()},
        {"in the colour of its box", lined, {glyph(std::nullopt, color(blue))}, u"a", Shown::hidden(Reason::unseen)},
        {"tiny", inked, {glyph(H::tiny)}, u"a", Shown::hidden(Reason::tiny)},
        {"no ink beats the paper", inked, {glyph(H::noInk)}, u"a", Shown::hidden(Reason::noInk)},
        {"covered and layer unknown are measured", inked, {glyph(H::covered), glyph(H::layerUnknown)}, u"a",
         Shown::unsure(Reason::layerMaybe)},
        {"layer unknown", inked, {glyph(H::layerUnknown)}, u"a", Shown::unsure(Reason::layerMaybe)},
        {"behind glass, own colour shows", speck, {glyph(H::coveredMaybe, color(black))}, u"a", Shown::yes()},
        {"behind glass, own colour absent", lined, {glyph(H::coveredMaybe, color(black))}, u"a",
         Shown::unsure(Reason::coveredMaybe)},
        {"comma is not measured", blank, {glyph(std::nullopt, color(white))}, u",", Shown::yes()},
        {"hyphen is not measured", blank, {glyph()}, u"-", Shown::yes()},
        {"modifier letter is not measured", blank, {glyph()}, u"\u02B0", Shown::yes()},
        {"punctuation in an unknown layer", blank, {glyph(H::layerUnknown)}, u".", Shown::unsure(Reason::layerMaybe)},
        {"no glyph, black", inked, {}, u"a", Shown::yes()},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict(c.paper, c.glyphs, c.text), c.shown) << c.what;
}

// The ink starts at y = 16, inside the box that ends at 17.6 but above the band from 10 to 15.2.
TEST(PDFVisibility, TurnedLetterIsMeasuredInItsOwnBox) {
    // Ink only in the upper part of the letter's box, away from the upright baseline band.
    const PDFPaper paper = paperWith({255, 255, 255}, {0, 0, 0}, {10, 16, 10, 1.5});
    PDFInk::Glyph upright = glyph(), turned = glyph();
    turned.angle = 30;
    EXPECT_EQ(verdict(paper, {upright}), Shown::hidden(Reason::unseen));
    EXPECT_EQ(verdict(paper, {turned}), Shown::yes());
}

TEST(PDFVisibility, WithoutPixelsOnlyTheContentStreamJudges) {
    // A page that cannot be drawn would measure contrast 1 everywhere: nothing may be called
    // unseen for that.
    const PDFPaper none(std::nullopt, {0, 0, 100, 100}, 1);
    using H = PDFInk::Hidden;
    // A known white is no proof by itself when there is no paper to compare it with.
    EXPECT_EQ(verdict(none, {glyph(std::nullopt, color({255, 255, 255}))}), Shown::yes());
    EXPECT_EQ(verdict(none, {glyph(H::tiny)}), Shown::hidden(Reason::tiny));
    EXPECT_EQ(verdict(none, {glyph(H::layerUnknown)}), Shown::unsure(Reason::layerMaybe));
    EXPECT_EQ(verdict(none, {glyph(H::coveredMaybe)}), Shown::unsure(Reason::coveredMaybe));
}

// ---- Whole pages drawn by the renderer

namespace {

// doc refers into opened, which therefore has to live until the read is done. Bytes that do not
// open make std::get throw, which fails the test.
std::vector<PDFLetter> lettersOf(const std::string& bytes, PDFPageReader::Page* out = nullptr) {
    auto opened = pdf::Document::open(bytes);
    const pdf::Document& doc = std::get<pdf::Document>(opened);
    PDFPageSource source(doc);
    PDFPageReader::Page page = PDFPageReader::read(source, 0);
    if (out) *out = page;
    return page.letters;
}

// The verdicts of the letters of `word`, which must appear in the page's letters in order.
std::vector<Shown> verdictsOf(const std::vector<PDFLetter>& letters, std::u16string_view word) {
    // Offsets count UTF-16 units, since one letter's text may hold several. A letter belongs to
    // the word when its first unit does; only the first occurrence is used, and an absent word
    // gives an empty list.
    std::u16string all;
    for (const auto& l : letters) all += l.text;
    const std::size_t at = all.find(word);
    std::vector<Shown> out;
    if (at == std::u16string::npos) return out;
    std::size_t offset = 0;
    for (const auto& l : letters) {
        if (offset >= at && offset < at + word.size()) out.push_back(l.shown);
        offset += l.text.size();
    }
    return out;
}

// The fill operator stands between the two lines of text, so it colours only the second; the first
// keeps the default black for comparison.
std::string annotatedPage(const std::string& annotation, const std::string& fill = "0 g") {
    PDFBuilder b;
    const std::string font = standardFont(b, "Helvetica");
    const std::string content = b.addStream("BT /F1 12 Tf 72 720 Td (Plain words) Tj ET\n" + fill +
                                            " BT /F1 12 Tf 72 700 Td (Jane Marlow) Tj ET\n");
    std::string annots;
    if (!annotation.empty()) annots = " /Annots [" + b.add(annotation) + "]";
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> >> /Contents " + content + annots);
    return b.bytes();
}

}  // namespace

// 0.93333 × 255 = 238 and 0.87843 × 255 = 224, two greys of the contrast test. The annotations end
// at y = 716 or lower, under the first line's baseline at 720, so "Plain" stays shown throughout.
// Annotation flag 2 means hidden, so that square must not cover anything.
TEST(PDFVisibility, RenderedPages) {
    struct Case {
        const char* what;
        std::string pdf;
        Shown shown;
    } cases[] = {
        {"black", annotatedPage(""), Shown::yes()},
        {"white on white", annotatedPage("", "1 g"), Shown::hidden(Reason::unseen)},
        {"grey 238", annotatedPage("", "0.93333 g"), Shown::unsure(Reason::faint)},
        {"grey 224", annotatedPage("", "0.87843 g"), Shown::yes()},
        {"under a highlight", annotatedPage("<< /Type /Annot /Subtype /Highlight /Rect [70 695 150 715] /C [1 1 0] "
                                            "/QuadPoints [70 715 150 715 70 695 150 695] >>"),
         Shown::yes()},
        {"under an opaque square",
         annotatedPage("<< /Type /Annot /Subtype /Square /Rect [60 690 200 716] /C [0.2 0.3 0.8] /IC [0.2 0.3 0.8] >>"),
         Shown::hidden(Reason::unseen)},
        {"under a hidden square",
         annotatedPage("<< /Type /Annot /Subtype /Square /F 2 /Rect [60 690 200 716] /C [0.2 0.3 0.8] /IC [0.2 0.3 0.8] >>"),
         Shown::yes()},
    };
    for (const Case& c : cases) {
        const std::vector<PDFLetter> letters = lettersOf(c.pdf);
        for (const Shown& s : verdictsOf(letters, u"Plain")) EXPECT_EQ(s, Shown::yes()) << c.what;
        // The page draws a space between the names, but the letters are expected without it, hence
        // ten.
        const std::vector<Shown> name = verdictsOf(letters, u"JaneMarlow");
        ASSERT_EQ(name.size(), 10u) << c.what;
        for (const Shown& s : name) EXPECT_EQ(s, c.shown) << c.what;
    }
}
