// Reads text PDFs of 100 and 1,000 pages (US Letter, 46 lines of Helvetica prose a page, a
// running header and a page number) with the whole-document pass and prints pages per second and
// the peak memory of each: every read the first in a fresh process, with a worker per core and,
// for 100 pages, with one. Memory should follow the text kept, not the page count: the second
// peak stays under twice the first.

#include "TavrelKit/pdf/PDFTextDocument.hpp"
#include "TavrelKit/text/Text.hpp"
#include "TavrelKit/document/SampleDocuments.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <random>
#include <string>
#include <vector>

using namespace tavrel;

namespace {


// A PDF written object by object, with its cross-reference table.
std::string makeDocument(int pageCount) {
    const char* first[] = {"Zoe", "Liam", "Siobhan", "Jurgen", "Ana", "Lukasz", "Renee", "Noah", "Mia", "Oscar"};
    const char* last[] = {"Achterberg", "OBrien", "Muller", "Garcia", "Smith", "Nowak", "Fassbinder", "Lee"};
    std::mt19937 rng(11);
    std::vector<std::string> objects;  // object n + 1 at index n
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("");  // the page tree, written last
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (int p = 0; p < pageCount; ++p) {
        std::string content = "BT /F1 9 Tf 72 760 Td (Quarterly account review - confidential) Tj ET\n";
        for (int l = 0; l < 46; ++l) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "BT /F1 11 Tf 72 %d Td (%s %s called on %u March about order %u and asked us to ring back.) Tj ET\n",
                          730 - l * 14, first[rng() % std::size(first)], last[rng() % std::size(last)],
                          static_cast<unsigned>(rng() % 28 + 1), static_cast<unsigned>(rng() % 100000));
            content += line;
        }
        content += "BT /F1 9 Tf 300 40 Td (" + std::to_string(p + 1) + ") Tj ET\n";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        const int contentRef = static_cast<int>(objects.size());
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " + std::to_string(contentRef) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>";

    return tavrel::pdfOfObjects(objects);
}

// Everything a read gives, in text: parts, runs, page lists, counts and every stored letter, with
// the document laid out again under the widest choice. Two builds' dumps compare byte for byte.
std::string dump(const PDFTextDocument& doc) {
    std::string out;
    char line[512];
    const auto parts = [&](const std::vector<PDFTextDocument::Part>& ps) {
        for (const auto& p : ps) {
            out += "part " + text::utf8(p.name) + "\n";
            for (const auto& para : p.paragraphs) out += "  " + text::utf8(para) + "\n";
        }
    };
    const auto runs = [&](const char* what, const std::vector<PDFHidden>& rs) {
        for (const auto& r : rs)
            out += std::string(what) + " " + std::to_string(r.page) + " " + std::string(rawValue(r.reason)) + " " +
                   text::utf8(r.text) + "\n";
    };
    const auto list = [&](const char* what, const std::vector<int64_t>& pages) {
        out += what;
        for (int64_t p : pages) out += " " + std::to_string(p);
        out += "\n";
    };
    parts(doc.parts);
    runs("hidden", doc.hidden);
    runs("unsure", doc.unsure);
    std::snprintf(line, sizeof line, "pages %lld columns %lld tables %lld notes %d\n",
                  static_cast<long long>(doc.pageCount), static_cast<long long>(doc.columnPages),
                  static_cast<long long>(doc.tableCount), int(doc.hasNotes));
    out += line;
    list("scanned", doc.scannedPages);
    list("unchecked", doc.uncheckedPages);
    list("unreadable", doc.unreadablePages);
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        const auto& p = doc.pages[i];
        std::snprintf(line, sizeof line, "page %zu box %.17g %.17g %.17g %.17g words %zu letters %zu\n", i + 1, p.box.x,
                      p.box.y, p.box.width, p.box.height, p.packed.wordCount(), p.letters.size());
        out += line;
        for (const auto& l : p.letters) {
            std::snprintf(line, sizeof line, " %.17g %.17g %.17g %.17g s%.17g b%.17g a%.17g %d %d %d ", l.rect.x, l.rect.y,
                          l.rect.width, l.rect.height, l.size, l.baseline, l.angle, int(l.afterSpace),
                          int(l.shown.kind()), l.shown.reason() ? int(*l.shown.reason()) : -1);
            out += line + text::utf8(l.text) + "\n";
        }
    }
    out += "-- keeping hidden and unsure\n";
    parts(doc.choosing({true, true}).parts);
    return out;
}

// One cold read in this process (a fresh child): prints its figures, returns the peak in KiB.
long measure(int pageCount, int workers) {
    const std::string bytes = makeDocument(pageCount);
    const long before = bench::peakKiB();
    std::optional<PDFTextDocument> doc;
    const double took = bench::seconds([&] { doc.emplace(PDFTextDocument::read(bytes, nullptr, workers)); });
    const long peak = bench::peakKiB();
    std::printf("%4d pages (%.2f MB), %d worker%s: %6.2f s, %6.1f pages/s, peak %6.1f MB (%.1f MB before reading); "
                "%zu paragraphs, %zu headers and footers\n",
                pageCount, bytes.size() / 1e6, PDFTextDocument::workersFor(pageCount, workers),
                PDFTextDocument::workersFor(pageCount, workers) == 1 ? "" : "s", took, pageCount / took, peak / 1024.0,
                before / 1024.0, doc->parts[0].paragraphs.size(), doc->parts.size() > 1 ? doc->parts[1].paragraphs.size() : 0);
    std::fflush(stdout);
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    // bench_PDFRead --dump [--workers N] FILE…: each file's read in text ("100" or "1000": a
    // generated document of that many pages).
    if (argc > 1 && std::string(argv[1]) == "--dump") {
        int first = 2, workers = 0;
        if (argc > 3 && std::string(argv[2]) == "--workers") {
            workers = std::stoi(argv[3]);
            first = 4;
        }
        for (int i = first; i < argc; ++i) {
            const std::string name = argv[i];
            const std::string bytes = name == "100" || name == "1000" ? makeDocument(std::stoi(name)) : bench::readFile(name);
            std::printf("== %s\n", name.c_str());
            try {
                std::fputs(dump(PDFTextDocument::read(bytes, nullptr, workers)).c_str(), stdout);
            } catch (const tavrel::Failure& f) {
                std::printf("failure: %s\n", f.what());
            }
        }
        return 0;
    }
    // Every read is the first in a fresh process, as when a user opens a file: nothing warm.
    std::printf("cold first read, one process each; %u cores\n", std::thread::hardware_concurrency());
    const long all100 = bench::inChild([] { return measure(100, 0); });
    bench::inChild([] { return measure(100, 1); });
    const long all1000 = bench::inChild([] { return measure(1000, 0); });
    std::printf("peak memory, 1,000 pages against 100: %.2f times (under 2 expected)\n",
                all100 > 0 ? static_cast<double>(all1000) / static_cast<double>(all100) : 0.0);
    return 0;
}
