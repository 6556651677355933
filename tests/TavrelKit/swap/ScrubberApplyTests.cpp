// Writing an accepted scan: swapped copies checked with outside readers, the key merged only
// when the whole operation succeeds, and text copies of every kind of document.

#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/office/ZipArchive.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/Openpyxl.hpp"
#include "support/TestKey.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

using namespace tavrel;
using corvane::test::TempDir;
using text::u16;
using text::utf8;

// A ZIP written first with its extension and later without shares one key entry; the
// five-digit occurrence must come back without an extension it never had.
TEST(ScrubberApply, FiveDigitZipRestoresWithoutTheExtensionOfItsTwin) {
    // Each note is quoted because it holds commas, so a data row parses as one cell. The grid is
    // then three rows of one column: the header, the nine-digit note and the five-digit note.
    const std::string csv =
        "Notes\n"
        "\"Ship to 12 Main St, Springfield, IL 62704-1234 today.\"\n"
        "\"Ship to 9 Oak Ave, Springfield, IL 62704 today.\"\n";
    Spreadsheet doc(csv, u"zips.csv");
    ProjectKey key = corvane::test::testKey();
    // Scanning plans the swaps but leaves the key alone; entries reach the key when apply merges
    // them. The restores below therefore depend on apply having run with this same key object.
    Scan scan = Scrubber::scan(doc, key, {});
    auto swapped = Scrubber::apply(scan, doc, {}, key);
    // The written bytes are parsed afresh, so the checks see what a reader of the file gets and
    // not what the scan remembers.
    Spreadsheet copy(swapped.data, u"zips.csv");
    const Grid grid = copy.grid(0);
    ASSERT_EQ(grid.size(), 3u);
    EXPECT_EQ(grid[1][0].text.find(u"62704"), std::u16string::npos);
    EXPECT_EQ(grid[2][0].text.find(u"62704"), std::u16string::npos);
    EXPECT_EQ(grid[2][0].text.find(u'-'), std::u16string::npos) << utf8(grid[2][0].text);  // still five digits
    // Comparing whole files covers both directions at once: the first note must get its -1234
    // back, and the second must not gain one from the shared entry.
    EXPECT_EQ(Restorer(key).restore(copy).data, csv);
    EXPECT_EQ(Restorer::restore(key, grid[2][0].text).text, u"Ship to 9 Oak Ave, Springfield, IL 62704 today.");
}

// A word that is one row's first name and another row's surname, in two letter cases, has one
// stand-in in the columns and in the notes alike.
TEST(ScrubberApply, OneWordHasOneStandInInEveryRole) {
    // The word stands in the First column of row 1, in the Last column of row 2, and in both
    // spellings inside the notes of row 3. Grid indexes count the header as row 0.
    const std::string csv =
        "First,Last,Notes\n"
        "Mckenzie,Abbott,first row\n"
        "Dana,McKenzie,Talked to Dana McKenzie today\n"
        "Ola,Brandt,\"Mckenzie called, then McKenzie wrote\"\n";
    Spreadsheet doc(csv, u"people.csv");
    ProjectKey key = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, key, {});
    Spreadsheet copy(Scrubber::apply(scan, doc, {}, key).data, u"people.csv");
    const Grid grid = copy.grid(0);
    ASSERT_EQ(grid.size(), 4u);
    const std::u16string standIn = text::lowercased(grid[2][1].text);
    // Without this check a copy that left the word untouched would satisfy the equalities that
    // follow.
    ASSERT_NE(standIn, u"mckenzie");
    EXPECT_EQ(text::lowercased(grid[1][0].text), standIn);
    EXPECT_EQ(text::lowercased(grid[2][2].text), u"talked to " + text::lowercased(grid[2][0].text) + u" " + standIn + u" today");
    EXPECT_EQ(text::lowercased(grid[3][2].text), standIn + u" called, then " + standIn + u" wrote");
    for (const auto& entry : key.entries())
        if (text::lowercased(entry.real) == u"mckenzie") {
            EXPECT_EQ(text::lowercased(entry.standIn), standIn);
        }
}

namespace {

// Passing this set as the exclusions asks for a swap in which everything found is kept.
ItemIDSet everyItem(const Scan& scan) {
    ItemIDSet all;
    for (const auto& item : scan.items) all.insert(item.id);
    return all;
}

// Runs a Python script over the file before and after the swap and parses what it prints as JSON.
nlohmann::json python(const std::string& script, const std::filesystem::path& before,
                      const std::filesystem::path& after) {
    // The two paths reach the script as sys.argv[1] and sys.argv[2], so the printed JSON lists the
    // original first and the copy second.
    auto r = corvane::test::run({"/usr/bin/python3", "-c", script, before.string(), after.string()});
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed script is
    // reported here together with its output and control still goes on to the parse.
    EXPECT_EQ(r.status, 0) << r.output;
    return nlohmann::json::parse(r.output);
}

// What every cell should read after the swap: the planned text where there is one, else as it was.
std::u16string expectedCell(const Scan& scan, const CellRef& cell, const std::u16string& before) {
    // The preview is empty for a cell with nothing planned, and then the old text is the expected
    // one. The empty set means that no item is excluded.
    auto swapped = scan.preview(cell, before, {});
    return swapped ? *swapped : before;
}

// The UTF-8 byte order mark. It has to be defined before semicolonCSV, which is built from it,
// because globals in one source file are initialised in the order they are written.
const std::string bom = "\xEF\xBB\xBF";
// Five records, numbered 0 to 4. Records 0, 2 and 4 hold nothing to swap, so their bytes can be
// compared directly. Jane's address occurs twice, in her own Email cell and in John's notes. The
// rest is there to strain the writer: doubled quotes, a separator inside quotes, empty leading
// fields and CRLF endings.
const std::string semicolonCSV = bom +
                                 "\"Name\";Email;Notes\r\n"
                                 "\"Jane Doe\";jane@corp.example;\"said \"\"hi\"\"; twice\"\r\n"
                                 ";;\"n/a; none\"\r\n"
                                 "John Smith;\"john@corp.example\";\"cc mary@corp.example and jane@corp.example\"\r\n"
                                 ";;12\r\n";

}  // namespace

// Checks the copy twice: cell by cell through Python's csv module, which shows the values, then
// line by line on the raw bytes, which shows the quoting and line endings that a csv reader hides.
TEST(ScrubberApply, CSVCopyChangesOnlyTheFoundCells) {
    CORVANE_REQUIRE_PYTHON("csv json");
    Spreadsheet doc(semicolonCSV, u"people.csv");
    ProjectKey key = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, key, {});
    auto written = Scrubber::apply(scan, doc, {}, key);
    EXPECT_EQ(written.replaced, scan.count());
    EXPECT_EQ(written.replaced, 6);  // two names and four e-mails, two of them in one cell

    TempDir dir;
    auto before = dir.write("before.csv", semicolonCSV), after = dir.write("after.csv", written.data);
    // Reading as utf-8-sig drops the byte order mark, so the first heading compares as plain Name.
    // Opening with newline="" leaves the CRLF endings for the csv module to interpret.
    auto tables = python(R"(
import csv, json, sys
out = []
for path in sys.argv[1:]:
    with open(path, newline="", encoding="utf-8-sig") as f:
        out.append(list(csv.reader(f, delimiter=";")))
print(json.dumps(out))
)",
                         before, after);
    // The sizes are asserted before indexing, since a copy with fewer rows or fields would
    // otherwise be read past its end.
    ASSERT_EQ(tables[0].size(), tables[1].size());
    int changed = 0;
    for (std::size_t r = 0; r < tables[0].size(); ++r) {
        ASSERT_EQ(tables[0][r].size(), tables[1][r].size());
        for (std::size_t c = 0; c < tables[0][r].size(); ++c) {
            std::u16string was = u16(tables[0][r][c].get<std::string>()), now = u16(tables[1][r][c].get<std::string>());
            // A cell is addressed as sheet, row, column, counted from zero with the header as row
            // 0. A CSV has the single sheet 0, so Jane's address is at {0, 1, 1}.
            EXPECT_EQ(now, expectedCell(scan, {0, int64_t(r), int64_t(c)}, was)) << r << "," << c;
            // The grown key brings every real value back.
            EXPECT_EQ(Restorer::restore(key, now).text, was) << r << "," << c;
            changed += now != was;
        }
    }
    // Six replacements change five cells, because both addresses in John's notes sit in one cell.
    EXPECT_EQ(changed, 5);
    // The mark, the line endings and the quoting of untouched fields stay.
    EXPECT_EQ(written.data.substr(0, 3), bom);
    // Splits at CRLF and drops the endings. A copy written with bare LF would come out as one long
    // remainder, which the check after the loop and the comparison of line counts would both
    // catch.
    auto lines = [](const std::string& s) {
        std::vector<std::string> out;
        std::size_t start = 0, end;
        while ((end = s.find("\r\n", start)) != std::string::npos) {
            out.push_back(s.substr(start, end - start));
            start = end + 2;
        }
        // Holds when the text ends in CRLF, so a lost final line ending is noticed too.
        EXPECT_EQ(start, s.size());
        return out;
    };
    auto a = lines(semicolonCSV), b = lines(written.data);
    ASSERT_EQ(a.size(), b.size());
    // These three lines hold no finding and must match byte for byte, including the mark before
    // the first heading and the quotes around Name and around the field with the semicolon.
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[2], b[2]);
    EXPECT_EQ(a[4], b[4]);
    EXPECT_EQ(b[1].substr(0, 1), "\"");  // the quoted name stays quoted
    // The greeting stays in a quoted field with its inner quotes doubled; written any other way,
    // the semicolon after it would start a new column.
    EXPECT_NE(b[1].find("said \"\"hi\"\"; twice"), std::string::npos);

    // The key took the planned entries and the file's name.
    EXPECT_EQ(key.files(), std::vector<std::u16string>{u"people.csv"});
    for (const auto& [id, entries] : scan.entriesByItem)
        for (const auto& e : entries) EXPECT_EQ(key.standIn(e.real, e.kind), e.standIn);
}

TEST(ScrubberApply, ExcludingEveryItemGivesTheSameBytes) {
    Spreadsheet doc(semicolonCSV, u"people.csv");
    ProjectKey key = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, key, {});
    // The exclusions are given to apply and not to the scan, so one scan can serve several choices
    // of what to keep.
    auto written = Scrubber::apply(scan, doc, everyItem(scan), key);
    EXPECT_EQ(written.data, semicolonCSV);
    EXPECT_EQ(written.replaced, 0);
    // A run that swaps nothing leaves no trace in the key, not even the file's name.
    EXPECT_TRUE(key.files().empty());
    EXPECT_EQ(key.count(), 0u);  // kept values get no mapping

    // Keeping one item keeps every occurrence of it, and only it.
    ProjectKey other = corvane::test::testKey();
    // An item id is the kind, a bar and the value in its normalized form, so this one id covers
    // both places where the address stands.
    ItemIDSet keepJane{u"email|jane@corp.example"};
    auto partial = Scrubber::apply(scan, doc, keepJane, other);
    // Two of the six occurrences belong to Jane's address, which leaves four replaced.
    EXPECT_EQ(partial.replaced, scan.count() - 2);
    // The trailing semicolon ties this match to her Email cell, and the leading "and" ties the
    // next one to John's notes. Together they prove that both occurrences were kept.
    EXPECT_NE(partial.data.find("jane@corp.example;"), std::string::npos);
    EXPECT_NE(partial.data.find("and jane@corp.example"), std::string::npos);
    EXPECT_FALSE(other.standIn(u"jane@corp.example", EntryKind::email).has_value());
}

TEST(ScrubberApply, ApplyingTwiceListsTheFileOnce) {
    Spreadsheet doc(semicolonCSV, u"people.csv");
    ProjectKey key = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, key, {});
    auto first = Scrubber::apply(scan, doc, {}, key);
    std::size_t entries = key.count();
    // The second run meets its own entries in the key. Since they equal the planned ones, the
    // merge accepts them and adds nothing, where a differing entry would make it refuse.
    auto second = Scrubber::apply(scan, doc, {}, key);
    EXPECT_EQ(first.data, second.data);
    EXPECT_EQ(key.count(), entries);
    EXPECT_EQ(key.files().size(), 1u);
    // A scan made with the grown key plans the same stand-ins, now marked as known.
    Scan again = Scrubber::scan(doc, key, {});
    ASSERT_EQ(again.items.size(), scan.items.size());
    for (std::size_t i = 0; i < scan.items.size(); ++i) {
        // Items are compared by position, so this also relies on both scans listing them in the
        // same order.
        EXPECT_EQ(again.items[i].standIn, scan.items[i].standIn);
        EXPECT_TRUE(again.items[i].alreadyInKey);
    }
}

TEST(ScrubberApply, KeyChangedSinceTheScanIsRefusedAndLeftAlone) {
    Spreadsheet doc(semicolonCSV, u"people.csv");
    // Kept const and copied for each case, so that every conflict starts from the exact key the
    // scan was made with.
    const ProjectKey original = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, original, {});
    // The entries of a name run from its last part to its first, so back() is Jane and front()
    // would be Doe.
    const ProjectKey::Entry jane = scan.entriesByItem.at(u"name|jane doe").back();  // the first name
    ASSERT_EQ(jane.kind, EntryKind::firstName);

    // Each added entry clashes with the planned mapping for Jane in a different way. The first
    // uses capitals on purpose: the key matches values without regard to case, so JANE is the same
    // value as Jane.
    struct Case { const char* what; ProjectKey::Entry added; } cases[] = {
        {"the real value mapped to another stand-in", {EntryKind::firstName, u"JANE", u"Quentin"}},
        {"the stand-in now another value's stand-in", {EntryKind::lastName, u"Nobody", jane.standIn}},
        // The stand-in became a real value of the group: a restore could not tell them apart.
        {"the stand-in now a real value", {EntryKind::city, jane.standIn, u"Cedardale"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectKey key = original;
        key.add(c.added);
        // A dump of the key is the snapshot against which both refusals are checked, so a partial
        // merge would show up as a difference.
        const std::string json = key.toJSON().dump();
        try {
            Scrubber::apply(scan, doc, {}, key);
            // Reached when apply returns normally, which means the conflict went unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const Scrubber::Failure& f) {
            EXPECT_STREQ(f.what(), "The key changed since this file was scanned. Scan it again.");
            EXPECT_EQ(f.code(), Scrubber::Failure::Case::outdated);
        }
        EXPECT_EQ(key.toJSON().dump(), json);
        // The text copy merges the key under the same rule, so it must refuse as well and leave
        // the key as it was.
        EXPECT_THROW(Scrubber::applyText(scan, doc, {}, key), Scrubber::Failure);
        EXPECT_EQ(key.toJSON().dump(), json);
        // Keeping the changed value lets the rest through.
        EXPECT_NO_THROW(Scrubber::mergePlanned(scan, {u"name|jane doe"}, key));
    }
}

// A merge may take the key planning left whole; it must come out as merging entry by entry
// does, whatever happened to the key since the scan.
TEST(ScrubberApply, MergeEqualsEntryByEntryMerge) {
    Spreadsheet doc(semicolonCSV, u"people.csv");
    const ProjectKey original = corvane::test::testKey();
    const Scan scan = Scrubber::scan(doc, original, {});
    // The scan has to carry a planned key here; without one both merges below would take the same
    // path and the comparison would show nothing.
    ASSERT_TRUE(scan.plannedKey);
    // The copy loses its planned key, which forces the slow path and makes it the reference
    // result.
    Scan entryByEntry = scan;
    entryByEntry.plannedKey.reset();

    // Taking the planned key exactly as it stands would lose the new name and listed file in the
    // second case and Springfield in the third, and would bring in Jane Doe's entries in the
    // fourth. The last case changes the object but not its contents.
    struct Case {
        const char* what;
        std::function<void(ProjectKey&)> change;
        ItemIDSet excluding;
    } cases[] = {
        {"unchanged", [](ProjectKey&) {}, {}},
        {"renamed, a file listed", [](ProjectKey& k) { k.setName(u"Renamed"), k.files().push_back(u"old.csv"); }, {}},
        {"an unrelated entry added", [](ProjectKey& k) { k.add({EntryKind::city, u"Springfield", u"Cedardale"}); }, {}},
        {"an item left out", [](ProjectKey&) {}, {u"name|jane doe"}},
        {"a key moved away and back", [](ProjectKey& k) { ProjectKey moved = std::move(k); k = moved; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectKey key = original;
        c.change(key);
        // The expected result is worked out for the already changed key, so both merges start from
        // the same state.
        const std::string expected = Scrubber::mergePlanned(entryByEntry, c.excluding, key).toJSON().dump();
        EXPECT_EQ(Scrubber::mergePlanned(scan, c.excluding, key).toJSON().dump(), expected);
    }
}

// Planned cells too scattered to lay out in a table are looked up one by one, to the same copy.
TEST(ScrubberApply, ScatteredPlannedCellsGiveTheSameCopy) {
    Spreadsheet doc(semicolonCSV, u"people.csv");
    ProjectKey key = corvane::test::testKey();
    const Scan scan = Scrubber::scan(doc, key, {});
    Scan scattered = scan;
    // Indexing the map inserts an empty plan for that cell. A table reaching from the origin to it
    // would need 5001 by 5001 slots, about 25 million, for a sheet of five rows.
    scattered.planned[CellRef{0, 5000, 5000}];  // far beyond the sheet, with nothing planned
    // Copied before the first apply, which grows the key, so that both runs start with equal keys.
    ProjectKey other = key;
    const std::string expected = Scrubber::apply(scan, doc, {}, key).data;
    EXPECT_EQ(Scrubber::apply(scattered, doc, {}, other).data, expected);
    // Makes sure the shared result is really a swapped copy; two untouched copies would be equal
    // as well.
    EXPECT_NE(expected, semicolonCSV);
}

// A sheet may list its rows and cells in any order, and a cell twice: each is still swapped.
TEST(ScrubberApply, WorkbookCellsOutOfOrderAreSwapped) {
    // Builds a cell with inline text, so the workbook needs no shared string table.
    auto cell = [](const char* ref, const char* text) {
        return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    // Row 3 comes before row 1 and then appears again, B3 stands before A3, and C1 before B1. A
    // writer that walks the plan and the sheet side by side in ascending order would miss some of
    // these.
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"3\">" + cell("B3", "cy@corp.example") + cell("A3", "ay@corp.example") + "</row>"
        "<row r=\"1\">" + cell("A1", "ax@corp.example") + cell("C1", "note") + cell("B1", "bx@corp.example") + "</row>"
        "<row r=\"3\">" + cell("B3", "cy@corp.example") + "</row>"
        "</sheetData></worksheet>";
    // The parts a reader follows to reach the sheet: the workbook names relationship rId1, and the
    // relationships part maps it to a path relative to xl/.
    const std::string bytes = ZipArchive::build(
        {{u"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A\" r:id=\"rId1\"/></sheets></workbook>"},
         {u"xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {u"xl/worksheets/sheet1.xml", sheet}});
    Spreadsheet doc(bytes, u"book.xlsx");
    ProjectKey key = corvane::test::testKey();
    ScanOptions options;
    // Row 1 holds addresses here and not headings, so it has to be scanned as data.
    options.headerRow = false;
    const Scan scan = Scrubber::scan(doc, key, options);
    const auto written = Scrubber::apply(scan, doc, {}, key);
    // Counts written cells: A1, B1, A3 and B3 twice. The cell with "note" has nothing to swap.
    EXPECT_EQ(written.replaced, 5);
    const Grid before = doc.grid(0), after = Spreadsheet(written.data, u"book.xlsx").grid(0);
    ASSERT_EQ(after.size(), before.size());
    int swapped = 0;
    for (std::size_t r = 0; r < before.size(); ++r) {
        ASSERT_EQ(after[r].size(), before[r].size());
        for (std::size_t c = 0; c < before[r].size(); ++c) {
            const std::u16string& was = before[r][c].text;
            // The first check ties the cell to the plan. The one on the @ sign does not use the
            // plan, so it would also catch an address that the scan itself had missed.
            EXPECT_EQ(after[r][c].text, expectedCell(scan, {0, int64_t(r), int64_t(c)}, was)) << r << "," << c;
            swapped += after[r][c].text != was;
            EXPECT_EQ(after[r][c].text != was, was.find(u'@') != std::u16string::npos) << r << "," << c;
        }
    }
    // One less than the replacements, because the repeated B3 fills a single place in the grid.
    EXPECT_EQ(swapped, 4);
}

// Checks the cells through openpyxl, then opens the archive itself for the shared strings, which a
// listing of cells does not show in full.
TEST(ScrubberApply, WorkbookCopyReadByOpenpyxl) {
    CORVANE_REQUIRE_PYTHON("openpyxl");
    std::string bytes = corvane::test::fixture("scrubber/people.xlsx");
    Spreadsheet doc(bytes, u"people.xlsx");
    ProjectKey key = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, key, {});
    auto written = Scrubber::apply(scan, doc, {}, key);
    // The loose text is in the table twice and is swapped in both places.
    EXPECT_EQ(written.replaced, scan.count() + 1);

    TempDir dir;
    auto before = dir.write("before.xlsx", bytes), after = dir.write("after.xlsx", written.data);
    // openpyxl's cells, keyed "sheet,row,column": texts as they are, other values as Python prints them.
    const auto cellsOf = [](const std::filesystem::path& file) {
        std::map<std::string, std::string> cells;
        for (const auto& c : corvane::test::openpyxlCells(file).value("cells", nlohmann::json::array()))
            cells[std::to_string(c["sheet"].get<int64_t>()) + "," + std::to_string(c["row"].get<int64_t>()) + "," +
                  std::to_string(c["column"].get<int64_t>())] =
                c["text"].is_string() ? c["text"].get<std::string>() : c["repr"].get<std::string>();
        return cells;
    };
    const auto was = cellsOf(before), now = cellsOf(after);
    ASSERT_EQ(was.size(), now.size());
    int changed = 0;
    for (const auto& [where, value] : was) {
        int64_t s = 0, r = 0, c = 0;
        // Splits the map key back into the numbers of a cell reference. "0,100004,1" gives sheet
        // 0, row 100004, column 1.
        ASSERT_EQ(std::sscanf(where.c_str(), "%ld,%ld,%ld", &s, &r, &c), 3);
        ASSERT_TRUE(now.count(where)) << where;
        std::u16string old = u16(value), fresh = u16(now.at(where));
        EXPECT_EQ(fresh, expectedCell(scan, {s, r, c}, old)) << where;
        changed += fresh != old;
    }
    // A lower bound that keeps the loop from passing on a copy in which next to nothing was
    // swapped.
    EXPECT_GE(changed, 10);
    // A cell more than 100,000 rows down must be swapped too. The address is its whole text, so
    // the first planned piece is the full new value.
    EXPECT_EQ(now.at("0,100004,1"), utf8(scan.planned.at({0, 100004, 1})[0].text));
    ZipArchive copy(written.data);
    const auto sharedEntry = copy.entry(u"xl/sharedStrings.xml");
    ASSERT_TRUE(sharedEntry);
    const std::string shared = copy.contents(*sharedEntry);
    EXPECT_EQ(shared.find("jane.doe@corp.example"), std::string::npos);
    // Loose text has no cell reference, so its plan is looked up by the text itself and applied to
    // get the string expected in the table.
    const std::string loose = utf8(*Scrubber::applyPlanned(scan.plannedFor(u"Forward to jane.doe@corp.example today"),
                                                           u"Forward to jane.doe@corp.example today", {})
                                       .text);
    std::size_t first = shared.find(loose);
    ASSERT_NE(first, std::string::npos);
    // Searching again from one character past the first hit proves that the second copy was
    // swapped as well.
    EXPECT_NE(shared.find(loose, first + 1), std::string::npos);
}

// Checks paragraph text and bold runs through python-docx, then requires the text copy to give the
// same words, count and key as the written file.
TEST(ScrubberApply, WordCopyReadByPythonDocx) {
    CORVANE_REQUIRE_PYTHON("docx json");
    std::string bytes = corvane::test::fixture("scrubber/letter.docx");
    Spreadsheet doc(bytes, u"letter.docx");
    ProjectKey key = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, key, {});
    auto written = Scrubber::apply(scan, doc, {}, key);
    EXPECT_EQ(written.replaced, scan.count());
    EXPECT_GE(written.replaced, 4);

    TempDir dir;
    auto before = dir.write("before.docx", bytes), after = dir.write("after.docx", written.data);
    auto docs = python(R"(
import json, sys, docx
out = []
for path in sys.argv[1:]:
    d = docx.Document(path)
    out.append({"text": [p.text for p in d.paragraphs], "bold": [[r.text for r in p.runs if r.bold] for p in d.paragraphs]})
print(json.dumps(out))
)",
                       before, after);
    const auto& was = docs[0]["text"];
    const auto& now = docs[1]["text"];
    ASSERT_EQ(was.size(), now.size());
    for (std::size_t i = 0; i < was.size(); ++i) {
        std::u16string old = u16(was[i].get<std::string>());
        // A Word document is addressed as one sheet with its paragraphs as rows of column 0, so
        // paragraph i is {0, i, 0}.
        EXPECT_EQ(u16(now[i].get<std::string>()), expectedCell(scan, {0, int64_t(i), 0}, old)) << i;
    }
    // Compared with the original and not with the plan, which would accept whatever change had
    // been planned for this paragraph.
    EXPECT_EQ(now[2], was[2]);
    // The e-mail address was bold; its stand-in is too.
    const std::string email = utf8(scan.planned.at({0, 1, 0})[0].text);
    ASSERT_EQ(docs[1]["bold"][1].size(), 1u);
    EXPECT_EQ(docs[1]["bold"][1][0].get<std::string>(), email);

    // The text copy agrees with the file.
    ProjectKey again = corvane::test::testKey();
    // Starts from a fresh test key, so the final comparison shows that both ways of copying grow a
    // key identically.
    auto copied = Scrubber::applyText(scan, doc, {}, again);
    ASSERT_FALSE(copied.sheets.empty());
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(utf8(copied.sheets[0][i]), now[i].get<std::string>());
    EXPECT_EQ(copied.replaced, written.replaced);
    EXPECT_EQ(again.toJSON().dump(), key.toJSON().dump());
}

TEST(ScrubberApply, PDFTextIsCopiedNeverWritten) {
    // Built by hand from already extracted text: one page with two lines. No PDF bytes are needed,
    // and none exist to write back.
    PDFTextDocument pdf;
    pdf.parts = {{u"Page 1", {u"Contact\tjane@corp.example", u"No one here."}}};
    pdf.pageCount = 1;
    Spreadsheet doc(pdf, u"report.pdf");
    ProjectKey key = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, key, {});
    ASSERT_EQ(scan.items.size(), 1u);
    const std::u16string standIn = scan.items[0].standIn;

    const std::string json = key.toJSON().dump();
    try {
        // The refusal comes from the document and not from the scrubber, hence the other Failure
        // type. It must still happen before the key is merged.
        Scrubber::apply(scan, doc, {}, key);
        ADD_FAILURE() << "a PDF was written";
    } catch (const Spreadsheet::Failure& f) {
        EXPECT_STREQ(f.what(), "Corvane never writes a PDF. Its text is copied instead.");
    }
    EXPECT_EQ(key.toJSON().dump(), json);

    auto copied = Scrubber::applyText(scan, doc, {}, key);
    // Each page becomes one list of lines. The tab inside the first line is part of its text and
    // stays where it was.
    EXPECT_EQ(copied.sheets, (std::vector<std::vector<std::u16string>>{{u"Contact\t" + standIn, u"No one here."}}));
    EXPECT_EQ(copied.replaced, 1);
    // Copying the text counts as a completed operation, so the file is listed now although the
    // refused write did not list it.
    EXPECT_EQ(key.files(), std::vector<std::u16string>{u"report.pdf"});
}

TEST(ScrubberApply, TextCopyOfASheetJoinsCellsWithTabs) {
    Spreadsheet doc("Name,Email,Notes\nJane Doe,,ok\n", u"p.csv");
    ProjectKey key = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, key, {});
    auto copied = Scrubber::applyText(scan, doc, {}, key);
    ASSERT_EQ(copied.sheets.size(), 1u);
    ASSERT_EQ(copied.sheets[0].size(), 2u);
    EXPECT_EQ(copied.sheets[0][0], u"Name\tEmail\tNotes");
    // The empty Email cell still takes its place between separators, which is why two tabs follow
    // the name.
    EXPECT_EQ(copied.sheets[0][1], std::u16string(scan.items[0].standIn) + u"\t\tok");
}

TEST(ScrubberApply, SwappedCopiesHoldNoRealValueAndRestoreToTheOriginal) {
    // The real values are fragments searched for with exact case, so "Jane" also catches a
    // leftover inside a longer text, and JOHN@CORP looks for an address written in capitals.
    struct Case { const char* name; std::string bytes; std::vector<std::u16string> real; } cases[] = {
        {"people.csv", semicolonCSV, {u"Jane", u"Smith", u"jane@corp.example", u"mary@corp.example"}},
        {"people.xlsx", corvane::test::fixture("scrubber/people.xlsx"),
         {u"Jane", u"Mary Jones", u"jane.doe@corp.example", u"JOHN@CORP", u"867-5309", u"867-5310", u"late.row"}},
        {"letter.docx", corvane::test::fixture("scrubber/letter.docx"),
         {u"Jane", u"Smith", u"jane.doe@corp.example", u"867-5309"}},
    };
    // Pairs the grids of every sheet with the loose shared strings, so that two documents can be
    // compared in a single check.
    auto texts = [](const Spreadsheet& doc) {
        std::vector<Grid> grids;
        for (std::size_t s = 0; s < doc.sheetNames().size(); ++s) grids.push_back(doc.grid(s));
        return std::make_pair(grids, doc.looseSharedStrings());
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spreadsheet doc(c.bytes, u16(c.name));
        ProjectKey key = corvane::test::testKey();
        Scan scan = Scrubber::scan(doc, key, {});
        Spreadsheet swapped(Scrubber::apply(scan, doc, {}, key).data, u16(c.name));
        auto [grids, loose] = texts(swapped);
        for (const auto& grid : grids)
            for (const auto& row : grid)
                for (const auto& cell : row)
                    for (const auto& real : c.real) EXPECT_EQ(cell.text.find(real), std::u16string::npos) << utf8(cell.text);
        for (const auto& text : loose)
            for (const auto& real : c.real) EXPECT_EQ(text.find(real), std::u16string::npos) << utf8(text);

        auto restored = Restorer(key).restore(swapped);
        // A lower bound, because a loose string stored twice is restored twice although the scan
        // counts it once.
        EXPECT_GE(restored.count, scan.count());
        Spreadsheet back(restored.data, u16(c.name));
        EXPECT_EQ(texts(back), texts(doc));
        // The byte comparison is kept to CSV. The other two are ZIP archives, which can hold the
        // same content in different bytes, so for them equal texts have to do.
        if (std::string_view(c.name).ends_with(".csv")) {
            EXPECT_EQ(restored.data, c.bytes);
        }
    }
}
