#pragma once
// Locale-aware formatting of whole numbers over ICU's number formatter.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::text {

// The number with the locale's digit grouping, e.g. 1,234 (en_US) or 1.234 (de_DE).
// An empty locale id means ICU's default locale (the user's).
std::u16string formatWholeNumber(int64_t value, std::string_view locale = {});

}  // namespace tavrel::text
