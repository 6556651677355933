// Reads and writes a 100,000-row, 11-column CSV (about 18 MB) and prints MB/s each way.

#include "TavrelKit/document/CSVDocument.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

namespace {

// Builds the table as text, quoting a note only where it needs it, because main expects the writer
// to give back these very bytes. A change to quoting or line ends here can make that comparison
// fail.
std::string makeTable(std::size_t rows) {
    const char* first[] = {"Zoë", "Liam", "Siobhán", "Jürgen", "Ana", "Łukasz", "Renée", "Noah", "Mia", "Óscar"};
    const char* last[] = {"Achterberg", "O'Brien", "Müller", "García", "Smith", "Nowak", "Faßbinder", "Lee"};
    const char* city[] = {"Springfield", "São Paulo", "Zürich", "Portland", "Kraków", "Austin"};
    const char* notes[] = {"called twice, no answer; try again on Monday", "prefers e-mail over phone calls",
                           "said \"call after 5\" and hung up", "VIP customer since 2019",
                           "moved; new address pending confirmation", "line one\nline two", ""};
    // The fixed seed gives each run of one build the same table, so its timings can be compared.
    std::mt19937 rng(7);
    std::string out = "id,first,last,email,phone,street,city,state,zip,joined,note\r\n";
    // An estimate per row: 100,000 rows reserve 19 MB, a little over the finished size, which
    // avoids regrowing.
    out.reserve(rows * 190);
    for (std::size_t r = 0; r < rows; ++r) {
        const char* f = first[rng() % std::size(first)];
        const char* l = last[rng() % std::size(last)];
        const char* note = notes[rng() % std::size(notes)];
        std::string quotedNote(note);
        if (quotedNote.find_first_of(",\"\n") != std::string::npos) {
            std::string q = "\"";
            // Quotes inside a quoted field are doubled, so "call after 5" within the note becomes
            // ""call after 5"".
            for (char c : quotedNote) q += (c == '"') ? std::string("\"\"") : std::string(1, c);
            quotedNote = q + "\"";
        }
        // snprintf cuts off what does not fit, and the line end would go first, so longer sample
        // texts must still fit in 512 bytes.
        char line[512];
        // The street always holds a comma, so its quotes are part of the format. Days stop at 28,
        // which every month has.
        std::snprintf(line, sizeof line,
                      "%zu,%s,%s,%s.%s.%u@mail.example.com,+1 (415) 555-%04u,\"%u %s Street, Apartment %u\",%s,"
                      "California,%05u,2023-%02u-%02u,%s\r\n",
                      r + 1, f, l, f, l, static_cast<unsigned>(rng() % 100000),
                      static_cast<unsigned>(rng() % 10000), static_cast<unsigned>(rng() % 9000 + 100), l,
                      static_cast<unsigned>(rng() % 400), city[rng() % std::size(city)],
                      static_cast<unsigned>(rng() % 100000), static_cast<unsigned>(rng() % 12 + 1),
                      static_cast<unsigned>(rng() % 28 + 1), quotedNote.c_str());
        out += line;
    }
    return out;
}

}  // namespace

int main() {
    const std::string source = makeTable(100000);
    const double mb = static_cast<double>(source.size()) / 1e6;

    const double readSeconds = bench::bestSeconds(5, [&] { return tavrel::CSVDocument(source); });
    const tavrel::CSVDocument doc(source);
    // Writes from a document parsed beforehand, so no reading time is counted.
    const double writeSeconds = bench::bestSeconds(5, [&] { return doc.data(); });
    const std::string written = doc.data();
    std::size_t cells = 0;
    for (const auto& row : doc.rows) cells += row.size();

    std::printf("table: %zu rows, %zu cells, %.1f MB\n", doc.rows.size(), cells, mb);
    std::printf("read:  %.1f MB/s (%.1f ms)\n", mb / readSeconds, readSeconds * 1e3);
    std::printf("write: %.1f MB/s (%.1f ms)\n", mb / writeSeconds, writeSeconds * 1e3);
    // Compared only after the figures are printed, so a failed run still shows its speeds; the
    // exit status tells it apart.
    if (written != source) {
        std::printf("FAILED: the written bytes differ from the source\n");
        return 1;
    }
    return 0;
}
