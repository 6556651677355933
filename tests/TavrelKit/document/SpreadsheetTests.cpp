/*
 * Tests the Spreadsheet facade, which takes a file's bytes and name, picks the CSV, Excel, Word or
 * PDF reader, and then offers sheets, grids and rewriting in one form. The first tests cover the
 * choice of reader and the exact refusal sentences, the middle ones what each kind reports and how
 * PDF paragraphs map to cells. The last ones compare pairs that must agree: the in-place view with
 * the copied grid, and the parallel rewrite with the serial one. Packages are built in memory by
 * the helpers, so no fixture files are needed.
 */
#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/document/SampleDocuments.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/office/ZipArchive.hpp"
#include "TavrelKit/text/Text.hpp"

#include "support/OfficePackages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

using namespace tavrel;
using text::u16;

namespace {

// A Word document of two paragraphs.
std::string wordPackage() {
    return corvane::test::ooxml::wordDocument("<w:p><w:r><w:t>Ann Lee</w:t></w:r></w:p><w:p><w:r><w:t>called</w:t></w:r></w:p>");
}

// A valid archive without a Word body, so its contents cannot pass for a Word document.
std::string otherPackage() { return ZipArchive::build({{u"hello.txt", "hi"}}); }

// An OpenDocument package of the kind given ("spreadsheet", "text"): its one part "mimetype"
// stored uncompressed and first, as the format requires.
std::string openDocument(const std::string& kind) {
    const std::string name = "mimetype", data = "application/vnd.oasis.opendocument." + kind;
    // Writes v in the given number of bytes, lowest first, as ZIP stores its numbers: 0x04034b50
    // in 4 bytes comes out as 50 4B 03 04, the PK mark that opens an entry.
    const auto le = [](std::string& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    const std::uint32_t crc = ZipArchive::crc32(data);
    std::string out, central;
    // The local header and the central directory entry share most of their fields in the same
    // order, so one pass of the loop writes each. The central entry has a second version field in
    // front and, after the lengths, the comment length, disk number, attributes and the offset of
    // the local header, which is 0 because the only entry comes first. The data follows the local
    // header alone.
    for (std::string* to : {&out, &central}) {
        const bool isCentral = to == &central;
        le(*to, isCentral ? 0x02014b50 : 0x04034b50, 4);
        if (isCentral) le(*to, 20, 2);
        le(*to, 20, 2), le(*to, 0, 2), le(*to, 0, 2), le(*to, 0, 2), le(*to, 0x21, 2);
        // The compressed and the plain size are equal because the data is stored as it is (method
        // 0).
        le(*to, crc, 4), le(*to, std::uint32_t(data.size()), 4), le(*to, std::uint32_t(data.size()), 4);
        le(*to, std::uint32_t(name.size()), 2), le(*to, 0, 2);
        if (isCentral) le(*to, 0, 2), le(*to, 0, 2), le(*to, 0, 2), le(*to, 0, 4), le(*to, 0, 4);
        *to += name;
        if (!isCentral) *to += data;
    }
    // Has to be taken before the directory is appended: the closing record needs the offset where
    // the directory begins, which is the length of the local entry.
    const std::uint32_t start = std::uint32_t(out.size());
    out += central;
    le(out, 0x06054b50, 4), le(out, 0, 2), le(out, 0, 2), le(out, 1, 2), le(out, 1, 2);
    le(out, std::uint32_t(central.size()), 4), le(out, start, 4), le(out, 0, 2);
    return out;
}

// The one sentence expected for every case with Code::libreOffice, including the names ending in
// .pages and .numbers.
const char* const libreOffice = "LibreOffice files (.ods, .odt): save them as Excel (.xlsx) or Word (.docx) first.";

// What opening a file fails with: the facade's refusal code or the PDF reader's, and the sentence.
using AnyCode = std::variant<std::monostate, Spreadsheet::Failure::Code, PDFTextDocument::Failure::Reason>;
// std::monostate stands for no code: either the file opened or something other than the two known
// failures was thrown. The sentence then tells which, so a mismatch shows the cause in the test
// output.
struct Refusal {
    AnyCode code;
    std::string sentence;
};
Refusal refusalOf(const std::string& data, const char* name) {
    try {
        Spreadsheet s(data, u16(name));
    } catch (const Spreadsheet::Failure& f) {
        return {f.code(), f.what()};
    } catch (const PDFTextDocument::Failure& f) {
        return {f.code(), f.what()};
    } catch (const std::exception& e) {
        return {std::monostate{}, e.what()};
    }
    return {std::monostate{}, "(opened)"};
}

}  // namespace

TEST(Spreadsheet, RefusalsAreExactSentences) {
    using Code = Spreadsheet::Failure::Code;
    // The name is judged before the contents: memo.doc holds a valid Word package and is still
    // refused, and a.pdf holds CSV text but goes to the PDF reader. Endings match in either case,
    // and the quoted name keeps its folder. Data with zero bytes is given an explicit length,
    // because a plain literal would end at the first one. The .tsv case is valid UTF-16 with a
    // byte order mark, yet the zero character after b gets it refused.
    struct Case { const char* name; std::string data; AnyCode code; const char* sentence; } cases[] = {
        {"memo.doc", wordPackage(), Code::olderWordDocument,
         "Older .doc documents need saving as .docx first (File › Save As in Word or LibreOffice)."},
        {"memo.pages", "x", Code::libreOffice, libreOffice},
        {"book.XLS", wordPackage(), Code::olderWorkbook,
         "Older .xls workbooks need saving as .xlsx or CSV first (File › Save As in Excel)."},
        {"book.numbers", "", Code::libreOffice, libreOffice},
        {"book.ods", openDocument("spreadsheet"), Code::libreOffice, libreOffice},
        {"memo.ODT", openDocument("text"), Code::libreOffice, libreOffice},
        // Known by its contents without a name that says.
        {"export", openDocument("text"), Code::libreOffice, libreOffice},
        {"photo.png", std::string("\x89PNG\0\0", 6), Code::notATable, "“photo.png” isn’t a CSV or Excel file."},
        {"dir/na\u00efve", std::string("a\0b", 3), Code::notATable, "“dir/na\u00efve” isn’t a CSV or Excel file."},
        {"people.tsv", std::string("\xFF\xFE" "a\0\t\0b\0\0\0\n\0", 12), Code::notATable,
         "“people.tsv” isn’t a CSV or Excel file."},
        {"a.pdf", "name,email\n", PDFTextDocument::Failure::Reason::damaged,
         PDFTextDocument::Failure::english(PDFTextDocument::Failure::Reason::damaged)},
    };
    for (const auto& c : cases) {
        const Refusal refusal = refusalOf(c.data, c.name);
        EXPECT_EQ(refusal.sentence, c.sentence) << c.name;
        EXPECT_EQ(refusal.code, c.code) << c.name;
    }
}

TEST(Spreadsheet, Routing) {
    // Either the ending or the opening bytes are enough. The mark includes the dash, so the four
    // characters %PDF under another ending do not count.
    EXPECT_TRUE(Spreadsheet::isPDF("a,b\n", u"X.PDF"));
    EXPECT_TRUE(Spreadsheet::isPDF("%PDF-1.7\n", u"noext"));
    EXPECT_FALSE(Spreadsheet::isPDF("%PDF", u"a.csv"));
    EXPECT_THROW(Spreadsheet("%PDF-1.4 ...", u"scan"), PDFTextDocument::Failure);

    // With a .txt name the contents decide, and a Word package is opened as one.
    EXPECT_EQ(Spreadsheet(wordPackage(), u"a.txt").kind(), FileKind::docx);
    EXPECT_EQ(Spreadsheet(wordPackage(), u"a.docm").kind(), FileKind::docx);
    // An archive without a Word body, or bytes that only start like one, go to the workbook reader.
    EXPECT_THROW(Spreadsheet(otherPackage(), u"a.txt"), XLSXDocument::Failure);
    EXPECT_THROW(Spreadsheet(std::string("PK\x03\x04junkjunkjunk"), u"a"), XLSXDocument::Failure);
    // A workbook named like a Word document fails in the Word reader.
    EXPECT_THROW(Spreadsheet(otherPackage(), u"a.docx"), DOCXDocument::Failure);

    // The byte order mark and four characters of two bytes each make 10 bytes. It is read as CSV
    // although the name says .txt.
    std::string utf16("\xFF\xFE" "a\0,\0b\0\n\0", 10);
    Spreadsheet csv(utf16, u"list.txt");
    EXPECT_EQ(csv.kind(), FileKind::csv);
    ASSERT_EQ(csv.grid(0).size(), 1u);
    EXPECT_EQ(csv.grid(0)[0], (std::vector<GridCell>{{u"a", true}, {u"b", true}}));
}

TEST(Spreadsheet, CSVNamesRowsAndRewriting) {
    // A CSV has one sheet even when empty, named after the file without its last ending only, so
    // people.v2.csv gives people.v2.
    Spreadsheet empty("", u"people.v2.csv");
    EXPECT_EQ(empty.sheetNames(), std::vector<std::u16string>{u"people.v2"});
    EXPECT_TRUE(empty.grid(0).empty());
    EXPECT_EQ(empty.dataRowCount(), 0);
    EXPECT_TRUE(empty.warnings().empty());

    // Counts the rows after the header that are not blank. Spaces, tabs and the no-break space are
    // blank, but a quoted line break counts as content, which is why that case gives 1.
    struct Case { const char* csv; int64_t rows; } cases[] = {
        {"name\n  ,\t\n \n", 0}, {"name\n", 0}, {"name\nAnn\nBo\n", 2}, {"name\n\"\n\"\n", 1}, {"name\n\u00a0\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Spreadsheet(c.csv, u"x.csv").dataRowCount(), c.rows) << c.csv;

    Spreadsheet s("name;email\r\n\"Ann\";ann@example.com\r\n", u"x.csv");
    std::vector<CellRef> seen;
    // The callback sees each cell in row order, header included, and nullopt keeps a cell as it
    // was. What surrounds a changed cell is kept too: the semicolons, the CRLF line ends and the
    // quotes around Ann, although Maria needs none.
    std::string out = s.rewritten([&](const std::optional<CellRef>& ref, const std::u16string& t) -> std::optional<std::u16string> {
        seen.push_back(*ref);
        if (t == u"Ann") return u"Maria";
        return std::nullopt;
    });
    EXPECT_EQ(out, "name;email\r\n\"Maria\";ann@example.com\r\n");
    EXPECT_EQ(seen, (std::vector<CellRef>{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}}));
}

TEST(Spreadsheet, WordDocumentFacade) {
    Spreadsheet s(wordPackage(), u"memo.docx");
    EXPECT_EQ(s.sheetNames().size(), 1u);
    // Both paragraphs count; unlike in a CSV, the first is not taken as a header.
    EXPECT_EQ(s.dataRowCount(), 2);
    // A sheet index past the end gives an empty grid instead of an exception.
    EXPECT_TRUE(s.grid(7).empty());
    EXPECT_TRUE(s.looseSharedStrings().empty());
}

TEST(Spreadsheet, PDFContent) {
    PDFTextDocument doc;
    // Each part becomes a sheet and each tab-separated piece a row of its own. The first part
    // gives Ann, Lee, an empty row and Bo, the second gives Page, so the row count below is 5:
    // empty rows count and no header is taken off.
    doc.parts = {{u"Document", {u"Ann\tLee", u"", u"Bo"}}, {u"Headers and footers", {u"Page"}}};
    Spreadsheet s(doc, u"a.pdf");
    EXPECT_EQ(s.kind(), FileKind::pdf);
    ASSERT_NE(s.pdf(), nullptr);
    EXPECT_EQ(s.sheetNames(), (std::vector<std::u16string>{u"Document", u"Headers and footers"}));
    EXPECT_EQ(s.dataRowCount(), 5);
    Grid g = s.grid(0);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[1], std::vector<GridCell>{(GridCell{u"Lee", true})});
    EXPECT_TRUE(s.grid(2).empty());
    try {
        // Even a callback that changes nothing is refused for a PDF. FAIL is reached only if no
        // exception came.
        s.rewritten([](const std::optional<CellRef>&, const std::u16string&) { return std::nullopt; });
        FAIL() << "a PDF was written";
    } catch (const Spreadsheet::Failure& f) {
        EXPECT_EQ(f.code(), Spreadsheet::Failure::Code::pdfNeverWritten);
        EXPECT_EQ(f.message, "Corvane never writes a PDF. Its text is copied instead.");
    }
}

TEST(PDFTextDocument, CellsAndParagraphs) {
    std::vector<std::u16string> like{u"a\tb", u"c"};
    EXPECT_EQ(PDFTextDocument::cells(like), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    // An empty paragraph is one empty cell and a lone tab parts two, which makes three.
    EXPECT_EQ(PDFTextDocument::cells({u"", u"\t"}), (std::vector<std::u16string>{u"", u"", u""}));
    // paragraphs undoes cells, using like for the shape: the first paragraph takes two cells, the
    // second one. Too few cells leave no dangling tab, so x alone gives x and an empty paragraph,
    // and cells beyond the shape are dropped.
    struct Case { std::vector<std::u16string> cells, out; } cases[] = {
        {{u"x", u"y", u"z"}, {u"x\ty", u"z"}},
        {{u"x"}, {u"x", u""}},
        {{}, {u"", u""}},
        {{u"x", u"y", u"z", u"extra"}, {u"x\ty", u"z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(PDFTextDocument::paragraphs(c.cells, like), c.out);
    EXPECT_TRUE(PDFTextDocument::paragraphs({u"x"}, {}).empty());
    EXPECT_EQ(PDFTextDocument::pageList({1, 2, 10}), u"1, 2, 10");
    EXPECT_EQ(PDFTextDocument::pageList({7}), u"7");
    EXPECT_EQ(PDFTextDocument::pageList({}), u"");
}

TEST(FileKind, RawValuesAndTitles) {
    // Raw values match exactly, capitals included, while pathExtension lowers the ending it
    // returns.
    EXPECT_EQ(fileKindFromRaw("docx"), FileKind::docx);
    EXPECT_FALSE(fileKindFromRaw("DOCX"));
    EXPECT_EQ(title(FileKind::xlsx), u"Excel workbook");
    EXPECT_TRUE(isDocument(FileKind::pdf));
    EXPECT_FALSE(isDocument(FileKind::csv));
    EXPECT_EQ(pathExtension(u"a/b.c/Report.PDF"), u"pdf");
    // The dot belongs to the folder, so the file has no ending.
    EXPECT_EQ(pathExtension(u"a.b/noext"), u"");
}

// The in-place view reads what the copied grid holds, position for position, for every kind
// of document and for sheets that are ragged, sparse or hold cells twice.
TEST(Spreadsheet, GridViewReadsTheGrid) {
    auto sheetXML = [](const std::string& rows) {
        return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
               "</sheetData></worksheet>";
    };
    // The first sheet has gaps between rows, cells out of column order, B5 given twice and a cell
    // without an address. The second is empty and the third has no addresses at all, so its
    // position must come from the order of the elements.
    const std::string workbook = ZipArchive::build(
        {{u"xl/workbook.xml",
          "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"B\" r:id=\"rId2\"/>"
          "<sheet name=\"C\" r:id=\"rId3\"/><sheet name=\"D\" r:id=\"rId4\"/><sheet name=\"E\" r:id=\"rId5\"/>"
          "</sheets></workbook>"},
         {u"xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/>"
          "<Relationship Id=\"rId3\" Target=\"worksheets/sheet3.xml\"/>"
          "<Relationship Id=\"rId4\" Target=\"worksheets/sheet4.xml\"/>"
          "<Relationship Id=\"rId5\" Target=\"worksheets/sheet5.xml\"/></Relationships>"},
         {u"xl/worksheets/sheet1.xml",
          sheetXML("<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>Ann</t></is></c><c r=\"A2\"><v>7</v></c></row>"
                   "<row r=\"5\"><c r=\"B5\" t=\"str\"><v>x</v></c><c r=\"B5\" t=\"inlineStr\"><is><t>again</t></is></c>"
                   "<c t=\"b\"><v>1</v></c></row>")},
         {u"xl/worksheets/sheet2.xml", sheetXML("")},
         {u"xl/worksheets/sheet3.xml", sheetXML("<row><c t=\"inlineStr\"><is><t>Bo</t></is></c></row>")},
         // Every position holding the next cell, and the same count of cells out of order.
         {u"xl/worksheets/sheet4.xml",
          sheetXML("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Ann</t></is></c><c r=\"B1\"><v>2</v></c></row>"
                   "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>0</v></c><c r=\"B2\" t=\"str\"><v>y</v></c><c><v>3</v></c></row>")},
         {u"xl/worksheets/sheet5.xml", sheetXML("<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>")}});
    const struct {
        const char* name;
        std::string data;
        std::size_t sheets;
    } documents[] = {
        {"a.csv", "name,email\r\n\"Ann\",ann@example.com\r\n,,,\r\nlast", 1},
        {"a.csv", "", 1},
        {"book.xlsx", workbook, 5},
        {"memo.docx", wordPackage(), 1},
    };
    // The table of documents adds a CSV row wider than its header, a last line without a line end,
    // and an empty file, so the view is tried on ragged input outside workbooks too.
    for (const auto& d : documents) {
        Spreadsheet s(d.data, u16(d.name));
        for (std::size_t sheet = 0; sheet <= d.sheets; ++sheet) {  // one past the last as well
            const Grid grid = s.grid(sheet);
            const GridView view = s.gridView(sheet);
            EXPECT_EQ(view.grid(), grid) << d.name << " sheet " << sheet;
            ASSERT_EQ(view.size(), grid.size());
            std::size_t r = 0;
            for (const auto row : view) {
                ASSERT_EQ(row.size(), grid[r].size());
                // Runs one past the row's end on purpose: there at must return a default cell, as
                // the expected value does. The size check above has to come first, since grid[r]
                // is indexed with the same r.
                for (std::size_t c = 0; c <= row.size(); ++c) {
                    const GridCell expected = c < grid[r].size() ? grid[r][c] : GridCell{};
                    EXPECT_EQ(row.at(c).text, expected.text) << d.name << " " << r << "," << c;
                    EXPECT_EQ(row.at(c).editable, expected.editable) << d.name << " " << r << "," << c;
                }
                ++r;
            }
        }
    }
}

TEST(Spreadsheet, CSVRewriteWritesTheReplies) {
    const std::string csv = "name,note\r\n\"Ann\",\"a, b\"\r\nBo,plain\r\n";
    Spreadsheet s(csv, u"a.csv");
    // With every reply nullopt the output equals the input byte for byte, including the quotes and
    // CRLF.
    auto same = s.rewritten([](const std::optional<CellRef>&, const std::u16string&) { return std::nullopt; });
    EXPECT_EQ(same, csv);
    auto changed = s.rewritten([](const std::optional<CellRef>& ref, const std::u16string& t) -> std::optional<std::u16string> {
        // Row 2 is Bo's, as the header is row 0. The new text holds a comma and quotes, so it must
        // be quoted with its inner quotes doubled, while Ann's row stays untouched.
        if (ref->row == 2) return t + u", \"x\"";
        return std::nullopt;
    });
    EXPECT_EQ(changed, "name,note\r\n\"Ann\",\"a, b\"\r\n\"Bo, \"\"x\"\"\",\"plain, \"\"x\"\"\"\r\n");
    // rewritten returns new bytes and leaves the loaded document alone, so the cell still reads
    // Bo.
    EXPECT_EQ(std::get<CSVDocument>(s.content).rows[2][0].text, u"Bo");
}

// Written on several threads, a copy is the one the serial writer makes with the same replies,
// and the counts of all replies add up: CSV tables longer than one window of rows, a workbook
// whose shared strings get different replies in different cells, and a Word document.
TEST(Spreadsheet, ParallelRewriteEqualsTheSerialOne) {
    // The worker count outlives the test, so the destructor sets it back to 0 however the test is
    // left.
    struct Threads {
        Threads() { parallel::setWorkerCount(4); }
        ~Threads() { parallel::setWorkerCount(0); }
    } threads;
    // A reply from the address and the text alone: some texts change, some come back equal
    // (still counted), others are kept.
    auto reply = [](const std::optional<CellRef>& cell, const std::u16string& text) -> Spreadsheet::Reply {
        // Tested before the 3, so a text such as 37 comes back equal with a count of 2. Equal text
        // must not change the output, but its count still has to reach the total.
        if (text.find(u'7') != std::u16string::npos) return {text, 2};
        if (text.find(u'3') == std::u16string::npos) return {};
        // The row in the suffix makes one text get different replies: in the CSV, plain 3 stands
        // in rows 4 and 44, which give #1 and #2. Without an address the row is -1, and C++ takes
        // -1 % 3 as -1.
        const int64_t row = cell ? cell->row : -1;
        return {text + u" #" + u16(std::to_string(row % 3)) + u" \u201C\u00E9\u201D", 1};
    };
    std::vector<std::vector<std::u16string>> rows{{u"id", u"note"}};
    // Every fifth note holds a comma and quotes as well as a 3, so changed cells also go through
    // CSV quoting.
    for (int r = 0; r < 70000; ++r)
        rows.push_back({u16(std::to_string(r)), r % 5 == 0 ? u"a, \"quoted\" 3" : u"plain " + u16(std::to_string(r % 40))});
    std::vector<std::vector<std::u16string>> sheet(rows.begin(), rows.begin() + 12000);
    std::vector<SampleDocument::Paragraph> paragraphs;
    for (int p = 0; p < 300; ++p) paragraphs.push_back({{u"Paragraph " + u16(std::to_string(p)), false}});
    const struct {
        const char* name;
        std::string data;
    } documents[] = {
        {"big.csv", CSVDocument(rows, u',').data()},
        {"empty.csv", ""},
        {"book.xlsx", SampleWorkbook::make(u"Orders", sheet, std::nullopt)},
        {"memo.docx", SampleDocument::make(paragraphs, {}, u"Header 3", std::nullopt, std::nullopt)},
    };
    for (const auto& d : documents) {
        const Spreadsheet s(d.data, u16(d.name));
        int64_t serialCount = 0;
        // The serial run sets the standard. This callback adds to serialCount by reference, which
        // is fine on one thread only; the parallel call gets plain reply, which captures nothing
        // and can run on several threads at once.
        const std::string serial = s.rewritten([&](const std::optional<CellRef>& cell, const std::u16string& text) {
            Spreadsheet::Reply r = reply(cell, text);
            serialCount += r.count;
            return r.text;
        });
        const Spreadsheet::Rewritten parallel =
            s.rewrittenInParallel([&]() -> Spreadsheet::Replier { return reply; });
        // Compared inside EXPECT_TRUE, so a failure prints the document's name and not two large
        // strings.
        EXPECT_TRUE(parallel.data == serial) << d.name;
        EXPECT_EQ(parallel.count, serialCount) << d.name;
        // An empty file has no cell to reply to: its count stays 0 and the throwing replier below
        // would never be called.
        if (d.data.empty()) continue;
        // Makes sure that replies were really given; two untouched copies would also be equal.
        EXPECT_GT(serialCount, 0) << d.name;
        // A replier's failure passes on.
        EXPECT_THROW(s.rewrittenInParallel([]() -> Spreadsheet::Replier {
            // Throws only at a text with a 3, so other cells may already have been handled. The
            // exception has to reach the caller from the worker with its type intact.
            return [](const std::optional<CellRef>&, const std::u16string& text) -> Spreadsheet::Reply {
                if (text.find(u'3') != std::u16string::npos) throw CSVDocument::Failure();
                return {};
            };
        }),
                     CSVDocument::Failure)
            << d.name;
    }
}
