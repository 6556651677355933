#pragma once
// Phone numbers in free text, found by libphonenumber's matcher (region US, lenient:
// any number of a possible length, seven-digit local numbers included).

#include "TavrelKit/Base.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavrel::phone {

// The ranges of the phone numbers in text, as UTF-16 offsets, in text order. With minDigits,
// only numbers holding at least that many ASCII digits are wanted: stretches of text that
// cannot hold one are not read (the matcher is costly per candidate).
std::vector<Range> matches(std::u16string_view text, std::size_t minDigits = 0);

// The same reading with every stretch given to the library, none decided by the quick layout
// reader; matches must always agree with it.
std::vector<Range> libraryMatches(std::u16string_view text, std::size_t minDigits = 0);

}  // namespace tavrel::phone
