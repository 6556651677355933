/*
 * Searches UTF-16 text with ICU regular expressions and reports offsets in UTF-16 units of the
 * whole text. A Pattern holds the compiled expression, and each search makes its own matcher from
 * it. Both forms of matches and firstMatch end in the ranged enumerate, which hands matches to a
 * callback until that returns false; matchesWhole runs a matcher of its own.
 */
#include "TavrelKit/platform/Regex.hpp"

#include "TavrelKit/platform/Text.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <limits>

namespace tavrel::regex {
namespace {

uint32_t icuFlags(unsigned options) {
    uint32_t flags = 0;
    if (options & caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    return flags;
}

std::unique_ptr<icu::RegexPattern> build(std::u16string_view source, unsigned options, UErrorCode& status) {
    icu::UnicodeString src(source.data(), static_cast<int32_t>(source.size()));
    UParseError pe{};
    return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(src, icuFlags(options), pe, status));
}

}  // namespace

// For expressions fixed in the source: a failed compilation goes to fatalError, while compile
// returns nullopt for the same failure.
Pattern::Pattern(std::u16string_view source, unsigned options, const char* file) {
    UErrorCode status = U_ZERO_ERROR;
    pattern_ = build(source, options, status);
    if (U_FAILURE(status) || !pattern_)
        fatalError(file, "a fixed regular expression failed to compile: " + text::utf8(source));
}

std::optional<Pattern> Pattern::compile(std::u16string_view source, unsigned options) {
    UErrorCode status = U_ZERO_ERROR;
    Pattern p;
    p.pattern_ = build(source, options, status);
    if (U_FAILURE(status) || !p.pattern_) return std::nullopt;
    return p;
}

Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
Pattern::~Pattern() = default;

void Pattern::enumerate(std::u16string_view text, const std::function<bool(const Match&)>& each) const {
    enumerate(text, Range{0, text.size()}, each);
}

void Pattern::enumerate(std::u16string_view text, Range within, const std::function<bool(const Match&)>& each) const {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw Failure("The text is too long to be searched.");
    if (within.upper > text.size() || within.lower > within.upper) return;
    // This constructor aliases text instead of copying it, and the matcher refers to input, so
    // both must outlive m.
    icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    if (U_FAILURE(status) || !m) return;
    // With ICU's default bounds, ^ and $ match at the region's edges and lookaround cannot see
    // past them. Offsets still count from the start of text: a match at the beginning of Range{3,
    // 6} has lower 3.
    m->region(static_cast<int64_t>(within.lower), static_cast<int64_t>(within.upper), status);
    if (U_FAILURE(status)) return;
    const int32_t groupCount = m->groupCount();
    Match match;
    while (m->find(status) && U_SUCCESS(status)) {
        match.range = Range{static_cast<std::size_t>(m->start(status)), static_cast<std::size_t>(m->end(status))};
        // Reset for every match so that no group lingers from the one before. Entry 0 is capture
        // group 1: with (a)|(b) on "ba", the first match leaves entry 0 empty and the second
        // leaves entry 1 empty.
        match.groups.assign(static_cast<std::size_t>(groupCount), std::nullopt);
        for (int32_t g = 1; g <= groupCount; ++g) {
            // ICU gives -1 for a group that took no part in the match.
            int32_t s = m->start(g, status);
            if (s >= 0) match.groups[g - 1] = Range{static_cast<std::size_t>(s), static_cast<std::size_t>(m->end(g, status))};
        }
        if (U_FAILURE(status)) break;
        if (!each(match)) break;
    }
}

std::vector<Match> Pattern::matches(std::u16string_view text) const {
    return matches(text, Range{0, text.size()});
}

std::vector<Match> Pattern::matches(std::u16string_view text, Range within) const {
    std::vector<Match> out;
    enumerate(text, within, [&](const Match& m) {
        out.push_back(m);
        return true;
    });
    return out;
}

std::optional<Match> Pattern::firstMatch(std::u16string_view text) const {
    return firstMatch(text, Range{0, text.size()});
}

std::optional<Match> Pattern::firstMatch(std::u16string_view text, Range within) const {
    std::optional<Match> out;
    enumerate(text, within, [&](const Match& m) {
        out = m;
        return false;
    });
    return out;
}

// Asks for a match of the full text, which differs from checking the first match found: a|ab finds
// "a" in "ab", yet matches it whole. Overlong text gives false here, where enumerate throws.
bool Pattern::matchesWhole(std::u16string_view text) const {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
    icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    if (U_FAILURE(status) || !m) return false;
    bool ok = m->matches(status);
    return U_SUCCESS(status) && ok;
}

std::u16string escapedPattern(std::u16string_view literal) {
    std::u16string out;
    out.reserve(literal.size() * 2);
    for (char16_t c : literal) {
        bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        // Letters and digits stay bare because a backslash could give them a meaning, as in \d;
        // "a.b" becomes "a\.b".
        if (c < 0x80 && !alnum) out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace tavrel::regex
