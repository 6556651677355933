#include "TavrelKit/swap/detail/PlannedLists.hpp"

#include <limits>
#include <stdexcept>
#include <tuple>

namespace tavrel::detail {

void PlannedList::reserve(std::size_t n) {
    if (n <= capacity_) return;
    if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("too many planned replacements");
    Planned* fresh = std::allocator<Planned>().allocate(n);
    std::uninitialized_move(begin(), end(), fresh);
    const uint32_t count = size_;
    release();
    many_ = fresh;
    size_ = count;
    capacity_ = static_cast<uint32_t>(n);
}

void PlannedList::takeFrom(PlannedList& other) noexcept {
    if (other.capacity_ == 1) {
        if (other.size_ == 1) std::construct_at(&one_, std::move(other.one_));
        size_ = other.size_;
        capacity_ = 1;
        other.release();
    } else {
        many_ = other.many_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = 0;
        other.capacity_ = 1;
    }
}

// Destroys the replacements and gives back the room, leaving an empty list.
void PlannedList::release() noexcept {
    std::destroy(begin(), end());
    if (capacity_ > 1) std::allocator<Planned>().deallocate(many_, capacity_);
    size_ = 0;
    capacity_ = 1;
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
