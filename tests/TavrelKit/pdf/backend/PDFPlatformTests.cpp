/*
 * Checks the PDF backend from the bytes of a file up to text and pixels. Helpers build small PDFs
 * in memory with PDFBuilder, and the tests open them and follow the layers upwards: document and
 * page properties, the operators of a content stream, page text with its boxes, and rendered
 * bitmaps. Standard font advances and one-byte encodings are checked on their own against fixed
 * values. Some fixtures need an installed font, and their builder returns an empty string without
 * it, which callers have to test for. The last test has qpdf check the fixtures themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "TavrelKit/pdf/backend/PDFContent.hpp"
#include "TavrelKit/pdf/backend/PDFEncodings.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"
#include "TavrelKit/pdf/backend/PDFPageText.hpp"
#include "TavrelKit/pdf/backend/PDFRender.hpp"
#include "TavrelKit/pdf/backend/StandardFonts.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

using namespace tavrel;
using namespace corvane::test;

namespace {

// For tests that need a readable file: a problem becomes an exception, which fails the test with
// the reason as its message. Tests about the problems themselves use problemOf.
pdf::Document opened(const std::string& bytes) {
    auto r = pdf::Document::open(bytes);
    if (auto* p = std::get_if<pdf::Document::Problem>(&r))
        throw std::runtime_error(*p == pdf::Document::Problem::damaged ? "damaged" : "password");
    return std::get<pdf::Document>(std::move(r));
}

// Gives nullopt when the file opens, so a table of cases can compare good and bad files in the
// same way.
std::optional<pdf::Document::Problem> problemOf(const std::string& bytes) {
    auto r = pdf::Document::open(bytes);
    if (auto* p = std::get_if<pdf::Document::Problem>(&r)) return *p;
    return std::nullopt;
}

// Every operator of a content as "op operand operand…" lines.
std::vector<std::string> operators(const pdf::ContentStream& cs) {
    std::vector<std::string> out;
    cs.scan([&](const pdf::Operation& op) {
        std::string line = op.name;
        for (const pdf::Object& o : op.operands) {
            line += ' ';
            // The cast cuts towards zero, so -.5 is written as 0. Operands that are neither
            // number, string nor name, such as arrays, become a question mark.
            if (auto n = o.number()) line += std::to_string(static_cast<long long>(*n));
            else if (auto s = o.bytes()) line += "(" + *s + ")";
            else if (auto nm = o.name()) line += "/" + *nm;
            else line += "?";
        }
        out.push_back(line);
    });
    return out;
}

// A rotated page with a crop box away from the origin: a Helvetica line whose second character
// reads, through ToUnicode, as U+1D400 (outside the BMP); a line in a layer that is off; a
// FreeText annotation with its own drawn text.
std::string textPagePDF() {
    PDFBuilder b;
    // 0x58 is the code of X. D835DC00 is U+1D400 in UTF-16: 0x1D400 - 0x10000 = 0xD400, whose
    // upper ten bits give D800 + 35 and whose lower ten give DC00 + 0. The page draws an X, but
    // its text holds two units for it.
    const std::string toUnicode = toUnicodeCMap(b, {{0x58, "D835DC00"}});
    const std::string font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + toUnicode + " >>");
    const std::string layer = b.add("<< /Type /OCG /Name (Draft) >>");
    // A layer listed under /OFF in the default configuration starts switched off. The content
    // reaches it through the name L1 in the page's /Properties.
    b.setCatalogEntries("/OCProperties << /OCGs [" + layer + "] /D << /OFF [" + layer + "] >> >>");
    const std::string content = b.addStream(
        "BT /F1 12 Tf 72 700 Td (AXBC Hello) Tj ET\n"
        "/OC /L1 BDC BT /F1 12 Tf 72 600 Td (Layered words) Tj ET EMC\n");
    const std::string appearance = b.addStream("BT /F1 10 Tf 2 5 Td (Annotation note) Tj ET",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /F1 " + font + " >> >> >>");
    const std::string note = b.add("<< /Type /Annot /Subtype /FreeText /Rect [300 300 500 330] /Contents (Annotation note) "
                                   "/DA (/F1 10 Tf 0 g) /AP << /N " + appearance + " >> >>");
    // Rotation and crop origin are there to show up a reader that mixes them into its coordinates:
    // the boxes are expected in plain page space, with the text at x = 72, y = 700.
    b.addPage("/MediaBox [0 0 612 792] /CropBox [50 100 562 742] /Rotate 90 /Resources << /Font << /F1 " + font +
              " >> /Properties << /L1 " + layer + " >> >> /Contents " + content + " /Annots [" + note + "]");
    return b.bytes();
}

// A Letter page with a black square at the lower left and a Square annotation drawn red.
std::string renderPagePDF() {
    PDFBuilder b;
    const std::string content = b.addStream("0 0 0 rg 0 0 100 100 re f");
    const std::string appearance = b.addStream("1 0 0 rg 0 0 100 100 re f",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>");
    const std::string square = b.add("<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /AP << /N " +
                                     appearance + " >> >>");
    // The square is 100 points wide and the annotation is centred on (350, 350), which the render
    // test turns into pixels. /Rotate 270 must have no effect on the bitmap.
    b.addPage("/MediaBox [0 0 612 792] /Rotate 270 /Contents " + content + " /Annots [" + square + "]");
    return b.bytes();
}

// A page drawing with an embedded font (with or without ToUnicode), a form and an inline image,
// with redaction, highlight and link annotations.
std::string embeddedFontPDF(bool withToUnicode) {
    // Returns an empty string when the embedded font cannot be had.
    PDFBuilder b;
    const EmbeddedFont font = embeddedSans(b, withToUnicode);
    if (font.ref.empty()) return {};
    // The form has no /Resources of its own although it uses E1, so its text can be read only if
    // the name is looked up in the page's resources.
    const std::string form = b.addStream("BT /E1 14 Tf " + font.show("Formed") + " Tj ET",
                                         "<< /Type /XObject /Subtype /Form /BBox [0 0 200 50] >>");
    // The text goes through font.show because the codes in the string must be those of the
    // embedded font. The inline image is 2 × 2 pixels of one 8-bit grey channel, hence its four
    // data bytes.
    const std::string content = b.addStream(
        "BT /E1 24 Tf 72 700 Td " + font.show("Quill Embedded") + " Tj ET\n"
        "q 1 0 0 1 72 600 cm /Fm Do Q\n"
        "q 10 0 0 10 300 300 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x80\xf0\x40 EI Q\n");
    const std::string redact = b.add("<< /Type /Annot /Subtype /Redact /Rect [70 690 200 730] "
                                     "/QuadPoints [70 730 200 730 70 690 200 690] >>");
    // Two quadrilaterals in one annotation: sixteen numbers, read as eight points.
    const std::string highlight = b.add("<< /Type /Annot /Subtype /Highlight /F 4 /Rect [60 590 300 630] "
                                        "/QuadPoints [60 630 300 630 60 590 300 590 61 631 301 631 61 591 301 591] >>");
    const std::string link = b.add("<< /Type /Annot /Subtype /Link /F 2 /Rect [0 0 10 10] /Border [0 0 0] >>");
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /E1 " + font.ref + " >> /XObject << /Fm " + form +
              " >> >> /Contents " + content + " /Annots [" + redact + " " + highlight + " " + link + "]");
    return b.bytes();
}

}  // namespace

// The damaged files are made from good, so good itself has to open first; otherwise their failures
// would prove nothing.
TEST(PDFDocument, ReportsDamagedAndPasswordFiles) {
    const std::string good = onePagePDF("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET");
    ASSERT_FALSE(problemOf(good));

    PDFBuilder emptyUser, secretUser;
    emptyUser.addPage("/MediaBox [0 0 612 792]");
    secretUser.addPage("/MediaBox [0 0 612 792]");
    // The first string is the user password, the second the owner's. Both files count as password
    // problems, even the one whose user password is empty.
    PDFBuilder::Encryption openable{"", "owner"}, locked{"secret", "owner"};

    // The same file with its cross-reference offsets wrong: readers repair that.
    std::string misplaced = good;
    const std::size_t startxref = misplaced.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    // "startxref" and its line break take ten characters, so the 1 lands in front of the offset:
    // 512, for example, would become 1512. rfind picks the last startxref.
    misplaced.insert(startxref + 10, "1");
    // The content stream's object taken out: the page refers to an object the file lacks.
    std::string missing = good;
    const std::size_t obj = missing.find("4 0 obj");
    ASSERT_NE(obj, std::string::npos);
    // Removes everything from the object's header through "endobj", whose six characters are the +
    // 6. The later objects move forward, so their offsets no longer hold either.
    missing.erase(obj, missing.find("endobj", obj) + 6 - obj);

    struct Case { const char* name; std::string bytes; std::optional<pdf::Document::Problem> want; };
    const Case cases[] = {
        {"good", good, std::nullopt},
        {"misplaced cross-references", misplaced, std::nullopt},
        {"an object taken out", missing, pdf::Document::Problem::damaged},
        {"garbage", "this is not a PDF at all\n\x01\x02\xff", pdf::Document::Problem::damaged},
        {"empty", "", pdf::Document::Problem::damaged},
        {"first half", good.substr(0, good.size() / 2), pdf::Document::Problem::damaged},
        {"cut before the trailer", good.substr(0, good.rfind("xref")), pdf::Document::Problem::damaged},
        {"encrypted, empty user password", emptyUser.bytes(&openable), pdf::Document::Problem::password},
        {"encrypted, user password", secretUser.bytes(&locked), pdf::Document::Problem::password},
    };
    for (const Case& c : cases) EXPECT_EQ(problemOf(c.bytes), c.want) << c.name;
}

// Page 0 takes both entries from its parent node, and a rotation is brought into 0 to 270: -90
// becomes 270 and 450 becomes 90. The boxes are not turned with the page, so page 0 stays 612 wide
// and 792 high.
TEST(PDFDocument, ReadsInheritedRotationAndBoxes) {
    PDFBuilder b;
    const std::string rotated = b.addPagesNode("/Rotate 90 /MediaBox [0 0 612 792]");
    b.addPage("", rotated);
    b.addPage("/Rotate -90");
    b.addPage("/Rotate 450 /MediaBox [0 0 300 400] /CropBox [-10 50 200 500]");
    b.addPage("/Rotate 180 /MediaBox [100 100 0 0]");
    const pdf::Document doc = opened(b.bytes());
    ASSERT_EQ(doc.pageCount(), 4);
    EXPECT_EQ(doc.page(0).rotation(), 90);
    EXPECT_EQ(doc.page(1).rotation(), 270);
    EXPECT_EQ(doc.page(2).rotation(), 90);
    EXPECT_EQ(doc.page(3).rotation(), 180);
    EXPECT_EQ(doc.page(0).cropBox(), (pdf::Rect{0, 0, 612, 792}));
    EXPECT_EQ(doc.page(1).cropBox(), (pdf::Rect{0, 0, 612, 792}));  // no MediaBox anywhere: US Letter
    // The crop box [-10 50 200 500] is cut to the media box [0 0 300 400]: x from 0 to 200 and y
    // from 50 to 400, hence a height of 350.
    EXPECT_EQ(doc.page(2).cropBox(), (pdf::Rect{0, 50, 200, 350}));  // crop box within the media box
    // The corners are written in reverse order, and the rectangle is expected with a positive
    // size.
    EXPECT_EQ(doc.page(3).cropBox(), (pdf::Rect{0, 0, 100, 100}));
}

TEST(PDFDocument, ReadsAnnotations) {
    const std::string bytes = embeddedFontPDF(true);
    if (bytes.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    // The document is a temporary that ends with this statement, so the annotations have to be
    // usable without it.
    const auto annots = opened(bytes).page(0).annotations();
    ASSERT_EQ(annots.size(), 3u);
    EXPECT_EQ(annots[0].type, "Redact");
    // /Rect holds two corners, while pdf::Rect holds origin and size: 200 - 70 = 130 and 730 - 690
    // = 40.
    EXPECT_EQ(annots[0].bounds, (pdf::Rect{70, 690, 130, 40}));
    // Quadrilateral points stand in page space, as written.
    ASSERT_EQ(annots[0].quadrilateralPoints.size(), 4u);
    EXPECT_EQ(annots[0].quadrilateralPoints[0], (pdf::Point{70, 730}));
    EXPECT_EQ(annots[0].quadrilateralPoints[3], (pdf::Point{200, 690}));
    EXPECT_EQ(annots[1].type, "Highlight");
    EXPECT_EQ(annots[1].flags, 4);
    EXPECT_EQ(annots[1].quadrilateralPoints.size(), 8u);
    EXPECT_EQ(annots[2].type, "Link");
    EXPECT_EQ(annots[2].flags, 2);
}

// Identity must be the same at each lookup and for two names of one indirect object, and differ
// between fonts. A missing name or category gives a null object, so a lookup needs no check
// beforehand.
TEST(PDFDocument, ObjectIdentity) {
    // A font written directly in the resources and one written as an indirect object.
    PDFBuilder b;
    const std::string font = standardFont(b, "Helvetica");
    b.addPage("/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> /F2 " + font +
              " /F3 " + font + " >> >>");
    const pdf::Document doc = opened(b.bytes());
    const pdf::ContentStream cs = pdf::ContentStream::ofPage(doc.page(0));
    EXPECT_EQ(cs.resource("Font", "F1").identity(), cs.resource("Font", "F1").identity());
    EXPECT_NE(cs.resource("Font", "F1").identity(), cs.resource("Font", "F2").identity());
    EXPECT_EQ(cs.resource("Font", "F2").identity(), cs.resource("Font", "F3").identity());
    EXPECT_EQ(cs.resource("Font", "F1").get("BaseFont").name(), "Times-Roman");
    EXPECT_TRUE(cs.resource("Font", "F9").isNull());
    EXPECT_TRUE(cs.resource("Nothing", "F1").isNull());
}

TEST(PDFDocument, HostileStructures) {
    // A page tree that contains itself, and a stream that inflates far beyond what it may.
    PDFBuilder loop;
    const std::string node = loop.addPagesNode();
    loop.addPage("/MediaBox [0 0 612 792]", node);
    std::string bytes = loop.bytes();
    const std::string kids = "/Kids [ 4 0 R ]";
    const auto at = bytes.find(kids);
    ASSERT_NE(at, std::string::npos);
    // The replacement has the same length as the original, so the cross-reference offsets stay
    // right and the loop is the only thing wrong with the file.
    bytes.replace(at, kids.size(), "/Kids [ 3 0 R ]");
    auto looped = pdf::Document::open(bytes);
    // Refusing the file and opening it with no pages are both accepted; what matters is that
    // following the tree comes to an end.
    if (auto* doc = std::get_if<pdf::Document>(&looped)) {
        EXPECT_EQ(doc->pageCount(), 0);
    }

    PDFBuilder bomb;
    const std::string big = bomb.addCompressedStream(std::string(4 << 20, ' ') + "BT ET");
    bomb.addPage("/Contents " + big);
    const pdf::Document doc = opened(bomb.bytes());
    const pdf::Object stream = doc.page(0).contents();
    // 4 << 20 is 4194304 spaces, plus the five characters of "BT ET". With a limit of 1 << 20
    // bytes the same stream gives no data at all rather than its beginning.
    EXPECT_EQ(stream.streamData()->size(), (4u << 20) + 5);
    EXPECT_FALSE(stream.streamData(1 << 20));

    // Operands nested past any sensible depth, and stray closing tokens, end cleanly.
    std::vector<std::string> seen;
    const std::string deep = std::string(200, '[') + std::string(200, ']') + " Tj ] >> (ok) Tj";
    EXPECT_FALSE(pdf::ContentStream::scanBytes(deep, [&](const pdf::Operation& op) { seen.push_back(op.name); }));
    // The inline image has no closing EI, so the scan reports failure. Empty content, by contrast,
    // counts as read to the end.
    EXPECT_FALSE(pdf::ContentStream::scanBytes("BI /W 1 /H 1 ID \x01", [&](const pdf::Operation& op) { seen.push_back(op.name); }));
    EXPECT_TRUE(pdf::ContentStream::scanBytes("", [&](const pdf::Operation& op) { seen.push_back(op.name); }));
}

// The first stream ends with the operands of a Td that opens the second. Operands therefore have
// to be kept across the join, and the join must separate tokens, or 700 and Td would run together.
// One part is compressed and one is not, and the comment must not appear among the operators.
TEST(PDFContent, ArrayOfStreamsSplitMidLineReadsInOrder) {
    PDFBuilder b;
    const std::string font = standardFont(b, "Helvetica");
    const std::string part1 = b.addStream("BT /F1 12 Tf 72 700");
    const std::string part2 = b.addCompressedStream("Td (Hello) Tj % a comment\n(next) ' 1 2 (more) \" -.5 TL ET");
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> >> /Contents [" + part1 + " " +
              part2 + "]");
    const pdf::Document doc = opened(b.bytes());
    const auto ops = operators(pdf::ContentStream::ofPage(doc.page(0)));
    // The operators ' and \" keep their own names and are not split into simpler ones. TL shows 0
    // because operators cuts -.5 to a whole number.
    const std::vector<std::string> want = {"BT", "Tf /F1 12", "Td 72 700", "Tj (Hello)", "' (next)",
                                           "\" 1 2 (more)", "TL 0", "ET"};
    EXPECT_EQ(ops, want);
}

// The form's own /Resources lack F1, so the fallback works name by name and not only for a form
// without resources. It goes one way: the page must not see the form's F2.
TEST(PDFContent, FormResourcesFallBackToTheParents) {
    PDFBuilder b;
    const std::string font = standardFont(b, "Helvetica");
    const std::string bold = standardFont(b, "Helvetica-Bold");
    const std::string form = b.addStream("BT /F1 10 Tf (in form) Tj ET",
                                         "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                         "/Resources << /Font << /F2 " + bold + " >> >> >>");
    const std::string contents = b.addStream("/X1 Do BI /W 2 /H 1 /IM true ID \xff\x01 EI Q");
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> /XObject << /X1 " + form +
              " >> >> /Contents " + contents);
    const pdf::Document doc = opened(b.bytes());
    const pdf::ContentStream page = pdf::ContentStream::ofPage(doc.page(0));

    const pdf::Object x = page.resource("XObject", "X1");
    ASSERT_TRUE(x.isStream());
    const pdf::ContentStream inner = page.form(x, x.dictionary()->get("Resources"));
    EXPECT_EQ(inner.resource("Font", "F1").identity(), page.resource("Font", "F1").identity());
    EXPECT_TRUE(inner.resource("Font", "F2").dictionary());
    EXPECT_TRUE(page.resource("Font", "F2").isNull());
    EXPECT_EQ(operators(inner), (std::vector<std::string>{"BT", "Tf /F1 10", "Tj (in form)", "ET"}));

    // The inline image comes as one "EI" carrying its dictionary.
    std::vector<pdf::Operation> ops;
    // Do is reported as a single operation and the form's content is not run through, so the three
    // are Do, EI and Q. The operations are copied because they are examined after the scan.
    page.scan([&](const pdf::Operation& op) { ops.push_back(op); });
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[1].name, "EI");
    ASSERT_EQ(ops[1].operands.size(), 1u);
    EXPECT_EQ(ops[1].operands[0].get("IM").boolean(), true);
    EXPECT_EQ(ops[1].operands[0].get("W").integer(), 2);
    EXPECT_EQ(ops[2].name, "Q");
}

// The string is in UTF-16 and there is one box entry per unit, so string and boxes share their
// indices. A character outside the BMP takes two entries, which is why bounds is asked for a range
// of units.
TEST(PDFPageText, BoxesFollowCharactersInPageSpace) {
    const pdf::Document doc = opened(textPagePDF());
    const pdf::TextReader reader(doc);
    const pdf::PageText text = reader.page(0);
    const std::string utf8 = text::utf8(text.string);
    ASSERT_EQ(text.boxes.size(), text.string.size());
    EXPECT_NE(utf8.find("Layered words"), std::string::npos) << utf8;  // a layer that is off still holds text
    EXPECT_EQ(utf8.find("Annotation"), std::string::npos) << utf8;     // annotation text is not page text
    EXPECT_NE(utf8.find("Hello"), std::string::npos) << utf8;

    const std::size_t at = text.string.find(u"A\U0001D400BC");
    ASSERT_NE(at, std::u16string::npos) << utf8;
    // Each character's box holds the middle of the glyph drawn for it: Helvetica advances at 12
    // points from x = 72 on the baseline y = 700, whatever the page's rotation and crop box.
    const double advances[] = {667, 667, 667, 722};
    // The second character is the X read as U+1D400: one glyph with X's advance, but two units in
    // the string.
    const std::size_t units[] = {1, 2, 1, 1};
    double x = 72;
    std::size_t u = at;
    for (int i = 0; i < 4; ++i) {
        // 667 × 12 / 1000 = 8.004 points, so the second character starts at 80.004 and the third
        // at 88.008.
        const double width = advances[i] * 12 / 1000;
        auto box = text.bounds({u, u + units[i]});
        ASSERT_TRUE(box) << i;
        EXPECT_TRUE(box->contains({x + width / 2, 700 + 0.3 * 12})) << i << ": " << box->x << " " << box->y;
        EXPECT_NEAR(box->width, width, 0.5) << i;
        EXPECT_LT(box->height, 20) << i;
        x += width;
        u += units[i];
    }
    // A range beyond the end of the string gives no box.
    EXPECT_FALSE(text.bounds({u + 10000, u + 10001}));
}

// 612 × 3 = 1836 and 792 × 3 = 2376: width and height are not swapped, although the page has
// /Rotate 270. Row 0 is the top, so the page's y is counted back from the last row: pixel (1050,
// 2376 - 1050) is the point (350, 350), the middle of the annotation.
TEST(PDFRender, LetterPageAtFactorThree) {
    const pdf::Document doc = opened(renderPagePDF());
    const pdf::Rect crop = doc.page(0).cropBox();
    auto rgb = [](const pdf::Bitmap& bm, int c, int r) {
        const auto p = bm.rgb(c, r);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> white{255, 255, 255}, black{0, 0, 0}, red{255, 0, 0};

    const pdf::Renderer all(doc);
    auto bm = all.render(0, crop, 3);
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->width, 1836);
    EXPECT_EQ(bm->height, 2376);
    EXPECT_TRUE(bm->whole());
    EXPECT_EQ(rgb(*bm, 0, 0), white);          // nothing drawn at the top left
    EXPECT_EQ(rgb(*bm, 1835, 2375), white);
    EXPECT_EQ(rgb(*bm, 10, 2370), black);      // the square at the lower left, page unrotated
    EXPECT_EQ(rgb(*bm, 1050, 2376 - 1050), red);  // the annotation is drawn

    // The function names the annotations to leave out: where it returns true, nothing is drawn.
    // Page content is not affected, so the black square remains.
    const pdf::Renderer bare(doc, [](const pdf::Annotation& a) { return a.type == "Square"; });
    bm = bare.render(0, crop, 3);
    ASSERT_TRUE(bm);
    EXPECT_EQ(rgb(*bm, 1050, 2376 - 1050), white);
    EXPECT_EQ(rgb(*bm, 10, 2370), black);

    // A smaller box of the page, and sizes that are refused.
    bm = all.render(0, {0, 0, 50.5, 20}, 2);
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->width, 101);
    EXPECT_EQ(bm->height, 40);
    // At factor 2, pixel (50, 20) is about the point (25, 10), inside the black square.
    EXPECT_EQ(rgb(*bm, 50, 20), black);
    // Factor 100 would need 61200 × 79200 pixels. Like a page index past the end, it gives no
    // bitmap.
    EXPECT_FALSE(all.render(0, crop, 100));
    EXPECT_FALSE(all.render(1, crop, 1));
}

// At size 1000 an advance equals the font's width in thousandths of its size, the unit of PDF
// width tables. A text gives the sum of its letters, 667 + 667 = 1334 for AB. A character without
// a glyph, or half a surrogate pair, gives no advance rather than 0.
TEST(PDFStandardFonts, AdvancesAtSize1000) {
    struct Case { const char* font; std::u16string text; std::optional<double> advance; };
    const Case cases[] = {
        {"Helvetica", u"W", 944},
        {"Times-Roman", u"a", 444},
        {"TimesNewRomanPS-BoldMT", u"a", 500},
        {"Arial,Bold", u"W", 944},
        {"Courier", u"i", 600},
        {"Helvetica", u"AB", 667 + 667},
        {"ABCDEF+Unknown", u"W", 944},        // unknown names measure as Helvetica
        {"Helvetica", u"\u4E2D", std::nullopt},  // no glyph
        {"Helvetica", std::u16string(1, char16_t(0xD800)), std::nullopt},
    };
    for (const Case& c : cases) {
        auto font = pdf::StandardFont::named(c.font);
        ASSERT_TRUE(font) << "fonts-urw-base35 is not installed";
        auto a = font->advance(c.text);
        // Both sides must agree on having a value before either is dereferenced.
        ASSERT_EQ(a.has_value(), c.advance.has_value()) << c.font;
        if (a) {
            EXPECT_NEAR(*a, *c.advance, 0.01) << c.font;
        }
    }
    // Symbol gets a font of its own and must not end up as Helvetica like an unknown name.
    EXPECT_EQ(pdf::StandardFont::named("Symbol")->fontName(), "StandardSymbolsPS");
}

// The same character has different codes in the two tables: é is 0xE9 in one and 0x8E in the
// other, so mixing them up shows here. ASCII codes such as 0x41 agree in both.
TEST(PDFEncodings, OneByteBaseEncodings) {
    EXPECT_EQ(pdf::windows1252Scalar(0x93), U'\u201C');
    EXPECT_EQ(pdf::windows1252Scalar(0x80), U'\u20AC');
    EXPECT_EQ(pdf::windows1252Scalar(0xE9), U'\u00E9');
    EXPECT_EQ(pdf::windows1252Scalar(0x41), U'A');
    // Windows-1252 assigns no character to these five codes, so they must give none instead of a
    // control character.
    for (int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_FALSE(pdf::windows1252Scalar(undefined)) << undefined;
    EXPECT_EQ(pdf::macRomanScalar(0x8E), U'\u00E9');
    EXPECT_EQ(pdf::macRomanScalar(0xD2), U'\u201C');
    EXPECT_EQ(pdf::macRomanScalar(0xDB), U'\u20AC');
    // The fi ligature stays one character here and is not split into two letters.
    EXPECT_EQ(pdf::macRomanScalar(0xDE), U'\uFB01');
    EXPECT_EQ(pdf::macRomanScalar(0x41), U'A');
}

TEST(PDFPageText, EmbeddedFontsAndRealProducers) {
    const std::string embedded = embeddedFontPDF(true);
    if (embedded.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    {
        const pdf::Document doc = opened(embedded);
        const std::string text = text::utf8(pdf::TextReader(doc).page(0).string);
        EXPECT_NE(text.find("Quill Embedded"), std::string::npos) << text;
        EXPECT_NE(text.find("Formed"), std::string::npos) << text;
        // The embedded font draws: its glyphs darken the page where the line stands.
        const pdf::Renderer renderer(doc);
        // At factor 1 the box gives 160 × 18 pixels around the line's baseline at y = 700. The
        // pixels are counted by their red channel alone, which is enough for black text on white
        // paper.
        auto bm = renderer.render(0, {72, 700, 160, 18}, 1);
        ASSERT_TRUE(bm);
        int dark = 0;
        for (int r = 0; r < bm->height; ++r)
            for (int c = 0; c < bm->width; ++c) dark += bm->rgb(c, r)[0] < 128;
        EXPECT_GT(dark, 50);
    }

    struct Case { const char* file; int page; std::vector<std::string> words; };
    const Case cases[] = {
        {"pdf/memo.pdf", 0, {"Margaret Oyelaran-Whitfield", "eleanor.vasquez@exam-", "Page 1"}},
        {"pdf/memo.pdf", 1, {"Northwind Traders", "Confidential", "Page 2"}},
        {"pdf/columns.pdf", 0, {"Beatrice Lindqvist", "Ingrid Halvorsen", "tours@example.org"}},
        {"pdf/table.pdf", 0, {"harriet.quinlan@example.com", "(651) 555-0117", "St. Cloud"}},
    };
    for (const Case& c : cases) {
        const pdf::Document doc = opened(fixture(c.file));
        const pdf::PageText page = pdf::TextReader(doc).page(c.page);
        const std::string text = text::utf8(page.string);
        for (const std::string& w : c.words) EXPECT_NE(text.find(w), std::string::npos) << c.file << ": " << w << "\n" << text;
        // Every character that is not a separator has a box on the page.
        const pdf::Rect crop = doc.page(c.page).cropBox();
        for (std::size_t i = 0; i < page.string.size(); ++i) {
            if (page.string[i] == u' ' || page.string[i] == u'\n') continue;
            // This stops the test before the next line reads a box that is not there.
            ASSERT_TRUE(page.boxes[i]) << c.file << " at " << i;
            // Only the middle of the box has to lie on the page, so a glyph may reach a little
            // over the edge.
            EXPECT_TRUE(crop.contains({page.boxes[i]->midX(), page.boxes[i]->midY()})) << c.file << " at " << i;
        }
    }
}

// The tests above rely on these builders, and a malformed fixture would make them judge how a
// reader repairs files instead of how it reads them. The variant without ToUnicode is checked here
// too.
TEST(PDFFixtures, EveryFixturePassesQpdfCheck) {
    CORVANE_REQUIRE_TOOL("qpdf");
    PDFBuilder encrypted, locked, rotated;
    encrypted.addPage("/MediaBox [0 0 612 792]");
    locked.addPage("/MediaBox [0 0 612 792]");
    rotated.addPage("", rotated.addPagesNode("/Rotate 90"));
    PDFBuilder::Encryption openable{"", "owner"}, secret{"secret", "owner"};
    // The password defaults to empty, which also opens the encrypted file whose user password is
    // empty; only the locked one needs its own.
    struct File { std::string name, bytes, password = {}; };
    const File files[] = {
        {"text", textPagePDF()},
        {"render", renderPagePDF()},
        {"embedded", embeddedFontPDF(true)},
        {"embedded without ToUnicode", embeddedFontPDF(false)},
        {"one page", onePagePDF("BT /F1 12 Tf 72 700 Td (Hello) Tj ET")},
        {"encrypted", encrypted.bytes(&openable)},
        {"password", locked.bytes(&secret), "secret"},
        {"inherited rotation", rotated.bytes()},
        {"memo", fixture("pdf/memo.pdf")},
        {"columns", fixture("pdf/columns.pdf")},
        {"table", fixture("pdf/table.pdf")},
    };
    TempDir dir;
    for (const File& f : files) {
        if (f.bytes.empty()) continue;  // a fixture whose font is not installed
        // Each round writes to the same file name, so the message carries the fixture's name to
        // tell them apart.
        const auto path = dir.write("fixture.pdf", f.bytes);
        const CommandResult r = run({"qpdf", "--check", "--password=" + f.password, path.string()});
        // qpdf ends with a status other than 0 for warnings as well as for errors, so a file it
        // could merely repair fails too.
        EXPECT_EQ(r.status, 0) << f.name << "\n" << r.output;
    }
}
