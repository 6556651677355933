/*
 * Formats a 64-bit integer with ICU in the given or default locale, falling back to ungrouped
 * decimal digits when ICU reports an error.
 */
#include "TavrelKit/text/NumberFormat.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace tavrel::text {

std::u16string formatWholeNumber(int64_t value, std::string_view locale) {
    icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString formatted =
        icu::number::NumberFormatter::withLocale(loc).formatInt(value, status).toString(status);
    if (U_FAILURE(status)) {
        // Digits and a minus sign are ASCII, so widening each char is exact.
        std::string plain = std::to_string(value);
        return std::u16string(plain.begin(), plain.end());
    }
    return std::u16string(formatted.getBuffer(), static_cast<std::size_t>(formatted.length()));
}

}  // namespace tavrel::text
