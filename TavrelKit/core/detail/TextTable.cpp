#include "TavrelKit/core/detail/TextTable.hpp"

#include <limits>
#include <stdexcept>

namespace tavrel::detail {

std::size_t TextTable::find(std::u16string_view text) const {
    return index_.findText(text, [&](std::size_t i) { return this->text(i); });
}

std::pair<std::size_t, bool> TextTable::insert(std::u16string_view text) {
    index_.makeRoom(spans_.size());
    const uint32_t t = SlotIndex::textTag(text);
    SlotIndex::Slot& slot = index_.locate(t, [&](std::size_t i) { return text == this->text(i); });
    if (slot.entry != 0) return {slot.entry - 1, false};
    if (text.size() > std::numeric_limits<uint32_t>::max() - chars_.size()) throw std::length_error("texts too long");
    spans_.push_back(Span{static_cast<uint32_t>(chars_.size()), static_cast<uint32_t>(text.size())});
    chars_.append(text);
    SlotIndex::fill(slot, spans_.size() - 1, t);
    return {spans_.size() - 1, true};
}

void TextTable::clear() {
    chars_.clear();
    spans_.clear();
    index_.clear();
}

void TextTable::reserve(std::size_t n) {
    spans_.reserve(n);
    index_.reserve(n);
}

}  // namespace tavrel::detail
