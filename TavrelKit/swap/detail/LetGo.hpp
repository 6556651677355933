#pragma once
// Letting a large table of small allocations go beside the work that follows.

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/swap/detail/Reserve.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavrel::detail {

// Frees the elements of a table a chunk at a time on a thread of its own, from the moment it
// is handed over; whoever waits for the table to be gone frees the chunks not yet taken.
template <typename T>
class LetGo {
public:
    LetGo() = default;
    LetGo(const LetGo&) = delete;
    LetGo& operator=(const LetGo&) = delete;
    ~LetGo() { finish(); }

    // Takes the table over; with one worker, or without a thread to be had, it waits for finish.
    void start(std::vector<T>&& table) {
        finish();
        table_ = std::move(table);
        next_.store(0, std::memory_order_relaxed);
        if (parallel::workerCount() <= 1) return;
        try {
            thread_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
        }
    }
    // Returns once the table is gone.
    void finish() {
        if (thread_.joinable())
            thread_.join();
        else
            work();
        release(table_);
    }

private:
    static constexpr std::size_t chunk = 1024;
    void work() {
        for (;;) {
            const std::size_t begin = next_.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= table_.size()) return;
            for (std::size_t i = begin; i < std::min(table_.size(), begin + chunk); ++i) release(table_[i]);
        }
    }

    std::vector<T> table_;
    std::atomic<std::size_t> next_{0};
    std::thread thread_;
};

}  // namespace tavrel::detail
