#include "TavrelKit/text/PhoneNumbers.hpp"

#include "TavrelKit/text/Text.hpp"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrel::phone {
namespace {

namespace pn = i18n::phonenumbers;

// The text as UTF-8 together with the UTF-16 offset of every byte offset (one more entry
// than bytes), made once per text. A lone surrogate becomes U+FFFD: three bytes, one unit.
struct UTF8Text {
    std::string bytes;
    std::vector<uint32_t> utf16At;  // empty when the text is ASCII: offsets then agree
};

UTF8Text utf8WithOffsets(std::u16string_view s) {
    UTF8Text out;
    out.bytes = text::utf8(s);
    for (char& b : out.bytes)  // the matcher stops reading at a NUL
        if (b == 0) b = ' ';
    if (out.bytes.size() == s.size()) return out;  // ASCII: offsets agree
    out.utf16At.reserve(out.bytes.size() + 1);
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = 0;
        char32_t c = text::codePointAt(s, i, &next);
        // Byte lengths as text::utf8 writes them; a lone surrogate becomes U+FFFD, three bytes.
        std::size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : (c < 0x10000 || (c >= 0xD800 && c <= 0xDFFF)) ? 3 : 4;
        // A byte inside a sequence maps to the start of its character; no match ends there.
        out.utf16At.insert(out.utf16At.end(), n, static_cast<uint32_t>(i));
        i = next;
    }
    out.utf16At.push_back(static_cast<uint32_t>(s.size()));
    if (out.utf16At.size() != out.bytes.size() + 1) fatalError("TavrelKit/text/PhoneNumbers", "UTF-8 offset table out of step");
    return out;
}

// The matcher's time grows faster than the text, so long texts are read in windows. Each
// window keeps a lead and a tail of context; a match counts in the window where it starts.
constexpr std::size_t windowBytes = 4096;
constexpr std::size_t leadBytes = 64;
constexpr std::size_t tailBytes = 256;
constexpr std::size_t edgeBytes = 16;

std::size_t characterStart(const std::string& bytes, std::size_t p) {
    while (p > 0 && p < bytes.size() && (static_cast<unsigned char>(bytes[p]) & 0xC0) == 0x80) --p;
    return p;
}

bool isASCIILetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool alphabetic(char32_t c) { return c < 0x80 ? isASCIILetter(c) : text::isAlphabetic(c); }

// Characters that may stand inside a phone number as the matcher reads it: separators,
// brackets, plus signs and the marks that introduce an extension.
bool joinsNumber(char32_t c) {
    if (c < 0x80) {
        if ((c >= 0x09 && c <= 0x0D) || c == ' ') return true;
    } else if (text::isWhitespaceOrNewline(c)) {
        return true;
    }
    switch (c) {
        case '-': case '.': case '/': case '(': case ')': case '[': case ']': case '~': case '+':
        case ',': case ';': case ':': case '#':
        case 0x00AD: case 0x200B: case 0x2060: case 0x2010: case 0x2011: case 0x2012: case 0x2013:
        case 0x2014: case 0x2015: case 0x2212: case 0x30FC: case 0xFF0D: case 0xFF0F: case 0xFF0E:
        case 0xFF08: case 0xFF09: case 0xFF3B: case 0xFF3D: case 0x2053: case 0x223C: case 0xFF5E:
        case 0xFF0B: case 0xFF03: case 0xFF1A: case 0x3000:
            return true;
        default:
            return false;
    }
}

// Letter runs that introduce an extension ("ext. 12", "x12", "int 5", "anexo 3", "доб 4").
bool isExtensionWord(std::u16string_view w) {
    if (w.size() > 9) return false;
    if (std::all_of(w.begin(), w.end(), [](char16_t c) { return c < 0x80; })) {
        // Plain ASCII words: the lowercase comparison needs no case-mapping tables.
        char lower[9];
        for (std::size_t i = 0; i < w.size(); ++i)
            lower[i] = static_cast<char>(w[i] >= 'A' && w[i] <= 'Z' ? w[i] + ('a' - 'A') : w[i]);
        std::string_view l(lower, w.size());
        return l == "x" || l == "e" || l == "ext" || l == "extn" || l == "extension" || l == "extensio" ||
               l == "xtn" || l == "int" || l == "anexo";
    }
    std::u16string lower = text::lowercased(w);
    for (std::u16string_view k : {u"x", u"e", u"ext", u"extn", u"extension", u"extensión", u"extensio",
                                  u"xtn", u"int", u"anexo", u"доб", u"ｘ", u"ｅｘｔ", u"ｅｘｔｎ", u"ｉｎｔ"})
        if (lower == k) return true;
    return false;
}

// The stretches of text that could hold a phone number with at least minDigits ASCII digits:
// runs of digits and the characters that join them, cut at anything else.
std::vector<Range> numberStretches(std::u16string_view s, std::size_t minDigits) {
    std::vector<Range> out;
    std::size_t start = 0, ascii = 0;
    auto close = [&](std::size_t end) {
        if (ascii >= minDigits) out.push_back(Range{start, end});
        ascii = 0;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = 0;
        char32_t c = s[i] < 0x80 ? (next = i + 1, s[i]) : text::codePointAt(s, i, &next);
        if (c >= '0' && c <= '9') {
            ++ascii;
        } else if (alphabetic(c)) {
            std::size_t j = next;
            while (j < s.size()) {
                std::size_t n = j + 1;
                char32_t d = s[j] < 0x80 ? s[j] : text::codePointAt(s, j, &n);
                if (!alphabetic(d)) break;
                j = n;
            }
            if (!isExtensionWord(s.substr(i, j - i))) {
                close(i);
                start = j;
            }
            next = j;
        } else if (!joinsNumber(c) && (c < 0x80 || !text::isNumeric(c))) {
            close(i);
            start = next;
        }
        i = next;
    }
    close(s.size());
    return out;
}

// ---- Stretches read without the library ----
//
// The matcher finds candidates with a pattern made of digits, separators, brackets, plus signs
// and extension labels, then parses each candidate for region US and keeps it when its length
// is possible. A stretch that is wholly one everyday US layout (or one run of hyphen-joined
// digit groups) between characters no candidate can use is decided here instead, with exactly
// the library's result; anything else goes to the library.

// Whether the character at i, just outside a stretch, can never be part of a candidate, so
// that the matcher reads the stretch as if it stood alone. Letters can only be read as an
// extension label or an 'x' between digits, and only as a whole word.
bool sealsStretch(std::u16string_view s, std::size_t i) {
    char16_t c = s[i];
    if (c >= 0x80) return false;
    if (!isASCIILetter(c)) return c > 0x20 && c < 0x7F && c != '=';  // '=' ends ";ext="
    std::size_t a = i, b = i + 1;
    while (a > 0 && s[a - 1] < 0x80 && isASCIILetter(s[a - 1]) && b - a <= 24) --a;
    while (b < s.size() && s[b] < 0x80 && isASCIILetter(s[b]) && b - a <= 24) ++b;
    if (b - a > 24) return true;  // longer than any label
    if ((a > 0 && s[a - 1] >= 0x80) || (b < s.size() && s[b] >= 0x80)) return false;
    char lower[24];
    for (std::size_t k = a; k < b; ++k) {
        lower[k - a] = static_cast<char>(s[k] | 0x20);
        if (lower[k - a] == 'x') return false;  // every label but "int" holds an x
    }
    return std::string_view(lower, b - a) != "int";
}

// The library finds nothing at all in a text holding a control character (other than tab,
// line feed, form feed and carriage return) or a noncharacter. A NUL is counted too though
// the library is shown a space for it.
bool interchangeValid(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\f' || c == '\r';
    if (c >= 0x7F && c <= 0x9F) return false;
    if (c >= 0xFDD0 && c <= 0xFDEF) return false;
    return (c & 0xFFFE) != 0xFFFE;
}

// Whether the characters a library window around r would hold (r and up to 16 bytes either
// side, so at most 16 characters) are all ones the library accepts.
bool contextIsValid(std::u16string_view s, Range r) {
    std::size_t i = r.lower > 17 ? r.lower - 17 : 0, end = std::min(s.size(), r.upper + 17);
    while (i < end) {
        std::size_t next = i + 1;
        char32_t c = s[i] < 0xD800 ? s[i] : text::codePointAt(s, i, &next);
        if (!interchangeValid(c)) return false;
        i = next;
    }
    return true;
}

bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Whether s holds n ASCII digits at p, the first of them 2 to 9 when leading.
bool digitsAt(std::u16string_view s, std::size_t p, std::size_t n, bool leading = false) {
    if (p + n > s.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (!isDigit(s[p + k])) return false;
    return !leading || s[p] >= '2';
}

// One optional separator out of seps at p.
std::size_t skipOne(std::u16string_view s, std::size_t p, std::u16string_view seps) {
    return p < s.size() && seps.find(s[p]) != std::u16string_view::npos ? p + 1 : p;
}

// An extension after the number: " x123", "x123", " ext. 123", "ext123" (1 to 6 digits).
std::size_t afterExtension(std::u16string_view s, std::size_t p) {
    std::size_t q = skipOne(s, p, u" ");
    if (q < s.size() && (s[q] == 'x' || s[q] == 'X')) {
        ++q;
    } else if (q + 3 <= s.size() && (s[q] | 0x20) == 'e' && (s[q + 1] | 0x20) == 'x' && (s[q + 2] | 0x20) == 't') {
        q = skipOne(s, q + 3, u".");
    } else {
        return p;
    }
    q = skipOne(s, q, u" ");
    std::size_t d = q;
    while (d < s.size() && isDigit(s[d]) && d - q <= 6) ++d;
    if (d == q || d - q > 6) return p;
    return d;
}

// A ten-digit number in an everyday layout at p, with an optional "1"/"+1" ahead and an
// optional extension behind: "(555) 010-2000", "1-555-010-2000 x12", "+1 555.010.2000".
// The area code starts with 2 to 9, so the national number is the ten digits as written.
std::optional<std::size_t> tenDigitLayout(std::u16string_view s, std::size_t p) {
    if (p < s.size() && s[p] == '+') {
        if (p + 1 >= s.size() || s[p + 1] != '1') return std::nullopt;
        p = skipOne(s, p + 2, u"- .");
    } else if (p + 1 < s.size() && s[p] == '1' && (s[p + 1] == '-' || s[p + 1] == ' ' || s[p + 1] == '.')) {
        p += 2;
    }
    if (p < s.size() && s[p] == '(') {
        if (!digitsAt(s, p + 1, 3, true) || p + 4 >= s.size() || s[p + 4] != ')') return std::nullopt;
        p = skipOne(s, p + 5, u" -");
    } else {
        if (!digitsAt(s, p, 3, true)) return std::nullopt;
        p = skipOne(s, p + 3, u"-. ");
    }
    if (!digitsAt(s, p, 3)) return std::nullopt;
    p = skipOne(s, p + 3, u"-. ");
    if (!digitsAt(s, p, 4)) return std::nullopt;
    p += 4;
    if (p < s.size() && isDigit(s[p])) return std::nullopt;
    return afterExtension(s, p);
}

// A seven-digit local number at p: "555-0100", "555.0100", "555 0100".
std::optional<std::size_t> sevenDigitLayout(std::u16string_view s, std::size_t p) {
    if (!digitsAt(s, p, 3, true) || p + 3 >= s.size()) return std::nullopt;
    if (s[p + 3] != '-' && s[p + 3] != '.' && s[p + 3] != ' ') return std::nullopt;
    if (!digitsAt(s, p + 4, 4) || (p + 8 < s.size() && isDigit(s[p + 8]))) return std::nullopt;
    return p + 8;
}

// Digit groups joined by single hyphens at p ("2024-01-15", "62704-1234", "5550100"), at most
// 17 digits: the matcher's candidate is the whole run, and when the library refuses it no part
// of it is tried on its own (that needs a space, bracket, dot or slash). With a first digit of
// 2 to 9 the national number is all the digits, possible only with seven or ten of them; a
// leading 0 or 1 (national prefix, country code) is left to the library's parser. A leading
// "011" dials abroad, where the matcher's checks look past the candidate: not decided here.
// Gives the end and whether the library accepts the run.
std::optional<std::pair<std::size_t, bool>> hyphenGroups(std::u16string_view s, std::size_t p) {
    if (!digitsAt(s, p, 1)) return std::nullopt;
    std::size_t start = p, count = 0;
    while (true) {
        while (p < s.size() && isDigit(s[p])) ++p, ++count;
        if (p + 1 < s.size() && s[p] == '-' && isDigit(s[p + 1])) {
            ++p;
            continue;
        }
        break;
    }
    if (count > 17) return std::nullopt;
    if (s[start] >= '2') return std::pair{p, count == 7 || count == 10};
    std::string digits;
    for (std::size_t k = start; k < p; ++k)
        if (s[k] != '-') digits.push_back(static_cast<char>(s[k]));
    if (digits.starts_with("011")) return std::nullopt;
    const pn::PhoneNumberUtil& util = *pn::PhoneNumberUtil::GetInstance();
    pn::PhoneNumber number;
    std::string candidate(s.begin() + static_cast<std::ptrdiff_t>(start), s.begin() + static_cast<std::ptrdiff_t>(p));
    bool accepted = util.ParseAndKeepRawInput(candidate, "US", &number) == pn::PhoneNumberUtil::NO_PARSING_ERROR &&
                    util.IsPossibleNumber(number);
    return std::pair{p, accepted};
}

// What the matcher finds in s standing alone, when s is simple enough to tell: numbers in the
// layouts above, separated by runs of punctuation that hold a comma, semicolon or colon (no
// candidate reaches across one). std::nullopt when the library must read it.
std::optional<std::vector<Range>> quickReading(std::u16string_view s) {
    // Characters that neither start nor continue a candidate when no digit follows them.
    auto edge = [](char16_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '.' || c == ';' || c == ':' || c == '-';
    };
    std::vector<Range> numbers;
    std::size_t p = 0;
    while (p < s.size() && edge(s[p])) ++p;
    while (true) {
        std::size_t end = 0;
        if (std::optional<std::size_t> e = tenDigitLayout(s, p)) {
            end = *e;
            numbers.push_back(Range{p, end});
        } else if (std::optional<std::size_t> e = sevenDigitLayout(s, p)) {
            end = *e;
            numbers.push_back(Range{p, end});
        } else if (auto g = hyphenGroups(s, p)) {
            end = g->first;
            if (g->second) numbers.push_back(Range{p, end});
        } else {
            return std::nullopt;
        }
        bool parted = false;
        for (p = end; p < s.size() && (edge(s[p]) || s[p] == ')'); ++p) parted = parted || s[p] == ',' || s[p] == ';' || s[p] == ':';
        if (p == s.size()) return numbers;
        if (!parted) return std::nullopt;
    }
}

// The library's matches in one stretch, read in windows with a little context around.
void libraryRead(const UTF8Text& u, Range stretch, std::size_t& acceptedEnd, std::vector<Range>& found) {
    const std::string& bytes = u.bytes;
    // UTF-16 offset → byte offset, through the byte → UTF-16 table.
    auto byteAt = [&](std::size_t unit) -> std::size_t {
        if (u.utf16At.empty()) return unit;
        auto it = std::lower_bound(u.utf16At.begin(), u.utf16At.end(), static_cast<uint32_t>(unit));
        return static_cast<std::size_t>(it - u.utf16At.begin());
    };
    const pn::PhoneNumberUtil& util = *pn::PhoneNumberUtil::GetInstance();
    std::size_t stretchEnd = byteAt(stretch.upper);
    for (std::size_t nominal = byteAt(stretch.lower); nominal < stretchEnd;) {
        std::size_t nominalEnd = characterStart(bytes, std::min(stretchEnd, nominal + windowBytes));
        if (nominalEnd <= nominal) nominalEnd = stretchEnd;
        // At a stretch's edge a few characters of context do: no number runs past it.
        std::size_t lead = nominal == byteAt(stretch.lower) ? edgeBytes : leadBytes;
        std::size_t tail = nominalEnd == stretchEnd ? edgeBytes : tailBytes;
        std::size_t from = characterStart(bytes, nominal - std::min(nominal, lead));
        std::size_t to = characterStart(bytes, std::min(bytes.size(), nominalEnd + tail));
        if (nominalEnd + tail >= bytes.size()) to = bytes.size();
        std::string window = (from == 0 && to == bytes.size()) ? bytes : bytes.substr(from, to - from);
        pn::PhoneNumberMatcher matcher(util, window, "US", pn::PhoneNumberMatcher::POSSIBLE, INT_MAX);
        while (matcher.HasNext()) {
            pn::PhoneNumberMatch m;
            if (!matcher.Next(&m)) break;
            // The library's offsets are trusted only after checking them against the window.
            if (m.start() < 0 || m.length() <= 0) continue;
            std::size_t start = from + static_cast<std::size_t>(m.start());
            std::size_t end = start + static_cast<std::size_t>(m.length());
            if (end > to || start < nominal || start >= nominalEnd || start < acceptedEnd) continue;
            Range r = u.utf16At.empty() ? Range{start, end} : Range{u.utf16At[start], u.utf16At[end]};
            if (r.empty()) continue;
            found.push_back(r);
            acceptedEnd = end;
        }
        nominal = nominalEnd;
    }
}

// Stretches longer than this always go to the library.
constexpr std::size_t quickLimit = 256;

std::vector<Range> find(std::u16string_view text, std::size_t minDigits, bool quick) {
    std::vector<Range> found;
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX) / 4) return found;
    // No stretch holds more ASCII digits than the whole text: most cells are done here.
    if (minDigits > 0) {
        std::size_t digits = 0;
        for (char16_t c : text) digits += static_cast<char16_t>(c - u'0') <= 9;
        if (digits < minDigits) return found;
    }
    std::vector<Range> stretches =
        minDigits == 0 ? std::vector<Range>{Range{0, text.size()}} : numberStretches(text, minDigits);
    if (stretches.empty()) return found;
    std::optional<UTF8Text> utf8;  // made on the first stretch the library reads
    std::size_t acceptedEnd = 0;    // bytes before this are covered by an earlier match
    for (Range stretch : stretches) {
        if (quick && stretch.length() <= quickLimit && (stretch.lower == 0 || sealsStretch(text, stretch.lower - 1)) &&
            (stretch.upper == text.size() || sealsStretch(text, stretch.upper)) && contextIsValid(text, stretch)) {
            // A quick match ends inside its stretch and the library's matches in the next
            // stretches start at or after it, so acceptedEnd needs no update.
            if (std::optional<std::vector<Range>> q = quickReading(text.substr(stretch.lower, stretch.length()))) {
                for (Range r : *q) found.push_back(Range{stretch.lower + r.lower, stretch.lower + r.upper});
                continue;
            }
        }
        if (!utf8) utf8 = utf8WithOffsets(text);
        libraryRead(*utf8, stretch, acceptedEnd, found);
    }
    return found;
}

}  // namespace

std::vector<Range> matches(std::u16string_view text, std::size_t minDigits) { return find(text, minDigits, true); }

std::vector<Range> libraryMatches(std::u16string_view text, std::size_t minDigits) { return find(text, minDigits, false); }

}  // namespace tavrel::phone
