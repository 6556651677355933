// The document facade: routing by name and content, refusals, sheet names, grids, row counts,
// warnings and the rewrite. The first byte picks the file name; the rest is the file. What
// opens must rewrite into a copy that opens again under the same name.
#include "FuzzSupport.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"

#include <cstdint>
#include <optional>
#include <string>

using namespace tavrel;

namespace {

bool hasNul(const Grid& grid) {
    for (const auto& row : grid)
        for (const auto& cell : row)
            if (cell.text.find(u'\0') != std::u16string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1) return 0;
    const std::u16string name = fuzz::facadeNames[bytes[0] % fuzz::facadeNames.size()];
    std::string data(reinterpret_cast<const char*>(bytes + 1), size - 1);

    std::optional<Spreadsheet> sheet;
    try {
        sheet.emplace(std::move(data), name);
    } catch (const tavrel::Failure&) {
        return 0;
    }
    sheet->kind();
    const auto names = sheet->sheetNames();
    for (std::size_t i = 0; i < names.size(); ++i) sheet->grid(i);
    sheet->dataRowCount();
    sheet->warnings();
    sheet->looseSharedStrings();
    if (sheet->pdf()) return 0;
    std::string copy;
    try {
        copy = sheet->rewritten(fuzz::changingReplacer());
    } catch (const tavrel::Failure&) {
        return 0;
    }
    try {
        const Spreadsheet reopened(std::move(copy), name);
    } catch (const Spreadsheet::Failure&) {
        // Known and reported: a UTF-16 text holding U+0000 opens, but its UTF-8 copy is then
        // refused as binary. Anything else the copy is refused for is a fault.
        if (sheet->kind() != FileKind::csv || !hasNul(sheet->grid(0))) throw;
    }
    return 0;
}
