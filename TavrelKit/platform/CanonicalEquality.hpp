#pragma once
// Canonical equivalence without normalising texts that cannot differ from their canonical form.

#include <string_view>

namespace tavrel::text {

// The same answer as canonicallyEqual; texts wholly below U+0300 are compared as they stand.
bool canonicallyEqualQuickly(std::u16string_view a, std::u16string_view b);

}  // namespace tavrel::text
