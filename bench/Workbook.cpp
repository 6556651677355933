// Reads, previews and rewrites a 100,000-row, 11-column workbook whose texts sit in a shared-
// strings table, as Excel writes them; prints the time of each step and the peak memory.
// With a file argument (bench_Workbook FILE [rounds]) it reads that workbook instead and rewrites
// it on every core with every text changed, as a swap does: best times, memory held after opening.

#include "TavrelKit/office/Workbook.hpp"
#include "TavrelKit/text/Text.hpp"
#include "BenchSupport.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

using namespace tavrel;

namespace {

// The strings here are UTF-8, while escapeXML works on the text that fromUTF8 makes, so each one
// is converted, escaped and converted back.
std::string escaped(const std::string& s) { return text::utf8(escapeXML(text::fromUTF8(s))); }

// Builds the package in memory and returns its bytes. The sheet is written first because its text
// cells fill the shared table on the way; the table part and its two counts can only be written
// once the last row is done. A data row has three number cells (A, I, J) and eight text cells.
std::string makeWorkbook(std::size_t rows) {
    const char* first[] = {"Zoë", "Liam", "Siobhán", "Jürgen", "Ana", "Łukasz", "Renée", "Noah", "Mia", "Óscar"};
    const char* last[] = {"Achterberg", "O'Brien", "Müller", "García", "Smith", "Nowak", "Faßbinder", "Lee"};
    const char* city[] = {"Springfield", "São Paulo", "Zürich", "Portland", "Kraków", "Austin"};
    const char* notes[] = {"called twice, no answer; try again on Monday", "prefers e-mail over phone calls",
                           "said \"call after 5\" & hung up", "VIP customer since 2019", "line one\nline two"};
    // The fixed seed gives the same workbook on every run, so timings can be compared. Adding or
    // reordering rng() calls changes the values drawn after them.
    std::mt19937 rng(7);
    std::vector<std::string> table;
    std::unordered_map<std::string, std::size_t> index;
    std::size_t uses = 0;
    auto sharedCell = [&](std::string& out, const char* ref, std::size_t row, const std::string& value) {
        // emplace keeps the old index when the value is already known, so it->second is right
        // either way. The headers take 0 to 10, so the first name in row 2 gets 11, and a later
        // cell with that name writes 11 again. The index must equal the string's position in the
        // table, so the emplace and the push_back belong together.
        auto [it, added] = index.emplace(value, table.size());
        if (added) table.push_back(value);
        ++uses;
        out += "<c r=\"" + std::string(ref) + std::to_string(row) + "\" t=\"s\"><v>" + std::to_string(it->second) +
               "</v></c>";
    };
    std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // Room for about 420 bytes a row, 42 MB for 100,000 rows, so that the string is not copied
    // repeatedly while it grows.
    sheet.reserve(rows * 420);
    const char* headers[] = {"id", "first", "last", "email", "phone", "street", "city", "state", "zip", "joined", "note"};
    const char* columns[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
    sheet += "<row r=\"1\">";
    for (int c = 0; c < 11; ++c) sharedCell(sheet, columns[c], 1, headers[c]);
    sheet += "</row>";
    // Row 1 holds the headers, so the data runs from row 2 to rows + 1 and the id in column A is r
    // - 1.
    for (std::size_t r = 2; r <= rows + 1; ++r) {
        const std::string f = first[rng() % std::size(first)], l = last[rng() % std::size(last)];
        char phone[32], street[64];
        std::snprintf(phone, sizeof phone, "+1 (415) 555-%04u", unsigned(rng() % 10000));
        std::snprintf(street, sizeof street, "%u %s Street", unsigned(rng() % 9000 + 100), l.c_str());
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        sheet += "<c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r - 1) + "</v></c>";
        sharedCell(sheet, "B", r, f);
        sharedCell(sheet, "C", r, l);
        // The random number makes most e-mails distinct, which keeps the table long. Column H is
        // the opposite case: one entry used by every data row.
        sharedCell(sheet, "D", r, f + "." + l + "." + std::to_string(rng() % 100000) + "@mail.example.com");
        sharedCell(sheet, "E", r, phone);
        sharedCell(sheet, "F", r, street);
        sharedCell(sheet, "G", r, city[rng() % std::size(city)]);
        sharedCell(sheet, "H", r, "California");
        sheet += "<c r=\"I" + std::to_string(r) + "\"><v>" + std::to_string(rng() % 100000) + "</v></c>";
        sheet += "<c r=\"J" + std::to_string(r) + "\" s=\"1\"><v>" + std::to_string(44000 + rng() % 1000) + "</v></c>";
        sharedCell(sheet, "K", r, notes[rng() % std::size(notes)]);
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    // count is the number of cells that refer to the table, uniqueCount the number of its entries.
    // For 100,000 rows count is 11 + 8 x 100,000 = 800,011.
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                      std::to_string(uses) + "\" uniqueCount=\"" + std::to_string(table.size()) + "\">";
    // Only these texts need escaping, since the cells hold nothing but numbers and indexes; one of
    // the notes contains an ampersand.
    for (const auto& t : table) sst += "<si><t>" + escaped(t) + "</t></si>";
    sst += "</sst>";
    const std::string workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"People\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // rId1 must match the r:id of the sheet element above. The targets are relative to the xl
    // folder.
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    return ZipArchive::build({{u"xl/workbook.xml", workbook},
                              {u"xl/_rels/workbook.xml.rels", rels},
                              {u"xl/worksheets/sheet1.xml", sheet},
                              {u"xl/sharedStrings.xml", sst}});
}

}  // namespace

int fileMode(const char* path, int rounds) {
    const std::string package = bench::readFile(path);
    // Measured after the package is read, so the memory reported as held leaves out the packed
    // bytes themselves.
    const double before = bench::heldMB();
    std::optional<XLSXDocument> doc;
    double open = 1e300;
    for (int i = 0; i < rounds; ++i) {
        // The previous document is freed outside the timed step, and two of them never exist at
        // once, which would raise the peak. The last one opened stays for the rewrite.
        doc.reset();
        open = std::min(open, bench::seconds([&] { doc.emplace(package); }));
    }
    std::size_t cells = 0;
    for (const auto& sheet : doc->sheets) cells += sheet.cells.size();
    std::printf("open:    %7.1f ms  (%zu cells, %zu shared strings)  held %.1f MB  peak %.0f MB\n", open * 1e3, cells,
                doc->shared.size(), bench::heldMB() - before, bench::peakMB());
    // Every text gets one letter more, as a swap changes most of them.
    const UnitReplierMaker maker = [] {
        // Each reply carries the new text and a count of 1: "Lee" becomes "Leex". The replier
        // captures nothing, so repliers made by separate calls share no state.
        return [](const std::optional<CellRef>&, const std::u16string& t) { return UnitReply{t + u"x", 1}; };
    };
    XLSXDocument::Written copy;
    double write = 1e300;
    const double held = bench::heldMB();
    // The result says whether the peak could be reset; only then does the line below call it the
    // peak since the open.
    const bool reset = bench::resetPeak();
    for (int i = 0; i < rounds; ++i) {
        // Drops the last round's output before the clock starts, so its memory is neither timed
        // nor added to the next copy.
        copy = {};
        write = std::min(write, bench::seconds([&] { copy = doc->rewritten(maker); }));
    }
    std::printf("rewrite: %7.1f ms  (%lld replies, %.1f MB written)  peak %.0f MB%s, %.0f MB held before\n", write * 1e3,
                static_cast<long long>(copy.count), double(copy.data.size()) / 1e6, bench::peakMB(),
                reset ? " since the open" : "", held);
    // Back again: the texts lose their last letter, as a restore gives them back.
    std::optional<XLSXDocument> reread;
    // The bytes are moved, not copied, so copy.data must not be read after this; its size is
    // printed above.
    double reopen = bench::seconds([&] { reread.emplace(std::move(copy.data)); });
    const UnitReplierMaker back = [] {
        return [](const std::optional<CellRef>&, const std::u16string& t) {
            // Undoes the first replier: "Leex" becomes "Lee" again. An empty text has no letter to
            // lose and goes back as it is.
            return UnitReply{t.empty() ? t : t.substr(0, t.size() - 1), 1};
        };
    };
    std::string restored;
    double restore = 1e300;
    for (int i = 0; i < rounds; ++i) {
        restored.clear();
        restore = std::min(restore, bench::seconds([&] { restored = reread->rewritten(back).data; }));
    }
    std::printf("reopen:  %7.1f ms   restore: %7.1f ms  (%.1f MB written)  peak %.0f MB\n", reopen * 1e3,
                restore * 1e3, double(restored.size()) / 1e6, bench::peakMB());
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1) return fileMode(argv[1], argc > 2 ? std::atoi(argv[2]) : 3);
    const std::string package = makeWorkbook(100000);
    std::printf("workbook: 100,000 rows x 11 columns, %.1f MB packed; peak after building it %.0f MB\n",
                double(package.size()) / 1e6, bench::peakMiB());

    std::optional<XLSXDocument> doc;
    const double readSeconds = bench::seconds([&] { doc.emplace(package); });
    std::size_t cells = doc->sheets[0].cells.size();
    std::printf("read:    %7.1f ms  (%zu cells, %zu shared strings)  peak %.0f MB\n", readSeconds * 1e3, cells,
                doc->shared.size(), bench::peakMiB());

    std::size_t positions = 0;
    const double gridSeconds = bench::seconds([&] {
        // The grid lives only inside the lambda, so freeing it is part of the measured time.
        Grid grid = doc->grid(0);
        for (const auto& row : grid) positions += row.size();
    });
    std::printf("grid:    %7.1f ms  (%zu positions)  peak %.0f MB\n", gridSeconds * 1e3, positions, bench::peakMiB());

    // First names swap everywhere; last names get one of three texts by row, so shared strings
    // split; every e-mail changes.
    std::size_t offered = 0;
    // Returning nullopt offers no new text. The return type is spelled out because the branches
    // return different types, from which a lambda can't deduce one.
    auto replacer = [&](const std::optional<CellRef>& ref, const std::u16string& t) -> std::optional<std::u16string> {
        ++offered;
        if (!ref || ref->row == 0) return std::nullopt;
        // Rows and columns count from 0, so 1, 2 and 3 are the columns B, C and D. Sheet row 2 has
        // ref->row 1 and turns "Lee" into "Lee-b"; the next two rows would give "Lee-c" and
        // "Lee-a".
        switch (ref->column) {
            case 1: return u"Ann" + t;
            case 2: return t + u"-" + std::u16string(1, char16_t(u'a' + ref->row % 3));
            case 3: return u"x" + t;
            default: return std::nullopt;
        }
    };
    std::string copy;
    const double writeSeconds = bench::seconds([&] { copy = doc->rewritten(replacer); });
    std::printf("rewrite: %7.1f ms  (%zu texts offered, %.1f MB written)  peak %.0f MB\n", writeSeconds * 1e3, offered,
                double(copy.size()) / 1e6, bench::peakMiB());

    XLSXDocument reread(copy);
    // Cell 12 is B2: the header row fills 0 to 10 and A2 is 11. It holds a first name, so it must
    // now start with "Ann". The cell count must also be unchanged.
    if (reread.sheets[0].cells.size() != cells || reread.sheets[0].cells[12].text.str().rfind(u"Ann", 0) != 0) {
        std::printf("FAILED: the copy does not read back as written\n");
        return 1;
    }
    return 0;
}
