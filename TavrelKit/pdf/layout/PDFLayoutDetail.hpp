#pragma once
// Small helpers shared by the layout's source files; not part of its interface.

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace tavrel::PDFLayout::detail {

// Sort key that keeps the order strict-weak when a hostile file gives NaN coordinates.
inline double orderKey(double v) { return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v; }

// The first and the last piece of a text split at single spaces, empty pieces dropped.
inline std::u16string_view firstWord(std::u16string_view s) {
    const std::size_t start = s.find_first_not_of(u' ');
    if (start == std::u16string_view::npos) return {};
    const std::size_t end = s.find(u' ', start);
    return s.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
}

inline std::u16string_view lastWord(std::u16string_view s) {
    const std::size_t end = s.find_last_not_of(u' ');
    if (end == std::u16string_view::npos) return {};
    const std::size_t space = s.rfind(u' ', end);
    const std::size_t start = space == std::u16string_view::npos ? 0 : space + 1;
    return s.substr(start, end + 1 - start);
}

// A scalar of a right-to-left script (or a right-to-left control).
bool holdsRightToLeft(std::u16string_view text);
// The scalars of a text in reverse order.
std::u16string reversedScalars(std::u16string_view text);
// A line's text in visual order (left to right on the page) brought into logical order.
std::u16string logicalOrder(std::u16string_view visual);

}  // namespace tavrel::PDFLayout::detail
