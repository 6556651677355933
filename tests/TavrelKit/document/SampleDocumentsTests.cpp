/*
 * Checks the PDF, Word and Excel samples that the library generates, in two ways: by looking for
 * exact fragments in the bytes or in the parts of the package, and by letting independent programs
 * (qpdf, pdftotext, python-docx, openpyxl) read the result. The Word and Excel tests first write
 * the bytes to a temporary file and pass both to expectCleanPackage, before a reader opens that
 * file. Checks that need no outside program mostly come ahead of the tool requirements.
 */
#include "TavrelKit/document/SampleDocuments.hpp"
#include "TavrelKit/office/ZipArchive.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/Openpyxl.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
using corvane::test::TempDir;
using corvane::test::run;
using text::u16;

namespace {
// Every part of a package is well-formed XML and the archive tests clean.
void expectCleanPackage(const std::string& bytes, const std::filesystem::path& file) {
    // bytes and file must be the same package: unzip tests the file on disk, while the parts below
    // are read from bytes. If a tool is absent its half is left out and the calling test goes on.
    if (corvane::test::haveTool("unzip")) {
        auto t = run({"unzip", "-t", file.string()});
        EXPECT_EQ(t.status, 0) << t.output;
    }
    if (!corvane::test::haveTool("xmllint")) return;
    ZipArchive zip(bytes);
    TempDir dir;
    for (const auto& e : zip.entries()) {
        // The parts take turns under one file name, so xmllint has to finish with a part before
        // the next is written.
        auto part = dir.write("part.xml", zip.contents(e));
        auto x = run({"xmllint", "--noout", part.string()});
        EXPECT_EQ(x.status, 0) << text::utf8(e.path) << ": " << x.output;
    }
}
}  // namespace

TEST(SamplePDF, TextObjectsAndEscaping) {
    // The arguments after the text are x, y, font size, a colour operator, the flag that picks
    // font F2 over F1, and further operators. Parentheses delimit a PDF string and the backslash
    // escapes, so all three get a backslash in front.
    EXPECT_EQ(SamplePDF::text(u"a(b)\\c", 72, 700.5, 12, u"0 g", true, u"3 Tr"),
              u"BT 0 g 3 Tr /F2 12.0 Tf 72.0 700.5 Td (a\\(b\\)\\\\c) Tj ET\n");
    // Each line starts 16 below the one before, as PDF y grows upwards: 100, then 84. The doubled
    // space is where the call above has its 3 Tr.
    EXPECT_EQ(SamplePDF::lines({u"x", u"y"}, 10, 100, 9, 16),
              u"BT 0 g  /F1 9.0 Tf 10.0 100.0 Td (x) Tj ET\nBT 0 g  /F1 9.0 Tf 10.0 84.0 Td (y) Tj ET\n");
}

TEST(SamplePDF, EmptyFileIsStillWellFormed) {
    std::string pdf = SamplePDF().data();
    EXPECT_NE(pdf.find("/Kids [] /Count 0"), std::string::npos);
    // A cross-reference table counts object 0, the head of the free list, so 6 entries mean five
    // real objects even without a page.
    EXPECT_NE(pdf.find("xref\n0 6\n"), std::string::npos);
    CORVANE_REQUIRE_TOOL("qpdf");
    TempDir dir;
    auto r = run({"qpdf", "--check", dir.write("empty.pdf", pdf).string()});
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(SamplePDF, OutsideToolsReadTheIntakeSample) {
    CORVANE_REQUIRE_TOOL("qpdf");
    CORVANE_REQUIRE_TOOL("pdftotext");
    SamplePDF pdf = SamplePDF::intake();
    // A piece outside code page 1252 is written in UTF-8; parentheses are escaped.
    pdf.pages.push_back(SamplePDF::text(u"Call (Ann) at home", 72, 700, 12, u"0 g", false, u"") +
                        SamplePDF::text(u"Caf\u00e9 \u20ac5", 72, 680, 12, u"0 g", false, u""));
    std::string bytes = pdf.data();
    // Both é and the euro sign fit in one byte each. The literal is split before the 5 because a
    // hex escape would otherwise take that digit as its own.
    EXPECT_NE(bytes.find("(Caf\xe9 \x80" "5)"), std::string::npos);  // Windows-1252 bytes
    TempDir dir;
    auto file = dir.write("intake.pdf", bytes);
    auto check = run({"qpdf", "--check", file.string()});
    EXPECT_EQ(check.status, 0) << check.output;
    auto info = run({"pdfinfo", file.string()});
    // US Letter in points: 8.5 by 11 inches at 72 points to the inch.
    EXPECT_NE(info.output.find("612 x 792 pts"), std::string::npos) << info.output;
    auto txt = run({"pdftotext", "-layout", file.string(), "-"});
    for (const char* line : {"Client intake notes", "What she asked", "What we said", "Call (Ann) at home",
                             "Caf\xc3\xa9 \xe2\x82\xac" "5", "Balance due: see"})
        EXPECT_NE(txt.output.find(line), std::string::npos) << line << "\n" << txt.output;

    // Neither character exists in code page 1252, so the piece comes out as three UTF-8 bytes for
    // each.
    SamplePDF wide({SamplePDF::text(u"\u5f20\u4f1f", 72, 700, 12, u"0 g", false, u"")});
    EXPECT_NE(wide.data().find("(\xe5\xbc\xa0\xe4\xbc\x9f)"), std::string::npos);  // UTF-8 piece
}

TEST(SampleDocument, PythonDocxReadsTheMemo) {
    // The ampersand and the angle brackets are there for the XML check: written unescaped, either
    // would make its part malformed and xmllint would fail.
    std::string bytes = SampleDocument::make(SampleDocument::memo(), {{u"Name", u"Phone"}, {u"Ann Lee", u"555-0100"}},
                                             u"Private & confidential", u"Old <text>", u"Pat O\u2019Neil");
    TempDir dir;
    auto file = dir.write("memo.docx", bytes);
    expectCleanPackage(bytes, file);
    CORVANE_REQUIRE_PYTHON("docx");
    auto r = run({"/usr/bin/python3", "-c",
                  "import sys, docx\n"
                  "d = docx.Document(sys.argv[1])\n"
                  "for p in d.paragraphs: print('P:' + p.text)\n"
                  "for row in d.tables[0].rows: print('T:' + '|'.join(c.text for c in row.cells))\n"
                  "print('H:' + d.sections[0].header.paragraphs[0].text)\n"
                  "print('A:' + d.core_properties.author)\n",
                  file.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* line : {"P:Client call notes\n", "P:Spoke with HenriettaVasquez-Lund on Tuesday",
                             "P:Due:\tFriday\n", "T:Name|Phone\n", "T:Ann Lee|555-0100\n",
                             "H:Private & confidential\n", "A:Pat O\xe2\x80\x99Neil\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

TEST(SampleDocument, RunsSplitAtTabsAndOptionalParts) {
    std::string bytes = SampleDocument::make({{{u"a\tb\tc", false}, {u"", true}}}, {}, u"H", std::nullopt, std::nullopt);
    ZipArchive zip(bytes);
    std::string doc = zip.contents(*zip.entry(u"word/document.xml"));
    // Tabs become w:tab elements between separate w:t elements, so one run with two tabs gives
    // three texts.
    EXPECT_NE(doc.find("<w:t xml:space=\"preserve\">a</w:t><w:tab/><w:t xml:space=\"preserve\">b</w:t><w:tab/>"
                       "<w:t xml:space=\"preserve\">c</w:t>"),
              std::string::npos);
    // A run with empty text still gets its w:t, and its true flag shows up as w:b.
    EXPECT_NE(doc.find("<w:b/><w:color w:val=\"1F4E79\"/></w:rPr><w:t xml:space=\"preserve\"></w:t>"), std::string::npos);
    EXPECT_EQ(doc.find("<w:tbl>"), std::string::npos);
    EXPECT_EQ(doc.find("<w:del "), std::string::npos);
    // Neither paragraph passed in contains this text, so make adds it on its own.
    EXPECT_NE(doc.find("Due:"), std::string::npos);
    std::string core = zip.contents(*zip.entry(u"docProps/core.xml"));
    EXPECT_EQ(core.find("creator"), std::string::npos);
}

TEST(SampleWorkbook, NumberTest) {
    // The whole text has to be a finite decimal number. Several rejected forms are ones that C's
    // strtod would take, such as nan, 0x1p3 and a leading space; 1e999 is refused because it is
    // beyond the range of a double.
    struct Case { const char* text; bool number; } cases[] = {
        {"42", true}, {"-3.5", true}, {"1e5", true}, {".5", true}, {"7.", true}, {"+2", true},
        {"nan", false}, {"inf", false}, {"-Infinity", false}, {"0x1p3", false}, {"1e999", false},
        {" 4", false}, {"4 ", false}, {"", false}, {"1e", false}, {"--1", false}, {"1,000", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SampleWorkbook::isNumberText(u16(c.text)), c.number) << c.text;
}

TEST(SampleWorkbook, OpenpyxlReadsCellsNumbersAndFormulas) {
    // The function gets the sheet's row number, counted from 1 with the header as row 1, and
    // returns the formula without its equals sign together with the result to store. For row 4
    // that is B4*2 and 40.
    SampleWorkbook::Formula formula{u"Total", [](int64_t r) {
                                        return std::pair{u"B" + u16(std::to_string(r)) + u"*2",
                                                         u16(std::to_string(r * 10))};
                                    }};
    // Rows of different lengths show where the formula lands: right after each row's own last
    // cell, so in D2, E3 and B4. The third row has four cells under three headings, which puts its
    // formula one column past Total.
    std::vector<std::vector<std::u16string>> rows{
        {u"Name", u"Amount", u"ZIP"},
        {u"Ann Lee", u"42", u"02134"},
        {u"Bo <Ray> & Co", u"0", u"0.5", u"nan"},
        {u"Ann Lee"},
    };
    std::string bytes = SampleWorkbook::make(u"Clients & more", rows, formula);
    TempDir dir;
    auto file = dir.write("clients.xlsx", bytes);
    expectCleanPackage(bytes, file);
    ZipArchive zip(bytes);
    std::string sheet = zip.contents(*zip.entry(u"xl/worksheets/sheet1.xml"));
    // The widest row has four cells and the formula makes five, hence column E; four rows
    // including the header give E4.
    EXPECT_NE(sheet.find("<dimension ref=\"A1:E4\"/>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<c r=\"B4\" s=\"2\" t=\"str\"><f>B4*2</f>"), std::string::npos);  // right after its row
    std::string sst = zip.contents(*zip.entry(u"xl/sharedStrings.xml"));
    EXPECT_NE(sst.find("count=\"9\" uniqueCount=\"9\""), std::string::npos) << sst;

    CORVANE_REQUIRE_PYTHON("openpyxl");
    // The first sheet as Python prints it: its title, then each row's (coordinate, value) pairs.
    const nlohmann::json book = corvane::test::openpyxlCells(file);
    ASSERT_TRUE(book.contains("sheets"));
    std::string printed = book["sheets"][0]["title"].get<std::string>() + "\n";
    // Rows count from 0 in the JSON but from 1 in the coordinates. repr keeps Python's quotes,
    // which is how the expected text tells the number 42 from the string '02134'. C3 keeps 0.5 as
    // text while B3 turns 0 into a number, so a numeric look alone does not decide the cell type.
    for (int64_t row = 0; row < book["sheets"][0]["maxRow"].get<int64_t>(); ++row) {
        std::string line;
        for (const auto& c : book["cells"])
            if (c["sheet"] == 0 && c["row"] == row)
                line += (line.empty() ? "" : ", ") + std::string("('") + c["coordinate"].get<std::string>() + "', " +
                        c["repr"].get<std::string>() + ")";
        printed += "[" + line + "]\n";
    }
    EXPECT_EQ(printed,
              "Clients & more\n"
              "[('A1', 'Name'), ('B1', 'Amount'), ('C1', 'ZIP'), ('D1', 'Total')]\n"
              "[('A2', 'Ann Lee'), ('B2', 42), ('C2', '02134'), ('D2', '=B2*2')]\n"
              "[('A3', 'Bo <Ray> & Co'), ('B3', 0), ('C3', '0.5'), ('D3', 'nan'), ('E3', '=B3*2')]\n"
              "[('A4', 'Ann Lee'), ('B4', '=B4*2')]\n");
}
