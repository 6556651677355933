#include "TavrelKit/text/TextCategory.hpp"

#include <unicode/uchar.h>

namespace tavrel::text {

bool isModifierLetter(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_MODIFIER_LETTER; }

}  // namespace tavrel::text
