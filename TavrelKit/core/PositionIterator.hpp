#pragma once
// An iterator over positions 0..<size of something that hands out values by position
// (`owner[i]`), such as proxies or views. The owner is held as given (a pointer or a small
// value), and two iterators compare by position alone, so begin() and end() of two copies of
// one owner still meet.

#include <cstddef>
#include <iterator>

namespace tavrel {

template <class Owner, class Value>
class PositionIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;

    PositionIterator() = default;
    PositionIterator(Owner owner, std::size_t at) : owner_(owner), at_(at) {}
    Value operator*() const { return deref(owner_)[at_]; }
    PositionIterator& operator++() {
        ++at_;
        return *this;
    }
    PositionIterator operator++(int) {
        PositionIterator before = *this;
        ++at_;
        return before;
    }
    friend bool operator==(const PositionIterator& a, const PositionIterator& b) { return a.at_ == b.at_; }

private:
    template <class T>
    static const T& deref(const T* p) { return *p; }
    template <class T>
    static const T& deref(const T& v) { return v; }
    Owner owner_{};
    std::size_t at_ = 0;
};

}  // namespace tavrel
