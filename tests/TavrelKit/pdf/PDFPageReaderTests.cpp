/*
 * Tests how PDFPageReader turns a page into letters, each with a place, a size and a verdict on
 * whether a reader sees it. The first group calls the geometry and verdict helpers directly with
 * made-up values. The second builds whole PDFs in memory and reads them through PDFPageSource. The
 * third uses a font that need not name its text and hands the reader a page text built from the
 * glyph boxes found by PDFInk, so the matching of characters to drawings can be steered exactly.
 * Tests in that group skip when the font is not installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TavrelKit/pdf/PDFPageReader.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

using namespace tavrel;
using namespace corvane::test;
using Reason = PDFHidden::Reason;
using Shown = PDFLetter::Shown;

namespace {

// Throws because GoogleTest's ASSERT macros work only in functions that return void; the exception
// fails the test that called it.
pdf::Document opened(const std::string& bytes) {
    auto r = pdf::Document::open(bytes);
    if (!std::holds_alternative<pdf::Document>(r)) throw std::runtime_error("test PDF does not open");
    return std::get<pdf::Document>(std::move(r));
}

// The document and its source end with this call, so the returned page has to stand on its own.
PDFPageReader::Page readPage(const std::string& bytes, int index = 0) {
    const pdf::Document doc = opened(bytes);
    PDFPageSource source(doc);
    return PDFPageReader::read(source, index);
}

// Joins letters in page order. Spaces are not letters but show up as `afterSpace` on the next one,
// so "Ada Lovelace" comes back as "AdaLovelace". With `only` set, a hidden letter must match in
// its reason too, not just in being hidden.
std::u16string textOf(const std::vector<PDFLetter>& letters, std::optional<Shown> only = std::nullopt) {
    std::u16string out;
    for (const auto& l : letters)
        if (!only || l.shown == *only) out += l.text;
    return out;
}

// One Letter page of Helvetica text: `content` is the page's content stream.
std::string page(const std::string& content, const std::string& extra = "") {
    // The content has to select the font as /F1. `extra` goes into the page dictionary unchanged,
    // which is how tests add /Rotate or /Annots.
    PDFBuilder b;
    const std::string font = standardFont(b, "Helvetica");
    const std::string contents = b.addStream(content);
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> >> /Contents " + contents + " " + extra);
    return b.bytes();
}

// All letters made here share one rectangle, so a test that depends on position must move it
// itself, as the overprint test does.
PDFLetter letter(std::u16string text, Shown shown, bool afterSpace = false) {
    PDFLetter l;
    l.text = std::move(text);
    l.shown = shown;
    l.afterSpace = afterSpace;
    l.size = 10;
    l.rect = {0, 0, 5, 10};
    return l;
}

}  // namespace

// ---- Geometry and letter rules

TEST(PDFPageReader, RotatedRectangles) {
    // At 90 degrees the glyph's y of 200 becomes its x, its new y is 612 - 100 - 10 = 502, and
    // width and height swap. At 180 degrees x is 612 - 100 - 10 = 502 and y is 792 - 200 - 12 =
    // 580.
    const pdf::Rect box{0, 0, 612, 792}, glyph{100, 200, 10, 12};
    struct Case {
        int rotation;
        pdf::Rect expected;
    } cases[] = {
        {0, {100, 200, 10, 12}},
        {90, {200, 502, 12, 10}},
        {180, {502, 580, 10, 12}},
        {270, {580, 100, 12, 10}},
    };
    for (const Case& c : cases) EXPECT_EQ(PDFPageReader::rotated(glyph, c.rotation, box), c.expected) << c.rotation;
    // A crop box away from the origin: results measure from its corner.
    EXPECT_EQ(PDFPageReader::rotated({150, 250, 10, 12}, 0, {50, 50, 500, 700}), (pdf::Rect{100, 200, 10, 12}));
}

// Four points make one rectangle, here in the order upper left, upper right, lower left, lower
// right. The first four span x 100 to 300 and y 130 to 150, giving {100, 130, 200, 20}.
TEST(PDFPageReader, RedactionRectanglesFromQuadPointsAsWritten) {
    pdf::Annotation a;
    a.type = "Redact";
    a.bounds = {100, 100, 200, 50};
    const std::vector<pdf::Point> eight{{100, 150}, {300, 150}, {100, 130}, {300, 130},
                                        {100, 120}, {200, 120}, {100, 100}, {200, 100}};
    a.quadrilateralPoints = eight;
    EXPECT_EQ(PDFPageReader::redactionRects(a), (std::vector<pdf::Rect>{{100, 130, 200, 20}, {100, 100, 100, 20}}));
    // Six points hold one whole quadrilateral; the two left over are ignored.
    a.quadrilateralPoints.resize(6);
    EXPECT_EQ(PDFPageReader::redactionRects(a), (std::vector<pdf::Rect>{{100, 130, 200, 20}}));
    // Three points make no quadrilateral at all, so the annotation's bounds are used and the
    // redaction still covers something.
    a.quadrilateralPoints.resize(3);
    EXPECT_EQ(PDFPageReader::redactionRects(a), (std::vector<pdf::Rect>{{100, 100, 200, 50}}));
}

// In these rows a mark takes the hidden verdict when the letters it touches without a space
// between are all hidden. The comma in "a,x" touches a visible x and stays, and a comma with a
// space on both sides touches nothing and stays too.
TEST(PDFPageReader, MarksInsideHiddenWordsTakeTheirVerdict) {
    const Shown white = Shown::hidden(Reason::unseen), yes = Shown::yes();
    struct Case {
        const char* what;
        std::vector<PDFLetter> letters;
        std::vector<Shown> expected;
    } cases[] = {
        {"parentheses inside a hidden word",
         {letter(u"a", white, true), letter(u"(", yes), letter(u"b", white), letter(u"c", white), letter(u")", yes),
          letter(u"d", white)},
         {white, white, white, white, white, white}},
        {"comma right after a hidden word",
         {letter(u"a", white, true), letter(u"b", white), letter(u",", yes), letter(u"x", yes, true)},
         {white, white, white, yes}},
        {"comma after a space stays",
         {letter(u"a", white, true), letter(u"b", white), letter(u",", yes, true), letter(u"x", yes, true)},
         {white, white, yes, yes}},
        {"comma between a hidden and a visible word stays",
         {letter(u"a", white, true), letter(u",", yes), letter(u"x", yes)},
         {white, yes, yes}},
        {"opening mark before a hidden word",
         {letter(u"x", yes, true), letter(u"“", yes, true), letter(u"a", white)},
         {yes, white, white}},
    };
    for (Case& c : cases) {
        // Changes the verdicts in place, which is why the loop takes each case by non-const
        // reference.
        PDFPageReader::spreadVerdicts(c.letters);
        std::vector<Shown> got;
        for (const auto& l : c.letters) got.push_back(l.shown);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// The letters are 5 wide at size 10. A copy shifted by 0.5 counts as the same letter drawn twice,
// while one shifted by 1.5 is a letter of its own.
TEST(PDFPageReader, OverprintsAreDroppedOnlyWhenAlmostInPlace) {
    for (const auto& [dx, kept] : std::vector<std::pair<double, std::size_t>>{{0.5, 1}, {1.5, 2}}) {
        PDFLetter a = letter(u"A", Shown::yes()), b = a;
        b.rect.x += dx;
        EXPECT_EQ(PDFPageReader::dropOverprints({a, b}).size(), kept) << dx;
    }
    // A hidden drawing never stands in for a visible one.
    PDFLetter a = letter(u"A", Shown::yes()), b = letter(u"A", Shown::hidden(Reason::unseen));
    // The hidden copy comes first and lies in exactly the same place, yet both are kept; dropping
    // the second would lose the letter a reader sees.
    EXPECT_EQ(PDFPageReader::dropOverprints({b, a}).size(), 2u);
}

// ---- Whole pages

TEST(PDFPageReader, GlyphPathOnAPlainPage) {
    // The string has twelve characters, but the space is not counted, which leaves 11 letters and
    // puts L at index 3. The first letter of the page counts as following a space. Baseline and
    // size are those set by Td and Tf.
    const PDFPageReader::Page p = readPage(page("BT /F1 10 Tf 72 700 Td (Ada Lovelace) Tj ET"));
    EXPECT_EQ(textOf(p.letters), u"AdaLovelace");
    EXPECT_EQ(p.box, (PDFRect{0, 0, 612, 792}));
    EXPECT_EQ(p.letterCount, 11);
    EXPECT_EQ(p.unmatched, 0);
    EXPECT_EQ(p.unreadable, 0);
    EXPECT_FALSE(p.unchecked);
    EXPECT_FALSE(p.bigPicture);
    ASSERT_EQ(p.letters.size(), 11u);
    EXPECT_TRUE(p.letters[0].afterSpace);
    EXPECT_FALSE(p.letters[1].afterSpace);
    EXPECT_TRUE(p.letters[3].afterSpace);
    EXPECT_DOUBLE_EQ(p.letters[0].baseline, 700);
    EXPECT_DOUBLE_EQ(p.letters[0].size, 10);
    for (const auto& l : p.letters) EXPECT_EQ(l.shown, Shown::yes());
}

// The text matrix makes the line run up the unturned page, and /Rotate 90 turns it level, hence
// the angle of 0. The page box swaps its sides to 792 by 612.
TEST(PDFPageReader, TurnedPages) {
    // Text drawn upright on a page turned by 90 degrees, and a page turned by -90.
    const std::string upright = page("BT /F1 10 Tf 0 1 -1 0 300 100 Tm (Upright) Tj ET", "/Rotate 90");
    const PDFPageReader::Page p = readPage(upright);
    EXPECT_EQ(p.box, (PDFRect{0, 0, 792, 612}));
    ASSERT_EQ(textOf(p.letters), u"Upright");
    for (const auto& l : p.letters) EXPECT_NEAR(l.angle, 0, 1e-9);
    // The first letter's origin (300, 100) lies 100 points from the bottom: on the turned page
    // it is 100 points from the left, its baseline 300 points from the bottom edge (612 - 300 - …).
    EXPECT_NEAR(p.letters[0].rect.minX(), 100, 0.5);
    EXPECT_GT(p.letters[1].rect.minX(), p.letters[0].rect.minX());
    // The baseline lies 22 percent of the way up the letter's rectangle, the same share an
    // unmatched letter gets in LettersFromThePageText.
    EXPECT_NEAR(p.letters[0].baseline, p.letters[0].rect.minY() + 0.22 * p.letters[0].rect.height, 1e-9);

    // A negative rotation swaps the sides as well. This text is level on the unturned page, so on
    // the turned one it runs at 90 degrees.
    const PDFPageReader::Page minus = readPage(page("BT /F1 10 Tf 72 700 Td (Sideways) Tj ET", "/Rotate -90"));
    EXPECT_EQ(minus.box, (PDFRect{0, 0, 792, 612}));
    ASSERT_FALSE(minus.letters.empty());
    EXPECT_NEAR(minus.letters[0].angle, 90, 1e-9);
}

// The second word starts at x 700 on a page 612 wide. Such letters are not dropped: they stay in
// the list with their reason, so callers have to look at the verdict.
TEST(PDFPageReader, OffPageAndRedactedText) {
    const std::string off = page("BT /F1 10 Tf 72 700 Td (Kept) Tj ET BT /F1 10 Tf 700 700 Td (Gone) Tj ET");
    const PDFPageReader::Page p = readPage(off);
    EXPECT_EQ(textOf(p.letters, Shown::hidden(Reason::offPage)), u"Gone");
    EXPECT_EQ(textOf(p.letters, Shown::yes()), u"Kept");

    // The redaction's quadrilateral covers the second word only (its bounds would cover both).
    const std::string redacted =
        page("BT /F1 10 Tf 72 700 Td (Open Secret) Tj ET",
             "/Annots [<< /Type /Annot /Subtype /Redact /Rect [60 690 200 715] "
             "/QuadPoints [95 712 200 712 95 695 200 695] >>]");
    const PDFPageReader::Page r = readPage(redacted);
    EXPECT_EQ(textOf(r.letters, Shown::hidden(Reason::covered)), u"Secret");
    // In 10-point Helvetica the n of "Open" ends near x 96.5, a little past the quadrilateral's
    // left edge at 95. It still counts as shown, so a slight overlap is not enough to cover a
    // letter.
    EXPECT_EQ(textOf(r.letters, Shown::yes()), u"Open");
}

// Follows the overprint rule through a whole page: drawing A again half a point to the right
// leaves one letter, and a point and a half leaves two.
TEST(PDFPageReader, FakeBoldKeepsOneLetter) {
    for (const auto& [x, expected] : std::vector<std::pair<std::string, std::u16string>>{{"72.5", u"A"}, {"73.5", u"AA"}}) {
        const PDFPageReader::Page p =
            readPage(page("BT /F1 10 Tf 72 700 Td (A) Tj ET BT /F1 10 Tf " + x + " 700 Td (A) Tj ET"));
        EXPECT_EQ(textOf(p.letters), expected) << x;
    }
}

// An image 306 wide and 792 high covers exactly half of the page and does not count as big; at
// 306.5 it covers just over half and does.
TEST(PDFPageReader, FullPageImageMarksAPicture) {
    struct Case {
        const char* cm;
        bool big;
    } cases[] = {{"612 0 0 792 0 0", true}, {"306 0 0 792 0 0", false}, {"306.5 0 0 792 0 0", true}};
    for (const Case& c : cases) {
        PDFBuilder pb;
        const std::string f = standardFont(pb, "Helvetica");
        // Two by two gray samples of 8 bits each need exactly these four bytes.
        const std::string img = pb.addStream(std::string(4, '\x80'),
                                             "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                             "/BitsPerComponent 8 >>");
        // The q and Q keep the image's matrix away from the text. Without them the text position
        // would be scaled by hundreds and land far off the page.
        const std::string content = pb.addStream(std::string("q ") + c.cm + " cm /Im Do Q BT /F1 10 Tf 400 700 Td (Few) Tj ET");
        pb.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + f + " >> /XObject << /Im " + img +
                   " >> >> /Contents " + content);
        const PDFPageReader::Page p = readPage(pb.bytes());
        EXPECT_EQ(p.bigPicture, c.big) << c.cm;
        EXPECT_EQ(textOf(p.letters), u"Few");
    }
}

// A page with drawing but no text still reports its box.
TEST(PDFPageReader, PagesWithoutText) {
    const PDFPageReader::Page p = readPage(page("0 0 1 rg 10 10 100 100 re f"));
    EXPECT_TRUE(p.letters.empty());
    EXPECT_EQ(p.letterCount, 0);
    EXPECT_EQ(p.box, (PDFRect{0, 0, 612, 792}));
}

// The font has no ToUnicode map, so the text has to be worked out from the WinAnsi codes. What
// pdftotext reads from the same bytes is the expected result, and no string is fixed here.
TEST(PDFPageReader, EmbeddedTrueTypeWithoutUnicodeMapReadsAsPdftotextDoes) {
    CORVANE_REQUIRE_TOOL("pdftotext");
    const std::string ttf = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (ttf.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    // A simple TrueType font with WinAnsi codes, no ToUnicode.
    PDFBuilder b;
    // /Length1 is the length of the font program before compression, so it comes from `ttf` and
    // not from the stream as stored.
    const std::string file = b.addCompressedStream(ttf, "<< /Length1 " + std::to_string(ttf.size()) + " >>");
    const std::string descriptor = b.add("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 "
                                         "/FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 "
                                         "/CapHeight 729 /StemV 80 /FontFile2 " + file + " >>");
    std::string widths = "[";
    // Codes 32 to 126 need 95 widths, in step with /FirstChar and /LastChar below.
    for (int c = 32; c < 127; ++c) widths += " 600";
    widths += " ]";
    const std::string font = b.add("<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 "
                                   "/Widths " + widths + " /Encoding /WinAnsiEncoding /FontDescriptor " + descriptor + " >>");
    const std::string content = b.addStream("BT /T1 12 Tf 72 700 Td (Marta Quinlan, 12 Oak Row) Tj ET");
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /T1 " + font + " >> >> /Contents " + content);
    const std::string bytes = b.bytes();

    TempDir dir;
    const auto path = dir.write("truetype.pdf", bytes);
    const CommandResult r = run({"pdftotext", "-enc", "UTF-8", path.string(), "-"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::u16string expected;
    // pdftotext adds spaces, line ends and a form feed after the page, none of which the reader
    // returns as letters.
    for (char16_t c : text::fromUTF8(r.output))
        if (!text::isWhitespaceScalar(c) && c != u'\f') expected += c;
    const PDFPageReader::Page p = readPage(bytes);
    EXPECT_EQ(textOf(p.letters), expected);
    // The second comparison makes sure that none of the letters was found but judged hidden.
    EXPECT_EQ(textOf(p.letters, Shown::yes()), expected);
}

// ---- The page-text path, with a page text made to measure

namespace {

// A page drawn with an embedded font that names no text, so every letter comes from the page
// text; the page text is made here from the glyphs' own boxes.
struct TextPathPage {
    std::string bytes;
    std::vector<PDFInk::Glyph> glyphs;

    // When the font is missing, both `bytes` and `glyphs` stay empty, so a test has to check
    // `glyphs` and skip before it calls `read`. `withToUnicode` decides whether the font names its
    // text.
    explicit TextPathPage(const std::string& words, const std::string& extra = "", bool withToUnicode = false) {
        PDFBuilder b;
        const EmbeddedFont font = embeddedSans(b, withToUnicode);
        if (font.ref.empty()) return;
        const std::string content = b.addStream("BT /E1 10 Tf 72 700 Td " + font.show(words) + " Tj ET");
        b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /E1 " + font.ref + " >> >> /Contents " + content +
                  " " + extra);
        bytes = b.bytes();
        const pdf::Document doc = opened(bytes);
        // Scans the same bytes that `read` opens again later, so boxes taken from `glyphs` line up
        // with what the reader finds on the page.
        PDFInk ink{PDFLayers()};
        ink.scan(doc.page(0));
        glyphs = ink.glyphs();
    }

    // Hands the reader its parts one by one, so that `text` replaces the document's own page text.
    // The paper callback holds the renderer by reference, so it must not be called after this
    // function returns.
    PDFPageReader::Page read(const pdf::PageText& text) const {
        const pdf::Document doc = opened(bytes);
        const pdf::Renderer renderer(doc, PDFPaper::leftOut);
        return PDFPageReader::read(doc.page(0), text, PDFLayers(), std::make_shared<PDFFontCache>(),
                                   [&](const pdf::Rect& box) { return PDFPaper(renderer, 0, box); });
    }
};

// Adds one box for each UTF-16 unit, keeping `string` and `boxes` the same length. No box at all
// is how the tests mark a space between words.
void add(pdf::PageText& t, std::u16string_view s, std::optional<pdf::Rect> box) {
    for (char16_t c : s) {
        t.string += c;
        t.boxes.push_back(box);
    }
}

}  // namespace

// The characters fall into three kinds. Those with a sensible box become letters whether or not a
// drawing lies under them, U+FFFD is counted but gives no letter, and those with an empty or
// absurdly tall box are left out of the counts too. That makes seven letters plus one unreadable
// character, a `letterCount` of 8.
TEST(PDFPageReader, LettersFromThePageText) {
    const TextPathPage p("Ann Bo");
    if (p.glyphs.empty()) GTEST_SKIP() << "the URW fonts are not installed";
    // The font names no text, not even for the space: it is a glyph too.
    ASSERT_EQ(p.glyphs.size(), 6u);
    const auto& g = p.glyphs;
    pdf::PageText t;
    add(t, u"A", g[0].box);
    add(t, u"n", g[1].box);
    add(t, u"n", g[2].box);
    add(t, u" ", std::nullopt);
    add(t, u"B", g[4].box);
    add(t, u"\uFFFD", pdf::Rect{g[4].box.maxX(), g[4].box.y, 0.5, g[4].box.height});
    add(t, u"o", g[5].box);
    add(t, u"Z", pdf::Rect{300, 300, 6, 10});      // drawn nowhere
    add(t, u"Y", pdf::Rect{320, 300, 0, 0});       // no usable box
    add(t, u"X", pdf::Rect{330, 100, 6, 600});     // absurdly tall
    add(t, u"W", pdf::Rect{340, 300, 1e300, 5});   // absurdly wide
    const PDFPageReader::Page page = p.read(t);

    EXPECT_EQ(textOf(page.letters), u"AnnBoZW");
    EXPECT_EQ(page.letterCount, 8);  // A n n B U+FFFD o Z W
    EXPECT_EQ(page.unreadable, 1);
    EXPECT_EQ(page.unmatched, 2);    // Z and W
    std::vector<bool> spaced;
    for (const auto& l : page.letters) spaced.push_back(l.afterSpace);
    // The o follows B without a space but counts as spaced, because the unreadable character
    // between them leaves a gap. W does not, although Y and X were passed over just before it.
    EXPECT_EQ(spaced, (std::vector<bool>{true, false, false, true, true, false, false}));
    // Matched letters take the glyph's measures; Z has none to take.
    EXPECT_DOUBLE_EQ(page.letters[0].size, 10);
    EXPECT_DOUBLE_EQ(page.letters[0].baseline, 700);
    // Z has only its box to go by: a height of 10 gives a size of 8 and a baseline of 300 + 0.22 ×
    // 10 = 302.2.
    EXPECT_DOUBLE_EQ(page.letters[5].size, 8);
    EXPECT_DOUBLE_EQ(page.letters[5].baseline, 302.2);
    EXPECT_EQ(page.letters[5].rect, (PDFRect{300, 300, 6, 10}));
    // Stops before Z and W, which have no drawing to judge.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(page.letters[i].shown, Shown::yes()) << i;
}

TEST(PDFPageReader, NearestGlyphWinsInTheTextPath) {
    const TextPathPage p("AA");
    if (p.glyphs.empty()) GTEST_SKIP() << "the URW fonts are not installed";
    ASSERT_EQ(p.glyphs.size(), 2u);
    // One character whose box holds both drawings, its middle nearer the second.
    const pdf::Rect both = p.glyphs[0].box.united(p.glyphs[1].box);
    pdf::PageText t;
    // Taking 2 points off the left keeps the right edge in place and moves the middle 1 point to
    // the right. The middle of the full union would be equally far from both letters.
    add(t, u"A", pdf::Rect{both.x + 2, both.y, both.width - 2, both.height});
    const PDFPageReader::Page page = p.read(t);
    ASSERT_EQ(page.letters.size(), 1u);
    EXPECT_DOUBLE_EQ(page.letters[0].baseline, p.glyphs[1].origin.y);
    EXPECT_EQ(page.unmatched, 0);
}

// Here the font does name its text, so an empty page text means that characters are missing, not
// that they can't be read. The page is marked unchecked and `unreadable` stays 0.
TEST(PDFPageReader, ShortPageTextMarksThePageUnchecked) {
    const TextPathPage p("Many words drawn here", "", true);
    if (p.glyphs.empty()) GTEST_SKIP() << "the URW fonts are not installed";
    pdf::PageText none;
    const PDFPageReader::Page empty = p.read(none);
    EXPECT_TRUE(empty.letters.empty());
    EXPECT_TRUE(empty.unchecked);
    EXPECT_EQ(empty.unreadable, 0);
    pdf::PageText all;
    // One character per glyph is enough to clear the mark, even though x is not what was drawn.
    for (const auto& g : p.glyphs) add(all, u"x", g.box);
    EXPECT_FALSE(p.read(all).unchecked);
}

// Glyphs that decode to nothing, in the font or in the page text, are letters that can't be read.
TEST(PDFPageReader, GlyphsWithoutTextAnywhereAreUnreadable) {
    const TextPathPage p("Many words drawn here");
    if (p.glyphs.empty()) GTEST_SKIP() << "the URW fonts are not installed";
    const PDFPageReader::Page page = p.read(pdf::PageText{});
    EXPECT_TRUE(page.letters.empty());
    // The expected number is the whole glyph list, spaces included, since this font names no text
    // for a space either.
    EXPECT_EQ(page.unreadable, static_cast<int64_t>(p.glyphs.size()));
    EXPECT_EQ(page.letterCount, static_cast<int64_t>(p.glyphs.size()));
    // This is the difference from the font with a Unicode map: glyphs without text are reported as
    // unreadable, and the page does not count as unchecked.
    EXPECT_FALSE(page.unchecked);
    // Where the page text has characters, the glyphs under them are read.
    pdf::PageText all;
    for (const auto& g : p.glyphs) add(all, u"x", g.box);
    EXPECT_EQ(p.read(all).unreadable, 0);
}

// The annotation has no /QuadPoints, so its /Rect is what covers the word. It starts at x 100, to
// the right of "Open", which begins at 72.
TEST(PDFPageReader, RedactionCoversPageTextLetters) {
    const TextPathPage p("Open Secret", "/Annots [<< /Type /Annot /Subtype /Redact /Rect [100 690 200 715] >>]");
    if (p.glyphs.empty()) GTEST_SKIP() << "the URW fonts are not installed";
    pdf::PageText t;
    const std::u16string words = u"Open Secret";
    // Pairs characters and glyphs by index, which works because the space is drawn as a glyph too
    // and each character is a single UTF-16 unit.
    for (std::size_t i = 0; i < words.size(); ++i) add(t, words.substr(i, 1), p.glyphs[i].box);
    const PDFPageReader::Page page = p.read(t);
    EXPECT_EQ(textOf(page.letters, Shown::hidden(Reason::covered)), u"Secret");
    EXPECT_EQ(textOf(page.letters, Shown::yes()), u"Open");
}

TEST(PDFPageReader, PageThatCannotBeDrawnIsUnchecked) {
    // Without a drawing nothing can be called unseen: white text stays in, and the page says it
    // was not checked.
    const pdf::Document doc = opened(page("1 g BT /F1 10 Tf 72 700 Td (White words) Tj ET"));
    PDFPageSource source(doc);
    // Text, layers and fonts come from the source as usual. Only the paper differs: it has a box
    // and a factor but no drawing, as when rendering fails.
    const PDFPageReader::Page p =
        PDFPageReader::read(doc.page(0), source.text().page(0), source.layers(), source.fonts(),
                            [](const pdf::Rect& box) { return PDFPaper(std::nullopt, box, PDFPaper::factorFor(box)); });
    EXPECT_EQ(textOf(p.letters, Shown::yes()), u"Whitewords");
    EXPECT_TRUE(p.unchecked);
    // The counterpart: black text on a page that can be drawn is checked.
    EXPECT_FALSE(readPage(page("0 g BT /F1 10 Tf 72 700 Td (Black words) Tj ET")).unchecked);
}
