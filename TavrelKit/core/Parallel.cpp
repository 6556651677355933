#include "TavrelKit/core/Parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel::parallel {

namespace {

std::atomic<std::size_t> chosenWorkers{0};

std::size_t machineThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The CPUs this process may run on (taskset and cgroup limits count), not all the machine has.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t workerCount() {
    static const std::size_t machine = machineThreads();
    const std::size_t limit = chosenWorkers.load(std::memory_order_relaxed);
    return limit == 0 ? machine : limit;
}

void setWorkerCount(std::size_t threads) { chosenWorkers.store(threads, std::memory_order_relaxed); }

void forEach(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t pieces = (count + grain - 1) / grain;
    const std::size_t threads = std::min(workerCount(), pieces);
    if (threads <= 1) {
        for (std::size_t begin = 0; begin < count; begin += grain) body(begin, std::min(count, begin + grain));
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first;
    std::mutex firstLock;
    auto work = [&] {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t piece = next.fetch_add(1, std::memory_order_relaxed);
            if (piece >= pieces) return;
            const std::size_t begin = piece * grain;
            try {
                body(begin, std::min(count, begin + grain));
            } catch (...) {
                std::lock_guard lock(firstLock);
                if (!first) first = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (...) {
        // No thread could be started: the ones that did, and this one, do the work.
    }
    work();
    for (auto& h : helpers) h.join();
    if (first) std::rethrow_exception(first);
}

}  // namespace tavrel::parallel
