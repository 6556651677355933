/*
 * Checks XLSXDocument from package bytes to cells, grids and warnings, and on through a rewrite
 * back to package bytes. Most books are built in memory from small parts; a scripted replacer
 * answers by cell address and records what it was asked, so a test can check both the calls and
 * the bytes. The later tests compare each fast path (shortcut forms, reading in pieces, reading by
 * stretches, writing on several threads) with the general or serial path on the same input, and so
 * need no hand-written results. openpyxl, xmllint and unzip give an outside opinion on real files.
 * Tests for large parts set the worker count for their own duration.
 */
#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/office/Workbook.hpp"
#include "TavrelKit/text/Text.hpp"

#include "support/OfficePackages.hpp"
#include "support/Openpyxl.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <variant>

using namespace tavrel;
using corvane::test::fixture;
using corvane::test::run;
using corvane::test::TempDir;
using namespace corvane::test::ooxml;
using text::u16;
using text::utf8;

namespace {

using Cell = XLSXDocument::Cell;

// An absent part gives a marker text instead of an exception, so a comparison fails with something
// readable in its message.
std::string partOf(const std::string& packageBytes, const std::string& path) {
    ZipArchive zip(packageBytes);
    auto entry = zip.entry(u16(path));
    if (!entry) return "<missing>";
    return zip.contents(*entry);
}

// Names where a cell's text comes from. The index of a shared string is part of the name, so a
// cell that moved to another string shows up even if its text is the same. Numbers, booleans and
// errors all come out as "other".
std::string describe(const Cell::Source& source) {
    if (auto s = std::get_if<Cell::Shared>(&source)) return "shared " + std::to_string(s->index);
    if (std::holds_alternative<Cell::Inline>(source)) return "inline";
    if (std::holds_alternative<Cell::FormulaText>(source)) return "formulaText";
    return "other";
}

// "r,c:kind:text" for every cell of a sheet.
std::vector<std::string> cellList(const XLSXDocument::Sheet& sheet) {
    std::vector<std::string> out;
    // Rows and columns count from zero and the cells stay in the order they were read: B2 naming
    // shared string 3, "Dee", becomes "1,1:shared 3:Dee".
    for (const auto& c : sheet.cells)
        out.push_back(std::to_string(c.row) + "," + std::to_string(c.column) + ":" + describe(c.source) + ":" +
                      utf8(c.text));
    return out;
}

// A replacer that answers from a table keyed by "sheet,row,column" (or "loose:<text>").
struct ScriptedReplacer {
    explicit ScriptedReplacer(std::map<std::string, std::string> a = {}) : answers(std::move(a)) {}
    std::map<std::string, std::string> answers;
    std::vector<std::string> calls;
    TextReplacer replacer() {
        // The replacer points back to this object, which therefore has to stay alive and in place
        // for as long as the replacer is used.
        return [this](const std::optional<CellRef>& ref, const std::u16string& t) -> std::optional<std::u16string> {
            // The cell in sheet 0, row 1, column 0 has the key "0,1,0". A text offered without an
            // address is keyed by its content, so "Ann" is logged as "loose:Ann=Ann".
            std::string key = ref ? std::to_string(ref->sheet) + "," + std::to_string(ref->row) + "," +
                                        std::to_string(ref->column)
                                  : "loose:" + utf8(t);
            // Logged before the lookup, so calls that get no answer are recorded too and a test
            // can check everything that was offered, and in which order.
            calls.push_back(key + "=" + utf8(t));
            auto it = answers.find(key);
            // No entry means no answer, which leaves the text as it is.
            if (it == answers.end()) return std::nullopt;
            return u16(it->second);
        };
    }
};

// What openpyxl reads: [sheet, row, column, text] per cell with a value; text is null for
// numbers and dates, "TRUE"/"FALSE" for booleans.
nlohmann::json openpyxlCells(const std::filesystem::path& file) {
    nlohmann::json out = nlohmann::json::array();
    // If the result has no "cells" entry, an empty array takes its place and the comparison then
    // fails on its counts.
    for (const auto& c : corvane::test::openpyxlCells(file, true).value("cells", nlohmann::json::array())) {
        nlohmann::json text = c["text"];
        // Python writes booleans as "True" and "False", while our reader gives "TRUE" and "FALSE",
        // so they are brought to one spelling.
        if (c["type"] == "bool") text = c["repr"] == "True" ? "TRUE" : "FALSE";
        out.push_back({c["sheet"], c["row"], c["column"], text});
    }
    return out;
}

// Matches the two readings by position and checks both directions: a cell that only openpyxl has
// fails inside the loop, and one that only we have fails in the final count.
void expectSameAsOpenpyxl(const XLSXDocument& doc, const std::filesystem::path& file) {
    nlohmann::json cells = openpyxlCells(file);
    // Keyed by sheet, row and column. If a sheet names a position twice, the later cell overwrites
    // the earlier one. The map points into the document's cells, so the document must not change
    // meanwhile.
    std::map<std::tuple<int64_t, int64_t, int64_t>, const Cell*> ours;
    for (std::size_t s = 0; s < doc.sheets.size(); ++s)
        for (const auto& c : doc.sheets[s].cells) ours[{int64_t(s), c.row, c.column}] = &c;
    std::size_t seen = 0;
    for (const auto& cell : cells) {
        std::tuple<int64_t, int64_t, int64_t> at{cell[0].get<int64_t>(), cell[1].get<int64_t>(), cell[2].get<int64_t>()};
        auto it = ours.find(at);
        if (it == ours.end()) {
            // Reports the cell and carries on, so one run lists all missing cells instead of the
            // first.
            ADD_FAILURE() << file << ": openpyxl has a cell we lack at " << cell.dump();
            continue;
        }
        ++seen;
        // A null text marks a number or a date. For these only the presence of the cell is
        // compared, not how it is written.
        if (!cell[3].is_null()) {
            EXPECT_EQ(utf8(it->second->text), cell[3].get<std::string>()) << cell.dump();
        }
    }
    // Counts only the positions found on both sides, so a smaller number than ours means that we
    // read cells which openpyxl does not.
    EXPECT_EQ(seen, ours.size()) << file << ": we read cells openpyxl does not";
}

const std::string failNotWorkbook =
    "It isn’t an Excel workbook (.xlsx). Older .xls and LibreOffice (.ods) files need saving as .xlsx or CSV first.";

// What opening a workbook's bytes fails with: the workbook's own code or its package's, and
// the sentence.
using AnyCode = std::variant<std::monostate, XLSXDocument::Failure::Code, ZipArchive::Failure::Code>;
// Kept in the unnamed namespace because the Word tests have a type and a function with the same
// names, and both files may be linked into one test program.
struct Refusal {
    AnyCode code;
    std::string sentence;
};
// The types with a code are caught before the general failure, as handlers are tried from top to
// bottom.
Refusal refusalOf(const std::string& bytes) {
    try {
        XLSXDocument doc(bytes);
    } catch (const XLSXDocument::Failure& f) {
        return {f.code(), f.what()};
    } catch (const ZipArchive::Failure& f) {
        return {f.code(), f.what()};
    } catch (const tavrel::Failure& f) {
        return {std::monostate{}, f.what()};
    }
    return {std::monostate{}, "<opened>"};
}

}  // namespace

// The result is a pair of column and row, in that order and both from zero: "$B$3" gives column 1,
// row 2. Dollar signs are skipped and lower-case letters are accepted.
TEST(Workbook, CellReferences) {
    struct Case {
        std::u16string reference;
        std::optional<std::pair<int64_t, int64_t>> expected;
    };
    // Letters count in base 26 with A as 1, so "aa10" is 1 * 26 + 1 = 27, column 26 from zero.
    // ACOF is 17576 + 2028 + 390 + 6 = 20000 and is the last column accepted; ACOG is one too
    // many, as is row 2000001. The long runs of letters and digits would overflow 64 bits and must
    // be refused, not wrap round.
    const Case cases[] = {
        {u"A1", {{0, 0}}},          {u"$B$3", {{1, 2}}},       {u"aa10", {{26, 9}}},
        {u"XFD1048576", {{16383, 1048575}}}, {u"ACOF1", {{19999, 0}}}, {u"A2000000", {{0, 1999999}}},
        {u"ACOG1", {}},            {u"A2000001", {}},          {u"A0", {}},
        {u"1A", {}},               {u"A1B", {}},               {u"A", {}},
        {u"R1C1", {}},             {u" A1", {}},               {u"", {}},
        {u"\u00c41", {}},          {u"A-1", {}},               {u"ZZZZZZZZZZZZZZZZZZZZ1", {}},
        {u"A99999999999999999999999", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XLSXDocument::parseCellReference(c.reference), c.expected) << utf8(c.reference);
}

TEST(Workbook, PartPaths) {
    // Targets are taken relative to the xl folder, and a leading slash starts from the package
    // root instead. Empty and "." segments vanish, and ".." steps up but not above the root, so
    // "../../../x.xml" ends at "x.xml".
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"worksheets/sheet1.xml", u"xl/worksheets/sheet1.xml"},
        {u"../sheet.xml", u"sheet.xml"},
        {u"./a//b.xml", u"xl/a/b.xml"},
        {u"/xl/worksheets/s.xml", u"xl/worksheets/s.xml"},
        {u"../../../x.xml", u"x.xml"},
        {u"", u"xl"},
    };
    for (const auto& [target, path] : cases) EXPECT_EQ(XLSXDocument::resolvePartPath(target), path) << utf8(target);
}

TEST(Workbook, ReadsWhatOpenpyxlReadsFromItsOwnWorkbooks) {
    CORVANE_REQUIRE_PYTHON("openpyxl");
    for (const char* name : {"xlsx/openpyxl.xlsx", "xlsx/shared.xlsx"}) {
        XLSXDocument doc(fixture(name));
        // Asserted because the next lines index sheets 1 and 2. The third sheet has no cells and
        // is still listed.
        ASSERT_EQ(doc.sheets.size(), 3u);
        EXPECT_EQ(doc.sheets[1].name, u"Notes & Misc");
        EXPECT_TRUE(doc.sheets[2].cells.empty());
        expectSameAsOpenpyxl(doc, corvane::test::fixturePath(name));
    }
    // Only this fixture's shared-strings part is checked here, by its path and its number of
    // strings.
    XLSXDocument shared(fixture("xlsx/shared.xlsx"));
    EXPECT_EQ(shared.sharedPath, u"xl/sharedStrings.xml");
    EXPECT_EQ(shared.shared.size(), 25u);
}

// Prefixed elements, phonetic runs, rich text and inline strings, written by hand.
TEST(Workbook, ReadsWhatOpenpyxlReadsFromHandMadeWorkbooks) {
    const std::string x = std::string("xmlns:x=\"") + spreadsheetNS + "\"";
    // Every element carries the prefix x, so a reader that looked only for bare names would find
    // no cell. Rows 1 and 3 mix inline text, shared strings, a number and a boolean, with row 2
    // missing between them.
    const std::string prefixedSheet =
        "<?xml version=\"1.0\"?><x:worksheet " + x + "><x:sheetData>"
        "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>Ann</x:t></x:is></x:c>"
        "<x:c r=\"B1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"C1\" t=\"s\"><x:v>1</x:v></x:c></x:row>"
        "<x:row r=\"3\"><x:c r=\"B3\" t=\"inlineStr\"><x:is><x:r><x:t>Mary </x:t></x:r><x:r><x:rPr><x:b/></x:rPr>"
        "<x:t>Major</x:t></x:r></x:is></x:c><x:c r=\"C3\"><x:v>7.5</x:v></x:c><x:c r=\"D3\" t=\"b\"><x:v>1</x:v></x:c></x:row>"
        "</x:sheetData></x:worksheet>";
    // The first string is two runs, "Jo" and "hn", plus a phonetic run whose reading must not join
    // the text. The second has spaces at both ends and an escaped ampersand, and has to keep the
    // spaces.
    const std::string prefixedShared =
        "<?xml version=\"1.0\"?><x:sst " + x + " count=\"2\" uniqueCount=\"2\">"
        "<x:si><x:r><x:t>Jo</x:t></x:r><x:r><x:t>hn</x:t></x:r><x:rPh sb=\"0\" eb=\"1\"><x:t>ジョン</x:t></x:rPh></x:si>"
        "<x:si><x:t xml:space=\"preserve\"> Tōkyō &amp; Co </x:t><x:phoneticPr fontId=\"1\"/></x:si></x:sst>";
    const std::string book = package({
        {"[Content_Types].xml", workbookContentTypes()},
        {"_rels/.rels", packageRels()},
        {"xl/workbook.xml", workbookPart({{"Prefixed", "rId1"}}, "x")},
        {"xl/_rels/workbook.xml.rels",
         workbookRels({{"rId1", "worksheets/sheet1.xml"}, {"rId2", "sharedStrings.xml"}})},
        {"xl/worksheets/sheet1.xml", prefixedSheet},
        {"xl/sharedStrings.xml", prefixedShared},
    });
    XLSXDocument doc(book);
    ASSERT_EQ(doc.sheets.size(), 1u);
    EXPECT_EQ(doc.sheets[0].name, u"Prefixed");
    // Row 3 of the sheet is row index 2. The inline text of B3 joins its two runs, and the boolean
    // 1 reads as TRUE.
    EXPECT_EQ(cellList(doc.sheets[0]),
              (std::vector<std::string>{"0,0:inline:Ann", "0,1:shared 0:John", "0,2:shared 1: Tōkyō & Co ",
                                        "2,1:inline:Mary Major", "2,2:other:7.5", "2,3:other:TRUE"}));
    // A rewritten inline string takes its cell's prefix.
    ScriptedReplacer r{{{"0,0,0", "Bo"}}};
    // Only A1 is answered. Its cell is looked up in the raw part, because a reread would give the
    // same text even if the prefix were missing and the new elements were in no known namespace.
    const std::string sheet = partOf(doc.rewritten(r.replacer()), "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">Bo</x:t></x:is></x:c>"),
              std::string::npos)
        << sheet;

    CORVANE_REQUIRE_PYTHON("openpyxl");
    TempDir dir;
    expectSameAsOpenpyxl(doc, dir.write("prefixed.xlsx", book));
}

TEST(Workbook, WithoutRelationshipsSheetsAndSharedStringsFallBack) {
    // There is no relationships part, so rId7 and rId8 lead nowhere. Sheets then take sheet1.xml,
    // sheet2.xml and so on by their place in the list, and the shared strings are looked for under
    // their usual name.
    const std::string book = package({
        {"xl/workbook.xml", workbookPart({{"One", "rId7"}, {"Two", "rId8"}})},
        {"xl/worksheets/sheet1.xml", sheetPart(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")},
        {"xl/worksheets/sheet2.xml", sheetPart(R"(<row r="2"><c r="B2" t="s"><v>1</v></c></row>)")},
        {"xl/sharedStrings.xml", sharedPart({"Ann", "Bob"})},
    });
    XLSXDocument doc(book);
    ASSERT_EQ(doc.sheets.size(), 2u);
    EXPECT_EQ(doc.sheets[0].path, u"xl/worksheets/sheet1.xml");
    EXPECT_EQ(doc.sheets[1].path, u"xl/worksheets/sheet2.xml");
    EXPECT_EQ(cellList(doc.sheets[0]), std::vector<std::string>{"0,0:shared 0:Ann"});
    EXPECT_EQ(cellList(doc.sheets[1]), std::vector<std::string>{"1,1:shared 1:Bob"});
    EXPECT_EQ(doc.sharedPath, u"xl/sharedStrings.xml");
}

TEST(Workbook, SheetListAndTargets) {
    // A sheet without "name" is dropped and does not count for the fallback numbering; two
    // sheets of one name are both kept; absolute and relative targets name the same part.
    const std::string wb = std::string("<workbook xmlns=\"") + spreadsheetNS + "\" xmlns:r=\"" + relationshipsNS + "\"><sheets>" +
                           R"(<sheet sheetId="1" r:id="rId1"/><sheet name="Same" r:id="rIdX"/>)"
                           R"(<sheet name="Same" r:id="rId2"/><sheet name="Abs" r:id="rId3"/></sheets></workbook>)";
    // rIdX has no relationship, so the first "Same" falls back to a numbered part. The nameless
    // sheet before it is not counted, which makes it number 1 and gives it sheet1.xml, not
    // sheet2.xml. The other two follow their relationships.
    const std::string book = package({
        {"xl/workbook.xml", wb},
        {"xl/_rels/workbook.xml.rels", workbookRels({{"rId2", "worksheets/b.xml"}, {"rId3", "/xl/worksheets/c.xml"}})},
        {"xl/worksheets/sheet1.xml", sheetPart(R"(<row><c><v>1</v></c></row>)")},
        {"xl/worksheets/b.xml", sheetPart(R"(<row><c><v>2</v></c></row>)")},
        {"xl/worksheets/c.xml", sheetPart(R"(<row><c><v>3</v></c></row>)")},
    });
    XLSXDocument doc(book);
    ASSERT_EQ(doc.sheets.size(), 3u);
    EXPECT_EQ(doc.sheets[0].name, u"Same");
    EXPECT_EQ(doc.sheets[0].path, u"xl/worksheets/sheet1.xml");
    EXPECT_EQ(doc.sheets[1].name, u"Same");
    EXPECT_EQ(doc.sheets[1].path, u"xl/worksheets/b.xml");
    EXPECT_EQ(doc.sheets[2].path, u"xl/worksheets/c.xml");
    // The package has no shared-strings part, so there is no path, not a default one that leads
    // nowhere.
    EXPECT_FALSE(doc.sharedPath.has_value());
}

// Each case reads one sheet against the same four shared strings and compares the complete list of
// cells, so a cell too many fails just like a missing one.
TEST(Workbook, CellReading) {
    struct Case {
        const char* what;
        std::string sheetData;
        // A cell without a value is absent, not listed with an empty text: in the second case the
        // styled empty cell E1 and the formula F1 leave a gap, and the columns go from 3 to 6.
        std::vector<std::string> cells;
    };
    // A shared index that is no number drops its cell, as "3x" does. An index that is a number but
    // lies outside the list, such as 7 or -1, keeps the cell with an empty text. Space around the
    // number, a tab or an ideographic space included, and a plus sign are accepted.
    const Case cases[] = {
        {"shared index trimmed of spaces, bad index, index outside the list",
         R"(<row r="2"><c r="B2" t="s"><v> 3 </v></c><c r="C2" t="s"><v>3x</v></c><c r="D2" t="s"><v>7</v></c>)"
         R"(<c r="E2" t="s"><v>&#9;+1&#x3000;</v></c><c r="F2" t="s"><v>-1</v></c></row>)",
         {"1,1:shared 3:Dee", "1,3:shared 7:", "1,4:shared 1:Bob", "1,5:shared -1:"}},
        {"booleans, numbers, styled empty cells, formulas without a value",
         R"(<row r="1"><c r="A1" t="b"><v>1</v></c><c r="B1" t="b"><v>0</v></c><c r="C1" t="b"><v>true</v></c>)"
         R"(<c r="D1"><v>42</v></c><c r="E1" s="3"/><c r="F1"><f>1+1</f></c><c r="G1" t="e"><v>#N/A</v></c></row>)",
         {"0,0:other:TRUE", "0,1:other:FALSE", "0,2:other:FALSE", "0,3:other:42", "0,6:other:#N/A"}},
        {"formula with a text result",
         R"(<row r="1"><c r="A1" t="str"><f>B1&amp;C1</f><v>A &amp; B </v></c></row>)", {"0,0:formulaText:A & B "}},
        {"cells without r follow the row cursor",
         R"(<row r="5"><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row><row r="0"><c><v>4</v></c></row>)",
         {"4,0:other:1", "4,1:other:2", "5,0:other:3"}},
        {"a reference moves the cursor",
         R"(<row r="2"><c r="C7"><v>1</v></c><c><v>2</v></c></row>)", {"6,2:other:1", "6,3:other:2"}},
        {"several v elements: the last counts; a self-closing v is ignored",
         R"(<row r="1"><c r="A1"><v>1</v><v>2</v><v/></c></row>)", {"0,0:other:2"}},
        {"row numbers that do not fit are read as missing",
         R"(<row r="99999999999999999999"><c><v>1</v></c></row><row r="-9223372036854775808"><c><v>2</v></c></row>)"
         R"(<row r="+3"><c><v>3</v></c></row><row r=" 4"><c><v>4</v></c></row>)",
         {"0,0:other:1", "1,0:other:2", "2,0:other:3", "3,0:other:4"}},
        {"inline string with rich text and a phonetic run",
         R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>Jo</t></r><r><t>hn</t></r><rPh sb="0" eb="1"><t>ジョン</t></rPh></is></c></row>)",
         {"0,0:inline:John"}},
        {"inline string whose close tag is missing",
         R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Ann</t></c></row>)", {"0,0:inline:"}},
    };
    // Four strings, so indexes 0 to 3 are valid and index 3 is "Dee".
    const std::string shared = sharedPart({"Ann", "Bob", "Cid", "Dee"});
    // Where numbers are missing, a cursor gives the place: after row 5 an unnumbered row is row 6,
    // and a cell's own reference wins over its row, so C7 inside row 2 lands on row index 6 and
    // the next cell on column 3. Row "0" lies before the first row and its cell is dropped. Row
    // numbers too large or too small for the arithmetic count as missing.
    for (const auto& c : cases) {
        XLSXDocument doc(oneSheetBook(c.sheetData, shared));
        EXPECT_EQ(cellList(doc.sheets[0]), c.cells) << c.what;
    }
}

TEST(Workbook, SharedStringReading) {
    const std::string shared = std::string("<sst xmlns=\"") + spreadsheetNS + "\">" +
                               "<si><r><t>Jo</t></r><r><t>hn</t></r><rPh sb=\"0\" eb=\"1\"><t>ジョン</t></rPh></si>"
                               "<si/><si><t>a&amp;b&#65;</t><t/></si><si><t>cut";
    // The sheet's one cell is a number, so the strings are read without any cell naming them.
    XLSXDocument doc(oneSheetBook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)", shared));
    // The self-closing string and the one cut off at the end both count. Leaving one out would
    // shift the later indexes, and cells would then show the wrong text.
    ASSERT_EQ(doc.shared.size(), 4u);
    EXPECT_EQ(doc.shared[0].text, u"John");
    EXPECT_EQ(doc.shared[1].text, u"");
    EXPECT_EQ(doc.shared[2].text, u"a&bA");
    EXPECT_EQ(doc.shared[3].text, u"");
    // An element's range covers the string with its tags, which is the stretch a rewrite has to
    // replace.
    EXPECT_EQ(doc.sharedStringsXML().substr(doc.shared[1].element.lower, doc.shared[1].element.length()), "<si/>");
    EXPECT_EQ(doc.sharedStringsXML().substr(doc.shared[2].element.lower, doc.shared[2].element.length()),
              "<si><t>a&amp;b&#65;</t><t/></si>");
    EXPECT_EQ(doc.sharedStringsXML().substr(doc.shared[3].element.lower), "<si><t>cut");
    // For a string without an end tag the range covers its four-byte start tag only and does not
    // run on into whatever follows.
    EXPECT_EQ(doc.shared[3].element.length(), 4u);
}

TEST(Workbook, Grid) {
    const std::string shared = sharedPart({"Ann"});
    // Row 3 occurs twice, and both times with a B3. The grid has one place for it, and the later
    // cell takes it.
    XLSXDocument doc(oneSheetBook(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1"><v>5</v></c></row><row r="3"><c r="B3" t="str"><v>x</v></c></row>)"
        R"(<row r="3"><c r="B3"><v>later</v></c></row>)",
        shared));
    Grid grid = doc.grid(0);
    ASSERT_EQ(grid.size(), 3u);
    // B1 is missing from the sheet, so an empty cell fills the gap and C1 keeps its column. The
    // flag is true for the text and false for the gap and the number.
    EXPECT_EQ(grid[0], (std::vector<GridCell>{{u"Ann", true}, {u"", false}, {u"5", false}}));
    // A row without cells is an empty row, not a row padded to the width of the others.
    EXPECT_TRUE(grid[1].empty());
    EXPECT_EQ(grid[2], (std::vector<GridCell>{{u"", false}, {u"later", false}}));

    XLSXDocument empty(oneSheetBook(""));
    EXPECT_TRUE(empty.grid(0).empty());
}

// A cell beyond the first 100,000 rows is placed and rewritten like any other.
TEST(Workbook, FarRowIsPlacedAndSwapped) {
    XLSXDocument doc(oneSheetBook(R"(<row r="150001"><c r="A150001" t="s"><v>0</v></c></row>)", sharedPart({"Jane Doe"})));
    Grid grid = doc.grid(0);
    // The grid starts at row 1 of the sheet whatever comes first in it, so a single cell in row
    // 150001 makes 150,001 rows, all but the last of them empty.
    ASSERT_EQ(grid.size(), 150001u);
    EXPECT_EQ(grid[150000], (std::vector<GridCell>{{u"Jane Doe", true}}));

    ScriptedReplacer r{{{"0,150000,0", "Mary Major"}}};
    // Read back from the copy's bytes, which shows that the far address reached the replacer and
    // that the new string reached the part.
    XLSXDocument copy(doc.rewritten(r.replacer()));
    EXPECT_EQ(cellList(copy.sheets[0]), std::vector<std::string>{"150000,0:shared 0:Mary Major"});
}

// One stray cell at the format's last position costs one short row, not billions of cells;
// layouts that would need far more grid positions than they have cells are refused.
TEST(Workbook, FarCellsStayCheap) {
    XLSXDocument doc(oneSheetBook(
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Ann</t></is></c></row><row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)"));
    Grid grid = doc.grid(0);
    ASSERT_EQ(grid.size(), 1048576u);
    // A full rectangle of 1,048,576 rows by 16,384 columns would be over 17 billion positions.
    // Each row is only as wide as its last cell, so the first has 1, the last has 16,384 and those
    // between have none.
    std::size_t positions = 0;
    for (const auto& row : grid) positions += row.size();
    EXPECT_EQ(positions, 1u + 16384u);
    EXPECT_EQ(grid.back().back(), (GridCell{u"1", false}));

    std::string sparse;
    // Each of the 3,000 rows holds one cell in column 20,000, the last one accepted. That makes 60
    // million grid positions for 3,000 cells, and it is this ratio, not the number of cells, that
    // gets the sheet refused.
    for (int i = 1; i <= 3000; ++i) sparse += "<row><c r=\"ACOF" + std::to_string(i) + "\"><v>1</v></c></row>";
    // Rows past 32 bits are refused too, however small their low bits (cells keep rows in 32).
    for (const std::string& rows : {sparse, std::string(R"(<row r="9223372036854775807"><c><v>1</v></c></row>)"),
                                     std::string(R"(<row r="4294967297"><c><v>1</v></c></row>)")}) {
        // The refusal comes while the workbook is being opened, before a grid is asked for. Row
        // 4294967297 is 2^32 + 1, so cutting it down to 32 bits would turn it into row 1 and let
        // it through.
        const Refusal refusal = refusalOf(oneSheetBook(rows));
        EXPECT_EQ(refusal.sentence, "The sheet “Sheet1” spreads its cells too far apart to be read.");
        // The code is wrapped because a variant can be compared with another variant of its type
        // but not with a bare enum value.
        EXPECT_EQ(refusal.code, AnyCode(XLSXDocument::Failure::Code::cellsTooFarApart));
    }
}

TEST(Workbook, Warnings) {
    const std::string comments = "Cell comments and notes aren’t changed. Delete them first if they mention people.";
    const std::string pivots = "Pivot tables keep their own copy of the data, which isn’t changed. Remove them before sharing.";
    const std::string charts = "Charts keep a cached copy of their labels until Excel redraws them.";
    const std::string links = "Links to other workbooks keep cached values that aren’t changed.";
    const std::string author = "The workbook’s author field (File › Properties) isn’t changed.";
    // Builds the core properties part with the two prefixes that the author fields use.
    auto core = [](const std::string& inner) {
        return R"(<cp:coreProperties xmlns:cp="urn:cp" xmlns:dc="http://purl.org/dc/elements/1.1/">)" + inner +
               "</cp:coreProperties>";
    };
    struct Case {
        std::vector<std::pair<std::string, std::string>> parts;
        std::vector<std::string> warnings;
    };
    // Warnings come in a fixed order, not in the order of the parts: the first case names a chart
    // before a pivot cache and still gets pivots first. Paths are compared without regard to case,
    // two comment parts give one warning, and lookalikes such as "chartsheets" and "commentary"
    // give none.
    const Case cases[] = {
        {{{"xl/Comments1.xml", "x"}, {"xl/charts/chart1.xml", "x"}, {"xl/pivotCache/a.xml", "x"}},
         {comments, pivots, charts}},
        {{{"xl/threadedComments/t.xml", "x"}, {"XL/EXTERNALLINKS/l.xml", "x"}, {"xl/comments9.xml", "x"}},
         {comments, links}},
        {{{"docProps/core.xml", core("<dc:creator>  </dc:creator><cp:lastModifiedBy/>")}}, {}},
        {{{"docProps/core.xml", core("<dc:creator>Ann</dc:creator>")}}, {author}},
        {{{"docProps/core.xml", core("<cp:lastModifiedBy>&#x20;B</cp:lastModifiedBy>")}}, {author}},
        {{{"docProps/core.xml", core("<dc:creator>\n</dc:creator>")}}, {author}},
        {{{"xl/chartsheets/sheet1.xml", "x"}, {"xl/commentary/x.xml", "x"}}, {}},
    };
    for (const auto& c : cases) {
        // The case's parts are copied so that a minimal workbook with one empty sheet can be put
        // in front; without a sheet the document would not open at all.
        auto parts = c.parts;
        parts.insert(parts.begin(), {{"xl/workbook.xml", workbookPart({{"S", "rId1"}})},
                                     {"xl/worksheets/sheet1.xml", sheetPart("")}});
        XLSXDocument doc(package(parts));
        std::vector<std::string> got;
        for (const auto& w : doc.warnings) got.push_back(utf8(w));
        // The first extra part's path serves as the label of the case.
        EXPECT_EQ(got, c.warnings) << c.parts.front().first;
    }
}

TEST(Workbook, Failures) {
    const std::string sheet1 = sheetPart(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Ann</t></is></c></row>)");
    std::string damaged = package({{"xl/workbook.xml", workbookPart({{"S", "rId1"}})}, {"xl/worksheets/sheet1.xml", sheet1}});
    {
        // Break the part's checksum in the central directory.
        std::size_t name = damaged.rfind("xl/worksheets/sheet1.xml");
        // Searching from the back finds the name in the central directory. The record's 46 fixed
        // bytes precede it and hold the CRC-32 from byte 16 on, so one checksum byte changes and
        // the sheet's own data stays intact.
        damaged[name - 46 + 16] ^= 0x55;
    }
    using Code = XLSXDocument::Failure::Code;
    // The cases go further into opening one by one. A sheet without a name leaves the list empty,
    // which is "no sheets", while a named sheet whose part is absent from the package is "sheets
    // are missing".
    const struct {
        std::string bytes;
        AnyCode code;
        std::string message;
    } cases[] = {
        {"not a zip at all", Code::notAPackage, failNotWorkbook},
        {package({{"word/document.xml", "<w/>"}}), Code::notAWorkbook, "It isn’t an Excel workbook (.xlsx)."},
        {package({{"xl/workbook.xml", "<workbook><sheets><sheet r:id=\"rId1\"/></sheets></workbook>"}}),
         Code::noSheets, "The workbook has no sheets."},
        {package({{"xl/workbook.xml", workbookPart({{"S", "rId1"}})}}), Code::sheetsMissing,
         "The workbook’s sheets are missing."},
        {damaged, ZipArchive::Failure::Code::partDamaged,
         "“xl/worksheets/sheet1.xml” didn’t check out (the file may be damaged)."},
    };
    // The sentence is what a person gets to read and the code is what a program can act on, so
    // both are pinned down.
    for (const auto& c : cases) {
        const Refusal refusal = refusalOf(c.bytes);
        EXPECT_EQ(refusal.sentence, c.message);
        EXPECT_EQ(refusal.code, c.code) << c.message;
    }
}

// Targets are URIs and entry names may differ in case: the part found is read and its own
// path is rewritten, so the copy never keeps real values under the name that was asked for.
TEST(Workbook, PartsFoundByDecodedOrCaselessNamesAreRewritten) {
    // Both sheets use this text, so both cells name shared string 0, and answering them
    // differently must split the string.
    const std::string sheet = sheetPart(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)");
    // The first target has an escaped space, the second differs in case from its entry, and the
    // shared-strings target differs in case as well. A lookup by the exact target would find none
    // of the three.
    const std::string book = package({
        {"xl/workbook.xml", workbookPart({{"Spaced", "rId1"}, {"Cased", "rId2"}})},
        {"xl/_rels/workbook.xml.rels",
         workbookRels({{"rId1", "worksheets/my%20sheet.xml"}, {"rId2", "worksheets/SHEET2.XML"}, {"rId3", "SharedStrings.xml"}})},
        {"xl/worksheets/my sheet.xml", sheet},
        {"xl/worksheets/sheet2.xml", sheet},
        {"xl/sharedstrings.xml", sharedPart({"John"})},
    });
    XLSXDocument doc(book);
    ASSERT_EQ(doc.sheets.size(), 2u);
    // The document keeps the path of the entry that was found, not the target as written; the
    // rewrite goes by this path.
    EXPECT_EQ(doc.sheets[0].path, u"xl/worksheets/my sheet.xml");
    EXPECT_EQ(doc.sheets[1].path, u"xl/worksheets/sheet2.xml");
    EXPECT_EQ(doc.sharedPath, u"xl/sharedstrings.xml");

    ScriptedReplacer r{{{"0,0,0", "Mark"}, {"1,0,0", "Paul"}}};
    const std::string copy = doc.rewritten(r.replacer());
    // Reading the copy again resolves the same targets. Were the new part stored under the
    // asked-for name next to the old one, the old values would still be in the package.
    XLSXDocument reread(copy);
    EXPECT_EQ(cellList(reread.sheets[0]), std::vector<std::string>{"0,0:shared 0:Mark"});
    EXPECT_EQ(cellList(reread.sheets[1]), std::vector<std::string>{"0,0:shared 1:Paul"});
}

// Both relationships lead to one part, as paths differing only in case name the same entry. The
// part is listed once, under the first sheet. Otherwise its cells would be offered under two
// addresses, and two rewrites would compete for the same bytes.
TEST(Workbook, PartNamedTwiceIsOfferedAndRewrittenOnce) {
    const std::string book = package({
        {"xl/workbook.xml", workbookPart({{"A", "rId1"}, {"B", "rId2"}})},
        {"xl/_rels/workbook.xml.rels", workbookRels({{"rId1", "worksheets/sheet1.xml"}, {"rId2", "/xl/worksheets/Sheet1.xml"}})},
        {"xl/worksheets/sheet1.xml", sheetPart(R"(<row r="1"><c r="A1" t="str"><v></v></c></row>)")},
    });
    XLSXDocument doc(book);
    ASSERT_EQ(doc.sheets.size(), 1u);
    ScriptedReplacer r{{{"0,0,0", "X"}}};
    XLSXDocument copy(doc.rewritten(r.replacer()));
    // A formula cell with an empty text is still offered, with nothing after the equals sign, and
    // its answer is written.
    EXPECT_EQ(r.calls, std::vector<std::string>{"0,0,0="});
    EXPECT_EQ(cellList(copy.sheets[0]), std::vector<std::string>{"0,0:formulaText:X"});
}

// The shared-string cases: John (0) and Ann (1); A1 and A2 (and A3 where given) use John.
TEST(Workbook, SharedStringRewriting) {
    // Cells that name one shared string can get different answers, and the table has to grow when
    // they do. The cases fix which answer takes the old place and which ones are added at the end.
    struct Case {
        const char* what;
        std::map<std::string, std::string> answers;
        int cellsOnJohn;
        std::vector<std::string> shared;  // the strings of the copy
        std::vector<std::string> cells;   // the copy's cells
        std::string uniqueCount;
    };
    // The first cell to name a string settles its old place: if it changes, the place changes. A
    // later cell with another text gets an added string, and that includes one that merely keeps
    // "John" after the first became "Mark". Equal added texts share one entry, so Mark, Paul, Paul
    // adds a single "Paul" at index 2.
    const Case cases[] = {
        {"both cells Mark", {{"0,0,0", "Mark"}, {"0,1,0", "Mark"}}, 2, {"Mark", "Ann"},
         {"0,0:shared 0:Mark", "1,0:shared 0:Mark"}, "2"},
        {"Mark and Paul", {{"0,0,0", "Mark"}, {"0,1,0", "Paul"}}, 2, {"Mark", "Ann", "Paul"},
         {"0,0:shared 0:Mark", "1,0:shared 2:Paul"}, "3"},
        {"Mark and nothing", {{"0,0,0", "Mark"}}, 2, {"Mark", "Ann", "John"},
         {"0,0:shared 0:Mark", "1,0:shared 2:John"}, "3"},
        {"nothing and Mark", {{"0,1,0", "Mark"}}, 2, {"John", "Ann", "Mark"},
         {"0,0:shared 0:John", "1,0:shared 2:Mark"}, "3"},
        {"Mark, Paul, Paul", {{"0,0,0", "Mark"}, {"0,1,0", "Paul"}, {"0,2,0", "Paul"}}, 3, {"Mark", "Ann", "Paul"},
         {"0,0:shared 0:Mark", "1,0:shared 2:Paul", "2,0:shared 2:Paul"}, "3"},
        {"canonically equal answers change nothing", {{"0,0,0", "Jose\u0301"}, {"0,1,0", "Jos\u00e9"}}, 2,
         {"Jose\u0301", "Ann"}, {"0,0:shared 0:Jose\u0301", "1,0:shared 0:Jose\u0301"}, "2"},
        {"the loose string", {{"loose:Ann", "Eve"}}, 2, {"John", "Eve"}, {"0,0:shared 0:John", "1,0:shared 0:John"}, "2"},
    };
    for (const auto& c : cases) {
        std::string data;
        // Writes one row for each cell in column A, all naming string 0. "Ann" is then named by no
        // cell, which makes it the loose string.
        for (int i = 1; i <= c.cellsOnJohn; ++i)
            data += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>0</v></c></row>";
        // The total of 5 does not match the cells, so the check below can tell that it is left as
        // it stands while the number of unique strings follows the table.
        const std::string book = oneSheetBook(data, sharedPart({"John", "Ann"}, R"( count="5" uniqueCount="2")"));
        XLSXDocument doc(book);
        ScriptedReplacer r{c.answers};
        const std::string copyBytes = doc.rewritten(r.replacer());
        XLSXDocument copy(copyBytes);
        std::vector<std::string> shared;
        for (const auto& s : copy.shared) shared.push_back(utf8(s.text));
        EXPECT_EQ(shared, c.shared) << c.what;
        EXPECT_EQ(cellList(copy.sheets[0]), c.cells) << c.what;
        const std::string sst = partOf(copyBytes, "xl/sharedStrings.xml");
        // Looks for both counts together in the raw table: 2 grows to 3 when one string is added
        // and stays at 2 when the place is reused.
        EXPECT_NE(sst.find(" count=\"5\" uniqueCount=\"" + c.uniqueCount + "\""), std::string::npos) << c.what << sst;
        // The loose string is offered last, once, without an address.
        EXPECT_EQ(r.calls.back(), std::string("loose:Ann=Ann")) << c.what;
    }
    // The first case changes no sheet bytes.
    const std::string book = oneSheetBook(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>0</v></c></row>)",
                                          sharedPart({"John", "Ann"}, R"( count="5" uniqueCount="2")"));
    ScriptedReplacer r{{{"0,0,0", "Mark"}, {"0,0,1", "Mark"}}};
    const std::string copy = XLSXDocument(book).rewritten(r.replacer());
    // Both cells got the same answer, so only the string changed. The index in the cells is still
    // right, and the sheet needs no new bytes.
    EXPECT_EQ(partOf(copy, "xl/worksheets/sheet1.xml"), partOf(book, "xl/worksheets/sheet1.xml"));
}

TEST(Workbook, SharedStringTableDetails) {
    // A1 and B1 name the same string, and C1 names index 9, which none of the tables below has.
    const std::string data = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>0</v></c><c r="C1" t="s"><v>9</v></c></row>)";
    ScriptedReplacer addOne{{{"0,0,1", "A<B & C"}}};
    {
        // Spaces around "=" leave uniqueCount as it is; the added text is escaped and preserved.
        const std::string book = oneSheetBook(data, sharedPart({"John"}, R"( uniqueCount = "1")"));
        const std::string copy = XLSXDocument(book).rewritten(addOne.replacer());
        const std::string sst = partOf(copy, "xl/sharedStrings.xml");
        EXPECT_NE(sst.find(R"( uniqueCount = "1")"), std::string::npos);
        // A1 gave no answer and came first, so "John" keeps its place. B1's text is added just
        // before the close tag.
        EXPECT_NE(sst.find(R"(<si><t>John</t></si><si><t xml:space="preserve">A&lt;B &amp; C</t></si></sst>)"),
                  std::string::npos)
            << sst;
        // C1's index is outside the list: never offered.
        for (const auto& call : addOne.calls) EXPECT_EQ(call.find("0,0,2"), std::string::npos);
    }
    {
        // A prefixed table gets prefixed elements.
        const std::string sst = std::string("<x:sst xmlns:x=\"") + spreadsheetNS + "\" uniqueCount='1'><x:si><x:t>John</x:t></x:si></x:sst>";
        // The first answer goes into the old place and the second is added, so the expected table
        // has two strings. The count grows from 1 to 2 within its single quotes.
        ScriptedReplacer both{{{"0,0,0", "Ann"}, {"0,0,1", "Bob"}}};
        const std::string copy = XLSXDocument(oneSheetBook(data, sst)).rewritten(both.replacer());
        EXPECT_EQ(partOf(copy, "xl/sharedStrings.xml"),
                  std::string("<x:sst xmlns:x=\"") + spreadsheetNS + "\" uniqueCount='2'>"
                  R"(<x:si><x:t xml:space="preserve">Ann</x:t></x:si><x:si><x:t xml:space="preserve">Bob</x:t></x:si></x:sst>)");
    }
    {
        // A table cut off before its close tag: changing strings works, adding one fails.
        const std::string cut = std::string("<sst xmlns=\"") + spreadsheetNS + "\"><si><t>John</t></si>";
        // The table ends after its only string, with no close tag.
        XLSXDocument doc(oneSheetBook(data, cut));
        // Both cells get the same text, so the old place is enough and nothing has to be added.
        ScriptedReplacer change{{{"0,0,0", "Mark"}, {"0,0,1", "Mark"}}};
        XLSXDocument copy(doc.rewritten(change.replacer()));
        EXPECT_EQ(copy.shared.at(0).text, u"Mark");
        // A1 keeps "John" and B1 needs "Paul", so a second string is wanted and there is no close
        // tag to put it before.
        ScriptedReplacer add{{{"0,0,1", "Paul"}}};
        try {
            doc.rewritten(add.replacer());
            // Reached only if the rewrite returned; without this line a missing exception would
            // let the test pass.
            ADD_FAILURE() << "an added string needs the close tag";
        } catch (const XLSXDocument::Failure& f) {
            EXPECT_STREQ(f.what(), "The workbook’s shared strings are damaged.");
            EXPECT_EQ(f.code(), XLSXDocument::Failure::Code::sharedStringsDamaged);
        }
    }
}

TEST(Workbook, InlineAndFormulaRewriting) {
    const std::string x = std::string("xmlns:x=\"") + spreadsheetNS + "\"";
    // Holds an inline string with a phonetic run, a formula with a text result and a plain number.
    const std::string sheet =
        "<x:worksheet " + x + "><x:sheetData><x:row r=\"1\">"
        "<x:c r=\"A1\" t=\"inlineStr\"><x:is><x:r><x:t>Jo</x:t></x:r><x:rPh><x:t>ジ</x:t></x:rPh></x:is></x:c>"
        "<x:c r=\"B1\" t=\"str\"><x:f>A1</x:f><x:v>Jo</x:v></x:c><x:c r=\"C1\"><x:v>5</x:v></x:c>"
        "</x:row></x:sheetData></x:worksheet>";
    const std::string book = package({{"xl/workbook.xml", workbookPart({{"S", "rId1"}})}, {"xl/worksheets/sheet1.xml", sheet}});
    XLSXDocument doc(book);
    // The third answer is for the number in C1. Numbers are not offered, so it must never be used.
    ScriptedReplacer r{{{"0,0,0", "Ann \"Q\""}, {"0,0,1", "Ann & Bo"}, {"0,0,2", "never"}}};
    const std::string copy = doc.rewritten(r.replacer());
    // The inline string is replaced as a whole by one plain text, so its runs and its phonetic
    // reading go away with the old name. For the formula only the value changes, and the formula
    // itself stays. The number keeps its bytes.
    EXPECT_EQ(partOf(copy, "xl/worksheets/sheet1.xml"),
              "<x:worksheet " + x + "><x:sheetData><x:row r=\"1\">"
              "<x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">Ann &quot;Q&quot;</x:t></x:is></x:c>"
              "<x:c r=\"B1\" t=\"str\"><x:f>A1</x:f><x:v>Ann &amp; Bo</x:v></x:c><x:c r=\"C1\"><x:v>5</x:v></x:c>"
              "</x:row></x:sheetData></x:worksheet>");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"0,0,0=Jo", "0,0,1=Jo"}));
}

// Control characters XML 1.0 cannot hold are written as the workbook's own _xHHHH_ escape.
TEST(Workbook, ControlCharactersUseTheWorkbookEscape) {
    CORVANE_REQUIRE_TOOL("xmllint");
    // One cell of each kind that is written by its own route: shared string, inline string and
    // formula text.
    const std::string book = oneSheetBook(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>b</t></is></c><c r="C1" t="str"><v>c</v></c></row>)",
        sharedPart({"a"}));
    // The first literal is split after \x01 because a hex escape takes in every hex digit that
    // follows, and "B" is one. The lone NUL needs an explicit length, as a plain literal would end
    // before it.
    ScriptedReplacer r{{{"0,0,0", "A\x01" "B\tC\r\nD\x1f"}, {"0,0,1", "\x0b"}, {"0,0,2", std::string("\0", 1)}}};
    const std::string copy = XLSXDocument(book).rewritten(r.replacer());
    const std::string sst = partOf(copy, "xl/sharedStrings.xml"), sheet = partOf(copy, "xl/worksheets/sheet1.xml");
    // Tab and line feed are allowed in XML and stay. The carriage return is allowed too, but a
    // parser would turn a bare one into a line feed, so it is written as a character reference.
    EXPECT_NE(sst.find("A_x0001_B\tC&#13;\nD_x001F_</t>"), std::string::npos) << sst;
    EXPECT_NE(sheet.find(">_x000B_</t>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<v>_x0000_</v>"), std::string::npos) << sheet;
    TempDir dir;
    for (const auto& part : {sst, sheet}) {
        // XML 1.0 forbids most control characters even as references, so xmllint would refuse a
        // part in which one had slipped through.
        auto result = run({"xmllint", "--noout", dir.write("part.xml", part).string()});
        EXPECT_EQ(result.status, 0) << result.output;
    }
}

TEST(Workbook, ReplacerOrder) {
    // In the first sheet B2 comes before A2, and A2 occurs twice, first as a number and then as
    // text. This tells order in the file apart from order by address.
    const std::string book = package({
        {"xl/workbook.xml", workbookPart({{"One", "rId1"}, {"Two", "rId2"}})},
        {"xl/_rels/workbook.xml.rels", workbookRels({{"rId1", "worksheets/a.xml"}, {"rId2", "worksheets/b.xml"}, {"rId3", "sharedStrings.xml"}})},
        {"xl/worksheets/a.xml", sheetPart(R"(<row r="2"><c r="B2" t="s"><v>1</v></c><c r="A2"><v>3</v></c><c r="A2" t="str"><v>f</v></c></row>)")},
        {"xl/worksheets/b.xml", sheetPart(R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>i</t></is></c></row>)")},
        {"xl/sharedStrings.xml", sharedPart({"zero", "one", "two"})},
    });
    // Has no answers, so it only records the calls and leaves every text alone.
    ScriptedReplacer r;
    XLSXDocument doc(book);
    const std::string copy = doc.rewritten(r.replacer());
    // Sheets come in workbook order and cells in file order, and a shared string is offered anew
    // for each cell that names it: "one" appears under both sheets. The strings named by no cell
    // follow at the end in table order. The number 3 is not offered.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"0,1,1=one", "0,1,0=f", "1,0,0=one", "1,0,2=i", "loose:zero=zero",
                                                 "loose:two=two"}));
    // Nothing changed: every part keeps its bytes.
    ZipArchive before(book), after(copy);
    for (const auto& e : before.entries()) EXPECT_EQ(after.contents(*after.entry(e.path)), before.contents(e));
}

namespace {

// Sheet bytes with the contents of v and is elements left out: what must survive a rewrite.
std::string withoutValues(const std::string& xml) {
    std::string out;
    std::size_t at = 0;
    while (at < xml.size()) {
        // Finds the nearer of the two elements. A search that fails gives npos, the largest value,
        // so the smaller result is a real hit whenever there is one.
        std::size_t v = xml.find("<v>", at), is = xml.find("<is>", at);
        std::size_t next = std::min(v, is);
        if (next == std::string::npos) break;
        const std::string close = next == v ? "</v>" : "</is>";
        std::size_t end = xml.find(close, next);
        // An element without its end tag stops the search, and the rest is then copied unchanged
        // by the return.
        if (end == std::string::npos) break;
        // Copies everything up to the element and its start tag, then goes on at the end tag, so
        // "<f>A1</f><v>Jo</v>" becomes "<f>A1</f><v></v>". The emptied tags stay, and a rewrite
        // that lost a whole element would still differ.
        out += xml.substr(at, next - at) + (next == v ? "<v>" : "<is>");
        at = end;
    }
    return out + xml.substr(at);
}

}  // namespace

// Swapping openpyxl's own workbooks: openpyxl reads the new values, every rewritten part is
// well-formed, every other part keeps its bytes, and the sheets change only inside values.
TEST(Workbook, RewrittenWorkbooksReadBackInOutsideTools) {
    CORVANE_REQUIRE_PYTHON("openpyxl");
    CORVANE_REQUIRE_TOOL("xmllint");
    CORVANE_REQUIRE_TOOL("unzip");
    // The new values include accented letters, characters that XML must escape and a different
    // number of lines.
    const std::map<std::u16string, std::u16string> swaps{
        {u"John Smith", u"Mark Jones"}, {u"Ann Lee", u"Zoë Čapek & <Co>"}, {u"john.smith@example.com", u"m.j@example.net"},
        {u"Springfield", u"Lakeview"},   {u"two\nlines", u"three\nshort\nlines"}};
    for (const char* name : {"xlsx/openpyxl.xlsx", "xlsx/shared.xlsx"}) {
        const std::string original = fixture(name);
        XLSXDocument doc(original);
        std::map<std::tuple<int64_t, int64_t, int64_t>, std::u16string> expected;
        // Sheet 2's "John Smith" is left alone, so one shared string must split in two.
        auto replacer = [&](const std::optional<CellRef>& ref, const std::u16string& t) -> std::optional<std::u16string> {
            // Gives no answer for this one sheet, while other cells with the name are changed.
            if (ref && ref->sheet == 1 && t == u"John Smith") return std::nullopt;
            auto it = swaps.find(t);
            if (it == swaps.end()) return std::nullopt;
            // Only cells are noted. A loose string has no address at which openpyxl could show it.
            if (ref) expected[{ref->sheet, ref->row, ref->column}] = it->second;
            return it->second;
        };
        const std::string copy = doc.rewritten(replacer);
        // If the fixtures held none of these texts, everything below would pass without testing a
        // change.
        ASSERT_FALSE(expected.empty());

        TempDir dir;
        const auto before = dir.write("before.xlsx", original), after = dir.write("after.xlsx", copy);
        nlohmann::json cellsBefore = openpyxlCells(before), cellsAfter = openpyxlCells(after);
        // Swapping texts neither adds nor removes cells, so the two lists can be walked side by
        // side by index.
        ASSERT_EQ(cellsBefore.size(), cellsAfter.size()) << name;
        for (std::size_t i = 0; i < cellsBefore.size(); ++i) {
            auto at = std::tuple{cellsBefore[i][0].get<int64_t>(), cellsBefore[i][1].get<int64_t>(), cellsBefore[i][2].get<int64_t>()};
            auto it = expected.find(at);
            // Changed cells must show the new text, and all others must be exactly as before, type
            // and position included.
            if (it != expected.end())
                EXPECT_EQ(cellsAfter[i][3].get<std::string>(), utf8(it->second)) << name << cellsBefore[i].dump();
            else
                EXPECT_EQ(cellsAfter[i], cellsBefore[i]) << name;
        }

        ZipArchive zip(original);
        // Only sheets and the shared strings may change.
        std::set<std::u16string> rewrittenParts;
        // The paths come from the document, not from fixed names, so a fixture with differently
        // named sheets is handled as well.
        for (const auto& sheet : doc.sheets) rewrittenParts.insert(sheet.path);
        if (doc.sharedPath) rewrittenParts.insert(*doc.sharedPath);
        for (const auto& path : zip.paths()) {
            std::string pattern;  // unzip reads names as patterns: "[" must match itself
            for (char ch : utf8(path)) pattern += ch == '[' ? std::string("[[]") : std::string(1, ch);
            auto oldPart = run({"unzip", "-p", before.string(), pattern});
            auto newPart = run({"unzip", "-p", after.string(), pattern});
            ASSERT_EQ(oldPart.status, 0) << utf8(path);
            if (!rewrittenParts.count(path)) {
                EXPECT_EQ(newPart.output, oldPart.output) << utf8(path);
                continue;
            }
            auto lint = run({"xmllint", "--noout", dir.write("part.xml", newPart.output).string()});
            EXPECT_EQ(lint.status, 0) << utf8(path) << lint.output;
            // The shared strings are left out here: the table may gain strings and a new count, so
            // it is not limited to changes inside values.
            if (path != doc.sharedPath) {
                EXPECT_EQ(withoutValues(newPart.output), withoutValues(oldPart.output)) << utf8(path);
            }
        }
    }
}

// Cut or garbled parts read as far as they go and rewrite without fault (run under the sanitizers).
TEST(Workbook, DamagedPartsNeverCrash) {
    // Uses every kind of cell, a formula, a phonetic run and a row without a number, so that
    // damage can fall on many branches of the reader.
    const std::string sheet = sheetPart(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><r><t>Jo</t></r><rPh><t>x</t></rPh></is></c>)"
        R"(<c r="C1" t="str"><f>A1</f><v>Ann</v></c><c r="D1" t="s"><v>1</v></c></row><row><c t="b"><v>1</v></c></row>)");
    const std::string shared = sharedPart({"John", "Ann"}, R"( count="2" uniqueCount="2")");
    // Changes every text it is given and adds brackets and a control character, so each kind of
    // rewrite runs on the damaged parts and its escaping runs too.
    auto everyone = [](const std::optional<CellRef>&, const std::u16string& t) -> std::optional<std::u16string> {
        return u"<new " + t + u"\x01>";
    };
    // A fixed seed makes each run damage the same bytes. The numbers are used directly, since the
    // standard fixes this generator's output but not that of its distributions.
    std::mt19937 rng(11);
    const char noise[] = "<>/\"'=&;: xv";
    for (int round = 0; round < 600; ++round) {
        std::string s = sheet, t = shared;
        // Odd rounds damage the sheet and even rounds the shared strings; the other part stays
        // whole.
        std::string& victim = round % 2 ? s : t;
        if (round % 3 == 0) {
            // The extra 1 lets the length be anything from zero to the full size, so an empty part
            // is among the cuts.
            victim.resize(rng() % (victim.size() + 1));
        } else {
            // Puts three characters that matter to XML at random places. The size is reduced by 1
            // to leave out the literal's closing NUL.
            for (int k = 0; k < 3; ++k) victim[rng() % victim.size()] = noise[rng() % (sizeof noise - 1)];
        }
        try {
            XLSXDocument doc(oneSheetBook(s, t));
            for (std::size_t i = 0; i < doc.sheets.size(); ++i) doc.grid(i);
            // Opens the result again, so a rewrite that produced an unreadable package would show
            // as well.
            XLSXDocument copy(doc.rewritten(everyone));
        } catch (const tavrel::Failure&) {
            // A clear sentence is a fine outcome; a crash or another exception is not.
        }
    }
}

// The shortcuts for the usual cell and shared-string forms read exactly what the general walk
// reads, over many generated parts that mix the usual forms with every unusual one.
TEST(Workbook, ShortcutReadingEqualsTheGeneralWalk) {
    // Pieces that may stand between cells: rows with usable, missing, encoded and negative
    // numbers, and cells inside a comment, an instruction or a CDATA section, which are no cells.
    // The shortcut has to spot these forms and leave them to the general walk.
    const char* const rows[] = {R"(<row r="3">)", "<row>", R"(<row r="x">)", R"(<row r='7' spans="1:2">)",
                                R"(<row r="&#52;">)", "</row>", R"(<row r="-1">)", R"(<row r="9"/>)",
                                R"(<x:row r="4">)", R"(<!-- <c r="Z1" t="s"><v>1</v></c> -->)", "<?pi <c>?>",
                                R"(<![CDATA[<c r="Y1"><v>1</v></c>]]>)", "<v>3</v>", R"(<cols a="<c>"/>)",
                                "<c:x>", "<", "<c", "</c>", "<>"};
    // "&#73;9" is I9 and "&#115;" is s, so the fifth-from-plain forms mean ordinary things in
    // unusual spelling. Others vary the quotes, the spacing and the prefix, repeat an attribute or
    // put ">" inside a value.
    const char* const cellTags[] = {
        R"(<c r="B3" t="s">)", R"(<c r="A1">)", R"(<c t="s">)", R"(<c r="$C$9" t="s" s="2">)", R"(<x:c r="D4" t="s">)",
        R"(<c r="E5" t="inlineStr">)", R"(<c r="F6" t="str">)", R"(<c r="G7" t="b">)", R"(<c r="H8" t="n">)",
        R"(<c r="&#73;9" t="&#115;">)", R"(<c r='J10' t='s'>)", R"(<c r="K11" t="e">)", R"(<c r="1A">)",
        R"(<c r="Ä1" t="s">)", R"(<c  r = "L12"  t = "s" >)", R"(<c r="M13" t="s" t="str">)", R"(<c r="N14"/>)",
        "<c>", R"(<c r="O15" a=">" t="s">)"};
    // Index values that fit, lie outside the list, are negative or overflow, next to bodies with
    // no value, with two, or with one that never closes.
    const char* const bodies[] = {"<v>0</v>", "<v>1</v>", "<v>2</v>", "<v>12</v>", "<v> 1 </v>", "<v>&#49;</v>",
                                  "<v></v>", "<v>-1</v>", "<v>99999999999999999999</v>", "<v>Ann</v>",
                                  "<f>A1</f><v>x</v>", "<is><t>hi</t></is>",
                                  "<is><r><t>a</t></r><rPh><t>b</t></rPh></is>", "", "<!-- <v>5</v> --><v>1</v>",
                                  "<v>1</v><v>2</v>", "<x:v>1</x:v>", "<v>1<b/></v>", "<v>1", "<v>é</v>",
                                  "<v>1</v >", "text"};
    // Only the first few are in a usual form. The rest have nested or unclosed strings, a longer
    // tag name that merely starts with "t", and a stray end tag inside the text.
    const char* const strings[] = {"<si><t>abc</t></si>", R"(<si><t xml:space="preserve"> a </t></si>)",
                                   "<si><r><t>a</t></r><r><t>b</t></r></si>", "<si><t>a</t><rPh><t>x</t></rPh></si>",
                                   "<si/>", "<si><t/></si>", "<si><t>a&amp;b</t></si>", R"(<si><t a="<">x</t></si>)",
                                   "<si><tt>q</tt></si>", "<si><t>x</t ></si>", "<si><t>é</t></si>",
                                   "<x:si><x:t>p</x:t></x:si>", "<si><t>a</t>", "<si><si><t>n</t></si></si>",
                                   "<si><t><![CDATA[z]]></t></si>", "<si><t>1</t><t>2</t></si>", "<si>\n<t>s</t></si>",
                                   "<si><t\t>tab</t></si>", "<si><t>a</x></t></si>", "<si><t>a</si>"};
    std::mt19937 rng(5);
    // Takes the table by reference to the array; passed as a pointer it would lose its length and
    // std::size would not compile.
    auto pick = [&](const auto& table) { return std::string(table[rng() % std::size(table)]); };
    for (int round = 0; round < 1500; ++round) {
        std::string shared = R"(<sst count="3">)";
        const int stringCount = int(rng() % 8);
        for (int i = 0; i < stringCount; ++i) shared += pick(strings);
        // One table in four, on average, has no close tag.
        if (rng() % 4) shared += "</sst>";
        std::optional<ByteRange> generalTag, shortcutTag;
        // The last argument asks for the general walk, which serves as the reference. The table's
        // tag is compared as well, because a rewrite needs it to correct the count.
        const auto general = XLSXDocument::readSharedStrings(shared, &generalTag, true);
        const auto shortcut = XLSXDocument::readSharedStrings(shared, &shortcutTag);
        ASSERT_EQ(shortcut, general) << shared;
        ASSERT_EQ(shortcutTag, generalTag) << shared;

        std::string sheet = "<sheetData>";
        const int pieces = int(rng() % 12);
        for (int i = 0; i < pieces; ++i) {
            if (rng() % 4 == 0) {
                sheet += pick(rows);
                continue;
            }
            std::string tag = pick(cellTags);
            // The end tag has to carry the prefix of its start tag, or each prefixed cell would
            // count as unclosed.
            const bool prefixed = tag.starts_with("<x:");
            sheet += tag;
            if (tag.ends_with("/>")) continue;
            sheet += pick(bodies);
            // About one cell in eight stays open, so the next piece lands inside it.
            if (rng() % 8) sheet += prefixed ? "</x:c>" : "</c>";
        }
        if (rng() % 3) sheet += "</sheetData>";
        // Both readings get the same list of strings, so a difference can only come from reading
        // the cells.
        ASSERT_EQ(XLSXDocument::readCells(sheet, general), XLSXDocument::readCells(sheet, general, true)) << sheet;
    }
}

// Cells read their shared strings in place, where the workbook keeps them: a copy reads them
// after the original is gone.
TEST(Workbook, CopiesReadTheirOwnSharedStrings) {
    const std::string book = oneSheetBook(
        R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>0</v></c><c r="C1" t="s"><v>0</v></c></row>)",
        sharedPart({"John", "Ann"}));
    // Held in an optional so that it can be destroyed in the middle of the test while the copies
    // live on.
    std::optional<XLSXDocument> original(std::in_place, book);
    XLSXDocument copy(*original);
    // Starts out as a different workbook, so the assignment has to replace existing cells and
    // strings, not just fill an empty document.
    XLSXDocument assigned(oneSheetBook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
    assigned = *original;
    // From here on, a cell that still pointed into the first document's strings would read freed
    // memory.
    original.reset();
    for (const XLSXDocument* doc : {&copy, &assigned}) {
        ASSERT_EQ(doc->sheets[0].cells.size(), 3u);
        EXPECT_EQ(doc->sheets[0].cells[0].text.str(), u"Ann");
        // Compares addresses, not only texts: B1 names string 0, and its text has to be the very
        // one held in this document's own table.
        EXPECT_EQ(doc->sheets[0].cells[1].text.str().data(), doc->shared[0].text.str().data());
        EXPECT_EQ(doc->sheets[0].cells[1].text, u"John");
        EXPECT_EQ(doc->grid(0)[0][2].text, u"John");
    }
}

// Texts written into parts: the ASCII shortcut writes exactly what the general escape writes.
TEST(Workbook, PartTextShortcutEqualsTheGeneralEscape) {
    // Fixes the result by hand once, since the comparison below would not notice a mistake that
    // both ways of writing share.
    EXPECT_EQ(XLSXDocument::partText(u"a&b<c>\"d'\r\t\n\x01\x1f"), "a&amp;b&lt;c&gt;&quot;d'&#13;\t\n_x0001__x001F_");
    // The first 15 entries are ASCII. After them come an accented letter, a curly quote, two
    // values that are no XML characters and the two halves of a surrogate pair, which can turn up
    // together or alone. The last three are pieces of the _xHHHH_ form.
    const char16_t alphabet[] = {u'a', u'Z', u' ', u'&', u'<', u'>', u'"', u'\'', u'\r', u'\t', u'\n', 0x00, 0x01,
                                 0x1F, 0x7F, 0xE9, 0x2019, 0xFFFE, 0xFFFF, 0xD83D, 0xDE00, u'_', u'x', u'0'};
    std::mt19937 rng(9);
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        // Odd rounds draw from the whole alphabet and even rounds from its ASCII part only, so the
        // shortcut gets plenty of texts it can handle itself. A text has 0 to 11 units.
        for (int n = int(rng() % 12); n > 0; --n) text += alphabet[rng() % (round % 2 ? std::size(alphabet) : 15)];
        ASSERT_EQ(XLSXDocument::partText(text), XLSXDocument::partText(text, true)) << utf8(text);
    }
}

namespace {

// Sets four workers for one test, and gives the machine's number back after it.
struct FourWorkers {
    // Set explicitly so that the parallel code runs the same way on a machine with a single core.
    // The destructor also runs when an ASSERT returns early, so later tests do not inherit the
    // setting.
    FourWorkers() { parallel::setWorkerCount(4); }
    ~FourWorkers() { parallel::setWorkerCount(0); }
};

struct SheetCase {
    const char* what;
    std::string xml;
};

// A sheet of 70,000 rows (a shared string, a number, then `more` of row n) in the forms a large
// sheet's reading must meet: plain rows, an extension list after the cells, and forms that send
// the reading back to one go (a comment, rows without numbers, a prefixed cell) in the middle.
std::vector<SheetCase> largeSheets(const std::string& ns, std::string (*more)(const std::string& n)) {
    // Builds one sheet from three variable pieces: what stands in the middle, what follows the
    // cells, and how each row starts.
    auto sheet = [&](const std::string& middle, const std::string& end, const char* rowStart) {
        std::string xml = "<worksheet xmlns=\"" + ns + "\"><sheetData>";
        for (int r = 1; r <= 70000; ++r) {
            const std::string n = std::to_string(r);
            // Only the plain row start gets a number, giving <row r="1">. Any other start is
            // closed as it is, which leaves the rows unnumbered.
            xml += rowStart + (std::string(rowStart) == "<row " ? "r=\"" + n + "\"" : std::string()) + ">";
            // The index runs through 0, 1 and 2, so with a table of only two strings every third
            // of these cells names a string that does not exist.
            xml += "<c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c>";
            xml += "<c r=\"B" + n + "\"><v>" + n + ".5</v></c>" + more(n) + "</row>";
            // Placed after row 35,000, half way down, so that a reader working from several
            // starting points meets it in the inner part of the sheet and not at an edge.
            if (r == 35000) xml += middle;
        }
        return xml + "</sheetData>" + end + "</worksheet>";
    };
    std::vector<SheetCase> cases;
    cases.push_back({"plain", sheet("", "", "<row ")});
    cases.push_back({"an extension list after the cells",
                     sheet("", R"(<extLst><x14:ext><x14:c r="Z1"><v>1</v></x14:c></x14:ext></extLst>)", "<row ")});
    // The comment holds a complete row with a cell. Taken for markup, it would add a cell and set
    // the row count back to 9.
    cases.push_back({"a comment in the middle", sheet("<!-- <row r=\"9\"><c><v>1</v></c></row> -->", "", "<row ")});
    cases.push_back({"rows without numbers", sheet("", "", "<row spans=\"1:3\" ")});
    // This cell stands between two rows, under a prefix the others do not have.
    cases.push_back({"a prefixed cell in the middle", sheet(R"(<x:c r="D35000" t="s"><v>1</v></x:c>)", "", "<row ")});
    return cases;
}

}  // namespace

// A large sheet is read in pieces on several threads; whatever it holds, the cells are those
// the general reading gives: plain rows, an extension list after the cells, and forms that send
// the reading back to one go (a comment, rows without numbers, a prefixed cell) in the middle.
TEST(Workbook, LargeSheetsReadInPiecesAsInOneGo) {
    const FourWorkers workers;
    const std::vector<XLSXDocument::SharedString> shared = XLSXDocument::readSharedStrings(
        R"(<sst><si><t>Ann</t></si><si><t>Bo &amp; Cy</t></si></sst>)", nullptr);
    // The added cell has no reference, so it has to find its column from the cell before it. The
    // lambda captures nothing and can therefore be passed as a plain function pointer.
    const std::vector<SheetCase> cases = largeSheets("main", [](const std::string& n) {
        return "<c t=\"inlineStr\"><is><t>note " + n + "</t></is></c>";
    });
    for (const auto& c : cases) {
        const auto cells = XLSXDocument::readCells(c.xml, shared);
        // 70,000 rows with three cells each make 210,000. The case with a prefixed cell has one
        // more, so this is a lower bound; it also keeps two empty readings from passing as equal.
        EXPECT_GE(cells.size(), 210000u) << c.what;
        // Compares inside EXPECT_TRUE, as EXPECT_EQ would print both lists, some 200,000 cells
        // each, on a failure.
        EXPECT_TRUE(cells == XLSXDocument::readCells(c.xml, shared, true)) << c.what;
    }
}

namespace {

// One byte of the part's compressed bytes, `1/fraction` of the way in, is changed: opening the
// workbook fails with the sentence inflating the part whole gives, however the part is read.
void expectDamagedPartFailsAsInOneGo(const std::string& book, std::u16string_view path, std::size_t fraction,
                                     const std::string& what) {
    std::string damaged = book;
    ZipArchive zip(book);
    const auto entry = *zip.entry(path);
    const std::string stored = zip.storedData(entry);
    // The part's compressed bytes stand unchanged in the package, so a slice of 64 of them leads
    // to their position there. With a fraction of 2 that is the middle of the part, with 3 a third
    // of the way in.
    const std::size_t at = damaged.find(stored.substr(stored.size() / fraction, 64));
    ASSERT_NE(at, std::string::npos) << what;
    // Flips a single bit, so the byte is sure to differ while all sizes and offsets stay as they
    // were.
    damaged[at] = char(damaged[at] ^ 0x20);
    std::string inOneGo;
    try {
        // The entry comes from the intact archive but still describes this one, since only a byte
        // of the data changed.
        ZipArchive(damaged).contents(entry);
    } catch (const ZipArchive::Failure& e) {
        inOneGo = e.what();
    }
    // Without a failure here there would be nothing to compare with. The assertion leaves only
    // this helper; the calling test goes on.
    ASSERT_FALSE(inOneGo.empty()) << what;
    try {
        XLSXDocument again(damaged);
        ADD_FAILURE() << what << ": a damaged part was read";
    } catch (const ZipArchive::Failure& e) {
        // Only archive failures are caught, so a damaged part that surfaces as a workbook failure,
        // or as anything else, fails the test.
        EXPECT_EQ(std::string(e.what()), inOneGo) << what;
    }
}

}  // namespace

// A large sheet is opened a stretch at a time, never inflated whole; whatever it holds, the cells
// are those the general reading of the whole part gives, and a damaged part fails as it always did.
TEST(Workbook, LargeSheetsOpenedAStretchAtATimeAsInOneGo) {
    const FourWorkers workers;
    const std::string shared = sharedPart({"Ann", "Bo &amp; Cy", "Dee"});
    // Adds a formula text, an inline string and a boolean to each row, all without references, so
    // rows have five cells and columns C to E follow from the cursor.
    std::vector<SheetCase> cases = largeSheets(spreadsheetNS, [](const std::string& n) {
        return "<c t=\"str\"><f>A1</f><v>f" + n + "</v></c><c t=\"inlineStr\"><is><t>note " + n +
               "</t></is></c><c t=\"b\"><v>1</v></c>";
    });
    // One row longer than several stretches, then the usual rows.
    std::string longRow = std::string(R"(<worksheet xmlns=")") + spreadsheetNS + R"("><sheetData><row r="1">)";
    // Each cell is 15 bytes, so this one row is 9 million bytes long. No row ends within it, which
    // rules out a reader that needs a row's end in each stretch.
    for (int c = 0; c < 600000; ++c) longRow += "<c><v>" + std::to_string(c % 10) + "</v></c>";
    longRow += "</row>";
    for (int r = 2; r <= 30000; ++r) longRow += "<row r=\"" + std::to_string(r) + "\"><c t=\"s\"><v>2</v></c></row>";
    longRow += "</sheetData></worksheet>";
    cases.push_back({"one long row", longRow});
    for (const auto& c : cases) {
        // Guards the generator: a sheet of 9 MiB or less might be read by another route, and the
        // test would then pass without checking what it is about.
        ASSERT_GT(c.xml.size(), std::size_t(9) << 20) << c.what;
        const std::string book = package({{"[Content_Types].xml", workbookContentTypes()},
                                          {"_rels/.rels", packageRels()},
                                          {"xl/workbook.xml", workbookPart({{"Sheet1", "rId1"}})},
                                          {"xl/_rels/workbook.xml.rels",
                                           workbookRels({{"rId1", "worksheets/sheet1.xml"}, {"rId2", "sharedStrings.xml"}})},
                                          {"xl/worksheets/sheet1.xml", c.xml},
                                          {"xl/sharedStrings.xml", shared}});
        const XLSXDocument doc(book);
        // Reads the complete XML by the general walk, with the document's own strings, so texts
        // and indexes can be compared directly.
        const auto expected = XLSXDocument::readCells(c.xml, doc.shared, true);
        const auto& cells = doc.sheets[0].cells;
        // Asserted before the loop, which indexes both lists by the same number.
        ASSERT_EQ(cells.size(), expected.size()) << c.what;
        EXPECT_GE(cells.size(), 210000u) << c.what;
        // Stops at the first difference and names the cell, instead of printing hundreds of
        // thousands of them.
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(cells[i] == expected[i]) << c.what << ", cell " << i;

        // A byte of the compressed sheet changed: the part fails its check, as inflating it whole does.
        expectDamagedPartFailsAsInOneGo(book, u"xl/worksheets/sheet1.xml", 2, c.what);
    }
}

// A large shared-strings part is read a stretch at a time too: the same strings, and strings a
// rewrite adds go where the table closes, with its count; other forms read the part in one go.
TEST(Workbook, LargeSharedStringsReadAStretchAtATimeAsInOneGo) {
    const FourWorkers workers;
    const int count = 150000;
    // The middle goes in after string 75,000 and the end after the close tag, so each case
    // disturbs the table in one place only.
    auto part = [&](const std::string& middle, const std::string& end) {
        std::string xml = std::string("<?xml version=\"1.0\"?>\n<sst xmlns=\"") + spreadsheetNS + "\" count=\"9\" uniqueCount=\"" +
                          std::to_string(count) + "\">";
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            // Every seventh string has two runs and a phonetic reading, and of the others every
            // eleventh is self-closing. String 0 is a plain one, with escaped brackets in it; the
            // rewrite below uses it.
            if (i % 7 == 3)
                xml += "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">Rich " + n + " </t></r><r><t>&amp; more</t></r>"
                       "<rPh sb=\"0\" eb=\"1\"><t>ruby</t></rPh></si>";
            else if (i % 11 == 5)
                xml += "<si/>";
            else
                xml += "<si><t>Person number " + n + " of the long list &lt;" + n + "&gt;</t></si>";
            if (i == count / 2) xml += middle;
        }
        return xml + "</sst>" + end;
    };
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"plain", part("", "")},
        {"text after the table", part("", "\n<!-- end -->")},
        {"a comment in the middle", part("<!-- <si><t>not a string</t></si> -->", "")},
        {"a prefixed string in the middle", part("<x:si><x:t>prefixed</x:t></x:si>", "")},
        {"a string inside a string", part("<si><r><si><t>inner</t></si></r></si>", "")},
        {"a string left open in the middle", part("<si><t>open", "")},
    };
    // Both cells name string 0, so answering them differently forces the table to grow.
    const std::string sheet = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>0</v></c></row>)";
    for (const auto& c : cases) {
        ASSERT_GT(c.xml.size(), std::size_t(9) << 20) << c.what;
        const std::string book = oneSheetBook(sheet, c.xml);
        const XLSXDocument doc(book);
        // Filled by the general reading as in the tests above; only the strings are compared here.
        std::optional<ByteRange> tableTag;
        const auto expected = XLSXDocument::readSharedStrings(c.xml, &tableTag, true);
        ASSERT_EQ(doc.shared.size(), expected.size()) << c.what;
        // A lower bound, because some cases bring extra strings with them.
        EXPECT_GE(doc.shared.size(), std::size_t(count)) << c.what;
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE(doc.shared[i] == expected[i]) << c.what << ", string " << i;

        // The second cell keeps its text while the first changes it: the string it keeps is added.
        const std::string copy = doc.rewritten([](const std::optional<CellRef>& ref, const std::u16string& t) {
            // A1 turns into "Ann" and takes string 0. B1 gives its own text back, which now has no
            // place and has to be added. Loose strings have no address and come back unchanged.
            return ref && ref->column == 0 ? std::optional<std::u16string>(u"Ann") : std::optional<std::u16string>(t);
        });
        const std::string written = partOf(copy, "xl/sharedStrings.xml");
        // Includes the close tag, so finding it proves that the string was added directly before
        // the end of the table, with its brackets escaped again.
        const std::string added = "<si><t xml:space=\"preserve\">Person number 0 of the long list &lt;0&gt;</t></si></sst>";
        EXPECT_NE(written.find(added), std::string::npos) << c.what;
        // The plain table declares 150000 strings and must declare 150001 afterwards. Where the
        // middle adds strings, the number follows those actually read, not the one that was
        // declared.
        EXPECT_NE(written.find("uniqueCount=\"" + std::to_string(expected.size() + 1) + "\""), std::string::npos) << c.what;
        const XLSXDocument reread(copy);
        EXPECT_EQ(reread.sheets[0].cells[0].text, u"Ann") << c.what;
        EXPECT_EQ(reread.sheets[0].cells[1].text, u"Person number 0 of the long list <0>") << c.what;

        // A byte of the compressed strings changed: the part fails its check, as inflating it whole does.
        expectDamagedPartFailsAsInOneGo(book, u"xl/sharedStrings.xml", 3, c.what);
    }
}

// The rewritten shared strings are compressed as they are written; where that is no smaller
// (bytes that do not compress, in a comment here) the part is stored as it is, with the same
// bytes either way.
TEST(Workbook, RewrittenSharedStringsStoredOrCompressed) {
    std::mt19937 rng(5);
    std::string noise(20000, ' ');
    // Random bytes hardly shrink under compression. The four excluded characters keep the noise
    // from ending its comment early or looking like markup.
    for (auto& c : noise)
        do c = static_cast<char>(rng()); while (c == '-' || c == '<' || c == '>' || c == '&');
    struct Case {
        const char* what;
        std::string comment;
        std::size_t strings;
        std::uint16_t method;
    };
    // In the ZIP format method 0 means stored and method 8 means deflated. The comment weighs far
    // more than the single string, so the first part as a whole does not get smaller.
    const Case cases[] = {{"bytes that do not compress are stored", "<!--" + noise + "-->", 1, 0},
                          {"a large part is compressed", "", 20000, 8}};
    for (const auto& c : cases) {
        std::string sst = "<sst>" + c.comment, rows, expected = "<sst>" + c.comment;
        std::map<std::string, std::string> answers;
        for (std::size_t i = 0; i < c.strings; ++i) {
            const std::string n = std::to_string(i);
            sst += "<si><t>N" + n + "</t></si>";
            // Each string is named by one cell and changed in its own place, so none is added and
            // the expected table can be built alongside the source. The comment has to come
            // through byte for byte.
            expected += "<si><t xml:space=\"preserve\">M" + n + "</t></si>";
            rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\" t=\"s\"><v>" + n +
                    "</v></c></row>";
            // The row index equals the string's number, and everything is in sheet 0, column 0.
            answers["0," + n + ",0"] = "M" + n;
        }
        ScriptedReplacer r{answers};
        const std::string copy = XLSXDocument(oneSheetBook(rows, sst + "</sst>")).rewritten(r.replacer());
        const ZipArchive zip(copy);
        const auto entry = zip.entry(u"xl/sharedStrings.xml");
        ASSERT_TRUE(entry) << c.what;
        EXPECT_EQ(entry->method, c.method) << c.what;
        EXPECT_EQ(zip.contents(*entry), expected + "</sst>") << c.what;
    }
}

// Written on every core, the shared strings' part is written while the cells are still being
// answered: the copy is still the one the serial writer makes, with the same count, whatever the
// order in which cells name the strings, whether later cells keep a string's text or add strings,
// and where the table's count and close tag stand.
TEST(Workbook, SharedStringsWrittenAheadAsInTurn) {
    const FourWorkers workers;
    // More strings than a few batches, and more cells than a few windows of answers.
    constexpr int strings = 40000, laterRows = 2000, apart = 17000;
    // Row r names string r, and every 9th string is named by no cell.
    auto named = [](int r) -> std::vector<int> {
        // Strings 8, 17, 26 and so on are left to be offered as loose ones. Rows from 40,000 on
        // name nothing here.
        if (r >= strings || r % 9 == 8) return {};
        return {r};
    };
    // Strings named again, twice, far apart: in later rows of their own, or beside the others.
    auto againLater = [&](int r) -> std::vector<int> {
        if (r < strings) return named(r);
        // Stepping by 97 modulo 1000 visits the first thousand strings in a scattered order, each
        // remainder twice over the 2,000 rows. A remainder that is one of the unnamed strings
        // moves down by one, as 17 does to 16, so those stay unnamed.
        const int s = (r - strings) * 97 % 1000;
        return {s % 9 == 8 ? s - 1 : s};
    };
    // Row 34002 names string 34002 and also 17002 and 2, so a string written long ago is needed
    // again while new ones are still being met.
    auto againBeside = [&](int r) {
        std::vector<int> out = named(r);
        for (const int back : {apart, 2 * apart})
            if (r >= back && r - back < strings && (r - back) % 9 != 8) out.push_back(r - back);
        return out;
    };
    // A string no cell named before, first named by a later row: the strings after it wait.
    auto late = [&](int r) -> std::vector<int> {
        // Does not step round the unnamed strings: row 40464 has remainder 8 and is the first to
        // name string 8, long after its neighbours were settled.
        if (r < strings) return named(r);
        return {(r - strings) * 97 % 1000};
    };
    // Row 0 names string 39999, so the strings at the start of the table are the last to be
    // settled.
    auto reversed = [&](int r) -> std::vector<int> { return r >= strings ? std::vector<int>{} : named(strings - 1 - r); };
    using Reply = std::function<std::optional<std::string>(int row, const std::string& text)>;
    const Reply changeAll = [](int, const std::string& t) { return "new " + t + " \u00e9<&>"; };
    // Judged by the last digit: a text ending in 0, 3, 6 or 9 is doubled, so "S3" becomes "S3S3",
    // and the rest get no answer.
    const Reply changeSome = [](int, const std::string& t) -> std::optional<std::string> {
        if (t.back() % 3 != 0) return std::nullopt;
        return t + t;
    };
    // Row 0 makes string 0 "new S0", and row 40000, which names it again and divides by 5, asks
    // for "other S0". The place is taken by then, so a string is added.
    const Reply otherLater = [](int row, const std::string& t) {
        return (row >= strings && row % 5 == 0 ? "other " : "new ") + t;
    };
    // Each case pairs an order in which cells name the strings with a way of answering them and a
    // form of the table around them.
    struct Case {
        const char* what;
        std::function<std::vector<int>(int)> strings;  // those row r names
        Reply reply;
        std::string before, after;  // around the strings in the table
    };
    const std::string count = R"( count="5" uniqueCount="40000")";
    const Case cases[] = {
        {"in first-use order, every text changed", named, changeAll, count, ""},
        {"some texts changed", named, changeSome, count, ""},
        {"nothing changed", named, [](int, const std::string&) { return std::nullopt; }, count, ""},
        {"named in reverse order", reversed, changeAll, count, ""},
        {"named again far later and kept", againLater, changeAll, count, ""},
        {"named again beside others and kept", againBeside, changeAll, count, ""},
        {"named first far later", late, changeAll, count, ""},
        {"a later cell's other reply adds a string", againLater, otherLater, count, ""},
        {"added strings without a count", againLater, otherLater, "", ""},
        {"a close tag before the last string", againLater, otherLater, count, "</sst><si><t>tail</t></si>"},
        {"no close tag", againLater, changeAll, count, "<si><t>tail</t></si>"},
    };
    for (const auto& c : cases) {
        std::string rows, sst = std::string("<sst xmlns=\"") + spreadsheetNS + "\"" + c.before + ">";
        for (int i = 0; i < strings; ++i) sst += "<si><t>S" + std::to_string(i) + "</t></si>";
        // A given ending takes the place of the close tag. It may hold the tag itself with a
        // string after it, or no close tag at all; the latter works only because that case adds no
        // strings.
        sst += c.after.empty() ? "</sst>" : c.after;
        for (int r = 0; r < strings + laterRows; ++r) {
            // This is the row's list of strings and hides the lambda of the same name. A row that
            // names nothing is left out completely, numbers included.
            const std::vector<int> named = c.strings(r);
            if (named.empty()) continue;
            const std::string n = std::to_string(r + 1);
            rows += "<row r=\"" + n + "\">";
            for (std::size_t k = 0; k < named.size(); ++k)
                rows += "<c r=\"" + std::string(1, char('A' + k)) + n + "\" t=\"s\"><v>" + std::to_string(named[k]) +
                        "</v></c>";
            // Numbers, so that a window of answers spans fewer rows than a batch of strings.
            for (const char column : std::string("TUVWXYZ"))
                rows += "<c r=\"" + std::string(1, column) + n + "\"><v>" + n + "</v></c>";
            rows += "</row>";
        }
        const XLSXDocument doc(oneSheetBook(rows, sst));
        // One rule serves both writers, so they can differ only in how they write. It changes no
        // shared state and can be called from several threads at once. Loose strings get row -1
        // and so never count as later rows.
        auto answer = [&](const std::optional<CellRef>& cell, const std::u16string& text) -> UnitReply {
            auto reply = c.reply(cell ? int(cell->row) : -1, utf8(text));
            if (!reply) return {};
            return {u16(*reply), 1};
        };
        int64_t serialCount = 0;
        // The serial writer takes plain texts, so the changes are added up on the side to be
        // compared with the count the parallel one reports.
        const std::string serial = doc.rewritten([&](const std::optional<CellRef>& cell, const std::u16string& text) {
            UnitReply r = answer(cell, text);
            serialCount += r.count;
            return r.text;
        });
        // Cells naming a string again are answered slowly: the strings written meanwhile must
        // still be there for them.
        const XLSXDocument::Written parallel = doc.rewritten([&]() -> UnitReplier {
            return [&](const std::optional<CellRef>& cell, const std::u16string& text) {
                // Slows down one row in 16, and there only the cells that name a string again: the
                // later rows, and any column after the first.
                if (cell && (cell->row >= strings || cell->column > 0) && cell->row % 16 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return answer(cell, text);
            };
        });
        // Compares the complete packages byte by byte, inside EXPECT_TRUE so that a failure does
        // not print megabytes of data.
        EXPECT_TRUE(parallel.data == serial) << c.what;
        EXPECT_EQ(parallel.count, serialCount) << c.what;
    }
}
