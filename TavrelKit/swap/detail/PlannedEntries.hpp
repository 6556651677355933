#pragma once
// The scan's map from review item to the key entries its stand-ins rest on.

#include "TavrelKit/core/PositionIterator.hpp"
#include "TavrelKit/core/detail/SharedText.hpp"
#include "TavrelKit/core/detail/SlotIndex.hpp"
#include "TavrelKit/key/ProjectKey.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

// Per review-item id, the key entries its stand-ins rest on, without repeats, in the order they
// were first drawn: a map from id to entries, kept as places in one key's entries (numbers
// instead of copies). Ids iterate in the order they were added.
class PlannedEntries {
public:
    PlannedEntries() = default;
    explicit PlannedEntries(std::shared_ptr<const ProjectKey> key) : key_(std::move(key)) {}

    // Lists an id with the entries at these places of the key; an id listed before keeps its list.
    void add(std::u16string_view id, const std::vector<uint32_t>& places);
    // The same for an id kept elsewhere too: the text is shared instead of copied.
    void addShared(const SharedText& id, const std::vector<uint32_t>& places) {
        addShared(id, detail::SlotIndex::textTag(id.str()), places);
    }
    // The same with the id's tag (SlotIndex::textTag) worked out before, as for many ids at
    // once on several threads.
    void addShared(const SharedText& id, uint32_t tag, const std::vector<uint32_t>& places);
    // Asks for what adding an id of this tag reads first, a few ids ahead.
    void prefetch(uint32_t tag) const { index_.prefetch(tag); }
    void reserve(std::size_t ids, std::size_t places);

    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    bool contains(std::u16string_view id) const { return find(id) != npos; }
    // The id's entries; throws std::out_of_range for an id not listed, as a map does.
    std::vector<ProjectKey::Entry> at(std::u16string_view id) const;
    // The places of the id's entries in key()'s entries, or nothing for an id not listed.
    std::optional<std::pair<const uint32_t*, const uint32_t*>> places(std::u16string_view id) const;
    // The same, trying first the id added `hint`-th (the scan lists its items in that order).
    std::optional<std::pair<const uint32_t*, const uint32_t*>> places(std::u16string_view id, std::size_t hint) const;
    // The key the places are in; null for an empty map.
    const ProjectKey* key() const { return key_.get(); }

    // The id added i-th and its entries, 0 ≤ i < size().
    std::pair<std::u16string_view, std::vector<ProjectKey::Entry>> operator[](std::size_t i) const;
    using const_iterator =
        PositionIterator<const PlannedEntries*, std::pair<std::u16string_view, std::vector<ProjectKey::Entry>>>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The same ids with the same entries, in the same order.
    friend bool operator==(const PlannedEntries& a, const PlannedEntries& b);

private:
    static constexpr std::size_t npos = detail::SlotIndex::npos;
    std::size_t find(std::u16string_view id) const;
    std::vector<ProjectKey::Entry> entriesAt(std::size_t i) const;
    // Review-item ids repeat in the planned replacements and the items: each is held once.
    std::vector<SharedText> ids_;
    detail::SlotIndex index_;
    std::vector<uint32_t> starts_{0};  // ids_.size() + 1 of them
    std::vector<uint32_t> places_;
    std::shared_ptr<const ProjectKey> key_;
};

}  // namespace tavrel
