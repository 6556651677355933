// Writing an accepted scan: the planned entries are merged into a copy of the key, the document
// is rewritten (or its text returned) with the stand-ins in place, and only then does the
// caller's key become the merged copy.

#include "TavrelKit/Scrubber.hpp"
#include "TavrelKit/Spreadsheet.hpp"

#include <algorithm>

namespace tavrel {

ProjectKey Scrubber::mergePlanned(const Scan& scan, const ItemIDSet& excluding, const ProjectKey& key) {
    ProjectKey merged = key;
    std::size_t planned = 0;
    for (const auto& [id, entries] : scan.entriesByItem) planned += entries.size();
    merged.reserve(key.count() + planned);
    for (const auto& item : scan.items) {
        if (excluding.contains(item.id)) continue;
        auto entries = scan.entriesByItem.find(item.id);
        if (entries == scan.entriesByItem.end()) continue;
        for (const auto& e : entries->second) {
            const ProjectKey::Entry* now = merged.findEntry(e.real, e.kind);
            // A stand-in that became any value of its group since the scan (a real value as
            // well as another stand-in) would restore to the wrong text.
            if (!now && !merged.isTaken(e.standIn, e.kind)) {
                merged.add(e);
                now = &merged.entries().back();
            }
            if (!now || now->standIn != e.standIn) throw Failure(Failure::Case::outdated);
        }
    }
    return merged;
}

namespace {

void recordFile(ProjectKey& key, const std::u16string& fileName, int64_t replaced) {
    if (replaced <= 0) return;
    auto& files = key.files();
    if (std::find(files.begin(), files.end(), fileName) == files.end()) files.push_back(fileName);
}

}  // namespace

Scrubber::Written Scrubber::apply(const Scan& scan, const Spreadsheet& document, const ItemIDSet& excluding,
                                  ProjectKey& key) {
    ProjectKey merged = mergePlanned(scan, excluding, key);
    int64_t replaced = 0;
    TextReplacer replacer = [&](const std::optional<CellRef>& cell, const std::u16string& text) {
        const Scan::PlannedList* planned = cell ? scan.plannedFor(*cell) : scan.plannedFor(text);
        Replaced r = applyPlanned(planned, text, excluding);
        replaced += r.count;
        return r.text;
    };
    // A PDF is refused here, and any writer failure passes on, with the key untouched.
    std::string data = document.rewritten(replacer);
    recordFile(merged, document.fileName, replaced);
    key = std::move(merged);
    return {std::move(data), replaced};
}

Scrubber::Text Scrubber::applyText(const Scan& scan, const Spreadsheet& document, const ItemIDSet& excluding,
                                   ProjectKey& key) {
    ProjectKey merged = mergePlanned(scan, excluding, key);
    Text result;
    const PDFTextDocument* pdf = document.pdf();
    const std::size_t sheetCount = document.sheetNames().size();
    for (std::size_t s = 0; s < sheetCount; ++s) {
        const GridView grid = document.gridView(s);
        std::vector<std::u16string> lines;
        lines.reserve(grid.size());
        for (std::size_t r = 0; r < grid.size(); ++r) {
            std::u16string line;
            for (std::size_t c = 0; c < grid[r].size(); ++c) {
                if (c) line.push_back(u'\t');
                const std::u16string& cellText = grid[r][c].text;
                CellRef ref{static_cast<int64_t>(s), static_cast<int64_t>(r), static_cast<int64_t>(c)};
                Replaced rep = applyPlanned(scan.plannedFor(ref), cellText, excluding);
                result.replaced += rep.count;
                line += rep.text ? *rep.text : cellText;
            }
            lines.push_back(std::move(line));
        }
        if (pdf && s < pdf->parts.size()) lines = PDFTextDocument::paragraphs(lines, pdf->parts[s].paragraphs);
        result.sheets.push_back(std::move(lines));
    }
    recordFile(merged, document.fileName, result.replaced);
    key = std::move(merged);
    return result;
}

}  // namespace tavrel
