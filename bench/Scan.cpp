// Scans and swaps a CSV of customers (name, e-mail, phone, address, city, notes) and prints the
// time of the scan and of the apply, with the number of items and replacements. Phone numbers
// come from a pool of 3,000: the generator has about 12,000 common ten-digit stand-ins before
// it falls back to slower draws, which would be measured instead of the scan.
// Usage: bench_Scan [rows]   (default 20,000)
//        bench_Scan FILE [rounds [threads]]   scans a file (CSV, workbook, …) `rounds` times (default
//        3) on `threads` threads (default: every core; 1 gives the one-core figures) and prints each
//        phase's best time and the scan's best wall and processor time. With
//        CORVANE_BENCH_RESCAN=1 each round is the app's rescan instead: a memo filled by one scan
//        beforehand, and the first free-text column turned into a skipped one.

#include "BenchSupport.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string makeTable(std::size_t rows) {
    const char* first[] = {"Jane", "John", "Mary", "Robert", "Linda", "Ana", "Wei", "Fatima", "Carlos", "Grace"};
    const char* last[] = {"Doe", "Smith", "Jones", "Garcia", "Nguyen", "Okafor", "Lee", "Novak", "Brandt", "Costa"};
    const char* street[] = {"Main St", "Oak Avenue", "Elm Street", "Pine Rd", "Maple Drive", "Cedar Ln"};
    const char* city[] = {"Springfield", "Portland", "Austin", "Denver", "Madison", "Salem"};
    std::mt19937 rng(11);
    std::string out = "Name,Email,Phone,Address,City,Notes\n";
    out.reserve(rows * 200);
    for (std::size_t r = 0; r < rows; ++r) {
        const char* f = first[rng() % std::size(first)];
        const char* l = last[rng() % std::size(last)];
        const char* f2 = first[rng() % std::size(first)];
        const char* l2 = last[rng() % std::size(last)];
        unsigned id = static_cast<unsigned>(rng() % 5000);
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s %s,%s.%s%u@mail.example.com,(415) 555-%04u,\"%u %s, Apt %u\",%s,"
                      "\"Spoke with %s %s on Monday; follow up with %s %s next week\"\n",
                      f, l, f, l, id, static_cast<unsigned>(rng() % 3000),
                      static_cast<unsigned>(rng() % 9000 + 10), street[rng() % std::size(street)],
                      static_cast<unsigned>(rng() % 40 + 1), city[rng() % std::size(city)], f, l, f2, l2);
        out += line;
    }
    return out;
}

// The phases of the scan running now, in order: wall time, and processor time of the scanning
// thread and of the whole process (steadier than wall time on a busy machine).
struct Phase {
    std::string name;
    double wall = 0, thread = 0, process = 0;
};
std::vector<Phase> phases;
double threadAt = 0, processAt = 0;

double threadCPU() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void startPhases() {
    phases.clear();
    threadAt = threadCPU();
    processAt = bench::cpuNow();
}

void notePhase(std::string_view phase, double s) {
    const double thread = threadCPU(), process = bench::cpuNow();
    phases.push_back(Phase{std::string(phase), s, thread - threadAt, process - processAt});
    threadAt = thread;
    processAt = process;
}

int scanFile(const std::filesystem::path& path, int rounds) {
    tavrel::Spreadsheet doc(bench::readFile(path), path.filename().u16string());
    tavrel::ProjectKey key = bench::benchKey();
    const char* rescanSetting = std::getenv("CORVANE_BENCH_RESCAN");
    const bool rescan = rescanSetting && std::string_view(rescanSetting) == "1";
    tavrel::ScanMemo memo;
    tavrel::ScanOptions options;
    if (rescan) {
        const tavrel::Scan first = tavrel::Scrubber::scan(doc, key, {}, {}, nullptr, &memo);
        std::optional<tavrel::ColumnID> column;
        for (const auto& [id, kind] : first.columns)
            if (kind == tavrel::ColumnKind::autoDetect &&
                (!column || std::pair(id.sheet, id.column) < std::pair(column->sheet, column->column)))
                column = id;
        if (column) options.columnKinds[*column] = tavrel::ColumnKind::skip;
    }
    tavrel::Scrubber::observePhases(notePhase);
    std::vector<Phase> best;
    double bestWall = 1e300, bestCPU = 1e300;
    std::size_t items = 0;
    std::string columns;
    for (int round = 0; round < rounds; ++round) {
        startPhases();
        double cpu = 0;
        const double wall = bench::seconds([&] {
            cpu = bench::cpuSeconds([&] {
                tavrel::Scan scan = tavrel::Scrubber::scan(doc, key, options, {}, nullptr, rescan ? &memo : nullptr);
                items = scan.items.size();
                if (columns.empty())
                    for (const auto& [id, kind] : scan.columns)
                        columns.append(" ").append(std::to_string(id.column)).append(":").append(tavrel::rawValue(kind));
            });
        });
        bestWall = std::min(bestWall, wall);
        bestCPU = std::min(bestCPU, cpu);
        if (best.empty()) best = phases;
        for (std::size_t i = 0; i < best.size() && i < phases.size(); ++i) {
            best[i].wall = std::min(best[i].wall, phases[i].wall);
            best[i].thread = std::min(best[i].thread, phases[i].thread);
            best[i].process = std::min(best[i].process, phases[i].process);
        }
        std::printf("round %d: scan %.3f s (%.2f s of processor time)\n", round + 1, wall, cpu);
    }
    std::printf("%s: best scan %.3f s, %.2f s of processor time, %zu items, %zu threads\n", path.filename().c_str(),
                bestWall, bestCPU, items, tavrel::parallel::workerCount());
    std::printf("phase (best)       wall   scanning thread   all threads (s)\n");
    for (const auto& p : best) std::printf("%-16s %6.3f %11.3f %15.3f\n", p.name.c_str(), p.wall, p.thread, p.process);
    std::printf("columns%s\npeak %.0f MB\n", columns.c_str(), bench::peakMB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::filesystem::is_regular_file(argv[1])) {
        if (argc > 3) tavrel::parallel::setWorkerCount(static_cast<std::size_t>(std::max(1, std::atoi(argv[3]))));
        return scanFile(argv[1], argc > 2 ? std::atoi(argv[2]) : 3);
    }
    std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    std::string data = makeTable(rows);
    tavrel::Spreadsheet doc(data, u"customers.csv");
    tavrel::ProjectKey key = bench::benchKey();

    tavrel::Scan scan;
    double scanCPU = 0;
    const double scanTime = bench::seconds([&] { scanCPU = bench::cpuSeconds([&] { scan = tavrel::Scrubber::scan(doc, key, {}); }); });
    tavrel::Scrubber::Written written;
    const double applyTime = bench::seconds([&] { written = tavrel::Scrubber::apply(scan, doc, {}, key); });

    std::printf("rows %zu (%.1f MB): scan %.2f s (%.0f rows/s, %.2f s of processor time), %zu items, %lld occurrences\n",
                rows, data.size() / 1e6, scanTime, rows / scanTime, scanCPU, scan.items.size(),
                static_cast<long long>(scan.count()));
    std::printf("apply %.3f s, %lld replacements, key %zu entries; peak %.0f MB\n", applyTime,
                static_cast<long long>(written.replaced), key.count(), bench::peakMB());
    return 0;
}
