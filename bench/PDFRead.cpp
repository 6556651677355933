// Reads text PDFs of 100 and 1,000 pages (US Letter, 46 lines of Helvetica prose a page, a
// running header and a page number) with the whole-document pass and prints pages per second and
// the peak memory of each, each size in a process of its own. Memory should follow the text kept,
// not the page count: the second peak stays under twice the first.

#include "TavrelKit/pdf/PDFTextDocument.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One size in this process: prints its figures and returns the peak memory in kilobytes.
long measure(int pageCount, int rounds) {
    const std::string bytes = makeDocument(pageCount);
    const long before = peakKilobytes();
    std::printf("document: %d pages, %.2f MB\n", pageCount, bytes.size() / 1e6);
    double best = 1e9;
    std::size_t paragraphs = 0, furniture = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const PDFTextDocument doc = PDFTextDocument::read(bytes);
        best = std::min(best, seconds(start));
        paragraphs = doc.parts[0].paragraphs.size();
        furniture = doc.parts.size() > 1 ? doc.parts[1].paragraphs.size() : 0;
    }
    std::printf("read: %.2f s for %d pages, %.1f pages/s (%zu paragraphs, %zu headers and footers)\n", best, pageCount,
                pageCount / best, paragraphs, furniture);
    const long peak = peakKilobytes();
    std::printf("peak memory for %d pages: %.1f MB (%.1f MB before reading)\n", pageCount, peak / 1024.0, before / 1024.0);
    std::fflush(stdout);
    return peak;
}

}  // namespace

int main() {
    // Each size runs in a child, so that one peak does not hide the other.
    long peaks[2] = {0, 0};
    const int sizes[2] = {100, 1000};
    for (int i = 0; i < 2; ++i) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            const long peak = measure(sizes[i], i == 0 ? 3 : 1);
            if (write(pipeEnds[1], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) _exit(1);
            _exit(0);
        }
        close(pipeEnds[1]);
        if (read(pipeEnds[0], &peaks[i], sizeof peaks[i]) != static_cast<ssize_t>(sizeof peaks[i])) peaks[i] = 0;
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
    }
    std::printf("peak memory, 1,000 pages against 100: %.2f times (under 2 expected)\n",
                peaks[0] > 0 ? static_cast<double>(peaks[1]) / static_cast<double>(peaks[0]) : 0.0);
    return 0;
}
