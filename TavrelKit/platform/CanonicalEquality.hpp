#pragma once
// Canonical equivalence without normalising texts that cannot differ from their canonical form.

#include <string_view>

namespace tavrel::text {

// The same answer as canonicallyEqual; texts already in canonical form (all those wholly below
// U+0300 are) are compared as they stand.
bool canonicallyEqualQuickly(std::u16string_view a, std::u16string_view b);

}  // namespace tavrel::text
