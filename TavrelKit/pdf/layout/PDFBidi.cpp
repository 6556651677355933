// Right-to-left text read off a page: letters come in the order they are drawn, which for Arabic,
// Hebrew and Persian is most often the visual order (left to right on the page). A reader reads
// them in logical order, which the Unicode bidirectional algorithm, run backwards, gives back.

#include "TavrelKit/pdf/layout/PDFLayoutDetail.hpp"
#include "TavrelKit/text/Text.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <memory>

namespace tavrel::PDFLayout::detail {

namespace {

bool isRightToLeft(UCharDirection d) {
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_RIGHT_TO_LEFT_EMBEDDING ||
           d == U_RIGHT_TO_LEFT_OVERRIDE || d == U_RIGHT_TO_LEFT_ISOLATE;
}

struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};

}  // namespace

bool holdsRightToLeft(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = text::codePointAt(s, i, &i);
        if (isRightToLeft(u_charDirection(static_cast<UChar32>(c)))) return true;
    }
    return false;
}

std::u16string reversedScalars(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        if (start > 0 && s[start] >= 0xDC00 && s[start] <= 0xDFFF && s[start - 1] >= 0xD800 && s[start - 1] <= 0xDBFF)
            --start;
        out.append(s.substr(start, end - start));
        end = start;
    }
    return out;
}

std::u16string logicalOrder(std::u16string_view visual) {
    if (visual.empty() || visual.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::u16string(visual);
    // The line reads right to left when most of its strong letters do.
    std::size_t rtl = 0, ltr = 0;
    for (std::size_t i = 0; i < visual.size();) {
        const UCharDirection d = u_charDirection(static_cast<UChar32>(text::codePointAt(visual, i, &i)));
        if (isRightToLeft(d)) ++rtl;
        else if (d == U_LEFT_TO_RIGHT) ++ltr;
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(visual.size());
    std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(length, 0, &status));
    if (U_FAILURE(status) || !bidi) return std::u16string(visual);
    ubidi_setReorderingMode(bidi.get(), UBIDI_REORDER_INVERSE_LIKE_DIRECT);
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(visual.data()), length, rtl > ltr ? 1 : 0, nullptr,
                  &status);
    if (U_FAILURE(status)) return std::u16string(visual);
    // Mirroring turns a bracket drawn for right-to-left text back into the one that was typed.
    std::u16string out(visual.size() + 16, u'\0');
    const int32_t written = ubidi_writeReordered(bidi.get(), reinterpret_cast<UChar*>(out.data()),
                                                 static_cast<int32_t>(out.size()), UBIDI_DO_MIRRORING, &status);
    if (U_FAILURE(status) || written < 0) return std::u16string(visual);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace tavrel::PDFLayout::detail
