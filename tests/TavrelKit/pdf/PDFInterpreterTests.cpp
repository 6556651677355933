/*
 * Checks what the page interpreter records about glyphs: text, place, colour, order and the reason
 * they would not be seen. Tests write content streams into small documents, scan a page with
 * PDFInk and then, where covers matter, call markCovered, which weighs the glyphs against the
 * covers the scan collected and so must come second. Budgets, nested forms and random damage test
 * where a scan stops, and a plain recomputation checks the covered pass. The last part compares
 * glyphs from fixture files with the text and word boxes that pdftotext prints, and is run only
 * with that tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TavrelKit/pdf/PDFInterpreter.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

using namespace tavrel;
using namespace corvane::test;
using Hidden = PDFInk::Hidden;

namespace {

// Throws on failure because an ASSERT cannot be used in a function that returns a value; a fixture
// that does not open then fails the test that asked for it.
pdf::Document opened(const std::string& bytes) {
    auto r = pdf::Document::open(bytes);
    if (!std::holds_alternative<pdf::Document>(r)) throw std::runtime_error("fixture did not open");
    return std::get<pdf::Document>(std::move(r));
}

// The page's glyphs after the scan and the covered pass.
struct Inked {
    // Declared before the ink so that it is destroyed after it.
    pdf::Document document;
    std::unique_ptr<PDFInk> ink;
    // The reference points into the ink, so the Inked must stay in a named variable for as long as
    // the glyphs are used.
    const std::vector<PDFInk::Glyph>& glyphs() const { return ink->glyphs(); }
};

// Runs both passes in the order they need: scan fills the glyphs and covers, markCovered then
// settles which glyphs are covered. Without a budget the defaults of PDFInk apply; with one, the
// null second argument means that no font cache is shared.
Inked inked(const std::string& bytes, int page = 0, std::optional<PDFInk::Budget> budget = std::nullopt) {
    pdf::Document doc = opened(bytes);
    auto ink = budget ? std::make_unique<PDFInk>(PDFLayers(doc), nullptr, *budget)
                      : std::make_unique<PDFInk>(PDFLayers(doc));
    ink->scan(doc.page(page));
    ink->markCovered();
    return Inked{std::move(doc), std::move(ink)};
}

std::u16string textOf(const std::u32string& s) {
    std::u16string out;
    for (char32_t c : s) text::appendCodePoint(out, c);
    return out;
}

// A glyph whose code has no text shows as "?", so it still takes a place in the compared string
// instead of vanishing.
std::string utf8Of(const PDFInk::Glyph& g) { return g.scalars ? text::utf8(textOf(*g.scalars)) : "?"; }

std::string textOf(const std::vector<PDFInk::Glyph>& glyphs) {
    std::string out;
    for (const auto& g : glyphs) out += utf8Of(g);
    return out;
}

// A one-page document with Helvetica as /F1 and a set of resources the cases draw on: layers
// /Off (off) and /On, graphics states, images and forms. `extra` adds XObjects, written as
// "/Name ref" pairs by `make`.
std::string casePDF(std::string_view content,
                    const std::function<std::string(PDFBuilder&, const std::string& off)>& make = nullptr) {
    // Objects are added before the page that names them, because each reference is known only once
    // its object is in the builder. `make` also receives the off layer's reference, so that a form
    // can put it in resources of its own.
    PDFBuilder b;
    const std::string helvetica = standardFont(b, "Helvetica");
    const std::string off = b.add("<< /Type /OCG /Name (Off) >>");
    const std::string on = b.add("<< /Type /OCG /Name (On) >>");
    // Only /Off is listed under /OFF, so /On keeps the default state, visible.
    b.setCatalogEntries("/OCProperties << /OCGs [" + off + " " + on + "] /D << /OFF [" + off + "] >> >>");
    const std::string image = b.addStream("\x80", "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                  "/ColorSpace /DeviceGray /BitsPerComponent 8 >>");
    // Uses the plain image as its own soft mask, so what lies under it may show through.
    const std::string masked = b.addStream("\x80", "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                   "/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask " + image + " >>");
    // Has no /Resources, so its /F1 must be found in those of the page.
    const std::string offForm =
        b.addStream("BT /F1 12 Tf 100 600 Td (Off) Tj ET",
                    "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /OC " + off + " >>");
    std::string xobjects = "/Img " + image + " /Masked " + masked + " /OffForm " + offForm;
    if (make) xobjects += " " + make(b, off);
    const std::string resources =
        "<< /Font << /F1 " + helvetica + " >> /Properties << /Off " + off + " /On " + on +
        " >> /ExtGState << /Faint << /ca 0.05 >> /FaintStroke << /CA 0.05 >> /Clear << /ca 0 /CA 1 >> "
        "/Half << /ca 0.5 >> /Ghost << /ca 0.02 >> /Multiply << /BM /Multiply >> /Soft << /SMask << /S /Luminosity >> >> "
        "/NoSoft << /SMask /None >> /Opaque << /ca 1 /CA 1 >> >> /XObject << " + xobjects + " >> >>";
    b.addPage("/MediaBox [0 0 612 792] /Resources " + resources + " /Contents " + b.addStream(content));
    return b.bytes();
}

// "Ann" at 12 points near (100, 700); the cover rectangle 90 690 100 30 holds its test points.
constexpr const char* ann = "BT /F1 12 Tf 100 700 Td (Ann) Tj ET ";
// Spans x 90 to 190 and y 690 to 720. The spaces at both ends let it be joined directly to other
// operators.
constexpr const char* box = " 90 690 100 30 re f ";

}  // namespace

// Each case draws "Ann" once and expects the same reason for all three letters. Reasons have an
// order: no ink beats a layer, and an off layer beats size. Covers are weighed afterwards: an
// opaque one replaces an unknown layer as the reason, a doubtful one does not.
TEST(PDFInterpreter, Reasons) {
    struct Case {
        const char* what;
        std::string content;
        std::optional<Hidden> hidden;
    };
    const std::string a = ann;
    // Some cases traced. 4294967296 is 2 to the power 32 and would wrap to mode 0, visible text,
    // in a 32-bit integer. Size counts after the matrix: 14 × 0.1 = 1.4. The rectangle that misses
    // spans y 690 to 695, below the baseline at 700. An image turned by 30 degrees does not fill
    // its bounding box, so it only may cover; turned by 90 degrees it is again an upright
    // rectangle. A see-through fill covers nothing, while an image at opacity 0.5 may cover.
    const Case cases[] = {
        {"plain text", a, std::nullopt},
        {"mode 3", "3 Tr " + a, Hidden::noInk},
        {"mode 7", "7 Tr " + a, Hidden::noInk},
        {"a mode beyond every integer", "4294967296 Tr " + a, Hidden::noInk},
        {"fill opacity 0.05", "/Faint gs " + a, Hidden::noInk},
        {"stroke opacity 0.05 in mode 1", "/FaintStroke gs 1 Tr " + a, Hidden::noInk},
        {"mode 2 with fill 0 and stroke 1", "/Clear gs 2 Tr " + a, std::nullopt},
        {"1.4 points", "BT /F1 1.4 Tf 100 700 Td (Ann) Tj ET", Hidden::tiny},
        {"1.4 points by the matrix", "q 0.1 0 0 0.1 0 0 cm BT /F1 14 Tf 1000 7000 Td (Ann) Tj ET Q", Hidden::tiny},
        {"an off layer", "/OC /Off BDC " + a + "EMC", Hidden::layerOff},
        {"an on layer", "/OC /On BDC " + a + "EMC", std::nullopt},
        {"layer beats size", "/OC /Off BDC BT /F1 1.4 Tf 100 700 Td (Ann) Tj ET EMC", Hidden::layerOff},
        {"no ink beats layer", "/OC /Off BDC 3 Tr " + a + "EMC", Hidden::noInk},
        {"an unresolved layer", "/OC /Nowhere BDC " + a + "EMC", Hidden::layerUnknown},
        {"an inline layer dictionary", "/OC << /Type /OCG >> BDC " + a + "EMC", Hidden::layerUnknown},
        {"other marked content", "/Span << /MCID 0 >> BDC /Tag BMC " + a + "EMC EMC", std::nullopt},
        {"after the off layer closed", "/OC /Off BDC EMC " + a, std::nullopt},
        {"an opaque rectangle after", a + box, Hidden::covered},
        {"the rectangle before", std::string(box) + a, std::nullopt},
        {"a half-transparent rectangle after", a + "/Half gs" + box, std::nullopt},
        {"a rectangle under a soft mask", a + "/Soft gs" + box, std::nullopt},
        {"a soft mask taken off", a + "/Soft gs /NoSoft gs" + box, Hidden::covered},
        {"a rectangle blended by multiplying", a + "/Multiply gs" + box, std::nullopt},
        {"a rectangle in an unknown layer", a + "/OC /Nowhere BDC" + box + "EMC", Hidden::coveredMaybe},
        {"a rectangle in an off layer", a + "/OC /Off BDC" + box + "EMC", std::nullopt},
        {"a rectangle that misses the text", a + " 90 690 100 5 re f", std::nullopt},
        {"a rectangle under a non-rectangular clip", a + "q 0 0 m 600 0 l 300 790 l W n" + box + "Q", Hidden::coveredMaybe},
        {"a rectangle clipped to a rectangle that keeps the text", a + "q 95 695 50 20 re W n" + box + "Q", Hidden::covered},
        {"a rectangle clipped away from the text", a + "q 300 300 50 50 re W n" + box + "Q", std::nullopt},
        {"a rectangle of lines", a + " 90 690 m 190 690 l 190 720 l 90 720 l f", Hidden::covered},
        {"a rectangle of lines back to its start", a + " 90 690 m 190 690 l 190 720 l 90 720 l 90 690 l f",
         Hidden::covered},
        {"a path with a curve", a + " 90 690 m 190 690 l 190 720 l 90 720 l 90 690 100 690 100 690 c f", std::nullopt},
        {"a stroked rectangle", a + " 90 690 100 30 re S", std::nullopt},
        {"an image after", a + "q 90 0 0 30 90 690 cm /Img Do Q", Hidden::covered},
        {"an image before", "q 90 0 0 30 90 690 cm /Img Do Q " + a, std::nullopt},
        {"an image with a soft mask", a + "q 90 0 0 30 90 690 cm /Masked Do Q", Hidden::coveredMaybe},
        {"an image turned by 30 degrees",
         a + "q 346.4 200 -200 346.4 200 500 cm /Img Do Q",
         Hidden::coveredMaybe},
        {"an image turned by 90 degrees", a + "q 0 300 -300 0 400 500 cm /Img Do Q", Hidden::covered},
        {"an image at opacity 0.5", a + "q /Half gs 90 0 0 30 90 690 cm /Img Do Q", Hidden::coveredMaybe},
        {"an image at opacity 0.02", a + "q /Ghost gs 90 0 0 30 90 690 cm /Img Do Q", std::nullopt},
        {"an inline image after", a + "q 90 0 0 30 90 690 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", Hidden::covered},
        {"an inline image mask", a + "q 90 0 0 30 90 690 cm BI /W 1 /H 1 /IM true ID \x80 EI Q", Hidden::coveredMaybe},
        {"unknown layer under an opaque cover", "/OC /Nowhere BDC " + a + "EMC" + box, Hidden::covered},
        {"unknown layer under a see-through cover", "/OC /Nowhere BDC " + a + "EMC /OC /Nowhere BDC" + box + "EMC",
         Hidden::layerUnknown},
    };
    for (const Case& c : cases) {
        Inked page = inked(casePDF(c.content));
        // Without this check a page that lost its glyphs would pass, since the loop below would
        // have nothing to compare.
        ASSERT_EQ(textOf(page.glyphs()), "Ann") << c.what;
        for (const auto& g : page.glyphs()) EXPECT_EQ(g.hidden, c.hidden) << c.what;
    }
    // A form in an off layer hides what it draws.
    Inked form = inked(casePDF("/OffForm Do " + a));
    // The form's three letters come first, so index 0 lies in the off layer and index 3 is the
    // page's own text, which the form's layer must not reach.
    ASSERT_EQ(textOf(form.glyphs()), "OffAnn");
    EXPECT_EQ(form.glyphs()[0].hidden, Hidden::layerOff);
    EXPECT_EQ(form.glyphs()[3].hidden, std::nullopt);
}

// A path counts as a rectangle when it has four corners with upright sides, or five points with
// the last back at the first. Small slips are accepted: a corner off by 0.02 passes, one off by
// 0.04 does not. Shapes without area and infinite coordinates give nothing, so they never become
// covers.
TEST(PDFInterpreter, Rectangles) {
    using P = pdf::Point;
    struct Case { std::vector<P> points; std::optional<pdf::Rect> rect; } cases[] = {
        {{{10, 20}, {110, 20}, {110, 50}, {10, 50}}, pdf::Rect{10, 20, 100, 30}},
        {{{10, 20}, {110, 20}, {110, 50}, {10, 50}, {10, 20}}, pdf::Rect{10, 20, 100, 30}},
        {{{10, 20}, {110, 20}, {110, 50}, {10.02, 50}}, pdf::Rect{10, 20, 100, 30}},
        {{{10, 20}, {110, 20}, {110, 50}, {10.04, 50}}, std::nullopt},
        {{{50, 0}, {100, 50}, {50, 100}, {0, 50}}, std::nullopt},  // a turned square
        {{{10, 20}, {110, 20}, {110, 50}}, std::nullopt},
        {{{10, 20}, {110, 20}, {110, 50}, {10, 50}, {10, 60}}, std::nullopt},
        {{{10, 20}, {10, 20}, {10, 20}, {10, 20}}, std::nullopt},
        {{{0, 0}, {INFINITY, 0}, {INFINITY, 5}, {0, 5}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PDFInk::rectangle(c.points), c.rect);
}

TEST(PDFInterpreter, GlyphPlacement) {
    // Helvetica: A 667, B 667, space 278 thousandths.
    Inked page = inked(casePDF("BT /F1 10 Tf 100 200 Td 2 Tc 5 Tw 150 Tz 3 Ts (A B) Tj ET"));
    // Only A and B are recorded; the space moves the pen and sets afterSpace on the next glyph,
    // but is no glyph itself.
    ASSERT_EQ(page.glyphs().size(), 2u);
    const auto& a = page.glyphs()[0];
    const auto& b = page.glyphs()[1];
    EXPECT_NEAR(a.origin.x, 100, 1e-6);
    // The baseline at 200 plus the text rise of 3.
    EXPECT_NEAR(a.origin.y, 203, 1e-6);
    EXPECT_NEAR(a.size, 10, 1e-9);
    // 0.667 × 10 points × the 150% horizontal scale.
    EXPECT_NEAR(a.width, 0.667 * 15, 0.05);
    EXPECT_NEAR(a.center.x, 100 + a.width / 2, 1e-6);
    // The three test points stand at fixed shares of the size above the baseline: 0.06 for low,
    // 0.3 for center and 0.48 for high, here 0.6, 3 and 4.8 above 203. The covered pass needs all
    // three inside a cover.
    EXPECT_NEAR(a.center.y, 206, 1e-6);
    EXPECT_NEAR(a.low.y, 203.6, 1e-6);
    EXPECT_NEAR(a.high.y, 207.8, 1e-6);
    // The box reaches 0.22 of the size below the baseline and is 0.98 of it tall.
    EXPECT_NEAR(a.box.minY(), 203 - 2.2, 1e-6);
    EXPECT_NEAR(a.box.height, 9.8, 1e-6);
    EXPECT_EQ(a.angle, 0);
    // A's advance and character spacing, then the space with word spacing, all scaled by 1.5.
    const double space = 0.278 * 10;
    // a.width already includes the scale, so it is divided out before the character spacing is
    // added: (6.67 + 2) × 1.5 is about 13, and (2.78 + 2 + 5) × 1.5 is about 14.7, which puts B
    // near 127.7.
    EXPECT_NEAR(b.origin.x, 100 + (a.width / 1.5 + 2) * 1.5 + (space + 2 + 5) * 1.5, 0.05);
    EXPECT_TRUE(a.afterSpace);  // the page starts after a space
    EXPECT_TRUE(b.afterSpace);
    // Order counts shown strings, not glyphs, so both letters of one string share it.
    EXPECT_EQ(a.order, b.order);
    EXPECT_TRUE(a.reliable);

    // Turned text, kerning, leading and the quote operators.
    Inked turned = inked(casePDF("BT /F1 10 Tf 0 1 -1 0 300 300 Tm (A) Tj ET "
                                 "BT /F1 10 Tf 100 500 Td [(A) -1000 (B)] TJ 12 TL T* (C) Tj (  ) Tj (D) Tj "
                                 "0 -20 TD (E) Tj (F) ' 7 3 (G) \" ET"));
    const auto& g = turned.glyphs();
    ASSERT_EQ(textOf(g), "AABCDEFG");
    EXPECT_NEAR(g[0].angle, 90, 1e-9);
    EXPECT_NEAR(g[0].center.x, 300 - 3, 1e-6);
    EXPECT_NEAR(g[0].center.y, 300 + g[0].width / 2, 1e-6);
    // A number in a TJ array is subtracted in thousandths of the size, so -1000 at 10 points moves
    // B a further 10 to the right of A's advance.
    EXPECT_NEAR(g[2].origin.x, 100 + 6.67 + 10, 0.01);
    EXPECT_NEAR(g[3].origin.x, 100, 1e-6);
    EXPECT_NEAR(g[3].origin.y, 488, 1e-6);
    // Moving to a new line does not count as a space by itself; only shown spaces do.
    EXPECT_FALSE(g[3].afterSpace);
    EXPECT_TRUE(g[4].afterSpace);           // after a string of spaces
    EXPECT_EQ(g[4].order, g[3].order + 2);  // the string of spaces still took its turn
    EXPECT_NEAR(g[5].origin.y, 468, 1e-6);  // TD set the leading to 20
    EXPECT_NEAR(g[6].origin.y, 448, 1e-6);
    EXPECT_NEAR(g[7].origin.y, 428, 1e-6);
    EXPECT_NEAR(g[7].origin.x, 100, 1e-6);
}

// Covers text operators whose font or size is missing, and codes that have no text. Such strings
// must neither stop the page nor shift the text that follows.
TEST(PDFInterpreter, CodesWithoutTextAndFontsOutOfPlace) {
    // Traced: A is renamed to g42 by /F2 and has no text, B is plain. /Nowhere is no font, so C
    // and D leave nothing. Tf without a size gives size 0, which makes E tiny. F is normal again,
    // and the graphics state then sets the odd font at 20 points for G.
    const std::string content =
        "BT /F2 12 Tf 100 700 Td (AB) Tj /Nowhere 12 Tf (CD) Tj /F1 Tf (E) Tj /F1 12 Tf (F) Tj "
        "/GSFont gs (G) Tj ET";
    PDFBuilder b;
    const std::string helvetica = standardFont(b, "Helvetica");
    const std::string odd =
        b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /g42] >> >>");
    b.addPage("/Resources << /Font << /F1 " + helvetica + " /F2 " + odd + " >> /ExtGState << /GSFont << /Font [" +
              odd + " 20] >> >> >> /Contents " + b.addStream(content));
    Inked page = inked(b.bytes());
    const auto& g = page.glyphs();
    ASSERT_EQ(g.size(), 5u);  // CD has no font; E is shown at size 0
    EXPECT_EQ(g[0].scalars, std::nullopt);
    EXPECT_EQ(g[1].scalars, U"B");
    EXPECT_EQ(utf8Of(g[2]), "E");
    EXPECT_EQ(g[2].size, 0);
    EXPECT_EQ(g[2].hidden, Hidden::tiny);
    EXPECT_EQ(g[3].order, g[2].order + 1);  // strings without a font take no turn
    EXPECT_EQ(g[4].size, 20);
    EXPECT_EQ(g[4].scalars, U"G");
}

// The recorded colour is the one the glyph is filled with, or nullopt when it cannot be told:
// patterns, unknown colour spaces, a wrong number of operands, stroke-only text, or a fill that
// mixes with what lies below. CMYK is turned into RGB as (1 - ink) × (1 - black): 0 1 0 0.5 gives
// 0.5, 0, 0.5. Choosing a space with cs resets the colour to black, and Q brings back the colour
// from before q.
TEST(PDFInterpreter, FillColours) {
    struct Case { const char* ops; std::optional<PDFColor> color; } cases[] = {
        {"", PDFColor{0, 0, 0}},
        {"1 1 1 rg", PDFColor{1, 1, 1}},
        {"0.25 g", PDFColor{0.25, 0.25, 0.25}},
        {"0 1 0 0.5 k", PDFColor{0.5, 0, 0.5}},
        {"/DeviceRGB cs 1 0 0 sc", PDFColor{1, 0, 0}},
        {"/DeviceRGB cs", PDFColor{0, 0, 0}},
        {"/DeviceCMYK cs 0 0 0 0 scn", PDFColor{1, 1, 1}},
        {"/Pattern cs /P1 scn", std::nullopt},
        {"/CS0 cs 0.3 sc", std::nullopt},
        {"/DeviceRGB cs 1 0 sc", std::nullopt},
        {"1 0 rg", std::nullopt},
        {"1 1 1 rg 1 Tr", std::nullopt},
        {"1 1 1 rg 4 Tr", PDFColor{1, 1, 1}},
        {"1 1 1 rg /Half gs", std::nullopt},
        {"1 1 1 rg /Multiply gs", std::nullopt},
        {"q 1 1 1 rg Q", PDFColor{0, 0, 0}},
    };
    for (const auto& c : cases) {
        Inked page = inked(casePDF(std::string(c.ops) + " " + ann));
        ASSERT_FALSE(page.glyphs().empty()) << c.ops;
        EXPECT_EQ(page.glyphs()[0].color, c.color) << c.ops;
        if (std::string(c.ops) == "1 1 1 rg") {
            EXPECT_EQ(page.glyphs()[0].hidden, std::nullopt);  // white on white is for the visibility check
        }
    }
}

// Checks that forms may nest and call themselves without the scan running away, and that state
// changed inside a form does not leak into the page.
TEST(PDFInterpreter, Forms) {
    const auto withForm = [](std::string page, std::string form, std::string dict = "") {
        return casePDF(page, [&](PDFBuilder& b, const std::string& off) {
            // The form has resources of its own; names it lacks resolve in the page's.
            return "/F " + b.addStream(form, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] " + dict +
                                                 " /Resources << /Font << /F1 " + standardFont(b, "Helvetica") +
                                                 " >> /Properties << /Off " + off + " >> >> >>");
        });
    };
    {
        // The form draws itself after its letter. Nesting stops at 12 levels, giving one A for
        // each, and this cut alone neither marks the page as unchecked nor puts it over budget.
        Inked page = inked(withForm("/F Do", "BT /F1 12 Tf 100 700 Td (A) Tj ET /F Do"));
        EXPECT_EQ(page.glyphs().size(), 12u);
        EXPECT_EQ(page.ink->forms(), 12);
        EXPECT_FALSE(page.ink->unchecked());
        EXPECT_FALSE(page.ink->overBudget());
    }
    {
        std::string many;
        // 30,000 separate draws are not nested, so the depth limit does not help; the number of
        // forms a page may enter, 20,000, stops them.
        for (int i = 0; i < 30000; ++i) many += "/F Do\n";
        Inked page = inked(withForm(many, "BT /F1 12 Tf 100 700 Td (A) Tj ET"));
        EXPECT_EQ(page.glyphs().size(), 20000u);
        EXPECT_EQ(page.ink->forms(), 20000);
        // Past the forms a page may enter it is over budget: no other reader follows it.
        EXPECT_TRUE(page.ink->overBudget());
    }
    {
        // Marked content left open and extra Q in a form stay inside it; its matrix applies.
        Inked page = inked(withForm("q 0 0 1 rg /F Do " + std::string(ann) + "Q",
                                    "/OC /Off BDC Q Q BT /F1 12 Tf 100 700 Td (B) Tj ET", "/Matrix [2 0 0 2 0 0]"));
        const auto& g = page.glyphs();
        ASSERT_EQ(textOf(g), "BAnn");
        EXPECT_EQ(g[0].hidden, Hidden::layerOff);
        EXPECT_NEAR(g[0].size, 24, 1e-9);
        EXPECT_NEAR(g[0].origin.x, 200, 1e-9);
        EXPECT_EQ(g[1].hidden, std::nullopt);
        EXPECT_EQ(g[1].color, (PDFColor{0, 0, 1}));
        EXPECT_NEAR(g[1].size, 12, 1e-9);
    }
}

TEST(PDFInterpreter, BudgetStopsThePage) {
    // A 200 KB form drawn 1,000 times would scan 200 MB; the page stops at its content budget.
    std::string big;
    while (big.size() < 200'000) big += "BT /F1 12 Tf 100 700 Td (A) Tj ET\n";
    std::string draws;
    for (int i = 0; i < 1000; ++i) draws += "/F Do ";
    // The form is stored compressed, so the file is small and the budget has to count decoded
    // bytes to stop the page.
    const std::string pdf = casePDF(draws, [&](PDFBuilder& b, const std::string&) {
        return "/F " + b.addCompressedStream(big, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>");
    });
    PDFInk::Budget budget;
    // 4 MB hold about 21 passes over a 200,000-byte form, so at most 22 forms are entered. What
    // was read before the stop is kept, but the page is marked as unchecked.
    budget.contentBytes = 4u << 20;
    Inked page = inked(pdf, 0, budget);
    EXPECT_TRUE(page.ink->unchecked());
    EXPECT_LE(page.ink->forms(), 22);
    EXPECT_GT(page.glyphs().size(), 0u);

    struct Case { const char* what; std::string content; PDFInk::Budget budget; std::size_t glyphs; bool unchecked; };
    // Each budget lowers one limit and leaves the others at their defaults, so a case that ends
    // early shows that its own limit did it.
    PDFInk::Budget fewGlyphs, fewOps, fewStates, shortPath, fewTests;
    fewTests.coverTests = 1;
    fewGlyphs.glyphs = 10;
    fewOps.operations = 7;
    fewStates.savedStates = 4;
    shortPath.pathPoints = 6;
    // With 7 operations, BT, Tf and Td leave four, enough for the strings A to D. In the TJ case
    // the same four reach only A and B, since the array's elements are counted too. With two
    // covers over three letters a single cover test cannot settle the page, so that limit is met
    // in markCovered and not in the scan.
    const Case cases[] = {
        {"glyphs", "BT /F1 12 Tf 100 700 Td (AAAAAAAAAAAAAAA) Tj ET", fewGlyphs, 10, true},
        {"operations", "BT /F1 12 Tf 100 700 Td (A) Tj (B) Tj (C) Tj (D) Tj (E) Tj ET", fewOps, 4, true},
        {"TJ elements count", "BT /F1 12 Tf 100 700 Td [(A) 1 (B) 1 (C) 1 (D)] TJ ET", fewOps, 2, true},
        // Past the stack's limit "q" is counted, not stored, and its "Q" restores nothing.
        {"state stack", "q q q q q q q q q 1 1 1 rg Q Q Q Q Q Q Q Q Q " + std::string(ann), fewStates, 3, true},
        {"path", std::string(ann) + " 90 690 100 30 re 0 0 10 10 re f", shortPath, 3, true},
        {"cover tests", std::string(ann) + box + box, fewTests, 3, true},
        {"within every limit", std::string(ann) + box + box, PDFInk::Budget{}, 3, false},
    };
    for (const Case& c : cases) {
        Inked p = inked(casePDF(c.content), 0, c.budget);
        EXPECT_EQ(p.glyphs().size(), c.glyphs) << c.what;
        EXPECT_EQ(p.ink->unchecked(), c.unchecked) << c.what;
        if (std::string(c.what) == "state stack") {
            // Nine q but only four stored: the first five Q must be matched with the q that were
            // not stored. Then the other four bring back black; otherwise the text would stay
            // white.
            EXPECT_EQ(p.glyphs()[0].color, (PDFColor{0, 0, 0}));
        }
        if (std::string(c.what) == "path") {
            EXPECT_EQ(p.glyphs()[0].hidden, std::nullopt);  // the cut path covers nothing
        }
    }
    // A form that cannot be decoded was not checked.
    Inked broken = inked(casePDF("/Broken Do " + std::string(ann), [](PDFBuilder& b, const std::string&) {
        return "/Broken " + b.addStream("not deflated", "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] "
                                                        "/Filter /FlateDecode >>");
    }));
    EXPECT_EQ(broken.glyphs().size(), 3u);
    EXPECT_TRUE(broken.ink->unchecked());
}

// Compares markCovered with a direct test of each glyph against each cover. The fixed seed makes a
// difference repeatable.
TEST(PDFInterpreter, CoveredPassMatchesEveryCover) {
    // Random text and rectangles, some see-through; the indexed pass must equal the plain one.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0, 600), size(1, 120);
    // A cover with absurd coordinates first: it hides nothing but must not spoil the index.
    std::string content = "-100000000000 -100000000000 200000000000 200000000000 re f\n";
    for (int i = 0; i < 1500; ++i) {
        char buf[200];
        // Four kinds of content in about equal shares: text of 4 to 16 points, opaque rectangles,
        // larger ones in an unknown layer, which only may cover, and opaque images. They mix in
        // order, so a cover can lie above some text and below other text.
        switch (rng() % 4) {
        case 0:
            std::snprintf(buf, sizeof buf, "BT /F1 %.1f Tf %.1f %.1f Td (Ann) Tj ET\n", 4 + size(rng) / 10, pos(rng), pos(rng));
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f %.2f re f\n", pos(rng), pos(rng), size(rng), size(rng));
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "/OC /Nowhere BDC %.2f %.2f %.2f %.2f re f EMC\n", pos(rng), pos(rng),
                          size(rng) * 3, size(rng) * 3);
            break;
        default:
            std::snprintf(buf, sizeof buf, "q %.2f 0 0 %.2f %.2f %.2f cm /Img Do Q\n", size(rng) * 4, size(rng),
                          pos(rng), pos(rng));
        }
        content += buf;
    }
    // Drawn last, so it covers any text whose test points all lie below y 20.
    content += "0 0 600 20 re f";  // a strip along the bottom
    pdf::Document doc = opened(casePDF(content));
    PDFInk ink{PDFLayers(doc)};
    ink.scan(doc.page(0));
    // A copy, taken before markCovered changes the reasons in place.
    std::vector<PDFInk::Glyph> expected = ink.glyphs();
    for (auto& g : expected) {
        // A glyph hidden for another reason keeps it; only a glyph without a reason or in an
        // unknown layer can still change.
        if (g.hidden && *g.hidden != Hidden::layerUnknown) continue;
        bool opaque = false, any = false;
        for (const auto& c : ink.covers()) {
            // A cover counts only when it was drawn after the glyph and holds all three of its
            // test points.
            if (c.order <= g.order || !c.rect.contains(g.center) || !c.rect.contains(g.low) || !c.rect.contains(g.high))
                continue;
            any = true;
            opaque = opaque || c.opaque;
        }
        // One opaque cover among several is enough. Without one, a possible cover marks only
        // glyphs that have no reason yet, so layerUnknown stays.
        if (opaque) g.hidden = Hidden::covered;
        else if (any && !g.hidden) g.hidden = Hidden::coveredMaybe;
    }
    ink.markCovered();
    ASSERT_EQ(ink.glyphs().size(), expected.size());
    std::map<std::optional<Hidden>, int> counts;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ink.glyphs()[i].hidden, expected[i].hidden) << i;
        ++counts[expected[i].hidden];
    }
    // Guards against a random page on which one outcome hardly occurs, which would make the
    // comparison above prove little.
    EXPECT_GT(counts[Hidden::covered], 10);  // the table exercised every outcome
    EXPECT_GT(counts[Hidden::coveredMaybe], 10);
    EXPECT_GT(counts[std::nullopt], 10);
}

// Damages a valid stream at random and then scans pure noise. Apart from the range of the angle
// there is nothing to compare: the test passes when every scan comes to its end.
TEST(PDFInterpreter, MalformedContentIsHarmless) {
    // Touches many operators at once. The matrix of 1e308 overflows to infinity in later products,
    // /F draws itself, and the end has more Q and EMC than were opened.
    const std::string seed =
        "q 1 0 0 1 10 10 cm /Faint gs 0.5 g BT /F1 12 Tf 100 700 Td [(Ann) -250 (Lee)] TJ 3 Tr (x) ' 1 2 (y) \" ET Q "
        "/OC /Off BDC 10 10 m 20 20 l 30 10 40 20 50 50 c h W* n EMC /F Do /Img Do BI /W 1 /H 1 ID \x80 EI "
        "0 0 100 100 re f* 1e308 1e308 1e308 1e308 1e308 1e308 cm (z) Tj Q Q EMC EMC";
    const std::string pdf = casePDF(seed, [](PDFBuilder& b, const std::string&) {
        return "/F " + b.addStream("BT /F1 12 Tf (form) Tj ET /F Do", "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] >>");
    });
    pdf::Document doc = opened(pdf);
    const pdf::Object resources = doc.page(0).resources();
    std::mt19937 rng(3);
    const std::string alphabet = "()<>[]{}/%\\ 0123456789.-+eETJjfqQmlcre\n\x80\xFF";
    // One cache for all rounds, so the same font is not read again for each of the 500 scans.
    auto shared = std::make_shared<PDFFontCache>();
    for (int round = 0; round < 400; ++round) {
        std::string content = seed;
        const int edits = 1 + static_cast<int>(rng() % 12);
        // One to twelve edits, each of which inserts a character, removes up to eight or cuts off
        // the rest. Delimiters and operator letters make up most of the alphabet, so edits tend to
        // change how the stream splits into tokens.
        for (int e = 0; e < edits; ++e) {
            // The + 1 allows an edit at the very end and keeps the divisor above zero once a cut
            // has emptied the content.
            const std::size_t at = rng() % (content.size() + 1);
            switch (rng() % 3) {
            case 0: content.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            case 1: if (at < content.size()) content.erase(at, 1 + rng() % 8); break;
            default: content.resize(at);
            }
        }
        PDFInk ink(PDFLayers(doc), shared);
        ink.scanContent(content, resources);
        ink.markCovered();
        // Overflowed matrices can leave an angle that is not a number; any other angle must lie
        // above -180 and at most at 180.
        for (const auto& g : ink.glyphs()) EXPECT_TRUE(std::isnan(g.angle) || (g.angle > -180 && g.angle <= 180));
    }
    // Pure noise.
    for (int round = 0; round < 100; ++round) {
        std::string noise(1 + rng() % 400, ' ');
        for (char& c : noise) c = static_cast<char>(rng() % 256);
        PDFInk ink(PDFLayers(doc), shared);
        ink.scanContent(noise, resources);
        ink.markCovered();
    }
}

// ---------------------------------------------------------------------------------------------
// Real producers

namespace {

// Both tests below rely on these pages having text for each glyph and nothing hidden, so a new
// fixture has to meet that too.
const char* const realFixtures[] = {"pdf/memo.pdf", "pdf/columns.pdf", "pdf/table.pdf", "pdf/fonts/groff.pdf",
                                    "pdf/fonts/unicode.pdf"};

// Brings both sides to one form before comparing: NFKC turns ligatures and compatibility
// characters into plain letters, and spaces go because the interpreter records no glyph for them.
// A step may be one or two UTF-16 units, so a surrogate pair is copied whole.
std::string withoutWhitespace(std::string_view utf8) {
    const std::u16string s = text::nfkc(text::fromUTF8(utf8));
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = 0;
        const char32_t c = text::codePointAt(s, i, &next);
        if (!text::isWhitespaceScalar(c)) out.append(s, i, next - i);
        i = next;
    }
    return text::utf8(out);
}

struct Word {
    double x0, y0, x1, y1;  // page space, y upward
    std::string text;
};

// The space before the name keeps it from matching the tail of a longer attribute. The value
// starts 3 characters past the name's length, for the space, the equals sign and the quote. A
// missing attribute gives an empty string, on which the callers' std::stod throws.
std::string attribute(const std::string& tag, const std::string& name) {
    const std::size_t p = tag.find(" " + name + "=\"");
    if (p == std::string::npos) return {};
    const std::size_t start = p + name.size() + 3;
    return tag.substr(start, tag.find('"', start) - start);
}

// &amp; comes last, so that "&amp;lt;" becomes "&lt;" and is not then turned into "<".
std::string unescaped(std::string s) {
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                            {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (std::size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, std::strlen(from), to);
    return s;
}

// The words `pdftotext -bbox` finds on one page.
std::vector<Word> bboxWords(const std::string& path, int page) {
    const auto r = run({"pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), path, "-"});
    std::vector<Word> words;
    const std::string& out = r.output;
    const std::size_t pageTag = out.find("<page ");
    // No page tag means the tool gave nothing usable; the caller asserts that the list is not
    // empty.
    if (pageTag == std::string::npos) return words;
    // pdftotext measures y downward from the top of the page, so the height is needed to turn it
    // round: on a page 792 high, yMax 92 becomes y0 700. That also swaps the two, the largest y
    // giving the lower edge.
    const double height = std::stod(attribute(out.substr(pageTag, out.find('>', pageTag) - pageTag), "height"));
    for (std::size_t p = out.find("<word "); p != std::string::npos; p = out.find("<word ", p + 1)) {
        const std::size_t close = out.find('>', p);
        const std::string tag = out.substr(p, close - p);
        const std::size_t end = out.find("</word>", close);
        words.push_back({std::stod(attribute(tag, "xMin")), height - std::stod(attribute(tag, "yMax")),
                         std::stod(attribute(tag, "xMax")), height - std::stod(attribute(tag, "yMin")),
                         unescaped(out.substr(close + 1, end - close - 1))});
    }
    return words;
}

}  // namespace

// Compares the decoded letters of each page with what pdftotext reads. Only the scan is run,
// because covers have no bearing on the text.
TEST(PDFInterpreter, RealProducersDecodeAsPdftotextReads) {
    CORVANE_REQUIRE_TOOL("pdftotext");
    for (const char* name : realFixtures) {
        const std::string path = fixturePath(name).string();
        pdf::Document doc = opened(fixture(name));
        auto fonts = std::make_shared<PDFFontCache>();
        const PDFLayers layers(doc);
        for (int i = 0; i < doc.pageCount(); ++i) {
            PDFInk ink(layers, fonts);
            ink.scan(doc.page(i));
            std::string ours;
            for (const auto& g : ink.glyphs()) {
                EXPECT_TRUE(g.scalars) << name << " page " << i + 1;
                EXPECT_TRUE(g.reliable);
                ours += utf8Of(g);
            }
            // -raw keeps the order of the content stream, which is also the order of the glyphs; a
            // layout order would differ on pages with columns. pdftotext counts pages from 1.
            const auto theirs = run({"pdftotext", "-raw", "-f", std::to_string(i + 1), "-l", std::to_string(i + 1),
                                     path, "-"});
            ASSERT_EQ(theirs.status, 0);
            EXPECT_EQ(withoutWhitespace(ours), withoutWhitespace(theirs.output)) << name << " page " << i + 1;
            EXPECT_FALSE(ink.unchecked());
        }
    }
}

// Checks positions: the centre of each glyph must fall inside the box of a word that contains its
// letter. The pages hide nothing, so a glyph with a reason is an error as well.
TEST(PDFInterpreter, RealProducersPlaceGlyphsInTheirWords) {
    CORVANE_REQUIRE_TOOL("pdftotext");
    for (const char* name : realFixtures) {
        const std::string path = fixturePath(name).string();
        pdf::Document doc = opened(fixture(name));
        for (int i = 0; i < doc.pageCount(); ++i) {
            PDFInk ink{PDFLayers(doc)};
            ink.scan(doc.page(i));
            ink.markCovered();
            const std::vector<Word> words = bboxWords(path, i + 1);
            ASSERT_FALSE(words.empty()) << name;
            int misplaced = 0;
            for (const auto& g : ink.glyphs()) {
                EXPECT_EQ(g.hidden, std::nullopt) << name << " " << utf8Of(g);
                // Can be more than one letter, as for a ligature, so it is searched for as a
                // string.
                const std::string letter = withoutWhitespace(utf8Of(g));
                bool inside = false;
                for (const Word& w : words) {
                    // The margin of 0.01 allows for rounding in the printed coordinates. Position
                    // alone would not do, since a glyph shifted into a neighbouring word could
                    // pass unnoticed.
                    if (g.center.x >= w.x0 - 0.01 && g.center.x <= w.x1 + 0.01 && g.center.y >= w.y0 - 0.01 &&
                        g.center.y <= w.y1 + 0.01 && withoutWhitespace(w.text).find(letter) != std::string::npos) {
                        inside = true;
                        break;
                    }
                }
                // Reports at most five glyphs per page, so that one wrong matrix does not flood
                // the log; the first already fails the test.
                if (!inside && ++misplaced <= 5)
                    ADD_FAILURE() << name << " page " << i + 1 << ": '" << letter << "' at " << g.center.x << ","
                                  << g.center.y << " lies in no word holding it";
            }
        }
    }
}
