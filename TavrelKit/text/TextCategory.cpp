#include "TavrelKit/text/TextCategory.hpp"

#include <unicode/uchar.h>

#include <cstdint>

namespace tavrel::text {

bool isModifierLetter(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_MODIFIER_LETTER; }

bool isControlFormatOrUnassigned(char32_t c) {
    constexpr std::uint32_t mask = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK |
                                   U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK;
    // Values above U+10FFFF are no scalars at all; ICU files them under Cn.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

}  // namespace tavrel::text
