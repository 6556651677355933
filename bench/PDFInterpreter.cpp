// Interprets a 100-page text PDF (about 55 lines, 3,700 glyphs and a ruled table per page) and
// prints pages per second and glyphs per second; then times the covered pass of one page holding
// 50,000 table-cell rectangles painted after its text.

#include "TavrelKit/pdf/PDFInterpreter.hpp"
#include "TavrelKit/document/SampleDocuments.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace {

// A PDF written by hand: one Helvetica font without widths and one Times font with widths, a
// page tree of `pages` pages, each with its own content stream.
std::string makeDocument(int pages) {
    const char* words[] = {"Northwind", "Traders", "customer", "Margaret", "Oyelaran", "invoice", "delivery",
                           "Minneapolis", "(612)", "555-0142", "eleanor.vasquez@example.com", "the", "of", "and",
                           "warehouse", "Saint", "Paul", "autumn", "schedule", "reconcile", "department"};
    // The fixed seed gives the same words on each run, so timings are compared over the same
    // document.
    std::mt19937 rng(5);
    std::vector<std::string> objects;
    // The position in this vector fixes the object number, one higher than the index: catalog 1,
    // page tree 2, F1 3 and F2 4. The references written below rely on this order.
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("");  // the page tree, written last
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string widths = "[";
    // Writes 95 widths for codes 32 to 126, matching FirstChar and LastChar. They vary between 250
    // and 699: code 32 gives 250 + 1184 % 450 = 534.
    for (int c = 32; c < 127; ++c) widths.append(" ").append(std::to_string(250 + (c * 37) % 450));
    widths += "]";
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 32 /LastChar 126 /Widths " +
                      widths + " >>");
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        std::string content = "0.9 g 50 50 512 100 re f 0 g\n";
        for (int r = 0; r < 5; ++r)
            content += "50 " + std::to_string(50 + r * 20) + " 512 0.5 re f\n";
        content += "BT /F1 10 Tf 12 TL 54 740 Td\n";
        for (int line = 0; line < 55; ++line) {
            std::string text;
            while (text.size() < 70) text += std::string(words[rng() % std::size(words)]) + " ";
            // Every third line goes through a TJ array with a kerning step and the others through
            // the quote operator, so both ways of showing text are timed. The text has at least 70
            // characters, so cutting at 30 stays in range.
            if (line % 3 == 0) content += "[(" + text.substr(0, 30) + ") -20 (" + text.substr(30) + ")] TJ T*\n";
            else content += "(" + text + ") ' \n";
        }
        content += "ET BT /F2 9 Tf 54 60 Td (Page " + std::to_string(p + 1) + " of the benchmark) Tj ET\n";
        // Length counts the content alone; the newline before endstream lies outside it.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        // Taken right after the push, the size is the number of the object just added. The first
        // page has its content in object 5 and its page dictionary in object 6, the second in 7
        // and 8.
        const int contentID = static_cast<int>(objects.size());
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                          "/F2 4 0 R >> >> /Contents " + std::to_string(contentID) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    // Fills the place kept for object 2, now that the page numbers in kids are known.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return tavrel::pdfOfObjects(objects);
}

}  // namespace

int main() {
    using namespace tavrel;
    constexpr int pages = 100;
    const std::string bytes = makeDocument(pages);
    auto opened = pdf::Document::open(bytes);
    if (!std::holds_alternative<pdf::Document>(opened)) {
        std::fprintf(stderr, "the benchmark document did not open\n");
        return 1;
    }
    const pdf::Document& doc = std::get<pdf::Document>(opened);
    std::printf("document: %d pages, %.1f KB\n", doc.pageCount(), bytes.size() / 1024.0);

    for (int round = 0; round < 3; ++round) {
        const auto start = bench::Clock::now();
        // Layers and font cache are made anew inside the timed part, so each round pays for
        // loading the fonts once and then shares them among its pages.
        const PDFLayers layers(doc);
        auto fonts = std::make_shared<PDFFontCache>();
        std::size_t glyphs = 0, covered = 0;
        for (int i = 0; i < doc.pageCount(); ++i) {
            PDFInk ink(layers, fonts);
            ink.scan(doc.page(i));
            // Has to follow the scan, which supplies the glyphs and the painted areas it compares.
            ink.markCovered();
            glyphs += ink.glyphs().size();
            for (const auto& g : ink.glyphs()) covered += g.hidden.has_value();
        }
        const double seconds = bench::secondsSince(start);
        std::printf("round %d: %.0f pages/s, %.2f M glyphs/s (%zu glyphs, %zu hidden)\n", round + 1, pages / seconds,
                    glyphs / seconds / 1e6, glyphs, covered);
    }

    // A spreadsheet-like page: 20,000 glyphs in 200 rows of 20 cells, each cell's background
    // filled after the text (the covered pass meets 50,000 rectangles).
    std::string content = "BT /F1 6 Tf\n";
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 20; ++c)
            content += "1 0 0 1 " + std::to_string(20 + c * 29) + " " + std::to_string(20 + r * 3.75) +
                       " Tm (Cell" + std::to_string(c) + ") Tj\n";
    content += "ET\n";
    // Lays 250 rectangles in each of 200 rows, on the same row pitch as the text: i = 251 gives
    // row 1, column 1, at 22.3, 23.75. At 2.2 by 3.5 on a grid of 2.3 by 3.75 they leave small
    // gaps and never overlap.
    for (int i = 0; i < 50'000; ++i) {
        const int r = i / 250, c = i % 250;
        content += std::to_string(20 + c * 2.3) + " " + std::to_string(20 + r * 3.75) + " 2.2 3.5 re f\n";
    }
    const auto start = bench::Clock::now();
    // The braces matter: with parentheses this line would declare a function instead of an object.
    PDFInk ink{PDFLayers(doc)};
    // Runs the content built here against the first page's resources, where F1 is defined; that
    // page's own content is not drawn.
    ink.scanContent(content, doc.page(0).resources());
    const auto scanned = bench::Clock::now();
    ink.markCovered();
    const auto end = bench::Clock::now();
    std::size_t covered = 0;
    // Counts only glyphs hidden by a cover, whereas the rounds above count each hidden glyph
    // whatever the reason. An empty value compares unequal and adds nothing.
    for (const auto& g : ink.glyphs()) covered += g.hidden == PDFInk::Hidden::covered;
    std::printf("table page: %zu glyphs, %zu covers; scan %.0f ms, covered pass %.1f ms (%zu covered)\n",
                ink.glyphs().size(), ink.covers().size(),
                std::chrono::duration<double, std::milli>(scanned - start).count(),
                std::chrono::duration<double, std::milli>(end - scanned).count(), covered);
    return 0;
}
