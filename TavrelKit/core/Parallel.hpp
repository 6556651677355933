#pragma once
// Work split over the machine's cores: a loop whose steps are independent runs on as many
// threads as this process may use. Results are written by step, so what a loop produces never
// depends on how many threads ran it.

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

namespace tavrel::parallel {

// The threads a loop may use: the CPUs this process may run on, or the count set below.
std::size_t workerCount();
// Sets the threads of every later loop in this process; 0 goes back to the machine's CPUs.
// One runs every loop on the caller's thread. Tests and benchmarks use it to compare the two.
void setWorkerCount(std::size_t threads);

// Calls body(begin, end) for consecutive pieces of [0, count), each at most `grain` long, on
// up to workerCount() threads (the caller's among them) and returns when all are done. When a
// piece throws, the pieces not yet started are skipped and the first exception is rethrown.
void forEach(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

// Runs `side` on a thread of its own while `main` runs on the caller's, and returns when both
// are done; with one worker, or when no thread can be had, runs `side` and then `main` here.
// Either way a failure of `side` is the one passed on, as if `side` had run first and stopped
// everything; then one of `main`.
template <class Side, class Main>
void alongside(Side&& side, Main&& main) {
    std::exception_ptr sideFailed, mainFailed;
    auto runSide = [&] {
        try {
            side();
        } catch (...) {
            sideFailed = std::current_exception();
        }
    };
    std::optional<std::thread> thread;
    if (workerCount() > 1) {
        try {
            thread.emplace(runSide);
        } catch (const std::system_error&) {
        }
    }
    if (!thread) {
        runSide();
        if (sideFailed) std::rethrow_exception(sideFailed);
    }
    try {
        main();
    } catch (...) {
        mainFailed = std::current_exception();
    }
    if (thread) thread->join();
    if (sideFailed) std::rethrow_exception(sideFailed);
    if (mainFailed) std::rethrow_exception(mainFailed);
}

}  // namespace tavrel::parallel
