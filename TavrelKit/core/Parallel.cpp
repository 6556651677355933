#include "TavrelKit/core/Parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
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

// One loop being run: its pieces are handed out one at a time to whoever asks.
struct Loop {
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    std::size_t count = 0, grain = 1, pieces = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first;
    std::mutex firstLock;

    void work() {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t piece = next.fetch_add(1, std::memory_order_relaxed);
            if (piece >= pieces) return;
            const std::size_t begin = piece * grain;
            try {
                (*body)(begin, std::min(count, begin + grain));
            } catch (...) {
                std::lock_guard lock(firstLock);
                if (!first) first = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    }
};

// Threads kept for the life of the process: what a thread keeps for itself (compiled
// patterns, break iterators) is made once per thread, not once per loop. One loop runs on
// them at a time; a loop that finds them busy runs on its caller's thread alone.
class Pool {
public:
    bool tryRun(Loop& loop, std::size_t helpers) {
        std::unique_lock running(busy_, std::try_to_lock);
        if (!running.owns_lock()) return false;
        {
            std::lock_guard lock(lock_);
            while (threads_ < helpers) {
                try {
                    std::thread([this] { serve(); }).detach();
                    ++threads_;
                } catch (...) {
                    break;  // no more threads to be had: those there are do the work
                }
            }
            loop_ = &loop;
            wanted_ = helpers;
            joined_ = 0;
        }
        wake_.notify_all();
        loop.work();
        std::unique_lock lock(lock_);
        // Helpers that have not joined yet never will; those that did are waited for.
        loop_ = nullptr;
        done_.wait(lock, [&] { return active_ == 0; });
        return true;
    }

private:
    void serve() {
        std::unique_lock lock(lock_);
        for (;;) {
            wake_.wait(lock, [&] { return loop_ && joined_ < wanted_; });
            Loop* loop = loop_;
            ++joined_;
            ++active_;
            lock.unlock();
            loop->work();
            lock.lock();
            if (--active_ == 0) done_.notify_all();
        }
    }

    std::mutex busy_;  // held by the loop running
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::size_t threads_ = 0;  // started and detached: they wait for work until the process ends
    Loop* loop_ = nullptr;
    std::size_t wanted_ = 0, joined_ = 0, active_ = 0;
};

Pool& pool() {
    // Never destroyed: its threads may still wait on it while the process exits.
    static Pool* p = new Pool;
    return *p;
}

thread_local bool inLoop = false;

}  // namespace

std::size_t workerCount() {
    static const std::size_t machine = machineThreads();
    const std::size_t chosen = chosenWorkers.load(std::memory_order_relaxed);
    return chosen == 0 ? machine : chosen;
}

void setWorkerCount(std::size_t threads) { chosenWorkers.store(threads, std::memory_order_relaxed); }

void forEach(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t pieces = (count + grain - 1) / grain;
    const std::size_t threads = std::min(workerCount(), pieces);
    // A loop inside a loop's piece runs where it is.
    if (threads <= 1 || inLoop) {
        for (std::size_t begin = 0; begin < count; begin += grain) body(begin, std::min(count, begin + grain));
        return;
    }
    Loop loop;
    loop.body = &body;
    loop.count = count;
    loop.grain = grain;
    loop.pieces = pieces;
    inLoop = true;
    struct Leave {
        ~Leave() { inLoop = false; }
    } leave;
    if (!pool().tryRun(loop, threads - 1)) loop.work();
    if (loop.first) std::rethrow_exception(loop.first);
}

}  // namespace tavrel::parallel
