#pragma once
// A numbered table of texts in blocks, under the key's canonical sets and indexes.

#include "TavrelKit/core/detail/SlotIndex.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::detail {

// Texts kept back to back in blocks, found by open addressing: no allocation per text, and a
// table that grows never copies its texts (a large key's table would otherwise hold its old and
// its doubled buffer at once). Texts are numbered in the order they were added.
class TextTable {
public:
    static constexpr std::size_t npos = SlotIndex::npos;

    TextTable() = default;
    TextTable(const TextTable& other);
    TextTable& operator=(const TextTable& other);
    TextTable(TextTable&& other) noexcept { *this = std::move(other); }
    TextTable& operator=(TextTable&& other) noexcept;

    std::size_t find(std::u16string_view text) const { return find(text, SlotIndex::textTag(text)); }
    // The same with the text's tag, SlotIndex::textTag(text), worked out before.
    std::size_t find(std::u16string_view text, uint32_t tag) const {
        if (index_.empty()) return npos;
        const SlotIndex::Slot& slot = index_.locate(tag, [&](std::size_t i) { return holds(i, text); });
        return slot.entry == 0 ? npos : slot.entry - 1;
    }
    // The number of the text, and whether it was added now.
    std::pair<std::size_t, bool> insert(std::u16string_view text) { return insert(text, SlotIndex::textTag(text)); }
    std::pair<std::size_t, bool> insert(std::u16string_view text, uint32_t tag);
    // Asks for the slot a look-up of this tag starts at, ahead of the look-up.
    void prefetch(uint32_t tag) const { index_.prefetch(tag); }
    std::u16string_view text(std::size_t i) const {
        const Span s = spans_[i];
        return std::u16string_view(at(s.offset), s.length);
    }
    std::size_t size() const { return spans_.size(); }
    void clear();
    void reserve(std::size_t n);
    // Gives back the room kept for texts not added yet.
    void shrinkToFit();

private:
    // 32 bits each: the texts of one table stay far below 2^32 characters (8 GB).
    struct Span {
        uint32_t offset;
        uint32_t length;
    };
    // Texts are numbered by offset in blocks of 2^blockShift characters; a text never crosses
    // from one allocation into another. A longer text has an allocation of several blocks.
    static constexpr unsigned blockShift = 15;
    static constexpr std::size_t blockSize = std::size_t(1) << blockShift;
    struct Allocation {
        std::unique_ptr<char16_t[]> chars;
        std::size_t first = 0;  // its first block
        std::size_t size = 0;   // characters
        std::size_t used = 0;   // characters written
    };

    static std::size_t blocksOf(std::size_t chars) { return chars <= blockSize ? 1 : (chars + blockSize - 1) / blockSize; }
    const char16_t* at(uint32_t offset) const { return starts_[offset >> blockShift] + (offset & (blockSize - 1)); }
    bool holds(std::size_t i, std::u16string_view text) const;
    // Where a text of `length` characters goes: room for it at end_, made when missing.
    char16_t* room(std::size_t length);

    std::vector<Allocation> allocations_;
    std::vector<char16_t*> starts_;  // by block: the first of its characters
    std::size_t end_ = 0;            // the offset of the next text
    std::size_t limit_ = 0;          // the end of the room at end_
    std::vector<Span> spans_;
    SlotIndex index_;
};

}  // namespace tavrel::detail
