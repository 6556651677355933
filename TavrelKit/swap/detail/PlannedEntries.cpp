/*
 * Keeps, for each listed id, a run of places in one shared key, all runs packed end to end in
 * places_. The i-th id owns places_ from starts_[i] up to starts_[i + 1], and index_ turns an id's
 * text into that i. Adding A with {4, 7} and then B with {2} gives starts_ {0, 2, 3} and places_
 * {4, 7, 2}. Entries are copied out of the key only when they are asked for.
 */
#include "TavrelKit/swap/detail/PlannedEntries.hpp"

#include "TavrelKit/swap/detail/Reserve.hpp"

#include <stdexcept>

namespace tavrel {

using detail::reserveMore;

void PlannedEntries::add(std::u16string_view id, const std::vector<uint32_t>& places) {
    if (!contains(id)) addShared(SharedText(id), places);
}

void PlannedEntries::addShared(const SharedText& id, uint32_t tag, const std::vector<uint32_t>& places) {
    if (starts_.empty()) starts_.push_back(0);  // moved from
    // starts_ holds 32-bit offsets into places_, so the total has to fit in one.
    if (places_.size() + places.size() > UINT32_MAX) throw std::length_error("too many planned entries");
    // Room first, so that an id is never indexed without its places.
    reserveMore(ids_, 1);
    reserveMore(starts_, 1);
    reserveMore(places_, places.size());
    // An id already listed stops here with its first list unchanged; otherwise it takes the number
    // ids_.size(), its position once pushed below.
    if (!index_.numberText(ids_.size(), tag, id.str(), [&](std::size_t i) { return ids_[i].str(); }).second) return;
    ids_.push_back(id);
    places_.insert(places_.end(), places.begin(), places.end());
    starts_.push_back(static_cast<uint32_t>(places_.size()));
}

std::size_t PlannedEntries::find(std::u16string_view id) const {
    return index_.findText(id, [&](std::size_t i) { return ids_[i].str(); });
}

void PlannedEntries::reserve(std::size_t ids, std::size_t places) {
    ids_.reserve(ids);
    index_.reserve(ids);
    starts_.reserve(ids + 1);
    places_.reserve(places);
}

std::vector<ProjectKey::Entry> PlannedEntries::entriesAt(std::size_t i) const {
    std::vector<ProjectKey::Entry> out;
    if (!key_) return out;
    const auto& entries = key_->entries();
    out.reserve(starts_[i + 1] - starts_[i]);
    for (uint32_t k = starts_[i]; k < starts_[i + 1]; ++k) out.push_back(entries.at(places_[k]));
    return out;
}

std::vector<ProjectKey::Entry> PlannedEntries::at(std::u16string_view id) const {
    const std::size_t i = find(id);
    if (i == npos) throw std::out_of_range("no planned entries for this item");
    return entriesAt(i);
}

std::optional<std::pair<const uint32_t*, const uint32_t*>> PlannedEntries::places(std::u16string_view id) const {
    const std::size_t i = find(id);
    if (i == npos) return std::nullopt;
    // Both pointers run into places_, so a later add that grows it leaves them dangling.
    return std::pair{places_.data() + starts_[i], places_.data() + starts_[i + 1]};
}

std::optional<std::pair<const uint32_t*, const uint32_t*>> PlannedEntries::places(std::u16string_view id,
                                                                                  std::size_t hint) const {
    // A wrong hint costs one comparison and then the usual lookup; the answer is the same.
    const std::size_t i = hint < ids_.size() && ids_[hint].str() == id ? hint : find(id);
    if (i == npos) return std::nullopt;
    return std::pair{places_.data() + starts_[i], places_.data() + starts_[i + 1]};
}

std::pair<std::u16string_view, std::vector<ProjectKey::Entry>> PlannedEntries::operator[](std::size_t i) const {
    return {ids_[i].str(), entriesAt(i)};
}

bool operator==(const PlannedEntries& a, const PlannedEntries& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace tavrel
