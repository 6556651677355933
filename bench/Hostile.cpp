// Every crafted input that once crashed, hung or exhausted a reader, at the size that did:
// each is opened and scanned in a process of its own, which prints its processor time, its
// peak memory and how it ended (a result, or the engine's failure sentence).
//
// Usage: bench_Hostile [NAME…]   (without names, every input)

#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/text/Text.hpp"
#include "BenchSupport.hpp"
#include "support/HostileInputs.hpp"

#include <cstdio>
#include <exception>
#include <string>

using namespace tavrel;

namespace {

// Opens and scans one input; the answer is how it ended.
std::string run(const corvane::test::HostileInput& input) {
    try {
        std::string bytes = input.make();
        Spreadsheet document(std::move(bytes), text::fromUTF8(input.name));
        const ProjectKey key = bench::benchKey();
        const Scan scan = Scrubber::scan(document, key, ScanOptions{}, "en_US");
        return "scanned, " + std::to_string(scan.items.size()) + " items";
    } catch (const tavrel::Failure& f) {
        return std::string("failure: ") + f.what();
    } catch (const std::exception& e) {
        return std::string("ESCAPED ") + typeid(e).name() + ": " + e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0;
    for (const auto& input : corvane::test::hostileInputs()) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || input.name == argv[i];
        if (!wanted) continue;
        // Processor time and peak are the child's own.
        const bench::ChildRun child = bench::runInChild([&] { return run(input); });
        const bool within = child.ended && child.cpuSeconds < 10 && child.peakMiB < 1024 &&
                            child.answer.rfind("ESCAPED", 0) != 0;
        if (!within) ++failures;
        std::printf("%-24s %7.2f s %8.1f MB  %s%s\n", input.name.c_str(), child.cpuSeconds, child.peakMiB,
                    child.ended ? child.answer.c_str() : "ended abnormally", within ? "" : "   <-- over the limit");
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
