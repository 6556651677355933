#pragma once
// The scan's planned replacements: one list per cell or loose string, and the lists of cells
// in cell order.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/core/detail/SharedText.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <utility>

namespace tavrel::detail {

// One planned replacement inside one cell text or loose string.
struct Planned {
    Range range;          // UTF-16, in the text that was scanned
    SharedText item;      // the review item's id
    SharedText text;      // what goes into the range
    SharedText original;  // what the range held when scanned; a changed text is left alone
    friend bool operator==(const Planned&, const Planned&) = default;
};

// The planned replacements of one cell or loose string, read and grown as a vector is. Most
// cells have one, and that one is kept in place: a large table has hundreds of thousands of
// lists, and a vector would take an allocation for each.
class PlannedList {
public:
    using value_type = Planned;
    using size_type = std::size_t;
    using reference = Planned&;
    using const_reference = const Planned&;
    using iterator = Planned*;
    using const_iterator = const Planned*;

    PlannedList() noexcept {}
    PlannedList(std::initializer_list<Planned> items) {
        reserve(items.size());
        for (const Planned& p : items) push_back(p);
    }
    PlannedList(const PlannedList& other) {
        reserve(other.size());
        for (const Planned& p : other) push_back(p);
    }
    PlannedList(PlannedList&& other) noexcept { takeFrom(other); }
    PlannedList& operator=(const PlannedList& other) {
        if (this != &other) *this = PlannedList(other);
        return *this;
    }
    PlannedList& operator=(PlannedList&& other) noexcept {
        if (this != &other) {
            release();
            takeFrom(other);
        }
        return *this;
    }
    ~PlannedList() { release(); }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    Planned* data() noexcept { return capacity_ == 1 ? &one_ : many_; }
    const Planned* data() const noexcept { return capacity_ == 1 ? &one_ : many_; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    Planned& operator[](std::size_t i) noexcept { return data()[i]; }
    const Planned& operator[](std::size_t i) const noexcept { return data()[i]; }

    // Throws std::length_error past 2^32 − 1 replacements.
    void reserve(std::size_t n);
    void push_back(Planned p) {
        if (size_ == capacity_) reserve(2 * std::size_t(capacity_));
        std::construct_at(data() + size_, std::move(p));
        ++size_;
    }

    friend bool operator==(const PlannedList& a, const PlannedList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void takeFrom(PlannedList& other) noexcept;
    void release() noexcept;

    union {
        Planned one_;    // while capacity_ is 1
        Planned* many_;  // otherwise
    };
    uint32_t size_ = 0;
    uint32_t capacity_ = 1;
};

// The planned lists of cells, read as a map from cell to list but kept in cell order
// (sheet, row, column) in blocks of a few: a large table has a list for most of its cells,
// and a map would take a node and a hash slot for each. The blocks are small, as the scan
// adds the lists into the room its own tables left.
class CellLists {
public:
    using value_type = std::pair<CellRef, PlannedList>;
    using iterator = std::deque<value_type>::iterator;
    using const_iterator = std::deque<value_type>::const_iterator;

    // The cell's list, an empty one added in its place when the cell has none.
    PlannedList& operator[](const CellRef& cell);
    // Adds an empty list for a cell after every cell listed, in constant time, leaving the
    // lists added before where they are; throws std::invalid_argument for any other cell.
    PlannedList& append(const CellRef& cell);
    // Throws std::out_of_range for a cell without a list, as a map does.
    const PlannedList& at(const CellRef& cell) const;
    const_iterator find(const CellRef& cell) const;
    std::size_t size() const { return lists_.size(); }
    bool empty() const { return lists_.empty(); }
    const_iterator begin() const { return lists_.begin(); }
    const_iterator end() const { return lists_.end(); }
    iterator begin() { return lists_.begin(); }
    iterator end() { return lists_.end(); }
    friend bool operator==(const CellLists&, const CellLists&) = default;

private:
    std::deque<value_type> lists_;  // by cell, each cell once
};

}  // namespace tavrel::detail
