/*
 * Judges whether a letter can be seen by setting what the interpreter noted about its glyphs
 * against the pixels of the drawn page. PDFPaper fixes its pixel size from the box and scale,
 * keeps a bitmap only if it matches that size, and maps page rectangles to pixel spans for
 * contrast and share. The function shown runs from certain evidence to weak: glyphs surely hidden,
 * then text that is not measured, then contrast, then colour share. Where no pixel can be
 * measured, the verdict falls back on the glyphs' own reasons.
 */
#include "TavrelKit/pdf/PDFVisibility.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "TavrelKit/text/Text.hpp"
#include "TavrelKit/text/TextCategory.hpp"

namespace tavrel {

namespace {

// Each channel byte linearized as WCAG 2 defines relative luminance.
const std::array<double, 256>& linear() {
    // Built once on the first call, so the loop in contrast does three lookups per pixel instead
    // of three calls to pow.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

// A pixel edge of a page coordinate, clamped to [0, limit] before it becomes an integer.
int edge(double v, int limit) {
    // NaN passes through std::clamp unchanged, and converting it to int is undefined. Infinities
    // need no such check, as they clamp to 0 or limit.
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
}

int pixelsFor(double side, double factor) {
    const double v = std::floor(side * factor);
    // The negated test sends NaN and negative sizes to 1 as well, so a paper is at least one pixel
    // wide and high. A side of 595.5 at factor 3 gives 1786.5 and so 1786 pixels.
    if (!(v >= 2)) return 1;
    return static_cast<int>(std::min(v, PDFPaper::maxSide));
}

}  // namespace

double PDFPaper::factorFor(const pdf::Rect& box) {
    const pdf::Rect b = box.standardized();
    const double longer = std::max(b.width, b.height);
    if (!(longer > 1)) return scale;  // also catches NaN
    // A longer side of 842 would allow a factor of about 7.1 and is held to 3; one of 3000 gets
    // 6000 / 3000 = 2.
    return std::min(maxSide / longer, scale);
}

bool PDFPaper::leftOut(const pdf::Annotation& a) {
    if (a.flags & 0x02 || a.flags & 0x20) return true;
    static constexpr std::string_view types[] = {"Text", "Popup", "Link", "FileAttachment", "Redact"};
    return std::find(std::begin(types), std::end(types), a.type) != std::end(types);
}

PDFPaper::PDFPaper(const pdf::Renderer& renderer, int index, const pdf::Rect& box)
    : PDFPaper(std::nullopt, box, factorFor(box)) {
    // The delegated constructor has already set box_, factor_, width_ and height_, so returning
    // here leaves a paper that has a size but no pixels.
    if (box_.isNull() || !std::isfinite(box_.width) || !std::isfinite(box_.height)) return;
    bitmap_ = renderer.render(index, box_, factor_);
    // The span arithmetic assumes exactly width_ by height_ pixels. A bitmap of another size would
    // be read at the wrong places, so it is dropped.
    if (bitmap_ && (bitmap_->width != width_ || bitmap_->height != height_ || !bitmap_->whole())) bitmap_.reset();
}

PDFPaper::PDFPaper(std::optional<pdf::Bitmap> bitmap, const pdf::Rect& box, double factor)
    : box_(box.standardized()), factor_(factor) {
    width_ = pixelsFor(box_.width, factor_);
    height_ = pixelsFor(box_.height, factor_);
    if (bitmap && bitmap->width == width_ && bitmap->height == height_ && bitmap->whole())
        bitmap_ = std::move(bitmap);
}

// Edges are rounded outward, so a pixel that is only partly covered counts. Page y grows upward
// while rows grow downward, hence maxY gives the first row. With factor 3, a box at the origin and
// height_ 2376, x 10 to 20.5 and y 100 to 110 become columns 30 to 62 and rows 2046 to 2076. A
// rectangle wholly outside the box clamps to equal edges and is empty.
PDFPaper::Span PDFPaper::span(const pdf::Rect& rect) const {
    const pdf::Rect r = rect.standardized();
    if (r.isNull()) return {};
    Span s;
    s.column0 = edge(std::floor((r.minX() - box_.minX()) * factor_), width_);
    s.column1 = edge(std::ceil((r.maxX() - box_.minX()) * factor_), width_);
    s.row0 = edge(height_ - std::ceil((r.maxY() - box_.minY()) * factor_), height_);
    s.row1 = edge(height_ - std::floor((r.minY() - box_.minY()) * factor_), height_);
    return s;
}

PDFPaper::Contrast PDFPaper::contrast(const pdf::Rect& rect) const {
    if (!bitmap_) return {};
    const Span s = span(rect);
    if (s.empty()) return {};
    const auto& lin = linear();
    std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
    // Luminance lies between 0 and 1, so these start values lie outside it and the first pixel
    // replaces both.
    double yLo = 2, yHi = -1;
    const int red = bitmap_->redByte(), blue = bitmap_->blueByte();
    for (int row = s.row0; row < s.row1; ++row) {
        const std::uint8_t* line = bitmap_->row(row);
        for (int column = s.column0; column < s.column1; ++column) {
            const std::uint8_t* q = line + static_cast<std::size_t>(column) * 4;
            // Green is the second of the four bytes in either channel order; only red and blue
            // change places, so the bitmap is asked for those two.
            const std::uint8_t p[3] = {q[red], q[1], q[blue]};
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min<int>(lo[c], p[c]);
                hi[c] = std::max<int>(hi[c], p[c]);
            }
            const double y = 0.2126 * lin[p[0]] + 0.7152 * lin[p[1]] + 0.0722 * lin[p[2]];
            yLo = std::min(yLo, y);
            yHi = std::max(yHi, y);
        }
    }
    int spread = 0;
    for (int c = 0; c < 3; ++c) spread = std::max(spread, hi[c] - lo[c]);
    // The spread catches colours of different hue but nearly equal luminance, which the luminance
    // ratio alone would call the same. A widest spread of 51 gives 1 + 51 / 255 = 1.2.
    const double ratio = std::max((yHi + 0.05) / (yLo + 0.05), 1 + spread / 255.0);
    return {static_cast<int64_t>(s.row1 - s.row0) * (s.column1 - s.column0), std::max(ratio, 1.0)};
}

std::optional<double> PDFPaper::share(const pdf::Rect& rect, const PDFColor& color) const {
    if (!bitmap_) return std::nullopt;
    const Span s = span(rect);
    if (s.empty()) return std::nullopt;
    const double want[3] = {color.r, color.g, color.b};
    int64_t near = 0;
    const int red = bitmap_->redByte(), blue = bitmap_->blueByte();
    for (int row = s.row0; row < s.row1; ++row) {
        const std::uint8_t* line = bitmap_->row(row);
        for (int column = s.column0; column < s.column1; ++column) {
            const std::uint8_t* q = line + static_cast<std::size_t>(column) * 4;
            const std::uint8_t p[3] = {q[red], q[1], q[blue]};
            bool close = true;
            // On the byte scale 0.06 is 15.3, so against a wanted 0 a channel value of 15 still
            // matches and 16 does not.
            for (int c = 0; c < 3 && close; ++c) close = std::fabs(p[c] / 255.0 - want[c]) <= 0.06;
            near += close;
        }
    }
    const int64_t all = static_cast<int64_t>(s.row1 - s.row0) * (s.column1 - s.column0);
    return static_cast<double>(near) / static_cast<double>(all);
}

namespace PDFPageReader {

bool holdsWordCharacter(std::u16string_view text) {
    const std::vector<std::size_t> bounds = text::graphemeBoundaries(text);
    // Writing i + 1 < size() rather than i < size() - 1 keeps an empty boundary list from wrapping
    // around.
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::u16string_view cluster = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (!text::characterIsLetter(cluster) && !text::characterIsNumber(cluster)) continue;
        if (!text::isModifierLetter(text::codePointAt(cluster, 0))) return true;
    }
    return false;
}

namespace {

using Hidden = PDFInk::Hidden;
using Reason = PDFHidden::Reason;

// The two reasons that leave a doubt; shown treats the others as certain.
bool maybe(Hidden h) { return h == Hidden::coveredMaybe || h == Hidden::layerUnknown; }

Reason sureReason(Hidden h) {
    switch (h) {
    case Hidden::noInk: return Reason::noInk;
    case Hidden::layerOff: return Reason::layerOff;
    case Hidden::tiny: return Reason::tiny;
    case Hidden::covered: return Reason::covered;
    case Hidden::layerUnknown: return Reason::layerMaybe;
    case Hidden::coveredMaybe: return Reason::coveredMaybe;
    }
    return Reason::noInk;
}

// The verdict from what the content stream tells alone, for letters the paper cannot measure.
PDFLetter::Shown fromReasons(const std::vector<const PDFInk::Glyph*>& glyphs) {
    // A letter without glyphs counts as visible, since nothing speaks against it. One visible
    // glyph is also enough, whatever the others say.
    bool anyVisible = glyphs.empty(), anyLayer = false;
    for (const PDFInk::Glyph* g : glyphs) {
        if (!g->hidden) anyVisible = true;
        else if (*g->hidden == Hidden::layerUnknown) anyLayer = true;
    }
    if (anyVisible) return PDFLetter::Shown::yes();
    return PDFLetter::Shown::unsure(anyLayer ? Reason::layerMaybe : Reason::coveredMaybe);
}

}  // namespace

PDFLetter::Shown shown(std::u16string_view text, const std::vector<const PDFInk::Glyph*>& glyphs,
                       const PDFInk::Glyph* main, const pdf::Rect& box, const PDFPaper& paper) {
    // Every glyph surely hidden: the interpreter's reason stands.
    const bool allSure = !glyphs.empty() && std::all_of(glyphs.begin(), glyphs.end(), [](const PDFInk::Glyph* g) {
        return g->hidden && !maybe(*g->hidden);
    });
    if (allSure) return PDFLetter::Shown::hidden(main && main->hidden ? sureReason(*main->hidden) : Reason::noInk);

    std::vector<const PDFInk::Glyph*> visible;
    bool anyLayer = false;
    for (const PDFInk::Glyph* g : glyphs) {
        if (!g->hidden) visible.push_back(g);
        else if (*g->hidden == Hidden::layerUnknown) anyLayer = true;
    }

    // Punctuation and symbols are not measured.
    if (!holdsWordCharacter(text)) {
        // Only an unknown layer casts doubt here. A comma whose single glyph is coveredMaybe is
        // still reported as visible.
        if (!glyphs.empty() && visible.empty() && anyLayer) return PDFLetter::Shown::unsure(Reason::layerMaybe);
        return PDFLetter::Shown::yes();
    }

    // The band between the baseline and about the x-height, where an upright letter's ink is.
    pdf::Rect test = box.standardized();
    const PDFInk::Glyph* reference = visible.empty() ? main : visible.front();
    // At size 10 the band is 5.2 high, starting at the baseline, and at least 0.5 wide so that a
    // letter without width still covers pixels. Tilted text or a missing reference keeps the whole
    // box.
    if (reference && std::fabs(reference->angle) < 2 && reference->size > 0)
        test = pdf::Rect{test.minX(), reference->origin.y, std::max(0.5, test.width), 0.52 * reference->size};

    const PDFPaper::Contrast c = paper.contrast(test);
    // A page that could not be drawn, or a box that covers no pixel of it, cannot be measured.
    if (c.pixels == 0) return fromReasons(glyphs);
    // Both measures must stay under 1.1, so no channel may vary by more than 25 of 255 in the
    // band: 1 + 25 / 255 is 1.098, while 26 gives 1.102.
    if (c.ratio < 1.1) return PDFLetter::Shown::hidden(Reason::unseen);

    // Contrast can be high merely because something else crosses the band. If 180 of 200 pixels
    // have the glyph's colour, the share of 0.9 passes 0.85 and the letter does not stand out.
    // This needs the colour of every visible glyph, and each must match.
    if (!visible.empty() && std::all_of(visible.begin(), visible.end(), [](const PDFInk::Glyph* g) { return g->color.has_value(); })) {
        bool allMatch = true;
        for (const PDFInk::Glyph* g : visible) {
            const std::optional<double> s = paper.share(test, *g->color);
            if (!s || *s <= 0.85) {
                allMatch = false;
                break;
            }
        }
        // The letter is drawn in the colour of what surrounds it.
        if (allMatch) return PDFLetter::Shown::hidden(Reason::unseen);
    }

    // Ratios from 1.1 up to 1.25 end as faint. A letter without glyphs is judged by contrast
    // alone.
    if (!visible.empty() || glyphs.empty())
        return c.ratio < 1.25 ? PDFLetter::Shown::unsure(Reason::faint) : PDFLetter::Shown::yes();

    if (anyLayer) return PDFLetter::Shown::unsure(Reason::layerMaybe);
    // Here no glyph is visible and at least one is coveredMaybe. Its colour in more than 1% of the
    // band, 3 pixels of 200, shows that ink comes through.
    for (const PDFInk::Glyph* g : glyphs) {
        if (!g->color) continue;
        const std::optional<double> s = paper.share(test, *g->color);
        if (s && *s > 0.01) return PDFLetter::Shown::yes();
    }
    return PDFLetter::Shown::unsure(Reason::coveredMaybe);
}

}  // namespace PDFPageReader

}  // namespace tavrel
