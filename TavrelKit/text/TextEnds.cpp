/*
 * Finds the first or last grapheme cluster by segmenting only a short window at that end, and
 * strips punctuation scalar by scalar. The cluster functions return views into the caller's text,
 * so that text must outlive them.
 */
#include "TavrelKit/text/TextEnds.hpp"

#include "TavrelKit/text/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace tavrel::text {

namespace {
// A cluster longer than this is cut short; no real character comes near it.
constexpr std::size_t window = 64;
}  // namespace

// Symbols such as "+" and "$" belong to category S and don't count.
bool isPunctuationScalar(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0; }

std::u16string trimmedPunctuation(std::u16string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = 0;
        if (!isPunctuationScalar(codePointAt(s, start, &next))) break;
        start = next;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t prev = end - 1;
        // Treats a surrogate pair as one scalar, without looking before start.
        if (U16_IS_TRAIL(s[prev]) && prev > start && U16_IS_LEAD(s[prev - 1])) --prev;
        if (!isPunctuationScalar(codePointAt(s, prev))) break;
        end = prev;
    }
    return std::u16string(s.substr(start, end - start));
}

std::u16string_view firstCharacter(std::u16string_view s) {
    if (s.empty()) return s;
    std::u16string_view head = s.substr(0, window);
    auto b = graphemeBoundaries(head);
    // b[1] is where the second cluster starts, or the end of the window when there is just one.
    return s.substr(0, b.size() > 1 ? b[1] : head.size());
}

std::u16string_view lastCharacter(std::u16string_view s) {
    if (s.empty()) return s;
    std::size_t from = s.size() > window ? s.size() - window : 0;
    if (from > 0 && U16_IS_TRAIL(s[from])) --from;  // never start inside a surrogate pair
    std::u16string_view tail = s.substr(from);
    auto b = graphemeBoundaries(tail);
    // The last boundary is the end of the tail, so the one before it starts the last cluster.
    std::size_t last = b.size() >= 2 ? b[b.size() - 2] : 0;
    return tail.substr(last);
}

}  // namespace tavrel::text
