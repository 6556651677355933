#include "TavrelKit/platform/PhoneNumbers.hpp"

#include "TavrelKit/platform/Text.hpp"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <climits>
#include <cstdint>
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
    if (out.utf16At.size() != out.bytes.size() + 1) fatalError("TavrelKit/platform/PhoneNumbers", "UTF-8 offset table out of step");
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

// Characters that may stand inside a phone number as the matcher reads it: separators,
// brackets, plus signs and the marks that introduce an extension.
bool joinsNumber(char32_t c) {
    if (text::isWhitespaceOrNewline(c)) return true;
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
        char32_t c = text::codePointAt(s, i, &next);
        if (c >= '0' && c <= '9') {
            ++ascii;
        } else if (text::isAlphabetic(c)) {
            std::size_t j = next;
            while (j < s.size()) {
                std::size_t n = 0;
                if (!text::isAlphabetic(text::codePointAt(s, j, &n))) break;
                j = n;
            }
            if (!isExtensionWord(s.substr(i, j - i))) {
                close(i);
                start = j;
            }
            next = j;
        } else if (!joinsNumber(c) && !text::isNumeric(c)) {
            close(i);
            start = next;
        }
        i = next;
    }
    close(s.size());
    return out;
}

}  // namespace

std::vector<Range> matches(std::u16string_view text, std::size_t minDigits) {
    std::vector<Range> found;
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX) / 4) return found;
    std::vector<Range> stretches =
        minDigits == 0 ? std::vector<Range>{Range{0, text.size()}} : numberStretches(text, minDigits);
    if (stretches.empty()) return found;
    UTF8Text u = utf8WithOffsets(text);
    const std::string& bytes = u.bytes;
    // UTF-16 offset → byte offset, through the byte → UTF-16 table.
    auto byteAt = [&](std::size_t unit) -> std::size_t {
        if (u.utf16At.empty()) return unit;
        auto it = std::lower_bound(u.utf16At.begin(), u.utf16At.end(), static_cast<uint32_t>(unit));
        return static_cast<std::size_t>(it - u.utf16At.begin());
    };
    const pn::PhoneNumberUtil& util = *pn::PhoneNumberUtil::GetInstance();
    std::size_t acceptedEnd = 0;  // bytes before this are covered by an earlier match
    for (Range stretch : stretches) {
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
    return found;
}

}  // namespace tavrel::phone
