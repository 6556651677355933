#pragma once
// What every benchmark program needs: clocks, memory figures, files, child processes and a
// fixed key. Header-only, so each bench/*.cpp stays one program.

#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace bench {

using Clock = std::chrono::steady_clock;

// ---- Time

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time of one call.
template <typename F>
double seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return secondsSince(start);
}

// Processor time of the whole process so far: steadier than wall time on a shared machine.
inline double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <typename F>
double cpuSeconds(F&& f) {
    const double start = cpuNow();
    f();
    return cpuNow() - start;
}

// The best wall time of `rounds` calls; what f returns is released outside the timed part.
template <typename F>
double bestSeconds(int rounds, F&& f) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        [[maybe_unused]] auto result = f();
        const double took = secondsSince(start);
        if (took < best) best = took;
    }
    return best;
}

// ---- Memory

// The most resident memory so far, as the kernel counts it (KiB).
inline long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
inline double peakMiB() { return double(peakKiB()) / 1024.0; }
// In MB like file sizes (10^6 bytes).
inline double peakMB() { return double(peakKiB()) * 1024.0 / 1e6; }

// Resident memory now, MiB.
inline double residentMiB() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Heap bytes in use now, MB: what a step leaves held. Large blocks are mapped apart from the
// arena, and count too.
inline double heldMB() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
}

// Starts the peak again from what is resident now; false where the kernel does not allow it.
inline bool resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return bool(refs);
}

// ---- Files

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ---- Processes

// What a child process handed back, and what it used.
struct ChildRun {
    std::string answer;      // what the body returned
    bool ended = false;      // the child exited with status 0 after handing the answer over
    double cpuSeconds = 0;   // the child's own user and system time
    double peakMiB = 0;      // the child's own peak resident memory
};

// Runs `body`, which returns a std::string, in a child process of its own (a cold start, a peak
// of its own) and reports what it returned and used. A body that throws ends the child with a
// message on stderr and no answer.
template <typename F>
ChildRun runInChild(F&& body) {
    ChildRun run;
    int ends[2];
    if (pipe(ends) != 0) return run;
    std::fflush(nullptr);  // the child must not print what the parent has buffered
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        int status = 0;
        try {
            const std::string answer = body();
            if (write(ends[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) status = 3;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
            status = 1;
        }
        std::fflush(nullptr);  // _exit does not flush what the body printed
        _exit(status);
    }
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) run.answer.append(buffer, std::size_t(n));
    close(ends[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

// Runs `body` in a child process of its own and hands back what it returns (a trivially
// copyable value); a default value when the child fails.
template <typename F>
auto inChild(F&& body) -> std::invoke_result_t<F> {
    using Result = std::invoke_result_t<F>;
    static_assert(std::is_trivially_copyable_v<Result>);
    const ChildRun run = runInChild([&] {
        const Result r = body();
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    });
    Result result{};
    if (run.ended && run.answer.size() == sizeof result) std::memcpy(&result, run.answer.data(), sizeof result);
    return result;
}

// ---- Keys

// A key with a fixed id, date and secret, so that runs draw the same stand-ins.
inline tavrel::ProjectKey benchKey(const std::u16string& name = u"Bench") {
    return tavrel::ProjectKey(name, *tavrel::UUID::parse(std::string_view("6A1F0C3E-52B8-4D0B-9C57-1E2A3B4C5D6E")),
                              tavrel::codec::dateFromUnixSeconds(1767225600),
                              tavrel::crypto::SecretBytes(std::string(tavrel::ProjectKey::secretLength, '\x5a')));
}

}  // namespace bench
