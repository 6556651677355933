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
#include <ctime>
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

// Runs `body` in a child process of its own (a cold start, a peak of its own) and hands back
// what it returns; a default value when the child fails.
template <typename F>
auto inChild(F&& body) -> std::invoke_result_t<F> {
    using Result = std::invoke_result_t<F>;
    static_assert(std::is_trivially_copyable_v<Result>);
    Result result{};
    int ends[2];
    if (pipe(ends) != 0) return result;
    std::fflush(nullptr);  // the child must not print what the parent has buffered
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const Result r = body();
        const bool sent = write(ends[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        _exit(sent ? 0 : 1);
    }
    close(ends[1]);
    if (child < 0 || read(ends[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = Result{};
    close(ends[0]);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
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
