/*
 * Splits, counts and lower-cases text by whole characters, with shortcuts for ASCII that avoid the
 * Unicode routines. whitespacePieces() builds on characters(), whose views point into the caller's
 * text and must not outlive it.
 */
#include "TavrelKit/key/KeyText.hpp"

namespace tavrel::keytext {

std::u16string lowered(std::u16string_view s) {
    if (!isASCII(s)) return text::lowercased(s);
    std::u16string out(s);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

std::vector<std::u16string_view> characters(std::u16string_view s) {
    std::vector<std::u16string_view> out;
    // CR is excluded because CR LF forms one character: "a\r\nb" has four units but three
    // characters.
    if (isASCII(s) && s.find(u'\r') == std::u16string_view::npos) {
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s.substr(i, 1));
        return out;
    }
    auto b = text::graphemeBoundaries(s);
    out.reserve(b.size());
    for (std::size_t i = 0; i + 1 < b.size(); ++i) out.push_back(s.substr(b[i], b[i + 1] - b[i]));
    return out;
}

std::size_t characterCount(std::u16string_view s) {
    return isASCII(s) && s.find(u'\r') == std::u16string_view::npos ? s.size() : text::graphemeCount(s);
}

std::vector<std::u16string> whitespacePieces(std::u16string_view s) {
    std::vector<std::u16string> pieces;
    std::u16string current;
    for (auto c : characters(s)) {
        if (text::characterIsWhitespace(c)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            // Clearing also gives the moved-from string a known empty state before it is reused.
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// Widens byte by byte, so only ASCII input comes out as the same text.
std::u16string ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace tavrel::keytext
