#pragma once
// Small text helpers shared by the scrubber's source files (not part of the engine's interface).

#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::detail {
class KnownNames;
}

namespace tavrel::scrubber {

inline constexpr const char* sourceFile = "TavrelKit/Scrubber";

// A space separator or a tab: what "spaces and tabs" means; line breaks are not among them.
inline bool isSpaceOrTab(char32_t c) {
    return c == U'\t' || (c >= 0x20 && c != 0x85 && c != 0x2028 && c != 0x2029 && text::isWhitespaceOrNewline(c));
}

// The text without spaces and tabs at either end.
inline std::u16string_view trimmedSpacesAndTabs(std::u16string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = 0;
        if (!isSpaceOrTab(text::codePointAt(s, start, &next))) break;
        start = next;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t prev = end - 1;
        if (prev > start && (s[prev] & 0xFC00) == 0xDC00 && (s[prev - 1] & 0xFC00) == 0xD800) --prev;
        if (!isSpaceOrTab(text::codePointAt(s, prev))) break;
        end = prev;
    }
    return s.substr(start, end - start);
}

inline bool isBlankOnOneLine(std::u16string_view s) { return trimmedSpacesAndTabs(s).empty(); }

// Root-locale lower case into `out`; ASCII skips the full case mapping.
inline void lowerInto(std::u16string& out, std::u16string_view s) {
    if (text::isASCII(s)) {
        out.assign(s);
        for (char16_t& c : out)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return;
    }
    out = text::lowercased(s);
}

inline std::u16string lowered(std::u16string_view s) {
    std::u16string out;
    lowerInto(out, s);
    return out;
}

// Pieces of the text split at whitespace (line breaks included), empty pieces dropped.
inline std::vector<std::u16string_view> whitespacePieces(std::u16string_view s) {
    std::vector<std::u16string_view> pieces;
    std::size_t i = 0, start = 0;
    bool inPiece = false;
    while (i < s.size()) {
        std::size_t next = 0;
        bool space = text::isWhitespaceOrNewline(text::codePointAt(s, i, &next));
        if (space && inPiece) {
            pieces.push_back(s.substr(start, i - start));
            inPiece = false;
        } else if (!space && !inPiece) {
            start = i;
            inPiece = true;
        }
        i = next;
    }
    if (inPiece) pieces.push_back(s.substr(start));
    return pieces;
}

// Lower-cased, split at whitespace, joined by single spaces, into `out`; `joined` is a buffer.
inline void collapsedLowerInto(std::u16string& out, std::u16string& joined, std::u16string_view s) {
    // Most values are ASCII: one pass, where the only whitespace is U+0009…U+000D and the space.
    if (text::isASCII(s)) {
        out.clear();
        std::size_t i = 0;
        auto isSpace = [](char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); };
        while (true) {
            while (i < s.size() && isSpace(s[i])) ++i;
            if (i == s.size()) return;
            if (!out.empty()) out.push_back(u' ');
            for (; i < s.size() && !isSpace(s[i]); ++i)
                out.push_back(s[i] >= u'A' && s[i] <= u'Z' ? static_cast<char16_t>(s[i] + 32) : s[i]);
        }
    }
    joined.clear();
    std::size_t i = 0, start = 0;
    bool inPiece = false;
    auto piece = [&](std::u16string_view p) {
        if (!joined.empty()) joined.push_back(u' ');
        joined.append(p);
    };
    while (i < s.size()) {
        std::size_t next = 0;
        const bool space = text::isWhitespaceOrNewline(text::codePointAt(s, i, &next));
        if (space && inPiece) {
            piece(s.substr(start, i - start));
            inPiece = false;
        } else if (!space && !inPiece) {
            start = i;
            inPiece = true;
        }
        i = next;
    }
    if (inPiece) piece(s.substr(start));
    lowerInto(out, joined);
}

// Lower-cased, split at whitespace, joined by single spaces.
inline std::u16string collapsedLower(std::u16string_view s) {
    std::u16string out, joined;
    collapsedLowerInto(out, joined, s);
    return out;
}

// Code-point order of two texts (UTF-16 code-unit order puts U+E000…U+FFFF after supplementary
// characters; this does not).
inline bool codePointLess(std::u16string_view a, std::u16string_view b) {
    auto fix = [](char16_t c) -> uint32_t {
        if (c >= 0xE000) return c - 0x800u;
        if (c >= 0xD800) return c + 0x2000u;
        return c;
    };
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return fix(a[i]) < fix(b[i]);
    return a.size() < b.size();
}

// Scrubber::findKnownNames, skipping runs whose first word (lower-cased, NFC) is not in
// `firstWords` when it is given: the first words of every name in `knownFull`.
std::vector<Finding> findKnownNames(std::u16string_view text, const CanonicalSet& knownFull,
                                    const CanonicalSet* firstWords, const KnownNameWords& knownWords,
                                    std::vector<Finding> findings);
// The same, looking the words up in the scan's own tables.
std::vector<Finding> findKnownNames(std::u16string_view text, const detail::KnownNames& known,
                                    std::vector<Finding> findings);

// The street without a trailing unit ("12 Main St, Apt 4B" → "12 Main St"): what planning maps.
std::u16string_view streetWithoutUnit(std::u16string_view street);

// Where the street, city and ZIP of an address finding sit in its text. When a component
// cannot be placed word for word, or nothing can, the whole text is one street value, so that
// no real piece is left in the copy. It reads the finding alone, so it can be worked out before
// the finding is planned.
struct AddressPiece {
    Range range;
    EntryKind kind;
};
struct AddressLayout {
    std::vector<AddressPiece> pieces;
    bool whole = false;
};
AddressLayout layoutAddress(const Finding& finding);
// The same for a finding's text and components (none: the whole text is the street).
AddressLayout layoutAddress(std::u16string_view text, const AddressParts* address);

// What planning a finding works out from it alone: an address's layout, and the first
// candidate of each value drawn for it (by address piece; one for an e-mail address) where
// ProjectKey::firstCandidate gives one.
struct PreparedFinding {
    AddressLayout layout;
    std::vector<std::optional<std::u16string>> firstCandidates;
};
// `key` is the key the finding will be planned with, or a copy of it that holds the same
// names; for an address, any copy of it (they share the secret).
PreparedFinding prepareFinding(ValueKind kind, std::u16string_view text, const AddressParts* address,
                               const ProjectKey& key);

// Scrubber::itemID of a finding of this kind and text.
std::u16string itemID(ValueKind kind, std::u16string_view text);

// Scrubber::plan, giving the places of the entries in the key's entries instead of copies.
// The finding's preparation, when given, is prepareFinding() of it.
std::u16string planPlaces(const Finding& finding, ProjectKey& key, const Reserved& reserved, std::vector<uint32_t>& places,
                          const PreparedFinding* prepared = nullptr);

}  // namespace tavrel::scrubber
