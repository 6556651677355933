/*
 * Stores distinct texts in blocks of characters and numbers them from 0 in order of insertion.
 * insert looks for an equal text through index_ and holds; for a new one it takes space from room
 * and records offset and length in spans_. Offsets run on across allocations and starts_ gives the
 * memory of each block of them, so characters can move without a change to spans_ or index_. end_
 * is the next free offset, limit_ the offset where the current space stops.
 */
#include "TavrelKit/core/detail/TextTable.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tavrel::detail {

TextTable::TextTable(const TextTable& other)
    : starts_(other.starts_.size()), end_(other.end_), limit_(other.limit_), spans_(other.spans_), index_(other.index_) {
    allocations_.reserve(other.allocations_.size());
    for (const Allocation& a : other.allocations_) {
        Allocation& copy = allocations_.emplace_back(
            Allocation{std::make_unique_for_overwrite<char16_t[]>(a.size), a.first, a.size, a.used});
        std::copy_n(a.chars.get(), a.used, copy.chars.get());
        // Points the blocks at the new memory under the same offsets, which is why the spans and
        // the index are copied as they are.
        for (std::size_t b = a.first; b < std::min(starts_.size(), a.first + blocksOf(a.size)); ++b)
            starts_[b] = copy.chars.get() + (b - a.first) * blockSize;
    }
}

TextTable& TextTable::operator=(const TextTable& other) {
    // The copy is complete before anything is replaced, so a failed allocation leaves this table
    // as it was.
    if (this != &other) *this = TextTable(other);
    return *this;
}

TextTable& TextTable::operator=(TextTable&& other) noexcept {
    if (this == &other) return *this;
    allocations_ = std::move(other.allocations_);
    starts_ = std::move(other.starts_);
    end_ = std::exchange(other.end_, 0);
    limit_ = std::exchange(other.limit_, 0);
    spans_ = std::move(other.spans_);
    index_ = std::move(other.index_);
    // Emptied to agree with the zeroed offsets, so the source is an empty table that can be filled
    // again.
    other.allocations_.clear();
    other.starts_.clear();
    other.spans_.clear();
    other.index_ = SlotIndex();
    return *this;
}

bool TextTable::holds(std::size_t i, std::u16string_view text) const {
    const Span s = spans_[i];
    if (s.length != text.size()) return false;
    // An empty view may hold a null pointer, which memcmp must not be given even for zero bytes.
    return text.empty() || std::memcmp(at(s.offset), text.data(), text.size() * sizeof(char16_t)) == 0;
}

// Returns where a text of this length goes, in one piece. It may move end_ to a new block, so the
// caller must read the offset afterwards.
char16_t* TextTable::room(std::size_t length) {
    // An empty text too needs its offset inside an allocation.
    if (end_ < limit_ && end_ + length <= limit_) return allocations_.back().chars.get() + (end_ - allocations_.back().first * blockSize);
    // A small table grows its one allocation as a string would, up to a block.
    if (allocations_.empty() || (allocations_.size() == 1 && allocations_[0].size < blockSize)) {
        const std::size_t old = allocations_.empty() ? 0 : allocations_[0].size;
        // With 10 of 16 characters used, a text of 10 more gives max(16, 32, 20) = 32.
        const std::size_t size = std::max({std::size_t(16), 2 * old, end_ + length});
        if (size <= blockSize) {
            auto chars = std::make_unique_for_overwrite<char16_t[]>(size);
            if (old) std::copy_n(allocations_[0].chars.get(), allocations_[0].used, chars.get());
            if (allocations_.empty()) allocations_.push_back(Allocation{});
            allocations_[0].chars = std::move(chars);
            allocations_[0].size = size;
            starts_.assign(1, allocations_[0].chars.get());
            limit_ = size;
            return allocations_[0].chars.get() + end_;
        }
    }
    // Otherwise a new allocation from the next block on: a block, or as many as the text needs.
    const std::size_t begin = starts_.size() * blockSize;
    const std::size_t blocks = blocksOf(length);
    if (begin + length > std::numeric_limits<uint32_t>::max()) throw std::length_error("texts too long");
    Allocation a{std::make_unique_for_overwrite<char16_t[]>(blocks * blockSize), starts_.size(), blocks * blockSize, 0};
    // Both vectors get their room first, so the additions below cannot fail halfway and leave them
    // out of step.
    starts_.reserve(starts_.size() + blocks);
    allocations_.reserve(allocations_.size() + 1);
    for (std::size_t b = 0; b < blocks; ++b) starts_.push_back(a.chars.get() + b * blockSize);
    allocations_.push_back(std::move(a));
    end_ = begin;
    limit_ = begin + blocks * blockSize;
    return allocations_.back().chars.get();
}

// Returns the text's number and whether it is new. The slot is filled last: if an allocation
// throws before that, the index does not point to an entry that was never stored.
std::pair<std::size_t, bool> TextTable::insert(std::u16string_view text, uint32_t tag) {
    index_.makeRoom(spans_.size());
    SlotIndex::Slot& slot = index_.locate(tag, [&](std::size_t i) { return holds(i, text); });
    if (slot.entry != 0) return {slot.entry - 1, false};
    if (text.size() > std::numeric_limits<uint32_t>::max() - end_) throw std::length_error("texts too long");
    char16_t* to = room(text.size());
    std::copy_n(text.data(), text.size(), to);
    // Offset and length are kept in 32 bits, hence the length checks before this.
    spans_.push_back(Span{static_cast<uint32_t>(end_), static_cast<uint32_t>(text.size())});
    end_ += text.size();
    allocations_.back().used = end_ - allocations_.back().first * blockSize;
    SlotIndex::fill(slot, spans_.size() - 1, tag);
    return {spans_.size() - 1, true};
}

// Numbering starts again at 0, and the index keeps its slots for the next texts.
void TextTable::clear() {
    spans_.clear();
    index_.clear();
    end_ = 0;
    limit_ = 0;
    if (allocations_.empty()) return;
    // The first allocation is kept, as a cleared string keeps its room.
    allocations_.resize(1);
    allocations_[0].used = 0;
    starts_.resize(blocksOf(allocations_[0].size));
    limit_ = allocations_[0].size;
}

void TextTable::reserve(std::size_t n) {
    spans_.reserve(n);
    index_.reserve(n);
}

// Trims the last allocation alone; the unused ends of earlier ones stay, as later offsets count
// them in.
void TextTable::shrinkToFit() {
    spans_.shrink_to_fit();
    if (allocations_.empty()) return;
    Allocation& last = allocations_.back();
    if (last.used == last.size) return;
    // One character is kept even when nothing is used, so there is still memory behind the offset
    // of an empty text.
    const std::size_t size = std::max<std::size_t>(last.used, 1);
    auto chars = std::make_unique_for_overwrite<char16_t[]>(size);
    std::copy_n(last.chars.get(), last.used, chars.get());
    last.chars = std::move(chars);
    last.size = size;
    const std::size_t blocks = blocksOf(size);
    starts_.resize(last.first + blocks);
    for (std::size_t b = 0; b < blocks; ++b) starts_[last.first + b] = last.chars.get() + b * blockSize;
    // Nothing is left to fill, so the next new text, even an empty one, makes room allocate.
    limit_ = end_;
}

}  // namespace tavrel::detail
