/*
 * Maps hidden-text reasons to their stored names and English phrases through one table, unites
 * rectangles, and normalizes letter text so that later layout steps meet plain letters and a
 * single hyphen character.
 */
#include "TavrelKit/pdf/layout/PDFLetters.hpp"

#include "TavrelKit/text/Text.hpp"

#include <algorithm>

namespace tavrel {

// Edges come from the standardized accessors, so {10, 0, -4, 2} united with {0, 0, 1, 1} gives {0,
// 0, 10, 2}, never a negative size.
PDFRect PDFRect::united(const PDFRect& o) const {
    const double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    const double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

struct ReasonNames {
    std::string_view raw;
    std::u16string_view english;
};

const ReasonNames& names(PDFHidden::Reason reason) {
    // Rows are indexed by the enum's value, so they must stay in the declaration order of Reason.
    static const ReasonNames table[] = {
        {"noInk", u"drawn with no ink"},
        {"layerOff", u"in a layer that’s turned off"},
        {"tiny", u"too small to read"},
        {"offPage", u"off the edge of the page"},
        {"covered", u"under a box or picture"},
        {"unseen", u"the color of the page, or under something"},
        {"faint", u"almost too faint to see"},
        {"layerMaybe", u"in a layer that may be off"},
        {"coveredMaybe", u"behind something see-through"},
    };
    return table[static_cast<std::size_t>(reason)];
}

}  // namespace

std::string_view rawValue(PDFHidden::Reason reason) { return names(reason).raw; }

// The match is exact and case-sensitive.
std::optional<PDFHidden::Reason> hiddenReasonFromRaw(std::string_view raw) {
    for (PDFHidden::Reason r : PDFHidden::allReasons)
        if (names(r).raw == raw) return r;
    return std::nullopt;
}

std::u16string_view english(PDFHidden::Reason reason) { return names(reason).english; }

namespace PDFPageReader {

namespace {
bool isLigature(char16_t c) { return c >= 0xFB00 && c <= 0xFB06; }
// joinInto looks only for "-" at a line end, so these variants must become it for broken words to
// be mended.
bool isHyphen(char16_t c) { return c == 0x2010 || c == 0x2011 || c == 0x00AD; }
}  // namespace

std::u16string expanded(std::u16string_view text) {
    // All the scalars we rewrite are in the BMP, so code units suffice.
    if (std::none_of(text.begin(), text.end(), [](char16_t c) { return isLigature(c) || isHyphen(c); }))
        return std::u16string(text);
    std::u16string out;
    // Ligatures lengthen the text: U+FB03 becomes the three letters "ffi".
    out.reserve(text.size() + 4);
    for (char16_t c : text) {
        if (isLigature(c))
            out += text::nfkc(std::u16string_view(&c, 1));
        else if (isHyphen(c))
            out += u'-';
        else
            out += c;
    }
    return out;
}

}  // namespace PDFPageReader

}  // namespace tavrel
