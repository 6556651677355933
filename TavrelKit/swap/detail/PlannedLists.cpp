#include "TavrelKit/swap/detail/PlannedLists.hpp"

#include <limits>
#include <stdexcept>
#include <tuple>

namespace tavrel::detail {

void PlannedList::reserve(std::size_t n) {
    if (n <= capacity()) return;
    if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("too many planned replacements");
    Planned* fresh = std::allocator<Planned>().allocate(n);
    std::uninitialized_move(begin(), end(), fresh);
    const auto count = static_cast<uint32_t>(size());
    release();
    spilled_.many = fresh;
    spilled_.size = count;
    spilled_.capacity = static_cast<uint32_t>(n);
}

void PlannedList::push_back(Planned p) {
    const std::size_t n = size();
    if (n == 0 && spilled_.capacity == 0) {
        // The first goes in place.
        std::destroy_at(&spilled_);
        std::construct_at(&one_, std::move(p));
        return;
    }
    if (n == capacity()) reserve(2 * n);
    std::construct_at(spilled_.many + n, std::move(p));
    ++spilled_.size;
}

void PlannedList::takeFrom(PlannedList& other) noexcept {
    if (other.inPlace()) {
        std::construct_at(&one_, std::move(other.one_));
        other.release();
    } else {
        std::construct_at(&spilled_, other.spilled_);
        other.spillEmpty();
    }
}

// Destroys the replacements and gives back the room, leaving an empty list.
void PlannedList::release() noexcept {
    if (inPlace()) {
        std::destroy_at(&one_);
    } else {
        std::destroy(spilled_.many, spilled_.many + spilled_.size);
        if (spilled_.many) std::allocator<Planned>().deallocate(spilled_.many, spilled_.capacity);
    }
    spillEmpty();
}

static bool cellBefore(const CellLists::value_type& list, const CellRef& cell) { return list.first < cell; }

PlannedList& CellLists::operator[](const CellRef& cell) {
    if (lists_.empty() || lists_.back().first < cell) return append(cell);
    auto it = std::lower_bound(lists_.begin(), lists_.end(), cell, cellBefore);
    // Made in place: no empty list is moved in.
    if (it == lists_.end() || it->first != cell)
        it = lists_.emplace(it, std::piecewise_construct, std::forward_as_tuple(cell), std::tuple<>());
    return it->second;
}

PlannedList& CellLists::append(const CellRef& cell) {
    if (!lists_.empty() && !(lists_.back().first < cell)) throw std::invalid_argument("cell out of order");
    return lists_.emplace_back(std::piecewise_construct, std::forward_as_tuple(cell), std::tuple<>()).second;
}

const PlannedList& CellLists::at(const CellRef& cell) const {
    auto it = find(cell);
    if (it == end()) throw std::out_of_range("no planned list for this cell");
    return it->second;
}

CellLists::const_iterator CellLists::find(const CellRef& cell) const {
    auto it = std::lower_bound(lists_.begin(), lists_.end(), cell, cellBefore);
    return it != lists_.end() && it->first == cell ? it : lists_.end();
}

}  // namespace tavrel::detail
