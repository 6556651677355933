#include "TavrelKit/swap/detail/PlanMemo.hpp"
#include "TavrelKit/core/Parallel.hpp"

#include <atomic>

namespace tavrel::detail {

bool PlanMemo::madeFrom(const crypto::Digest& findingsNow, uint64_t keyRevisionNow, const CanonicalSet& wordsNow) const {
    if (!holds() || findings != findingsNow || keyRevision != keyRevisionNow || words.size() != wordsNow.size())
        return false;
    // Sets of one size are equal when one holds every member of the other.
    std::atomic<bool> same{true};
    parallel::forEach(wordsNow.size(), 8192, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && same.load(std::memory_order_relaxed); ++i)
            if (!words.contains(wordsNow[i])) same.store(false, std::memory_order_relaxed);
    });
    return same.load();
}

}  // namespace tavrel::detail
