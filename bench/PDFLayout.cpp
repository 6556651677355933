// Lays out a 300-page synthetic document (about 3,700 letters a page: a running header, a page
// number, a two-column block with hyphenated line ends and a table) and prints pages per second.
// A second run adds one hidden letter far off each page, which must not slow the gutter search.

#include "TavrelKit/pdf/layout/PDFLayout.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

using namespace tavrel;

namespace {

constexpr double size = 10;

// Sets one line in a fixed pitch: a letter moves x by 5 and a space by 3, without a letter of its
// own. "Ann Lee" from 72 puts A at 72 and L at 90. The first letter is also marked as following a
// space.
void place(std::vector<PDFLetter>& out, double x, double baseline, const std::string& line) {
    bool space = true;
    for (char c : line) {
        if (c == ' ') {
            space = true;
            x += 0.3 * size;
            continue;
        }
        PDFLetter l;
        l.text = std::u16string(1, char16_t(c));
        // The box starts 2 below the baseline and is 10 high, so a baseline of 750 spans 748 to
        // 758.
        l.rect = {x, baseline - 0.2 * size, 0.5 * size, size};
        l.size = size;
        l.baseline = baseline;
        l.afterSpace = space;
        out.push_back(std::move(l));
        space = false;
        x += 0.5 * size;
    }
}

std::vector<PDFLayout::Page> document(std::size_t pages, bool offPage) {
    const char* words[] = {"customer", "records", "were", "moved", "to", "the", "new", "ware-", "house", "in",
                           "Saint", "Paul", "and", "Ann", "Lee", "signed", "for", "them"};
    // Seeded afresh on each call, so both runs lay out the same words and differ only in the far
    // letter.
    std::mt19937 rng(3);
    std::vector<PDFLayout::Page> out;
    for (std::size_t p = 0; p < pages; ++p) {
        PDFLayout::Page page{{}, {0, 0, 612, 792}};
        place(page.letters, 72, 750, "Quarterly report of Northwind Traders");
        place(page.letters, 300, 40, "Page " + std::to_string(p + 1) + " of " + std::to_string(pages));
        for (int row = 0; row < 40; ++row)
            for (double x : {72.0, 320.0}) {
                // Words are added until the line has 42 characters, so it ends with at most 50.
                // With the spaces between them that is at most 240 wide: the left column stops by
                // 312 and leaves the gutter before 320 open.
                std::string line;
                while (line.size() < 42) line += std::string(line.empty() ? "" : " ") + words[rng() % std::size(words)];
                place(page.letters, x, 700 - 12.0 * row, line);
            }
        for (int row = 0; row < 8; ++row) {
            place(page.letters, 72, 200 - 12.0 * row, "Ann Lee");
            place(page.letters, 250, 200 - 12.0 * row, "555-01" + std::to_string(10 + row));
            place(page.letters, 400, 200 - 12.0 * row, "Saint Paul");
        }
        // Far to the right of the 612-wide page, which stretches the extent of the letters
        // enormously while adding just one.
        if (offPage) place(page.letters, 1e8, 300, "x");
        out.push_back(std::move(page));
    }
    return out;
}

}  // namespace

int main() {
    for (bool offPage : {false, true}) {
        const auto doc = document(300, offPage);
        std::size_t letters = 0;
        for (const auto& p : doc) letters += p.letters.size();
        std::optional<PDFLayout::Result> result;
        // The document is built before the clock starts, so only the layout is timed. The optional
        // lets the result be made inside the lambda and still be read for the printout.
        const double seconds = bench::seconds([&] { result.emplace(PDFLayout::read(doc)); });
        std::printf("%s: %zu pages, %zu letters, %zu paragraphs, %lld column pages, %lld tables: %.3f s, %.0f pages/s\n",
                    offPage ? "with off-page letters" : "plain", doc.size(), letters, result->paragraphs.size(),
                    static_cast<long long>(result->columnPages), static_cast<long long>(result->tableCount), seconds,
                    double(doc.size()) / seconds);
    }
}
