#include "TavrelKit/core/RestoreForms.hpp"

#include "TavrelKit/core/Kinds.hpp"

#include <utility>

namespace tavrel::restoreForms {

const regex::Pattern& phonePattern() {
    static const regex::Pattern p(
        u"(?<![\\d])(?:\\+?1[\\s.\\-]?)?(?:\\(\\d{3}\\)|\\d{3})?[\\s.\\-]?555[\\s.\\-]?01\\d{2}(?!\\d)", regex::none,
        "TavrelKit/core/RestoreForms");
    return p;
}

const regex::Pattern& streetPattern() {
    static const regex::Pattern p(u"(?<![\\p{L}\\p{N}])\\d{2,4} \\p{Lu}\\p{L}+ \\p{L}+\\.?(?![\\p{L}\\p{N}])",
                                  regex::none, "TavrelKit/core/RestoreForms");
    return p;
}

const regex::Pattern& zipPattern() {
    static const regex::Pattern p(u"(?<=\\b[A-Z]{2}[ \\u00A0]{1,2})\\d{5}(?:-\\d{4})?(?!\\d)", regex::none,
                                  "TavrelKit/core/RestoreForms");
    return p;
}

std::u16string phoneLikeMatch(std::u16string_view real, std::u16string_view matched) {
    std::u16string realDigits = digitsOnly(real);
    if (realDigits.size() == 11 && realDigits[0] == u'1') realDigits.erase(0, 1);
    std::u16string matchedDigits = digitsOnly(matched);
    if (auto laid = layoutDigits(realDigits, matched)) return std::move(*laid);
    if (matchedDigits.size() == realDigits.size() + 1 && matchedDigits[0] == u'1')
        if (auto laid = layoutDigits(u"1" + realDigits, matched)) return std::move(*laid);
    return std::u16string(real);
}

}  // namespace tavrel::restoreForms
