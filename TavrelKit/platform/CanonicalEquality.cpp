#include "TavrelKit/platform/CanonicalEquality.hpp"

#include "TavrelKit/platform/Text.hpp"

#include <algorithm>

namespace tavrel::text {

namespace {

// Every character below U+0300 is a starter that is its own canonical form and composes with
// no other such character, so a text made of them only is already normalised.
bool belowCombiningMarks(std::u16string_view s) {
    // A plain maximum, which the compiler turns into vector code; texts are short.
    char16_t highest = 0;
    for (const char16_t c : s) highest = std::max(highest, c);
    return highest < 0x300;
}

}  // namespace

bool canonicallyEqualQuickly(std::u16string_view a, std::u16string_view b) {
    if (a == b) return true;
    // Two texts already in canonical form are equivalent only when equal; checking that costs
    // no copy, unlike normalising them.
    auto normalised = [](std::u16string_view s) { return belowCombiningMarks(s) || isNFC(s); };
    if (normalised(a) && normalised(b)) return false;
    return canonicallyEqual(a, b);
}

}  // namespace tavrel::text
