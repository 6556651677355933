#pragma once
// The scan's planned replacements: one list per cell or loose string, and the lists of cells
// in cell order.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/core/detail/SharedText.hpp"

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
// (sheet, row, column) in blocks: a large table has a list for most of its cells, and a map
// would take a node and a hash slot for each. A block holds many lists, so that the scan,
// which adds them by the hundred thousand, takes its room at once and writes it on every
// core. A list once added stays where it is while others are added after it.
class CellLists {
public:
    using value_type = std::pair<CellRef, PlannedList>;

private:
    static constexpr std::size_t blockSize = 1024;  // lists per block, about 72 KB

public:
    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = CellLists::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;

        Iterator() = default;
        // A const iterator from a plain one.
        template <bool Other, class = std::enable_if_t<Const && !Other>>
        Iterator(const Iterator<Other>& other) noexcept : blocks_(other.blocks_), at_(other.at_) {}

        reference operator*() const noexcept { return blocks_[at_ / blockSize][at_ % blockSize]; }
        pointer operator->() const noexcept { return &**this; }
        reference operator[](difference_type n) const noexcept { return *(*this + n); }
        Iterator& operator++() noexcept { return ++at_, *this; }
        Iterator operator++(int) noexcept { return Iterator(blocks_, at_++); }
        Iterator& operator--() noexcept { return --at_, *this; }
        Iterator operator--(int) noexcept { return Iterator(blocks_, at_--); }
        Iterator& operator+=(difference_type n) noexcept { return at_ += static_cast<std::size_t>(n), *this; }
        Iterator& operator-=(difference_type n) noexcept { return at_ -= static_cast<std::size_t>(n), *this; }
        friend Iterator operator+(Iterator it, difference_type n) noexcept { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) noexcept { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) noexcept {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.at_ == b.at_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) noexcept { return a.at_ <=> b.at_; }

    private:
        friend class CellLists;
        friend class Iterator<!Const>;
        Iterator(CellLists::value_type* const* blocks, std::size_t at) noexcept : blocks_(blocks), at_(at) {}
        CellLists::value_type* const* blocks_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    CellLists() = default;
    CellLists(const CellLists& other);
    CellLists(CellLists&& other) noexcept
        : blocks_(std::exchange(other.blocks_, {})), size_(std::exchange(other.size_, 0)) {}
    CellLists& operator=(const CellLists& other) {
        if (this != &other) *this = CellLists(other);
        return *this;
    }
    CellLists& operator=(CellLists&& other) noexcept {
        std::swap(blocks_, other.blocks_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~CellLists();

    // The cell's list, an empty one added in its place when the cell has none.
    PlannedList& operator[](const CellRef& cell);
    // Adds an empty list for a cell after every cell listed, in constant time, leaving the
    // lists added before where they are; throws std::invalid_argument for any other cell.
    PlannedList& append(const CellRef& cell);
    // Adds empty lists for n cells after every cell listed, cellOf(i) the i-th of them, in cell
    // order. The room is made here; the lists are made by each(n, body), which calls
    // body(begin, end) over pieces of [0, n) on any threads, so that a large table's lists are
    // written on every core, and may fill each piece's lists once made; it makes every piece
    // and does not throw. Throws std::invalid_argument, adding none, for a cell out of order.
    template <class CellOf, class Each>
    void appendMany(std::size_t n, CellOf cellOf, Each each);
    // Throws std::out_of_range for a cell without a list, as a map does.
    const PlannedList& at(const CellRef& cell) const;
    const_iterator find(const CellRef& cell) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return {blocks_.data(), 0}; }
    const_iterator end() const { return {blocks_.data(), size_}; }
    iterator begin() { return {blocks_.data(), 0}; }
    iterator end() { return {blocks_.data(), size_}; }
    friend bool operator==(const CellLists& a, const CellLists& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    value_type* slot(std::size_t i) const noexcept { return blocks_[i / blockSize] + i % blockSize; }
    // Blocks enough for n lists more.
    void makeRoom(std::size_t n);

    std::vector<value_type*> blocks_;  // room for blockSize lists each; the first size_ are made
    std::size_t size_ = 0;
};

template <class CellOf, class Each>
void CellLists::appendMany(std::size_t n, CellOf cellOf, Each each) {
    if (n == 0) return;
    makeRoom(n);
    const std::size_t base = size_;
    std::atomic<bool> outOfOrder{false};
    each(n, [&](std::size_t begin, std::size_t end) {
        bool ordered = true;
        std::optional<CellRef> previous;
        if (begin > 0)
            previous = cellOf(begin - 1);
        else if (base > 0)
            previous = slot(base - 1)->first;
        for (std::size_t i = begin; i < end; ++i) {
            const CellRef cell = cellOf(i);
            ordered = ordered && (!previous || *previous < cell);
            previous = cell;
            std::construct_at(slot(base + i), std::piecewise_construct, std::forward_as_tuple(cell), std::tuple<>());
        }
        if (!ordered) outOfOrder.store(true, std::memory_order_relaxed);
    });
    if (outOfOrder.load(std::memory_order_relaxed)) {
        // Every list was made, and `each` may have filled them.
        for (std::size_t i = base; i < base + n; ++i) std::destroy_at(slot(i));
        throw std::invalid_argument("cell out of order");
    }
    size_ += n;
}

}  // namespace tavrel::detail
