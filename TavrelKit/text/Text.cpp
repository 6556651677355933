/*
 * Converts between UTF-8 and UTF-16, normalises, maps case, finds grapheme clusters and answers
 * questions about characters, with ICU supplying the Unicode data. Normalisation and segmentation
 * lend ICU the caller's units without copying, so those ICU strings must not outlive the call;
 * results are copied out as std::u16string. Normalisers are looked up once and shared, while the
 * break iterator is kept per thread because it holds a position and a text. The scalar walks go
 * through codePointAt, which joins surrogate pairs, and the cluster predicates build on it, mostly
 * judging a cluster by its first scalar.
 */
#include "TavrelKit/text/Text.hpp"

#include "TavrelKit/Base.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

namespace tavrel::text {
namespace {

// ICU lengths are signed 32-bit, so a length of 2^31 would turn negative in the cast. Throwing
// here keeps such a text from reaching ICU at all.
int32_t checkedLength(std::size_t n) {
    if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw Failure(Failure::Code::tooLongToHandle);
    return static_cast<int32_t>(n);
}

// Read-only alias: no units are copied, so the buffer behind s must outlive the result. The false
// says that the units need not end in NUL, which a view can't promise.
icu::UnicodeString alias(std::u16string_view s) {
    return icu::UnicodeString(false, s.data(), checkedLength(s.size()));
}

std::u16string toU16(const icu::UnicodeString& u) {
    return std::u16string(u.getBuffer(), static_cast<std::size_t>(u.length()));
}

// The instance belongs to ICU and must not be deleted. A null package name selects ICU's built-in
// data; the dereference at the end relies on fatalError not returning.
const icu::Normalizer2& normalizer(UNormalization2Mode mode, const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getInstance(nullptr, name, mode, status);
    if (U_FAILURE(status) || n == nullptr) fatalError("TavrelKit/text/Text", "ICU normaliser unavailable");
    return *n;
}

// The static reference makes the lookup run once, on first use, and C++ makes that initialisation
// thread-safe.
const icu::Normalizer2& nfcNormalizer() {
    static const icu::Normalizer2& n = normalizer(UNORM2_COMPOSE, "nfc");
    return n;
}

// Returns a plain copy when the quick check covers the whole text, and runs the full normalisation
// only otherwise. If ICU fails, the input comes back unchanged, so callers see no error.
std::u16string normalize(const icu::Normalizer2& n, std::u16string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString src = alias(s);
    // The length of the leading part that is surely normalised already. Stopping short doesn't
    // prove the text unnormalised; it only means that the full pass has to decide.
    int32_t done = n.spanQuickCheckYes(src, status);
    if (U_SUCCESS(status) && done == src.length()) return std::u16string(s);
    status = U_ZERO_ERROR;
    icu::UnicodeString out = n.normalize(src, status);
    if (U_FAILURE(status)) return std::u16string(s);
    return toU16(out);
}

}  // namespace

// Encodes scalar by scalar. A unit outside a pair takes at most three bytes and a surrogate pair
// takes four for two units, so three bytes per unit is the upper bound.
void appendUTF8(std::string& out, std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = 0;
        char32_t c = codePointAt(s, i, &next);
        i = next;
        // codePointAt returns a surrogate only when it has no partner, and UTF-8 has no form for
        // one.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: U+00E9 gives C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: U+20AC gives E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 gives F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

std::string utf8(std::u16string_view s) {
    std::string out;
    // One and a half bytes per unit is a starting guess, not a bound; text made mostly of
    // three-byte characters still makes the string grow.
    out.reserve(s.size() + s.size() / 2);
    appendUTF8(out, s);
    return out;
}

namespace {
// Decodes UTF-8 onto the end of `out` (or only checks it, without `out`); returns false at
// the first ill-formed sequence when strict.
bool decodeUTF8(std::string_view bytes, std::u16string* out, bool strict) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // ICU's macros index with int32_t; walk in chunks that fit.
    std::size_t base = 0;
    while (base < bytes.size()) {
        // 2^30 fits int32_t, and even after backing up by three bytes the chunk stays large, so
        // the outer loop always moves forward.
        std::size_t chunk = std::min<std::size_t>(bytes.size() - base, 1u << 30);
        // Never split a sequence: back up to a lead byte when not at the end.
        if (base + chunk < bytes.size()) {
            // Looks at the byte just past the cut: while it is a continuation byte, the cut lies
            // inside a sequence and moves back. For F0 9F 98 80 cut before 98, back ends at 2 and
            // the next chunk starts at F0. Three steps are enough, as a sequence has at most three
            // continuation bytes.
            std::size_t back = 0;
            while (back < 3 && chunk > back && (p[base + chunk - back] & 0xC0) == 0x80) ++back;
            chunk -= back;
        }
        int32_t i = 0;
        const int32_t n = static_cast<int32_t>(chunk);
        const uint8_t* q = p + base;
        while (i < n) {
            // ASCII bytes skip the macro, which keeps the common case short.
            if (q[i] < 0x80) {
                if (out) out->push_back(static_cast<char16_t>(q[i]));
                ++i;
                continue;
            }
            UChar32 c;
            // Advances i past what it read and sets c negative for an ill-formed sequence, so the
            // repairing mode can carry on from i.
            U8_NEXT(q, i, n, c);
            if (c < 0) {
                // Whatever was decoded before this point stays in out, so a strict caller has to
                // discard it.
                if (strict) return false;
                c = 0xFFFD;
            }
            if (out) appendCodePoint(*out, static_cast<char32_t>(c));
        }
        base += chunk;
    }
    return true;
}
}  // namespace

std::u16string fromUTF8(std::string_view bytes) {
    std::u16string out;
    // Enough for any input: one to three bytes give one unit, four bytes give two, and a repaired
    // sequence gives one.
    out.reserve(bytes.size());
    decodeUTF8(bytes, &out, false);
    return out;
}

void appendFromUTF8(std::u16string& out, std::string_view bytes) { decodeUTF8(bytes, &out, false); }

std::optional<std::u16string> fromUTF8Strict(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    // The partly filled string is dropped here, so callers never see a decoded prefix.
    if (!decodeUTF8(bytes, &out, true)) return std::nullopt;
    return out;
}

bool isWellFormedUTF8(std::string_view bytes) { return decodeUTF8(bytes, nullptr, true); }

std::u16string nfc(std::u16string_view s) { return normalize(nfcNormalizer(), s); }

std::u16string nfd(std::u16string_view s) {
    // The data named "nfc" holds the canonical mappings for both directions; the mode, not the
    // name, selects decomposition.
    static const icu::Normalizer2& n = normalizer(UNORM2_DECOMPOSE, "nfc");
    return normalize(n, s);
}

std::u16string nfkc(std::u16string_view s) {
    static const icu::Normalizer2& n = normalizer(UNORM2_COMPOSE, "nfkc");
    return normalize(n, s);
}

// Gives the exact answer, not a quick-check maybe. An ICU error counts as not normalised, which
// sends canonicallyEqual down its slower path.
bool isNFC(std::u16string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString src = alias(s);
    return nfcNormalizer().isNormalized(src, status) && U_SUCCESS(status);
}

bool canonicallyEqual(std::u16string_view a, std::u16string_view b) {
    if (a == b) return true;
    // Two texts already in canonical form are equivalent only when equal; checking that costs
    // no copy, unlike normalising them.
    auto normalised = [](std::u16string_view s) { return isTriviallyNFC(s) || isNFC(s); };
    if (normalised(a) && normalised(b)) return false;
    // Reached only when at least one side is not in NFC: "e" + U+0301 against U+00E9 composes to
    // the same single unit and compares equal.
    return nfc(a) == nfc(b);
}

// Hashes the NFC form so that texts which canonicallyEqual treats as equal get the same hash, as a
// hash table needs.
std::size_t canonicalHash(std::u16string_view s) {
    return std::hash<std::u16string>{}(nfc(s));
}

// Maps a copy in place. The root locale keeps "I" to "i" even on a Turkish system.
std::u16string lowercased(std::u16string_view s) {
    icu::UnicodeString u(s.data(), checkedLength(s.size()));
    u.toLower(icu::Locale::getRoot());
    return toU16(u);
}

// The result may differ in length from the input: "ß" becomes "SS". Offsets into s therefore don't
// carry over.
std::u16string uppercased(std::u16string_view s) {
    icu::UnicodeString u(s.data(), checkedLength(s.size()));
    u.toUpper(icu::Locale::getRoot());
    return toU16(u);
}

namespace {
// The iterator keeps a reference to the last text it was given, so whoever borrows it must set a
// text first and detach it afterwards.
icu::BreakIterator& characterIterator() {
    // Creating a break iterator is costly; each thread keeps its own.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !b) fatalError("TavrelKit/text/Text", "ICU character break iterator unavailable");
        return b;
    }();
    return *it;
}

// CR is excluded because CR LF is the one ASCII pair that forms a single cluster.
bool allASCIIWithoutCR(std::u16string_view s) {
    for (char16_t c : s)
        if (c >= 0x80 || c == u'\r') return false;
    return true;
}
}  // namespace

// The result is never empty and ends with s.size(): an empty text gives {0}, and "a" + U+0301 +
// "b" gives {0, 2, 3}.
std::vector<std::size_t> graphemeBoundaries(std::u16string_view s) {
    std::vector<std::size_t> out;
    if (allASCIIWithoutCR(s)) {
        // Plain ASCII without CR LF pairs: every unit is its own cluster.
        out.resize(s.size() + 1);
        for (std::size_t i = 0; i <= s.size(); ++i) out[i] = i;
        return out;
    }
    icu::UnicodeString u = alias(s);
    icu::BreakIterator& it = characterIterator();
    it.setText(u);
    for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next())
        out.push_back(static_cast<std::size_t>(p));
    // Keeps the closing offset in place even if the iterator yields nothing, which graphemeCount
    // and the code in TextEnds depend on.
    if (out.empty() || out.back() != s.size()) out.push_back(s.size());
    // Detach the iterator from the aliased buffer before it goes away.
    static const icu::UnicodeString empty;
    // The empty string is static because the iterator goes on referring to it after this call
    // returns.
    it.setText(empty);
    return out;
}

std::size_t graphemeCount(std::u16string_view s) {
    // One less than the number of boundaries, since the last one is the end; this can't underflow,
    // as there is always at least one.
    return graphemeBoundaries(s).size() - 1;
}

// The caller must ensure i < s.size(). Starting on the second half of a pair returns that trail
// surrogate alone, so walks should advance by next.
char32_t codePointAt(std::u16string_view s, std::size_t i, std::size_t* next) {
    char16_t c = s[i];
    if (U16_IS_LEAD(c) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
        if (next) *next = i + 2;
        // D83D DE00 combines to U+1F600.
        return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(c, s[i + 1]));
    }
    if (next) *next = i + 1;
    return c;
}

// Expects at most U+10FFFF. Values below U+10000 are stored as they are, lone surrogates included.
void appendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        out.push_back(static_cast<char16_t>(U16_LEAD(c)));
        out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
}

bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool isLetterCategory(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
bool isUppercaseScalar(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool isWhitespaceScalar(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool isWhitespaceOrNewline(char32_t c) {
    // Tab, the line-break controls and U+0085 have category Cc, so the separator mask below would
    // miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_Z_MASK) != 0;
}
// Wider than decimal digits: fractions such as U+00BD count too.
bool isNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isASCIIDigit(char32_t c) { return c >= u'0' && c <= u'9'; }

namespace {
// Zero stands for an empty cluster, though callers here test for empty first.
char32_t firstScalar(std::u16string_view cluster) {
    return cluster.empty() ? 0 : codePointAt(cluster, 0);
}
// Finds out whether case means anything for the text. Without it, "1" would count as both
// uppercase and lowercase, because mapping leaves it unchanged.
bool isCased(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = 0;
        char32_t c = codePointAt(s, i, &next);
        if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED)) return true;
        i = next;
    }
    return false;
}
}  // namespace

bool characterIsLetter(std::u16string_view cluster) { return !cluster.empty() && isAlphabetic(firstScalar(cluster)); }

bool characterIsUppercase(std::u16string_view cluster) {
    if (cluster.empty()) return false;
    std::size_t next = 0;
    char32_t c = codePointAt(cluster, 0, &next);
    // The property answers for a lone scalar. "E" + U+0301 has more than one, so it goes on to the
    // mapping test below, which leaves it unchanged and so accepts it.
    if (next == cluster.size() && isUppercaseScalar(c)) return true;
    return isCased(cluster) && uppercased(cluster) == cluster;
}

bool characterIsLowercase(std::u16string_view cluster) {
    if (cluster.empty()) return false;
    std::size_t next = 0;
    char32_t c = codePointAt(cluster, 0, &next);
    // As for uppercase, the property settles only a cluster of one scalar; longer ones must
    // contain a cased scalar and survive lowercasing unchanged.
    if (next == cluster.size() && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE)) return true;
    return isCased(cluster) && lowercased(cluster) == cluster;
}

bool characterIsWhitespace(std::u16string_view cluster) {
    return !cluster.empty() && isWhitespaceScalar(firstScalar(cluster));
}

bool characterIsNewline(std::u16string_view cluster) {
    if (cluster.empty()) return false;
    char32_t c = firstScalar(cluster);
    // Testing the first scalar also covers a CR LF cluster, which starts with U+000D.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool characterIsNumber(std::u16string_view cluster) { return !cluster.empty() && isNumeric(firstScalar(cluster)); }

// Two scans meet in the middle: for "  ab" followed by a line feed, start stops at 2 and end at 4.
// A text of whitespace alone leaves start at the end, so the result is empty.
std::u16string trimmed(std::u16string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = 0;
        char32_t c = codePointAt(s, start, &next);
        if (!isWhitespaceOrNewline(c)) break;
        start = next;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t prev = end - 1;
        // Steps back over a whole surrogate pair, so that codePointAt sees the full scalar and end
        // never splits one.
        if (prev > start && U16_IS_TRAIL(s[prev]) && U16_IS_LEAD(s[prev - 1])) --prev;
        if (!isWhitespaceOrNewline(codePointAt(s, prev))) break;
        end = prev;
    }
    return std::u16string(s.substr(start, end - start));
}

// An empty text gives true. Tab is tested by itself because its category is control, not space
// separator.
bool isSpacesAndTabsOnly(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = 0;
        char32_t c = codePointAt(s, i, &next);
        if (c != u'\t' && u_charType(static_cast<UChar32>(c)) != U_SPACE_SEPARATOR) return false;
        i = next;
    }
    return true;
}

bool hasPrefix(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool hasSuffix(std::u16string_view s, std::u16string_view suffix) {
    // The size test must come first, or the subtraction would wrap around for a suffix longer than
    // s.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace tavrel::text
