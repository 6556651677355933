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

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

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
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return 2;
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            const std::string answer = run(input);
            if (write(pipeEnds[1], answer.data(), answer.size()) < 0) _exit(3);
            _exit(0);
        }
        close(pipeEnds[1]);
        std::string answer;
        char buffer[512];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
        close(pipeEnds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        const double peakMB = double(usage.ru_maxrss) / 1024.0;  // the child's, not ours
        const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const bool within = ended && seconds < 10 && peakMB < 1024 && answer.rfind("ESCAPED", 0) != 0;
        if (!within) ++failures;
        std::printf("%-24s %7.2f s %8.1f MB  %s%s\n", input.name.c_str(), seconds, peakMB,
                    ended ? answer.c_str() : "ended abnormally", within ? "" : "   <-- over the limit");
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
