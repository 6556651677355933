#include "TavrelKit/core/RestoreForms.hpp"

#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/text/Text.hpp"

#include <utility>

namespace tavrel::restoreForms {

// Without an area code the optional separator before 555 still matches, so in "call 555-0123" the
// match starts at the space. Digits on either side rule a match out, which keeps it from starting
// or ending inside a longer number.
const regex::Pattern& phonePattern() {
    static const regex::Pattern p(
        u"(?<![\\d])(?:\\+?1[\\s.\\-\\u2010\\u2011\\u2013]?)?(?:\\(\\d{3}\\)|\\d{3})?[\\s.\\-\\u2010\\u2011\\u2013]?555"
        u"[\\s.\\-\\u2010\\u2011\\u2013]?01\\d{2}(?!\\d)",
        regex::none,
        "TavrelKit/core/RestoreForms");
    return p;
}

const regex::Pattern& streetPattern() {
    static const regex::Pattern p(u"(?<![\\p{L}\\p{N}])\\d{2,4} \\p{Lu}\\p{L}+ \\p{L}+\\.?(?![\\p{L}\\p{N}])",
                                  regex::none, "TavrelKit/core/RestoreForms");
    return p;
}

std::span<const char* const> stateNames() {
    static constexpr const char* names[] = {
        "alabama",        "alaska",        "arizona",        "arkansas",      "california",   "colorado",
        "connecticut",    "delaware",      "florida",        "georgia",       "hawaii",       "idaho",
        "illinois",       "indiana",       "iowa",           "kansas",        "kentucky",     "louisiana",
        "maine",          "maryland",      "massachusetts",  "michigan",      "minnesota",    "mississippi",
        "missouri",       "montana",       "nebraska",       "nevada",        "new hampshire", "new jersey",
        "new mexico",     "new york",      "north carolina", "north dakota",  "ohio",         "oklahoma",
        "oregon",         "pennsylvania",  "rhode island",   "south carolina", "south dakota", "tennessee",
        "texas",          "utah",          "vermont",        "virginia",      "washington",   "west virginia",
        "wisconsin",      "wyoming",       "district of columbia", "puerto rico"};
    return names;
}

const regex::Pattern& zipPattern() {
    // The state sits in a lookbehind, so a match covers the ZIP alone. Two-letter codes must be
    // capitals; (?i:) frees just the names from case.
    static const regex::Pattern p = [] {
        // The names in any case, their words one or two spaces apart, as the recogniser reads them.
        std::u16string names;
        for (const char* name : stateNames()) {
            if (!names.empty()) names += u'|';
            for (const char* c = name; *c; ++c) {
                if (*c == ' ')
                    names += u"[ \\u00A0]{1,2}";
                else
                    names += static_cast<char16_t>(*c);
            }
        }
        return regex::Pattern(u"(?<=(?:\\b[A-Z]{2}|\\bD\\.C\\.|\\b(?i:" + names +
                                  u")),?[\\t\\p{Zs}]{1,3})\\d{5}(?:[\\-\\u2010\\u2011]\\d{4})?(?!\\d)",
                              regex::none, "TavrelKit/core/RestoreForms");
    }();
    return p;
}

bool isPhoneLead(char16_t c) { return c == u'.' || isPhoneSeparatorDash(c) || text::isWhitespaceOrNewline(c); }

// The number drops leading zeros: "12345-0678" gives 678, and zipWithExtension pads it back to
// four digits.
std::optional<unsigned> zipExtension(std::u16string_view zip) {
    if (zip.size() != 10 || !isZipHyphen(zip[5])) return std::nullopt;
    unsigned extension = 0;
    for (std::size_t i = 0; i < zip.size(); ++i) {
        if (i == 5) continue;
        if (zip[i] < u'0' || zip[i] > u'9') return std::nullopt;
        if (i > 5) extension = extension * 10 + (zip[i] - u'0');
    }
    return extension;
}

std::u16string zipWithExtension(std::u16string_view zip, char16_t hyphen, unsigned extension) {
    std::u16string out(zipFive(zip));
    out += hyphen;
    // Writes from the thousands down, so 678 becomes 0, 6, 7, 8; digits above the thousands would
    // be lost.
    for (unsigned unit = 1000; unit > 0; unit /= 10) out += static_cast<char16_t>(u'0' + extension / unit % 10);
    return out;
}

// Tries the real number without its country code first, then with a 1 in front when the match has
// that one digit more: ten real digits against "1-212-555-0147". If neither can be laid out, the
// real number is returned as it was written.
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
