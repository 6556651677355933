#pragma once
// A numbered table of texts in one buffer, under the key's canonical sets and indexes.

#include "TavrelKit/core/detail/SlotIndex.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::detail {

// Texts kept back to back in one buffer, found by open addressing: no allocation per text,
// and a copy is a few block copies. Texts are numbered in the order they were added.
class TextTable {
public:
    static constexpr std::size_t npos = SlotIndex::npos;

    std::size_t find(std::u16string_view text) const;
    // The number of the text, and whether it was added now.
    std::pair<std::size_t, bool> insert(std::u16string_view text);
    std::u16string_view text(std::size_t i) const {
        return std::u16string_view(chars_).substr(spans_[i].offset, spans_[i].length);
    }
    std::size_t size() const { return spans_.size(); }
    void clear();
    void reserve(std::size_t n);
    // Gives back the room kept for texts not added yet.
    void shrinkToFit() {
        chars_.shrink_to_fit();
        spans_.shrink_to_fit();
    }

private:
    // 32 bits each: the texts of one table stay far below 2^32 characters (8 GB).
    struct Span {
        uint32_t offset;
        uint32_t length;
    };

    std::u16string chars_;
    std::vector<Span> spans_;
    SlotIndex index_;
};

}  // namespace tavrel::detail
