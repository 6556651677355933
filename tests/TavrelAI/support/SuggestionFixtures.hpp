#pragma once
// Documents, scans and a scripted name tagger for the name-suggestion suites.

#include "TavrelKit/detect/NameTagger.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/OfficePackages.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace corvane::test {

// Tags each listed phrase wherever it stands as whole words (case as written) and logs every
// text it is asked about.
class ScriptedTagger final : public tavrel::NameTagger {
public:
    explicit ScriptedTagger(std::vector<std::u16string> phrases = {}) : phrases_(std::move(phrases)) {}

    std::vector<tavrel::Range> personalNames(std::u16string_view text) override {
        log.emplace_back(text);
        std::vector<tavrel::Range> out;
        for (const auto& p : phrases_)
            for (std::size_t at = text.find(p); at != std::u16string_view::npos; at = text.find(p, at + 1)) {
                std::size_t end = at + p.size();
                bool startsWord = at == 0 || !isWordUnit(text[at - 1]);
                bool endsWord = end == text.size() || !isWordUnit(text[end]);
                if (startsWord && endsWord) out.push_back({at, end});
            }
        std::sort(out.begin(), out.end());
        std::vector<tavrel::Range> kept;
        for (auto r : out)
            if (kept.empty() || !kept.back().overlaps(r)) kept.push_back(r);
        return kept;
    }

    std::vector<std::u16string> log;

private:
    static bool isWordUnit(char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c >= 0x80;
    }
    std::vector<std::u16string> phrases_;
};

inline tavrel::Spreadsheet csvDocument(std::string_view bytes) {
    return tavrel::Spreadsheet(std::string(bytes), u"people.csv");
}

// A one-sheet workbook; cells are "A1"-style references with either text or a number.
struct BookCell {
    std::string ref;
    std::string text;
    bool number = false;
};
inline tavrel::Spreadsheet workbookDocument(const std::vector<std::vector<BookCell>>& rows) {
    std::string data;
    int r = 0;
    for (const auto& row : rows) {
        data += "<row r=\"" + std::to_string(++r) + "\">";
        for (const auto& c : row)
            data += c.number ? "<c r=\"" + c.ref + "\"><v>" + c.text + "</v></c>"
                             : "<c r=\"" + c.ref + "\" t=\"inlineStr\"><is><t>" + c.text + "</t></is></c>";
        data += "</row>";
    }
    return tavrel::Spreadsheet(ooxml::oneSheetBook(data), u"people.xlsx");
}

// A Word document of plain paragraphs.
inline tavrel::Spreadsheet wordDocument(const std::vector<std::string>& paragraphs) {
    std::string body;
    for (const auto& p : paragraphs) body += "<w:p><w:r><w:t xml:space=\"preserve\">" + p + "</w:t></w:r></w:p>";
    return tavrel::Spreadsheet(ooxml::wordDocument(body), u"notes.docx");
}

// A scan that left every column of every sheet to the detector (kind auto, guessed), with the
// header row's texts as headers when `headerRow` holds for a CSV file or workbook.
inline tavrel::Scan autoScan(const tavrel::Spreadsheet& doc, bool headerRow = true) {
    tavrel::Scan scan;
    bool table = doc.kind() == tavrel::FileKind::csv || doc.kind() == tavrel::FileKind::xlsx;
    for (std::size_t sheet = 0; sheet < doc.sheetNames().size(); ++sheet) {
        tavrel::Grid grid = doc.grid(sheet);
        std::size_t width = 0;
        for (const auto& row : grid) width = std::max(width, row.size());
        std::optional<std::size_t> header;
        for (std::size_t r = 0; r < grid.size() && headerRow && table && !header; ++r)
            for (const auto& c : grid[r])
                if (!c.text.empty()) {
                    header = r;
                    break;
                }
        for (std::size_t c = 0; c < width; ++c) {
            tavrel::ColumnID id{static_cast<int64_t>(sheet), static_cast<int64_t>(c)};
            scan.columns[id] = tavrel::ColumnKind::autoDetect;
            if (table) scan.guessed.insert(id);
            if (header && c < grid[*header].size() && !grid[*header][c].text.empty())
                scan.headers[id] = grid[*header][c].text;
        }
    }
    return scan;
}

// Marks a range of a cell as planned for replacement by an item of the given kind.
inline void plan(tavrel::Scan& scan, tavrel::CellRef cell, tavrel::Range range, std::u16string_view original,
                 std::u16string_view kind = u"email") {
    std::u16string id(kind);
    id += u"|";
    id += original;
    scan.planned[cell].push_back(tavrel::Scan::Planned{range, tavrel::SharedText(id), tavrel::SharedText(u"x"),
                                                       tavrel::SharedText(original)});
}

inline tavrel::ScanOptions options(bool headerRow = true) {
    tavrel::ScanOptions o;
    o.headerRow = headerRow;
    return o;
}

}  // namespace corvane::test
