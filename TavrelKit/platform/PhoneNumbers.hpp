#pragma once
// Phone numbers in free text, found by libphonenumber's matcher (region US, lenient:
// any number of a possible length, seven-digit local numbers included).

#include "TavrelKit/Base.hpp"

#include <string_view>
#include <vector>

namespace tavrel::phone {

// The ranges of the phone numbers in text, as UTF-16 offsets, in text order.
std::vector<Range> matches(std::u16string_view text);

}  // namespace tavrel::phone
