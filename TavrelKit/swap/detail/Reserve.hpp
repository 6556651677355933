#pragma once
// Growing and giving back the room of the scan's tables.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tavrel::detail {

// Gives the memory of a scan table back at once: `v = {}` would pick the initializer-list
// assignment of a vector or map, which only clears it and keeps its room, and moving an empty
// string into a string copies its few characters into the room it has.
template <typename T>
void release(T& value) {
    T empty;
    std::swap(value, empty);
}

// Room for `more` elements beyond those held, growing at least twofold so that sheet after
// sheet still costs amortised constant time per element. Room never filled is never touched.
template <typename T>
void reserveMore(std::vector<T>& v, std::size_t more) {
    if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

}  // namespace tavrel::detail
