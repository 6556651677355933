/*
 * Builds small PDFs in memory, reads them with PDFTextDocument::read, and checks the paragraphs,
 * the hidden and unsure runs, the facts, or the reason carried by the thrown Failure. Most inputs
 * come from pages(), fed with content streams from line() and fullPageImage. Reading and choosing
 * are separate steps: read() sorts out what shows, and choosing() returns another document with
 * hidden or unsure words put in or left out. Fixture files cover output of real producers and the
 * way Spreadsheet presents a PDF. The worker tests take a one-worker reading as the reference and
 * compare readings with more workers against it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <string>
#include <vector>

#include "TavrelKit/pdf/PDFTextDocument.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

using namespace tavrel;
using namespace corvane::test;
using Reason = PDFTextDocument::Failure::Reason;
using Fact = PDFTextDocument::Fact;

namespace {

// Two by two pixels with one 8-bit grey component take 2 * 2 * 1 = 4 bytes, the length of the
// stream that pages() adds with this dictionary. Change the two together.
const std::string imageDict =
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";

// A document of Letter pages, one content stream each, with Helvetica as /F1 and a grey image as
// /Im; `extra` holds more entries of every page.
std::string pages(const std::vector<std::string>& contents, const std::string& extra = "") {
    // The font and the image are added once and referred to from each page, while each content
    // string becomes a stream of its own. An empty `contents` gives a document without pages.
    PDFBuilder b;
    const std::string font = standardFont(b, "Helvetica");
    const std::string image = b.addStream(std::string(4, '\x80'), imageDict);
    for (const std::string& c : contents)
        b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> /XObject << /Im " + image +
                  " >> >> /Contents " + b.addStream(c) + " " + extra);
    return b.bytes();
}

// The text goes unescaped into a PDF literal string, so it must not hold a backslash or an
// unbalanced parenthesis. `y` counts up from the bottom of the page. The fill colour outlives ET,
// which is why each call sets its own: "0 g" is black and "1 g" white.
std::string line(const std::string& text, int y = 700, const std::string& fill = "0 g") {
    return fill + " BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// An image fills the unit square, so scaling by 612 and 792 stretches it over the whole Letter
// page. The q and Q pair undoes that scale; without it, text appended after the picture would be
// scaled too.
const std::string fullPageImage = "q 612 0 0 792 0 0 cm /Im Do Q\n";

// A successful read gives nullopt, which equals no Reason, so a case that should have failed shows
// up as a mismatch. Exceptions of other types pass through to the test runner. On the way, the
// message in what() is checked against the sentence for the reason.
std::optional<Reason> failureOf(const std::string& bytes, PDFTextDocument::Progress* progress = nullptr) {
    try {
        PDFTextDocument::read(bytes, progress);
    } catch (const PDFTextDocument::Failure& f) {
        EXPECT_STREQ(f.what(), PDFTextDocument::Failure::english(f.reason));
        return f.reason;
    }
    return std::nullopt;
}

// The newline after each paragraph keeps a search for words from matching across a paragraph
// boundary.
std::u16string joined(const std::vector<std::u16string>& paragraphs) {
    std::u16string out;
    for (const auto& p : paragraphs) out += p + u"\n";
    return out;
}

}  // namespace

TEST(PDFTextDocument, FailureReasons) {
    PDFBuilder noPages;
    PDFBuilder locked, openable;
    locked.addPage("/MediaBox [0 0 612 792]");
    openable.addPage("/MediaBox [0 0 612 792]");
    // Both encrypted documents are expected to end in the same reason, including the one whose
    // case is named for the owner password alone.
    const PDFBuilder::Encryption secret{"secret", "owner"}, empty{"", "owner"};
    // Text whose font names every code as U+FFFD.
    PDFBuilder garbled;
    // The string drawn below uses just a, b and c besides its space, so no letter on the page has
    // a readable meaning and the read ends in `unreadable` rather than `noText`.
    const std::string cmap = toUnicodeCMap(garbled, {{'a', "FFFD"}, {'b', "FFFD"}, {'c', "FFFD"}});
    const std::string font = garbled.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + cmap + " >>");
    garbled.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> >> /Contents " +
                    garbled.addStream("BT /F1 12 Tf 72 700 Td (abcabc cab) Tj ET"));
    // Twenty-odd letters in render mode 3 behind a full-page picture, as OCR programs write them.
    const std::string ocr = fullPageImage + "BT 3 Tr /F1 11 Tf 72 700 Td (Invisible words from a scan) Tj ET\n";

    // The page-sized picture separates the last groups of cases. With no words, or as few as "Page
    // 1", it counts as a scan; with invisible words behind it, as hiddenScan; a page without the
    // picture and without words gives noText. The cut-off file keeps just its first 300 bytes,
    // losing the end, where a PDF has its trailer.
    struct Case {
        const char* what;
        std::string bytes;
        Reason reason;
    } cases[] = {
        {"not a PDF", "name,email\nAnn,ann@example.com\n", Reason::damaged},
        {"cut short", pages({line("Some text here")}).substr(0, 300), Reason::damaged},
        {"no pages", noPages.bytes(), Reason::damaged},
        {"user password", locked.bytes(&secret), Reason::password},
        {"owner password only", openable.bytes(&empty), Reason::password},
        {"scan", pages({fullPageImage, fullPageImage}), Reason::scan},
        {"scan with a few words", pages({fullPageImage + line("Page 1")}), Reason::scan},
        {"text behind the scan", pages({ocr}), Reason::hiddenScan},
        {"unreadable", garbled.bytes(), Reason::unreadable},
        {"empty page", pages({""}), Reason::noText},
        {"only a drawing", pages({"0 0 1 rg 72 72 200 200 re f"}), Reason::noText},
    };
    // `what` is printed on a mismatch, since the raw PDF bytes would not tell which row failed.
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.bytes), c.reason) << c.what;
}

TEST(PDFTextDocument, StopBetweenPages) {
    const std::string bytes = pages({line("One"), line("Two"), line("Three"), line("Four"), line("Five")});
    std::vector<std::pair<int64_t, int64_t>> reports;
    // The callback has to cancel the object it belongs to. It captures `self` by reference, so the
    // address assigned after construction is seen when read() makes its first report.
    PDFTextDocument::Progress* self = nullptr;
    PDFTextDocument::Progress progress([&](int64_t page, int64_t count) {
        reports.push_back({page, count});
        if (page == 3) self->cancel();  // asked while page 3 is read
    });
    self = &progress;
    EXPECT_EQ(failureOf(bytes, &progress), Reason::cancelled);
    // Page 3 is the last report: the stop asked for during it takes effect before page 4 is
    // announced.
    EXPECT_EQ(reports, (std::vector<std::pair<int64_t, int64_t>>{{1, 5}, {2, 5}, {3, 5}}));
    EXPECT_TRUE(progress.isCancelled());

    // Unstopped: every page reported once, in order, before it is read.
    reports.clear();
    PDFTextDocument::Progress plain([&](int64_t page, int64_t count) { reports.push_back({page, count}); });
    const PDFTextDocument doc = PDFTextDocument::read(bytes, &plain);
    EXPECT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports.back(), (std::pair<int64_t, int64_t>{5, 5}));
    EXPECT_EQ(doc.pageCount, 5);
    EXPECT_EQ(doc.paragraphs(), (std::vector<std::u16string>{u"One", u"Two", u"Three", u"Four", u"Five"}));
}

TEST(PDFTextDocument, WhiteTextIsHiddenUntilKept) {
    // The second line is white on an unpainted page, so nothing of it can be seen.
    const std::string bytes = pages({line("Meeting notes for the team.", 700) + line("Hidden Person", 680, "1 g")});
    const PDFTextDocument doc = PDFTextDocument::read(bytes);
    EXPECT_EQ(doc.hidden, (std::vector<PDFHidden>{{1, PDFHidden::Reason::unseen, u"Hidden Person"}}));
    EXPECT_TRUE(doc.unsure.empty());
    EXPECT_EQ(doc.hiddenWords(), 2);
    // Words that are certainly hidden are left out without asking; unsure ones need an answer, as
    // UnsureWordsWaitForAnAnswer shows.
    EXPECT_FALSE(doc.needsAnswer());
    EXPECT_EQ(joined(doc.paragraphs()).find(u"Hidden"), std::u16string::npos);
    EXPECT_NE(joined(doc.paragraphs()).find(u"Meeting notes"), std::u16string::npos);
    EXPECT_EQ(doc.facts(), (std::vector<Fact>{Fact::of(Fact::Kind::textOnly)}));

    // The first field of the choice keeps hidden words, and the second is the answer for unsure
    // ones, with nullopt meaning not answered yet.
    const PDFTextDocument kept = doc.choosing({true, std::nullopt});
    EXPECT_NE(joined(kept.paragraphs()).find(u"Hidden Person"), std::u16string::npos);
    EXPECT_EQ(kept.choice, (PDFTextDocument::Choice{true, std::nullopt}));
    // A choice changes the paragraphs but not the findings: the hidden list and the facts stay as
    // read. Going back to the default choice restores the first parts, so keeping words can be
    // undone.
    EXPECT_EQ(kept.hidden, doc.hidden);
    EXPECT_EQ(kept.facts(), doc.facts());
    EXPECT_EQ(kept.choosing({}).parts, doc.parts);
}

// The second text starts at x = 700 on a page 612 points wide, so it lies wholly past the right
// edge although its ink is black.
TEST(PDFTextDocument, TextOffThePageIsAHiddenRun) {
    const PDFTextDocument doc =
        PDFTextDocument::read(pages({line("Kept on the page.") + "0 g BT /F1 11 Tf 700 650 Td (Beyond Edge) Tj ET\n"}));
    EXPECT_EQ(doc.hidden, (std::vector<PDFHidden>{{1, PDFHidden::Reason::offPage, u"Beyond Edge"}}));
    EXPECT_EQ(doc.paragraphs(), (std::vector<std::u16string>{u"Kept on the page."}));
}

// Hidden words are enough to make the read succeed, unlike the empty page in FailureReasons, which
// throws noText. The document still has its one part, with no paragraphs, so the words can be
// offered for keeping.
TEST(PDFTextDocument, OnlyHiddenTextStillReads) {
    const PDFTextDocument doc = PDFTextDocument::read(pages({line("Jane Roe", 700, "1 g")}));
    ASSERT_EQ(doc.parts.size(), 1u);
    EXPECT_EQ(doc.parts[0].name, u"Document");
    EXPECT_TRUE(doc.parts[0].paragraphs.empty());
    EXPECT_EQ(doc.hidden.size(), 1u);
}

TEST(PDFTextDocument, UnsureWordsWaitForAnAnswer) {
    // A grey of 0.93333 lies close to white but can still be told from it, so the words are
    // reported as faint and unsure, not as hidden.
    const std::string bytes = pages({line("Visible line of text.", 700) + line("Faint Name", 680, "0.93333 g")});
    const PDFTextDocument doc = PDFTextDocument::read(bytes);
    EXPECT_EQ(doc.unsure, (std::vector<PDFHidden>{{1, PDFHidden::Reason::faint, u"Faint Name"}}));
    EXPECT_TRUE(doc.needsAnswer());
    EXPECT_EQ(doc.unsureWords(), 2);
    // Either answer settles the question: true puts the faint words into the paragraphs, false
    // leaves them out. The unanswered document is not altered, so both are tried from it.
    const PDFTextDocument answered = doc.choosing({false, true});
    EXPECT_FALSE(answered.needsAnswer());
    EXPECT_NE(joined(answered.paragraphs()).find(u"Faint Name"), std::u16string::npos);
    EXPECT_EQ(joined(doc.choosing({false, false}).paragraphs()).find(u"Faint"), std::u16string::npos);
}

TEST(PDFTextDocument, HiddenRuns) {
    // Sets just the fields these runs are built from here: the text, how it shows, the space
    // before it, the baseline and the size.
    auto letter = [](std::u16string text, PDFLetter::Shown shown, bool afterSpace, double baseline) {
        PDFLetter l;
        l.text = std::move(text);
        l.shown = shown;
        l.afterSpace = afterSpace;
        l.baseline = baseline;
        l.size = 10;
        return l;
    };
    const auto white = PDFLetter::Shown::hidden(PDFHidden::Reason::unseen);
    const auto tiny = PDFLetter::Shown::hidden(PDFHidden::Reason::tiny);
    const auto yes = PDFLetter::Shown::yes();
    // Two hidden words on two lines, no space between them: joined with a space.
    std::vector<PDFLetter> lines{letter(u"A", white, true, 700), letter(u"b", white, false, 700),
                                 letter(u"C", white, false, 685), letter(u"d", white, false, 685)};
    // "A" and "b" share baseline 700 and join as "Ab". "C" has no space before it, but its
    // baseline is 15 points lower at size 10, so a new line is seen and a space goes in: "Ab Cd".
    // The page number passed in comes back in the run.
    EXPECT_EQ(PDFTextDocument::hiddenRuns(lines, 2), (std::vector<PDFHidden>{{2, PDFHidden::Reason::unseen, u"Ab Cd"}}));
    // Punctuation alone is dropped; a change of reason starts a new run; a visible letter ends one.
    std::vector<PDFLetter> mixed{letter(u"-", white, true, 700), letter(u"-", white, false, 700),
                                 letter(u"x", yes, true, 700),   letter(u"A", white, true, 700),
                                 letter(u"B", tiny, false, 700), letter(u"C", tiny, true, 700)};
    // The two dashes are dropped and "x" ends their run. "B" follows "A" directly, yet its reason
    // is tiny instead of unseen, so it opens a second run, which "C" joins after a space.
    EXPECT_EQ(PDFTextDocument::hiddenRuns(mixed, 1),
              (std::vector<PDFHidden>{{1, PDFHidden::Reason::unseen, u"A"}, {1, PDFHidden::Reason::tiny, u"B C"}}));
    // Hidden and visible letters are both settled, so neither kind may turn up among the unsure
    // runs.
    EXPECT_TRUE(PDFTextDocument::unsureRuns(mixed, 1).empty());
    // Double and trailing spaces add no empty words: "B  C " counts 2 and "D" counts 1, which
    // makes 3.
    EXPECT_EQ(PDFTextDocument::wordCount({{1, PDFHidden::Reason::tiny, u"B  C "}, {1, PDFHidden::Reason::tiny, u"D"}}), 3);
}

TEST(PDFTextDocument, NotesFact) {
    const std::string highlight = "/Annots [<< /Type /Annot /Subtype /Highlight /Rect [70 695 150 715] "
                                  "/QuadPoints [70 715 150 715 70 695 150 695] >>]";
    // A link is an annotation as well, so the fact has to depend on the annotation's subtype and
    // not on the page merely having /Annots.
    const std::string link = "/Annots [<< /Type /Annot /Subtype /Link /Rect [70 695 150 715] >>]";
    const std::string text = line("Notes on the page, a few words.");
    const auto hasNotes = [](const PDFTextDocument& d) {
        const auto f = d.facts();
        return std::find(f.begin(), f.end(), Fact::of(Fact::Kind::notes)) != f.end();
    };
    EXPECT_TRUE(hasNotes(PDFTextDocument::read(pages({text}, highlight))));
    EXPECT_FALSE(hasNotes(PDFTextDocument::read(pages({text}, link))));
}

TEST(PDFTextDocument, RealProducers) {
    // groff: running headers and page numbers go to their own part.
    const PDFTextDocument memo = PDFTextDocument::read(fixture("pdf/memo.pdf"));
    ASSERT_EQ(memo.parts.size(), 2u);
    EXPECT_EQ(memo.parts[1].name, u"Headers and footers");
    EXPECT_FALSE(memo.parts[0].paragraphs.empty());
    EXPECT_TRUE(memo.hidden.empty());
    EXPECT_TRUE(memo.unsure.empty());
    EXPECT_TRUE(memo.uncheckedPages.empty());
    EXPECT_EQ(memo.parts[1].paragraphs, std::vector<std::u16string>{u"Northwind Traders Customer memo Confidential"});
    // Every source paragraph comes back whole and in order, words broken at line ends mended
    // (groff sets the apostrophe as a right single quotation mark).
    std::vector<std::u16string> source;
    std::istringstream ms(fixture("pdf/memo.ms"));
    bool inParagraph = false;
    // Rebuilds the expected paragraphs from the groff source. A .PP line opens a paragraph,
    // another line starting with a dot closes it, and text lines in between are joined with one
    // space. Text outside a .PP paragraph is skipped.
    for (std::string line; std::getline(ms, line);) {
        if (line.rfind(".PP", 0) == 0) {
            source.emplace_back();
            inParagraph = true;
        } else if (line.rfind(".", 0) == 0) {
            inParagraph = false;
        } else if (inParagraph) {
            // The check for an empty paragraph avoids a leading space before its first line.
            if (!source.back().empty()) source.back() += u' ';
            source.back() += text::u16(line);
        }
    }
    for (auto& p : source) std::replace(p.begin(), p.end(), u'\'', u'\u2019');
    // The comparison below starts at begin() + 2, which is valid only with at least two
    // paragraphs, so this has to stop the test rather than just record a failure.
    ASSERT_GE(memo.parts[0].paragraphs.size(), 2u);
    EXPECT_EQ(std::vector<std::u16string>(memo.parts[0].paragraphs.begin() + 2, memo.parts[0].paragraphs.end()), source);
    // Two columns and a table: the order fact.
    for (const char* name : {"pdf/columns.pdf", "pdf/table.pdf"}) {
        const PDFTextDocument doc = PDFTextDocument::read(fixture(name));
        const auto f = doc.facts();
        EXPECT_NE(std::find(f.begin(), f.end(), Fact::of(Fact::Kind::order)), f.end()) << name;
        EXPECT_TRUE(doc.hidden.empty()) << name;
        EXPECT_TRUE(doc.uncheckedPages.empty()) << name;
    }
}

TEST(PDFTextDocument, FactSentences) {
    // The sentences are compared exactly, typographic apostrophes included. One page gives "Page
    // 3", several give "Pages" with a comma-separated list.
    EXPECT_EQ(Fact::scanned({3}).english(), u"Page 3: a picture of text (a scan), so its words aren’t read or copied.");
    EXPECT_EQ(Fact::unreadablePages({1, 2, 10}).english(),
              u"Pages 1, 2, 10: some letters can’t be read and are missing from the text.");
    EXPECT_EQ(Fact::uncheckedPages({4, 5}).english(),
              u"Pages 4, 5: not every letter could be matched with what’s drawn there, so words that don’t show may "
              u"have been missed. Compare the copied text with the page.");
    EXPECT_EQ(Fact::of(Fact::Kind::order).english(),
              u"Columns and tables are put in order from where the words stand. Check the order before you share.");
}

TEST(PDFTextDocument, CellsAndParagraphs) {
    const std::vector<std::u16string> like{u"Ann\tLee", u"Bo"};
    // cells() splits paragraphs at their tabs into one flat list. paragraphs() goes the other way
    // and takes the shape from `like`: its first paragraph has one tab and so uses up two cells,
    // the second uses one.
    EXPECT_EQ(PDFTextDocument::cells(like), (std::vector<std::u16string>{u"Ann", u"Lee", u"Bo"}));
    EXPECT_EQ(PDFTextDocument::paragraphs({u"A", u"B", u"C"}, like), (std::vector<std::u16string>{u"A\tB", u"C"}));
    // With too few cells, the number of paragraphs is kept but no tab is added for a missing cell:
    // "A" stands alone and the second paragraph is empty.
    EXPECT_EQ(PDFTextDocument::paragraphs({u"A"}, like), (std::vector<std::u16string>{u"A", u""}));
    EXPECT_EQ(PDFTextDocument::pageList({1, 2, 10}), u"1, 2, 10");
}

TEST(PDFTextDocument, FacadeOpensAPDF) {
    // A table row's cells become one grid row each; running headers are their own sheet.
    const Spreadsheet sheet(fixture("pdf/table.pdf"), u"table.pdf");
    ASSERT_EQ(sheet.kind(), FileKind::pdf);
    // The pointer is followed only after the kind has been asserted.
    const PDFTextDocument& doc = *sheet.pdf();
    ASSERT_EQ(sheet.sheetNames().size(), doc.parts.size());
    int64_t cells = 0;
    for (std::size_t i = 0; i < doc.parts.size(); ++i) {
        const std::vector<std::u16string> partCells = PDFTextDocument::cells(doc.parts[i].paragraphs);
        const Grid grid = sheet.grid(i);
        ASSERT_EQ(grid.size(), partCells.size());
        for (std::size_t r = 0; r < grid.size(); ++r) EXPECT_EQ(grid[r], (std::vector<GridCell>{{partCells[r], true}}));
        // Joining the cells again must give back the very paragraphs they came from, so nothing is
        // lost between a sheet's rows and the document.
        EXPECT_EQ(PDFTextDocument::paragraphs(partCells, doc.parts[i].paragraphs), doc.parts[i].paragraphs);
        cells += static_cast<int64_t>(partCells.size());
    }
    EXPECT_GT(doc.tableCount, 0);
    EXPECT_EQ(sheet.dataRowCount(), cells);
    // At least one paragraph must hold a tab; otherwise the checks above would pass without a
    // single row having been split.
    EXPECT_NE(std::find_if(doc.parts[0].paragraphs.begin(), doc.parts[0].paragraphs.end(),
                           [](const std::u16string& p) { return p.find(u'\t') != std::u16string::npos; }),
              doc.parts[0].paragraphs.end());
}

// Pages read at once by several workers give the document one worker reads, page for page.
TEST(PDFTextDocument, WorkersReadTheSameDocument) {
    const std::string annotation = "/Annots [<< /Type /Annot /Subtype /Highlight /Rect [70 690 200 715] >>]";
    std::vector<std::string> contents;
    // Page numbers are p + 1. White words go on pages 2, 5 and 11, faint ones on 3, 7 and 11, and
    // text off the page on 6, so page 11 mixes two kinds.
    for (int p = 0; p < 11; ++p) {
        std::string c = line("Page " + std::to_string(p + 1) + " talks about Ann Lee and her order.", 700);
        if (p % 3 == 1) c += line("Hidden Person " + std::to_string(p), 680, "1 g");
        if (p % 4 == 2) c += line("Faint Name " + std::to_string(p), 660, "0.93333 g");
        if (p == 5) c += "0 g BT /F1 11 Tf 700 650 Td (Beyond Edge) Tj ET\n";
        // Assigns instead of appending, which also drops the white words just added for p = 7.
        // Page 8 is then a bare picture, the one scanned page expected below, and page 10 ends up
        // empty.
        if (p == 7) c = fullPageImage;
        if (p == 9) c.clear();
        contents.push_back(c);
    }
    // The second document has a highlight on each page, so the comparison also covers pages with
    // annotations.
    for (const std::string& bytes : {pages(contents), pages(contents, annotation)}) {
        const PDFTextDocument one = PDFTextDocument::read(bytes, nullptr, 1);
        ASSERT_EQ(one.pageCount, 11);
        EXPECT_FALSE(one.hidden.empty());
        EXPECT_FALSE(one.unsure.empty());
        EXPECT_EQ(one.scannedPages, (std::vector<int64_t>{8}));
        // Sixteen workers are more than the 11 pages, so having some with nothing to do must not
        // change the result.
        for (int workers : {2, 4, 16}) {
            const PDFTextDocument many = PDFTextDocument::read(bytes, nullptr, workers);
            EXPECT_EQ(many.parts, one.parts) << workers;
            EXPECT_EQ(many.hidden, one.hidden) << workers;
            EXPECT_EQ(many.unsure, one.unsure) << workers;
            EXPECT_EQ(many.scannedPages, one.scannedPages);
            EXPECT_EQ(many.uncheckedPages, one.uncheckedPages);
            EXPECT_EQ(many.unreadablePages, one.unreadablePages);
            EXPECT_EQ(many.columnPages, one.columnPages);
            EXPECT_EQ(many.tableCount, one.tableCount);
            EXPECT_EQ(many.hasNotes, one.hasNotes);
            ASSERT_EQ(many.pages.size(), one.pages.size());
            for (std::size_t i = 0; i < one.pages.size(); ++i) {
                const auto &a = one.pages[i], &b = many.pages[i];
                EXPECT_EQ(b.box, a.box) << i;
                EXPECT_EQ(b.packed.wordCount(), a.packed.wordCount()) << i;
                // The sizes are asserted first because the loop indexes both lists with the same
                // position.
                ASSERT_EQ(b.letters.size(), a.letters.size()) << i;
                for (std::size_t l = 0; l < a.letters.size(); ++l) {
                    EXPECT_EQ(b.letters[l].text, a.letters[l].text);
                    EXPECT_EQ(b.letters[l].rect, a.letters[l].rect);
                    EXPECT_EQ(b.letters[l].shown, a.letters[l].shown);
                    EXPECT_EQ(b.letters[l].baseline, a.letters[l].baseline);
                    EXPECT_EQ(b.letters[l].afterSpace, a.letters[l].afterSpace);
                }
            }
            // Putting the hidden and unsure words back must also agree, which checks the text that
            // the default parts leave out.
            EXPECT_EQ(many.choosing({true, true}).parts, one.choosing({true, true}).parts) << workers;
        }
    }
}

// With workers reading ahead, reports still come in page order, and a stop asked for while page 3
// is taken fails before page 4 is reported.
TEST(PDFTextDocument, WorkersReportInOrderAndStop) {
    std::vector<std::string> contents;
    for (int p = 0; p < 9; ++p) contents.push_back(line("Line " + std::to_string(p + 1)));
    const std::string bytes = pages(contents);
    for (int workers : {1, 3}) {
        std::vector<int64_t> reported;
        PDFTextDocument::Progress* self = nullptr;
        // `reported` has no lock, so the test counts on the callback being called for one page at
        // a time even when three workers read.
        PDFTextDocument::Progress progress([&](int64_t page, int64_t) {
            reported.push_back(page);
            if (page == 3) self->cancel();
        });
        self = &progress;
        EXPECT_THROW(PDFTextDocument::read(bytes, &progress, workers), PDFTextDocument::Failure);
        EXPECT_EQ(reported, (std::vector<int64_t>{1, 2, 3})) << workers;

        reported.clear();
        // A fresh Progress is needed because the first one has been cancelled. The same bytes must
        // then read to the end, with the nine pages reported in order.
        PDFTextDocument::Progress plain([&](int64_t page, int64_t) { reported.push_back(page); });
        EXPECT_EQ(PDFTextDocument::read(bytes, &plain, workers).pageCount, 9);
        EXPECT_EQ(reported, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9})) << workers;
    }
}
