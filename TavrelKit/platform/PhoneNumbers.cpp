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
// than bytes), built in one pass. A lone surrogate becomes U+FFFD: three bytes, one unit.
struct UTF8Text {
    std::string bytes;
    std::vector<uint32_t> utf16At;  // empty when the text is ASCII: offsets then agree
};

UTF8Text utf8WithOffsets(std::u16string_view s) {
    UTF8Text out;
    bool ascii = true;
    for (char16_t c : s)
        if (c >= 0x80) { ascii = false; break; }
    if (ascii) {
        out.bytes.assign(s.begin(), s.end());
        for (char& b : out.bytes)  // the matcher stops reading at a NUL
            if (b == 0) b = ' ';
        return out;
    }
    out.bytes.reserve(s.size() * 2);
    out.utf16At.reserve(s.size() * 2 + 1);
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i, next = 0;
        char32_t c = text::codePointAt(s, i, &next);
        i = next;
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        // The matcher stops reading at a NUL; a space keeps the numbers after it visible.
        if (c == 0) c = ' ';
        std::size_t before = out.bytes.size();
        if (c < 0x80) {
            out.bytes.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        // A byte inside a sequence maps to the start of its character; no match ends there.
        for (std::size_t b = before; b < out.bytes.size(); ++b) out.utf16At.push_back(static_cast<uint32_t>(start));
    }
    out.utf16At.push_back(static_cast<uint32_t>(s.size()));
    return out;
}

// The matcher's time grows faster than the text, so long texts are read in windows. Each
// window keeps a lead and a tail of context; a match counts in the window where it starts.
constexpr std::size_t windowBytes = 4096;
constexpr std::size_t leadBytes = 64;
constexpr std::size_t tailBytes = 256;

std::size_t characterStart(const std::string& bytes, std::size_t p) {
    while (p > 0 && p < bytes.size() && (static_cast<unsigned char>(bytes[p]) & 0xC0) == 0x80) --p;
    return p;
}

}  // namespace

std::vector<Range> matches(std::u16string_view text) {
    std::vector<Range> found;
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX) / 4) return found;
    UTF8Text u = utf8WithOffsets(text);
    const std::string& bytes = u.bytes;
    const pn::PhoneNumberUtil& util = *pn::PhoneNumberUtil::GetInstance();
    std::size_t acceptedEnd = 0;  // bytes before this are covered by an earlier match
    for (std::size_t nominal = 0; nominal < bytes.size();) {
        std::size_t nominalEnd = characterStart(bytes, std::min(bytes.size(), nominal + windowBytes));
        if (nominalEnd <= nominal) nominalEnd = bytes.size();
        std::size_t from = nominal == 0 ? 0 : characterStart(bytes, nominal - std::min(nominal, leadBytes));
        std::size_t to = characterStart(bytes, std::min(bytes.size(), nominalEnd + tailBytes));
        if (nominalEnd == bytes.size()) to = bytes.size();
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
    return found;
}

}  // namespace tavrel::phone
