// Swapping a file and restoring the copy with the same key gives the original texts back.
#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/text/Text.hpp"
#include "restore/RestorerSupport.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"
#include "support/TestKey.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tavrel;
using namespace corvane::test;
using text::u16;
using text::utf8;

namespace {

// Every cell or paragraph text of every sheet or part, in order.
std::vector<std::u16string> texts(const Spreadsheet& doc) {
    // Cells come sheet by sheet and row by row, with the loose shared strings last, so comparing
    // two results also compares the order of the texts.
    std::vector<std::u16string> out;
    for (std::size_t s = 0; s < doc.sheetNames().size(); ++s)
        for (const auto& row : doc.grid(s))
            for (const auto& cell : row) out.push_back(cell.text);
    for (auto& loose : doc.looseSharedStrings()) out.push_back(std::move(loose));
    return out;
}

// Whole values; finding every lone first name is the scan's business, not checked here.
const char* const realValues[] = {
    "Alice Morgan", "alice.morgan@mailbox.com",  "867-5309", "Baker Street", "Oakland",     "94612",
    "Brian Keller", "brian.keller@corpmail.com", "555-2671", "Elm Avenue",   "Springfield", "62704",
    "Carmen Ortiz", "cortiz@homenet.org",        "555.4410", "Pine Road",    "Austin",      "78701",
    "David Chen",   "dchen@webpost.net",         "555 9021", "Lake Drive",   "Seattle",     "98101",
};

// The bytes of the copy stay together with the key they were made with, because the restorer has
// to be given that same key.
struct Swapped {
    std::string data;
    ProjectKey key;
};

// Scanning comes first, and its result goes to apply() with the same document and key, since the
// found ranges refer to that document's cells. The key is moved out only after apply() has used
// it.
Swapped swap(const Spreadsheet& doc) {
    ProjectKey key = testKey(u"Customers");
    Scan scan = Scrubber::scan(doc, key, {});
    auto written = Scrubber::apply(scan, doc, {}, key);
    return {std::move(written.data), std::move(key)};
}

}  // namespace

// The parameter is a file name below the restorer fixtures; its extension also decides which
// outside reader checks the result.
class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, SwapThenRestoreGivesTheOriginalTexts) {
    const std::string name = GetParam();
    const std::string bytes = fixture("restorer/" + name);
    Spreadsheet original(bytes, u16(name));
    Swapped swapped = swap(original);

    // The copy really went out without the real values.
    Spreadsheet copy(swapped.data, u16("stand-ins " + name));
    // The line break after each text keeps neighbours apart, so a hit below lies within one text
    // and is not pieced together from the end of one cell and the start of the next.
    std::u16string all;
    for (const auto& t : texts(copy)) all += t + u"\n";
    for (const char* real : realValues)
        EXPECT_EQ(all.find(u16(real)), std::u16string::npos) << real << " left in the swapped " << name;

    auto restored = Restorer(swapped.key).restore(copy);
    // Zero replacements would mean that the restorer recognised nothing in the copy.
    EXPECT_GT(restored.count, 0);
    Spreadsheet back(restored.data, u16("restored " + name));
    EXPECT_EQ(texts(back), texts(original));
    // A CSV file has to come back byte for byte. For the other two formats the extracted texts are
    // compared, not the bytes of the file.
    if (name.ends_with(".csv")) {
        EXPECT_EQ(restored.data, bytes);
    }

    // What outside readers see.
    TempDir dir;
    // Where the Python module is not installed this check is left out and the test still passes on
    // the comparisons above. A CSV file takes neither branch.
    if (name.ends_with(".docx") && havePythonModules("docx")) {
        EXPECT_EQ(pythonDocxParagraphs(dir.write("restored.docx", restored.data)),
                  pythonDocxParagraphs(fixturePath("restorer/" + name)));
    } else if (name.ends_with(".xlsx") && havePythonModules("openpyxl")) {
        EXPECT_EQ(openpyxlTexts(dir.write("restored.xlsx", restored.data)),
                  openpyxlTexts(fixturePath("restorer/" + name)));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTrip, ::testing::Values("customers.csv", "customers.xlsx", "customers.docx"),
                         [](const auto& info) {
                             // The part after the first dot names the test, so "customers.xlsx"
                             // becomes "xlsx". Names must be unique within the suite and hold no
                             // dot, so a second file with the same extension would need another
                             // scheme.
                             std::string n = info.param;
                             return n.substr(n.find('.') + 1);
                         });

// Every address form the recogniser reads is found again by the restorer: its street, town and
// ZIP leave the copy and come back as they were.
TEST(RoundTrip, EveryAddressFormComesBack) {
    const char* const notes[] = {
        "Ship to 4 Elm Street, Springfield, Illinois 62704 today.",
        "Ship to 4 Elm Street, Springfield, IL 62704 today.",
        "Ship to 4 Elm Street, Springfield, IL 62704-1234 today.",
        "Ship to 4 Elm Street Apt 5, Springfield, New York 10001-2345 today.",
        "Ship to 18 Birch Road, Suite 200, Lakewood, NEW JERSEY 08701 now",
        "4 Elm Street\nSpringfield, Illinois 62704",
        "4 Elm Street,\nSpringfield, IL 62704-1234",
        "12 Oak Ave, Springfield, IL, 62704",
        "12 Oak Ave, Springfield, Ohio\t45501",
        "Mail 12 Oak Ave, Washington, D.C. 20001 please",
        "12 Oak Ave, Durham, North  Carolina 27701-1234",
        "PO Box 12, Springfield, Ohio 45501",
        "Springfield, Ohio 45502",
        "9 OAK LANE, DOVER, OHIO 45999",
        "77 Pine Lane, Dayton, OH 69986\u20118142",
        // Three spellings of one ZIP: each comes back with its own extension, or none.
        "5 Main St, Dayton, OH 69986-2780",
        "6 Main St, Dayton, OH 69986-8142",
        "7 Main St, Dayton, Ohio 69986",
        "8 Main St, Dayton, OH 69986\u20108142",
    };
    // One quoted cell per note under a header row, which puts notes[i] in row i + 1. The quotes
    // keep the commas and line breaks inside the cell; the notes contain no double quotes, so
    // nothing has to be doubled.
    std::string csv = "Notes\n";
    for (const char* n : notes) csv += "\"" + std::string(n) + "\"\n";
    const Spreadsheet doc(csv, u"addresses.csv");
    ProjectKey key = testKey(u"Customers");
    const Scan scan = Scrubber::scan(doc, key, {});
    const Grid grid = doc.grid(0);
    std::vector<std::u16string> found;
    // Row 0 is the header and holds no address.
    for (std::size_t r = 1; r < grid.size(); ++r) {
        std::size_t addresses = 0;
        for (const auto& [range, kind] : scan.found({0, int64_t(r), 0})) {
            found.push_back(grid[r][0].text.substr(range.lower, range.length()));
            // The comparison adds 1 for an address and 0 for another kind of value.
            addresses += kind == ValueKind::address;
        }
        // Exactly one, so an address that is split in two fails just as one that is missed, even
        // if its parts would all be replaced.
        EXPECT_EQ(addresses, 1u) << utf8(grid[r][0].text);
    }
    const auto written = Scrubber::apply(scan, doc, {}, key);
    const Spreadsheet copy(written.data, u"addresses.csv");
    const Grid swapped = copy.grid(0);
    // Pieces are looked for instead of whole addresses, so a street, town or ZIP extension left
    // behind alone is caught. The search is case-sensitive, which is why some words are listed in
    // capitals too.
    for (std::size_t r = 1; r < swapped.size(); ++r)
        for (const char16_t* piece : {u"Elm", u"ELM", u"Springfield", u"SPRINGFIELD", u"62704", u"10001", u"45501",
                                      u"69986", u"8142", u"2780", u"Dayton", u"Durham", u"27701", u"20001", u"Lakewood",
                                      u"OAK LANE", u"DOVER", u"45999"})
            EXPECT_EQ(swapped[r][0].text.find(piece), std::u16string::npos)
                << utf8(piece) << " left in " << utf8(swapped[r][0].text);
    const auto restored = Restorer(key).restore(copy);
    Spreadsheet back(restored.data, u"addresses.csv");
    const Grid backGrid = back.grid(0);
    // The loop below indexes both grids by the same row, so a different row count has to stop the
    // test here.
    ASSERT_EQ(backGrid.size(), grid.size());
    for (std::size_t r = 1; r < grid.size(); ++r)
        EXPECT_EQ(utf8(backGrid[r][0].text), utf8(grid[r][0].text)) << utf8(swapped[r][0].text);
    // Beyond the cell texts, the quoting and the line ends must also be as they were.
    EXPECT_EQ(restored.data, csv);
}

// ---------------------------------------------------------------- PDFs: the text is swapped and copied

namespace {

// Letter pages of Helvetica (/F1) and Times-Roman (/F2) text; each line is (font, x, y, text), or
// a TJ array (starting with "[") for text placed by position.
struct PDFLine {
    // The resource name without its slash, "F1" or "F2"; pdfOf() declares just these two.
    const char* font;
    // In points from the lower left corner of the page, so a larger y is higher up and 700 is near
    // the top of the 792-point page.
    int x, y;
    std::string text;
};

// Builds a one-page PDF with the lines drawn in the order given. Each line gets its own BT and ET
// pair, which resets the text position, so x and y count from the page corner and not from the
// line before.
std::string pdfOf(const std::vector<PDFLine>& lines) {
    PDFBuilder b;
    std::string content;
    for (const PDFLine& l : lines) {
        // Because of this test, plain text must not begin with "[".
        const bool positioned = l.text.starts_with("[");
        // Plain text goes between parentheses without escaping. Balanced pairs such as "(217)
        // 555-2671" are valid in a PDF string, but a lone parenthesis or a backslash would break
        // the content stream.
        content += "BT /" + std::string(l.font) + " 10 Tf " + std::to_string(l.x) + " " + std::to_string(l.y) + " Td " +
                   (positioned ? l.text + " TJ" : "(" + l.text + ") Tj") + " ET\n";
    }
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + standardFont(b, "Helvetica") + " /F2 " +
              standardFont(b, "Times-Roman") + " >> >> /Contents " + b.addStream(content));
    return b.bytes();
}

// Ends each paragraph with a line break and joins the parts without a further mark. Source and
// copy both pass through here, so the restored text can be compared with the source as one string.
std::u16string allText(const std::vector<std::vector<std::u16string>>& parts) {
    std::u16string out;
    for (const auto& part : parts)
        for (const auto& p : part) out += p + u"\n";
    return out;
}

}  // namespace

// The parameter is an index into the cases of the test below.
class PDFRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(PDFRoundTrip, NoFoundValueStaysAndTheRestoredTextIsTheSource) {
    struct Case {
        const char* name;
        std::vector<PDFLine> lines;
        // The values the scan must report at least; it may find more, and those are checked for
        // removal as well.
        std::vector<const char*> mustFind;
    };
    // Numbers in a TJ array are thousandths of the font size and are subtracted from the position.
    // At size 10, -250 opens a gap of 2.5 points, which has to be read as a space, while 15 pulls
    // the letters 0.15 points together inside a word. In the wrapped cell, "brian.keller@corpma"
    // at y 686 continues with "il.com" at 674, ahead of the next row at 660.
    const std::vector<Case> cases{
        // A name and an e-mail address set by position, as TeX sets them: no space characters.
        {"positioned",
         {{"F2", 72, 700, "[(Please)-250(con)15(tact)-250(Alice)-200(Mor)15(gan)-250(at)-250(alice.mor)15(gan@mailbox.com)"
                          "-250(to)-250(book)-250(the)-250(room.)]"}},
         {"Alice Morgan", "alice.morgan@mailbox.com"}},
        // A table whose e-mail cell wraps inside the address.
        {"wrapped cell",
         {{"F1", 72, 700, "Name"}, {"F1", 200, 700, "E-mail"}, {"F1", 340, 700, "Phone"},
          {"F1", 72, 686, "Brian Keller"}, {"F1", 200, 686, "brian.keller@corpma"}, {"F1", 340, 686, "(217) 555-2671"},
          {"F1", 200, 674, "il.com"},
          {"F1", 72, 660, "David Chen"}, {"F1", 200, 660, "dchen@webpost.net"}, {"F1", 340, 660, "(206) 555-9021"}},
         {"brian.keller@corpmail.com", "dchen@webpost.net", "(217) 555-2671"}},
        // Two columns of several paragraphs, one ending on a full line, a long address pushed to
        // the next line, and a telephone number broken at its hyphen.
        {"two columns",
         {{"F1", 72, 740, "Quarterly customer letter"},
          {"F1", 72, 710, "Our new office opened in March and the"}, {"F1", 72, 698, "whole team moved in the same week."},
          {"F1", 72, 680, "Questions about the move go to Carmen"}, {"F1", 72, 668, "Ortiz, who answers at"},
          {"F1", 72, 656, "cortiz@homenet.org or by telephone."},
          {"F1", 72, 638, "The old address stays open until June."},
          {"F1", 320, 710, "Orders placed before noon still leave the"}, {"F1", 320, 698, "same day. Call David Chen on (830) 355-"},
          {"F1", 320, 686, "5175 for anything urgent about them."},
          {"F1", 320, 668, "Brian Keller leads the returns desk and"}, {"F1", 320, 656, "answers every message the same day."},
          {"F1", 320, 638, "Thank you for staying with us."}},
         {"Carmen Ortiz", "cortiz@homenet.org", "(830) 355-5175", "David Chen", "Brian Keller"}},
    };
    const Case& c = cases.at(static_cast<std::size_t>(GetParam()));
    const Spreadsheet doc(pdfOf(c.lines), u16(std::string(c.name) + ".pdf"));
    // The parts are reached through doc.pdf() next, so any other kind has to stop the test here.
    ASSERT_EQ(doc.kind(), FileKind::pdf);
    std::vector<std::vector<std::u16string>> source;
    for (const auto& part : doc.pdf()->parts) source.push_back(part.paragraphs);

    ProjectKey key = testKey(u"Customers");
    const Scan scan = Scrubber::scan(doc, key, {});
    std::vector<std::u16string> found;
    // Gathers the value texts from every cell of every sheet, as the ranges are relative to the
    // cell they were found in.
    for (std::size_t s = 0; s < doc.sheetNames().size(); ++s) {
        const Grid grid = doc.grid(s);
        for (std::size_t r = 0; r < grid.size(); ++r)
            for (std::size_t col = 0; col < grid[r].size(); ++col)
                for (const auto& [range, kind] : scan.found({int64_t(s), int64_t(r), int64_t(col)}))
                    found.push_back(grid[r][col].text.substr(range.lower, range.length()));
    }
    // Shows that words set by position and values broken across lines were put together before the
    // scan. Without this check, a value that was never found would also go unnoticed below, where
    // only found values are looked for.
    for (const char* value : c.mustFind)
        EXPECT_NE(std::find(found.begin(), found.end(), u16(value)), found.end()) << value << " not found in " << c.name
                                                                                 << "\n" << utf8(allText(source));

    // Produces swapped text sheet by sheet instead of a file, so the restorer is handed one plain
    // string.
    const Scrubber::Text swapped = Scrubber::applyText(scan, doc, {}, key);
    const std::u16string copy = allText(swapped.sheets);
    for (const auto& value : found) EXPECT_EQ(copy.find(value), std::u16string::npos) << utf8(value) << " left in " << c.name;
    // The whole text is compared, so text around the values and paragraph breaks must survive as
    // well.
    EXPECT_EQ(Restorer(key).restore(copy).text, allText(source)) << c.name;
}

namespace {
std::string pdfCaseName(const ::testing::TestParamInfo<int>& info) {
    // In the order of the cases in the test above. The case names there contain spaces, which test
    // names may not. The index is not checked, so a new case needs an entry here and a value in
    // the instantiation below.
    static const char* const names[] = {"PositionedWords", "WrappedTableCell", "TwoColumns"};
    return names[info.param];
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Files, PDFRoundTrip, ::testing::Values(0, 1, 2), pdfCaseName);
