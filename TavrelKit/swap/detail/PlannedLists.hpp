#pragma once
// The scan's planned replacements: one list per cell or loose string, and the lists of cells
// in cell order.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/core/detail/SharedText.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// lists, and a vector would take an allocation for each. A list takes no more room than its
// one replacement: when it holds none or several, the word where that replacement keeps its
// original text's block says so, as no block lies at address 1.
class PlannedList {
public:
    using value_type = Planned;
    using size_type = std::size_t;
    using reference = Planned&;
    using const_reference = const Planned&;
    using iterator = Planned*;
    using const_iterator = const Planned*;

    PlannedList() noexcept { spillEmpty(); }
    PlannedList(std::initializer_list<Planned> items) : PlannedList() {
        reserve(items.size());
        for (const Planned& p : items) push_back(p);
    }
    PlannedList(const PlannedList& other) : PlannedList() {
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

    std::size_t size() const noexcept { return inPlace() ? 1 : spilled_.size; }
    bool empty() const noexcept { return size() == 0; }
    // At least 1: one replacement always has room in place.
    std::size_t capacity() const noexcept { return inPlace() ? 1 : std::max<std::size_t>(1, spilled_.capacity); }
    Planned* data() noexcept { return inPlace() ? &one_ : spilled_.many; }
    const Planned* data() const noexcept { return inPlace() ? &one_ : spilled_.many; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    Planned& operator[](std::size_t i) noexcept { return data()[i]; }
    const Planned& operator[](std::size_t i) const noexcept { return data()[i]; }

    // Throws std::length_error past 2^32 − 1 replacements.
    void reserve(std::size_t n);
    void push_back(Planned p);

    friend bool operator==(const PlannedList& a, const PlannedList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // None or several replacements, on the heap.
    struct Spilled {
        Planned* many;  // null while none has room on the heap
        uint32_t size;
        uint32_t capacity;
        std::uintptr_t unused[2];
        std::uintptr_t mark;  // spilledMark, where one in place keeps its original's block
    };
    static constexpr std::uintptr_t spilledMark = 1;
    static_assert(sizeof(SharedText) == sizeof(std::uintptr_t) && sizeof(Spilled) == sizeof(Planned));
    static_assert(offsetof(Spilled, mark) == offsetof(Planned, original));

    bool inPlace() const noexcept {
        std::uintptr_t word;
        std::memcpy(&word, reinterpret_cast<const char*>(this) + offsetof(Planned, original), sizeof word);
        return word != spilledMark;
    }
    void spillEmpty() noexcept { std::construct_at(&spilled_, Spilled{nullptr, 0, 0, {0, 0}, spilledMark}); }
    void takeFrom(PlannedList& other) noexcept;
    void release() noexcept;

    union {
        Planned one_;      // while it holds exactly one
        Spilled spilled_;  // otherwise
    };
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
