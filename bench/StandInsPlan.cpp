// The stand-in planning of a scan and the swap's key merge on a given file, each on its own:
// prints the best planning phase (wall, and processor time of the scanning thread) and the best
// merge of the scan's planned entries into the key it started from, taking the planned key's
// tables, and adding the entries one by one as a key changed since the scan needs.
// Usage: bench_StandInsPlan FILE [rounds [taken|one]]   (default 3 rounds, both merges; the one
// merged first each round meets fresher memory, so each may be measured alone)

#include "BenchSupport.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/swap/Scrubber.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

namespace {

double threadCPU() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Best {
    double wall = 1e300, thread = 1e300;
    void note(double w, double t) {
        wall = std::min(wall, w);
        thread = std::min(thread, t);
    }
};

Best planPhase;
double planThreadAt = 0;

void notePhase(std::string_view phase, double s) {
    const double now = threadCPU();
    if (phase == "plan") planPhase.note(s, now - planThreadAt);
    planThreadAt = now;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::filesystem::is_regular_file(argv[1])) {
        std::fprintf(stderr, "usage: bench_StandInsPlan FILE [rounds]\n");
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string_view only = argc > 3 ? argv[3] : "";
    tavrel::Spreadsheet doc(bench::readFile(path), path.filename().u16string());
    const tavrel::ProjectKey key = bench::benchKey();
    tavrel::Scrubber::observePhases(notePhase);
    Best taken, oneByOne;
    std::size_t entries = 0;
    uint64_t draws = 0;
    for (int round = 0; round < rounds; ++round) {
        planThreadAt = threadCPU();
        tavrel::Scan scan = tavrel::Scrubber::scan(doc, key, {});
        draws = scan.plannedKey ? scan.plannedKey->drawsMade() : 0;
        // Without the planned key, the merge takes the entries one by one.
        tavrel::Scan apart = scan;
        apart.plannedKey.reset();
        for (auto [from, best] : {std::pair{&scan, &taken}, std::pair{&apart, &oneByOne}}) {
            if ((only == "taken" && from != &scan) || (only == "one" && from != &apart)) continue;
            const double t0 = threadCPU();
            const auto start = bench::Clock::now();
            {
                const tavrel::ProjectKey merged = tavrel::Scrubber::mergePlanned(*from, {}, key);
                best->note(bench::secondsSince(start), threadCPU() - t0);
                entries = merged.count();
            }
        }
    }
    std::printf("%s: best of %d, wall / processor time of the thread (s)\n", path.filename().c_str(), rounds);
    std::printf("planning               %6.3f / %6.3f   %llu HMAC draws\n", planPhase.wall, planPhase.thread,
                static_cast<unsigned long long>(draws));
    if (only != "one") std::printf("merge, tables taken    %6.3f / %6.3f   %zu entries\n", taken.wall, taken.thread, entries);
    if (only != "taken") std::printf("merge, one by one      %6.3f / %6.3f\n", oneByOne.wall, oneByOne.thread);
    std::printf("peak %.0f MB\n", bench::peakMB());
    return 0;
}
