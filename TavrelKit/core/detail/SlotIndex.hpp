#pragma once
// The open-addressing index under the engine's text tables and maps of numbered entries.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::detail {

// Open addressing over numbered entries by 32-bit hash tags, never more than half full. An
// entry's home slot comes from its tag alone, so growing never reads an entry again; the
// entries themselves are kept by the owner, which says when one matches.
class SlotIndex {
public:
    struct Slot {
        uint32_t entry = 0;  // number + 1; 0 when free
        uint32_t tag = 0;    // high bits of the hash
    };

    // The slot of the entry with this tag that `same(number)` accepts, or the free slot where
    // it would go. Needs a slot, at least: see makeRoom.
    template <class Same>
    const Slot& locate(uint32_t tag, Same same) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0 || (slot.tag == tag && same(slot.entry - 1))) return slot;
        }
    }
    template <class Same>
    Slot& locate(uint32_t tag, Same same) {
        return const_cast<Slot&>(std::as_const(*this).locate(tag, same));
    }
    bool empty() const { return slots_.empty(); }
    // Asks for the home slot of a tag ahead of its look-up, where look-ups wait on memory.
    void prefetch(uint32_t tag) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[tag & (slots_.size() - 1)]);
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // The tag of an entry keyed by a text.
    static uint32_t textTag(std::u16string_view text) {
        return static_cast<uint32_t>(std::hash<std::u16string_view>{}(text) >> 32);
    }
    // For entries keyed by texts the owner keeps and reads by number through `textAt`: the
    // number of `text`, or npos.
    template <class TextAt>
    std::size_t findText(std::u16string_view text, TextAt textAt) const {
        if (empty()) return npos;
        const Slot& slot = locate(textTag(text), [&](std::size_t i) { return textAt(i) == text; });
        return slot.entry == 0 ? npos : slot.entry - 1;
    }
    // The same for `count` texts, adding `text` when it is new: the number, and whether it is
    // new. A new text is numbered `count`, and the owner adds it there.
    template <class TextAt>
    std::pair<std::size_t, bool> numberText(std::size_t count, std::u16string_view text, TextAt textAt) {
        return numberText(count, textTag(text), text, textAt);
    }
    // The same with the text's tag, textTag(text), worked out before.
    template <class TextAt>
    std::pair<std::size_t, bool> numberText(std::size_t count, uint32_t tag, std::u16string_view text, TextAt textAt) {
        makeRoom(count);
        Slot& slot = locate(tag, [&](std::size_t i) { return textAt(i) == text; });
        if (slot.entry != 0) return {slot.entry - 1, false};
        fill(slot, count, tag);
        return {count, true};
    }
    // Room for one entry beyond `count`; throws std::length_error past 2^32 − 2 entries.
    void makeRoom(std::size_t count);
    void reserve(std::size_t entries);
    void clear() { std::fill(slots_.begin(), slots_.end(), Slot{}); }
    // Fills the free slot that locate gave with entry `number`, once the entry is stored.
    static void fill(Slot& slot, std::size_t number, uint32_t tag) {
        slot = Slot{static_cast<uint32_t>(number + 1), tag};
    }

private:
    void grow(std::size_t count);
    std::vector<Slot> slots_;  // a power of two long
};

}  // namespace tavrel::detail
