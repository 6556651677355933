/*
 * Stores planned replacements compactly, in two layers. A list keeps a single replacement inside
 * itself and moves to a heap array at the second, or on an earlier reserve; a mark in its last
 * word tells which union member is live. The map of cells keeps its lists sorted in fixed blocks:
 * appending past the last cell is cheap, finding is a binary search, and inserting in the middle
 * shifts what follows.
 */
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
    // Read before release, which resets the size to 0. release also destroys the moved-from
    // replacements and leaves spilled_ live for the writes below.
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
    // Room goes 1, 2, 4, 8; from one in place, reserve(2) also switches the list to the heap, so
    // spilled_ can be used next.
    if (n == capacity()) reserve(2 * n);
    std::construct_at(spilled_.many + n, std::move(p));
    ++spilled_.size;
}

void PlannedList::takeFrom(PlannedList& other) noexcept {
    if (other.inPlace()) {
        std::construct_at(&one_, std::move(other.one_));
        other.release();
    } else {
        // Copies the pointer, so other has to be emptied next or both would free the array.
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

CellLists::CellLists(const CellLists& other) {
    makeRoom(other.size_);
    for (const value_type& list : other) {
        std::construct_at(slot(size_), list);
        ++size_;
    }
}

CellLists::~CellLists() {
    for (std::size_t i = 0; i < size_; ++i) std::destroy_at(slot(i));
    for (value_type* block : blocks_) std::allocator<value_type>().deallocate(block, blockSize);
}

void CellLists::makeRoom(std::size_t n) {
    // Rounds up: 1000 lists and 100 more need (1100 + 1023) / 1024 = 2 blocks.
    const std::size_t blocks = (size_ + n + blockSize - 1) / blockSize;
    if (blocks <= blocks_.size()) return;
    // Reserving first keeps push_back from throwing with a fresh block in hand, which would leak
    // it.
    blocks_.reserve(std::max(blocks, 2 * blocks_.size()));
    while (blocks_.size() < blocks) blocks_.push_back(std::allocator<value_type>().allocate(blockSize));
}

PlannedList& CellLists::operator[](const CellRef& cell) {
    if (size_ == 0 || slot(size_ - 1)->first < cell) return append(cell);
    auto it = std::lower_bound(begin(), end(), cell, cellBefore);
    if (it->first == cell) return it->second;
    // Made at the end, then moved into its place: no empty list is moved in.
    const auto at = it - begin();
    makeRoom(1);
    std::construct_at(slot(size_), std::piecewise_construct, std::forward_as_tuple(cell), std::tuple<>());
    ++size_;
    // Adding 2 to cells 1, 3 makes 1, 3, 2 and rotates to 1, 2, 3; lists from that place on move
    // one slot, so earlier references to them now reach a different list.
    std::rotate(begin() + at, end() - 1, end());
    return begin()[at].second;
}

PlannedList& CellLists::append(const CellRef& cell) {
    if (size_ > 0 && !(slot(size_ - 1)->first < cell)) throw std::invalid_argument("cell out of order");
    makeRoom(1);
    value_type* list = std::construct_at(slot(size_), std::piecewise_construct, std::forward_as_tuple(cell),
                                         std::tuple<>());
    ++size_;
    return list->second;
}

const PlannedList& CellLists::at(const CellRef& cell) const {
    auto it = find(cell);
    if (it == end()) throw std::out_of_range("no planned list for this cell");
    return it->second;
}

CellLists::const_iterator CellLists::find(const CellRef& cell) const {
    auto it = std::lower_bound(begin(), end(), cell, cellBefore);
    return it != end() && it->first == cell ? it : end();
}

}  // namespace tavrel::detail
