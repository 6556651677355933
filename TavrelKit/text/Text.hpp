#pragma once
// Unicode text services over ICU: conversions, normalisation, grapheme clusters,
// root-locale case mapping and character properties. Text is UTF-16 throughout.

#include "TavrelKit/Base.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::text {

// A text past what ICU can take (2^31 UTF-16 units), refused before any of it is read.
class Failure : public tavrel::Failure {
public:
    enum class Code { tooLongToHandle, tooLongToSearch };
    explicit Failure(Code code) : tavrel::Failure(sentence(code)), code_(code) {}
    Code code() const { return code_; }
    static const char* sentence(Code code) {
        switch (code) {
        case Code::tooLongToHandle: return "The text is too long to be handled.";
        case Code::tooLongToSearch: return "The text is too long to be searched.";
        }
        return "";
    }

private:
    Code code_;
};

// UTF-16 → UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(std::u16string_view s);
// utf8(s) appended to `out`. With 3 × s.size() reserved beforehand `out` never reallocates, so a
// secret being encoded leaves no copy behind in freed memory.
void appendUTF8(std::string& out, std::u16string_view s);
// UTF-8 → UTF-16, each ill-formed subsequence repaired to U+FFFD.
std::u16string fromUTF8(std::string_view bytes);
// fromUTF8(bytes) appended to `out`.
void appendFromUTF8(std::u16string& out, std::string_view bytes);
// UTF-8 → UTF-16, or nothing when the bytes are not well-formed UTF-8.
std::optional<std::u16string> fromUTF8Strict(std::string_view bytes);
// Whether fromUTF8Strict would give a text, without making it.
bool isWellFormedUTF8(std::string_view bytes);
// Shorthand for literals and ASCII in tests and tables.
inline std::u16string u16(std::string_view utf8Bytes) { return fromUTF8(utf8Bytes); }

// Whether every unit is ASCII.
inline bool isASCII(std::u16string_view s) {
    for (const char16_t c : s)
        if (c >= 0x80) return false;
    return true;
}
// Whether every unit lies below U+0300: such characters are starters that are their own
// canonical form and compose with no other of them, so the text is in NFC as it stands.
inline bool isTriviallyNFC(std::u16string_view s) {
    // A plain maximum, which the compiler turns into vector code; texts are short.
    char16_t highest = 0;
    for (const char16_t c : s) highest = highest < c ? c : highest;
    return highest < 0x300;
}

std::u16string nfc(std::u16string_view s);
std::u16string nfd(std::u16string_view s);
std::u16string nfkc(std::u16string_view s);
bool isNFC(std::u16string_view s);

// String equality as the platform defines it: canonical equivalence.
bool canonicallyEqual(std::u16string_view a, std::u16string_view b);
std::size_t canonicalHash(std::u16string_view s);

// Full case mapping under the root locale, never the process locale.
std::u16string lowercased(std::u16string_view s);
std::u16string uppercased(std::u16string_view s);

// Offsets where each extended grapheme cluster starts, followed by s.size().
std::vector<std::size_t> graphemeBoundaries(std::u16string_view s);
std::size_t graphemeCount(std::u16string_view s);

// The code point at i (a lone surrogate is returned as itself); `next` receives the following offset.
char32_t codePointAt(std::u16string_view s, std::size_t i, std::size_t* next = nullptr);
void appendCodePoint(std::u16string& out, char32_t c);

// Scalar properties.
bool isAlphabetic(char32_t c);     // Unicode Alphabetic
bool isLetterCategory(char32_t c); // general category L (what \p{L} matches)
bool isUppercaseScalar(char32_t c);
bool isWhitespaceScalar(char32_t c);  // Unicode White_Space
bool isWhitespaceOrNewline(char32_t c);  // Z*, U+0009…U+000D, U+0085
bool isNumeric(char32_t c);            // has a numeric type
bool isASCIIDigit(char32_t c);

// Properties of one whole character (grapheme cluster), as the platform defines them.
bool characterIsLetter(std::u16string_view cluster);
bool characterIsUppercase(std::u16string_view cluster);
bool characterIsLowercase(std::u16string_view cluster);
bool characterIsWhitespace(std::u16string_view cluster);
bool characterIsNewline(std::u16string_view cluster);
bool characterIsNumber(std::u16string_view cluster);

// Drops leading and trailing whitespace and newlines (by scalar).
std::u16string trimmed(std::u16string_view s);
// True when s holds nothing but tabs and space separators (Zs); line breaks are not blank.
bool isSpacesAndTabsOnly(std::u16string_view s);

// ASCII-only helpers for building patterns and tables.
bool hasPrefix(std::u16string_view s, std::u16string_view prefix);
bool hasSuffix(std::u16string_view s, std::u16string_view suffix);

}  // namespace tavrel::text
