// The document facade's own share of a swap, on files given by path: open, the preview grid
// of every sheet, the loose shared strings, and the rewrite with a replacer that keeps every
// text and with one that changes every third text. Prints each step's processor time and the memory.
//
// Usage: bench_Facade FILE…   (without files it prints this line and exits)

#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/text/Text.hpp"
#include "BenchSupport.hpp"

#include <sys/resource.h>

#include <ctime>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

using namespace tavrel;

namespace {

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: bench_Facade FILE…\n");
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const char* path = argv[i];
        std::string bytes = bench::readFile(path);
        const double size = double(bytes.size()) / 1e6;
        const double base = bench::residentMiB();
        std::optional<Spreadsheet> doc;
        const double openS = bench::cpuSeconds([&] { doc.emplace(std::move(bytes), text::fromUTF8(path)); });
        const double opened = bench::residentMiB() - base;

        std::size_t positions = 0;
        double gridS = 0;
        const std::size_t sheets = doc->sheetNames().size();
        for (std::size_t s = 0; s < sheets; ++s)
            gridS += bench::cpuSeconds([&] {
                Grid g = doc->grid(s);
                for (const auto& row : g) positions += row.size();
            });
        std::size_t visited = 0;
        double visitS = 0;
        for (std::size_t s = 0; s < sheets; ++s)
            visitS += bench::cpuSeconds([&] {
                const GridView view = doc->gridView(s);
                for (const auto row : view)
                    for (const auto cell : row) visited += cell.text.empty() ? 0 : 1;
            });

        std::size_t loose = 0;
        const double looseS = bench::cpuSeconds([&] { loose = doc->looseSharedStrings().size(); });

        std::size_t offered = 0;
        std::string same;
        const double keepS = bench::cpuSeconds([&] {
            same = doc->rewritten([&](const std::optional<CellRef>&, const std::u16string&) -> std::optional<std::u16string> {
                ++offered;
                return std::nullopt;
            });
        });
        same.clear();
        same.shrink_to_fit();
        std::size_t n = 0;
        std::string changed;
        const double changeS = bench::cpuSeconds([&] {
            changed = doc->rewritten([&](const std::optional<CellRef>&, const std::u16string& t) -> std::optional<std::u16string> {
                if (n++ % 3) return std::nullopt;
                return t + u"x";
            });
        });
        std::printf("%s (%.1f MB): open %.3f s (+%.0f MB)  grid %.3f s (%zu positions)  visit %.3f s (%zu)  loose %.3f s "
                    "(%zu)  rewrite kept %.3f s (%zu texts)  rewrite changed %.3f s  peak %.0f MB\n",
                    path, size, openS, opened, gridS, positions, visitS, visited, looseS, loose, keepS, offered, changeS,
                    bench::peakMiB());
    }
    return 0;
}
