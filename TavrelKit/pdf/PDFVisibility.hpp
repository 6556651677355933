#pragma once
// Whether a letter can be seen: the page is drawn once as a reader sees it, and every letter is
// measured against that picture (contrast inside its box, and whether its own colour is all there
// is around it). What the content stream alone already tells is the interpreter's part.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "TavrelKit/pdf/PDFInterpreter.hpp"
#include "TavrelKit/pdf/layout/PDFLetters.hpp"
#include "TavrelKit/pdf/backend/PDFGeometry.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"
#include "TavrelKit/pdf/backend/PDFRender.hpp"

namespace tavrel {

// One page drawn into an 8-bit sRGB bitmap on white paper, for the visibility verdict.
class PDFPaper {
public:
    // The largest drawing scale, pixels per point; the longer side never exceeds maxSide pixels.
    static constexpr double scale = 3;
    static constexpr double maxSide = 6000;

    // Draws `box` (page space, unrotated) of page `index` with `renderer`. Never fails: when the
    // page cannot be drawn the paper has no pixels.
    PDFPaper(const pdf::Renderer& renderer, int index, const pdf::Rect& box);
    // A paper over a bitmap already drawn at `factor` pixels per point (tests, tools).
    PDFPaper(std::optional<pdf::Bitmap> bitmap, const pdf::Rect& box, double factor);

    // The drawing scale for a box: 3 until the longer side would pass 6000 pixels.
    static double factorFor(const pdf::Rect& box);
    // The annotations a reader's view leaves out, or that must not count as ink over the text:
    // hidden or no-view ones, notes, pop-ups, links, attachments and redactions (not yet applied).
    static bool leftOut(const pdf::Annotation& annotation);

    int width() const { return width_; }
    int height() const { return height_; }
    const pdf::Rect& box() const { return box_; }
    double factor() const { return factor_; }
    bool hasPixels() const { return bitmap_.has_value(); }

    struct Contrast {
        int64_t pixels = 0;  // bitmap pixels the rectangle covers
        double ratio = 1;    // at least 1
    };
    // The contrast of the pixels under a page-space rectangle: the larger of the WCAG luminance
    // ratio and 1 + the widest spread of one channel. No pixels: 0 pixels, ratio 1.
    Contrast contrast(const pdf::Rect& rect) const;
    // The share of the pixels under `rect` whose red, green and blue (0…1) each lie within 0.06 of
    // the colour's; none when the rectangle covers no pixel.
    std::optional<double> share(const pdf::Rect& rect, const PDFColor& color) const;

private:
    struct Span {
        int column0 = 0, column1 = 0, row0 = 0, row1 = 0;  // half-open
        bool empty() const { return column0 >= column1 || row0 >= row1; }
    };
    Span span(const pdf::Rect& rect) const;

    int width_ = 1;
    int height_ = 1;
    pdf::Rect box_;
    double factor_ = scale;
    std::optional<pdf::Bitmap> bitmap_;
};

namespace PDFPageReader {

// A character holds a letter or a number whose first scalar is not a modifier letter: the
// characters whose visibility is measured, and that make a word.
bool holdsWordCharacter(std::u16string_view text);

// The verdict on one letter: its text, the glyphs drawn for it, its main glyph (none when no glyph
// was matched), its box in page space and the page's paper.
PDFLetter::Shown shown(std::u16string_view text, const std::vector<const PDFInk::Glyph*>& glyphs,
                       const PDFInk::Glyph* main, const pdf::Rect& box, const PDFPaper& paper);

}  // namespace PDFPageReader

}  // namespace tavrel
