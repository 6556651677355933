#pragma once
// Text helpers of the key's normal forms and of its stand-in draw: what both read of a text,
// unit by unit where that gives what working character by character gives.

#include "TavrelKit/text/Text.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::keytext {

using text::isASCII;

std::u16string lowered(std::u16string_view s);
// The characters (extended grapheme clusters) of s. ASCII without CR is one per unit.
std::vector<std::u16string_view> characters(std::u16string_view s);
std::size_t characterCount(std::u16string_view s);
// Split at whitespace (line breaks included), empty pieces dropped.
std::vector<std::u16string> whitespacePieces(std::u16string_view s);
std::u16string ascii(std::string_view s);

// Every character (grapheme cluster) of a text is a single UTF-16 unit, or CR LF, unless a
// unit at or above U+0300 joins it: combining marks, joiners and spacing marks follow, and
// prepended signs precede, and all of them lie there. So where every whitespace unit and
// every digit has neighbours below U+0300, working unit by unit gives what working
// character by character gives.

// The White_Space property, which is what whitespace characters are split at.
constexpr bool isWhiteUnit(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr bool isASCIIDigitUnit(char16_t c) { return c >= u'0' && c <= u'9'; }

constexpr char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

inline bool standsAlone(std::u16string_view s, std::size_t i) {
    return (i == 0 || s[i - 1] < 0x300) && (i + 1 == s.size() || s[i + 1] < 0x300);
}

// Whether every unit that `significant` picks out is a character of its own.
template <class Significant>
bool unitsAreCharacters(std::u16string_view s, Significant significant) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (significant(s[i]) && !standsAlone(s, i)) return false;
    return true;
}

// The ASCII digits of s, when its digits all stand alone (what digitsOnly keeps then).
inline bool appendDigitUnits(std::u16string& out, std::u16string_view s) {
    if (!unitsAreCharacters(s, isASCIIDigitUnit)) return false;
    for (char16_t c : s)
        if (isASCIIDigitUnit(c)) out.push_back(c);
    return true;
}

// Buffers for keys that are only looked up, kept per thread so that a lookup allocates
// nothing once they have grown; taken and given back in nested order.
class Scratch {
public:
    Scratch() {
        auto& pool = buffers();
        if (depth() == pool.size()) pool.push_back(std::make_unique<std::u16string>());
        text_ = pool[depth()++].get();
        text_->clear();
    }
    ~Scratch() {
        --depth();
        if (text_->capacity() > 4096) std::u16string().swap(*text_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::u16string& text() { return *text_; }
    operator std::u16string_view() const { return *text_; }

private:
    static std::vector<std::unique_ptr<std::u16string>>& buffers() {
        thread_local std::vector<std::unique_ptr<std::u16string>> pool;
        return pool;
    }
    static std::size_t& depth() {
        thread_local std::size_t d = 0;
        return d;
    }
    std::u16string* text_;
};

}  // namespace tavrel::keytext
