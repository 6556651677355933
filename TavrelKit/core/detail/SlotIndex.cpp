/*
 * Sizes the table to a power of two and keeps it at most half full, so a probe always meets a free
 * slot and ends.
 */
#include "TavrelKit/core/detail/SlotIndex.hpp"

#include <limits>
#include <stdexcept>

namespace tavrel::detail {

void SlotIndex::makeRoom(std::size_t count) {
    if (count >= std::numeric_limits<uint32_t>::max() - 1) throw std::length_error("too many entries");
    // Counts the entry about to come: 16 slots take counts up to 7, and count 8 doubles them.
    if (2 * (count + 1) > slots_.size()) grow(std::max<std::size_t>(16, 2 * slots_.size()));
}

void SlotIndex::grow(std::size_t slots) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots));
    const std::size_t mask = slots - 1;
    for (const Slot& s : old) {
        if (s.entry == 0) continue;
        std::size_t i = s.tag & mask;
        while (slots_[i].entry != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void SlotIndex::reserve(std::size_t entries) {
    std::size_t slots = 16;
    while (slots < 2 * entries) slots *= 2;
    if (slots > slots_.size()) grow(slots);
}

}  // namespace tavrel::detail
