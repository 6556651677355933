/*
 * Turns a PDF page into letters, each with a verdict on whether it shows, from three sources: the
 * content-stream scan, the library's page text and a drawing of the page. The scan comes first,
 * because its budget decides whether the other two are used at all. readScanned then builds the
 * letters either from the scanned glyphs or from the page text, depending on how well the two
 * agree. Afterwards verdicts spread to punctuation, overprints are dropped and the rectangles are
 * turned to the page's rotation, in that order. PDFPageSource keeps the layers, the font cache,
 * the text reader and the renderer that the pages of a document share.
 */
#include "TavrelKit/pdf/PDFPageReader.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "TavrelKit/text/Text.hpp"

#include <unicode/uchar.h>

namespace tavrel {

PDFPageSource::Copies PDFPageSource::Copies::of(const pdf::Document& document) {
    return {std::make_shared<const std::string>(pdf::TextReader::textCopy(document)),
            std::make_shared<const std::string>(pdf::Renderer::drawingCopy(document, PDFPaper::leftOut))};
}

// Layers are read here, once; the text reader and the renderer wait for their first use, so a
// document whose pages all exceed the budget never builds them through read.
PDFPageSource::PDFPageSource(const pdf::Document& document, std::optional<Copies> copies)
    : document_(document), layers_(document), fonts_(std::make_shared<PDFFontCache>()), copies_(std::move(copies)) {}

const pdf::TextReader& PDFPageSource::text() {
    if (!text_)
        text_ = copies_ ? std::make_unique<pdf::TextReader>(copies_->text) : std::make_unique<pdf::TextReader>(document_);
    return *text_;
}

// PDFPaper::leftOut is passed only when drawing from the document itself; the drawing copy was
// already made with it.
const pdf::Renderer& PDFPageSource::renderer() {
    if (!renderer_)
        renderer_ = copies_ ? std::make_unique<pdf::Renderer>(copies_->drawing)
                            : std::make_unique<pdf::Renderer>(document_, PDFPaper::leftOut);
    return *renderer_;
}

namespace PDFPageReader {

namespace {

PDFRect toLetterRect(const pdf::Rect& r) { return {r.x, r.y, r.width, r.height}; }
pdf::Rect toPageRect(const PDFRect& r) { return pdf::Rect{r.x, r.y, r.width, r.height}.standardized(); }

bool isPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Readable: a trusted font that names every scalar.
bool readable(const PDFInk::Glyph& g) {
    // A glyph with an empty scalar string passes and counts as readable; the glyph path skips it
    // later, when its text comes out empty.
    if (!g.reliable || !g.scalars) return false;
    return std::none_of(g.scalars->begin(), g.scalars->end(), [](char32_t c) { return c == 0xFFFD || isPrivateUse(c); });
}

// The Latin ligatures, two hyphen characters and the soft hyphen; text without them skips the call
// to expanded.
bool changedByExpansion(char32_t c) {
    return (c >= 0xFB00 && c <= 0xFB06) || c == 0x2010 || c == 0x2011 || c == 0x00AD;
}

std::u16string textOf(const std::u32string& scalars) {
    std::u16string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) text::appendCodePoint(out, c);
    if (std::any_of(scalars.begin(), scalars.end(), changedByExpansion)) return expanded(out);
    return out;
}

// An angle in degrees brought into (-180, 180].
double normalizedAngle(double a) {
    if (!std::isfinite(a)) return 0;
    // fmod keeps the sign, so one correction by 360 is enough: 270 becomes -90, -450 becomes -90,
    // and -180 becomes 180.
    a = std::fmod(a, 360.0);
    if (a > 180) a -= 360;
    if (a <= -180) a += 360;
    return a;
}

// The page-text path yields far fewer letters than glyphs stand on the page: the platform's text
// is empty or short, and words it lacks would go unread without a word.
bool fallsShort(const Page& page, const PDFInk& ink, const pdf::Rect& crop) {
    const auto onPage = std::count_if(ink.glyphs().begin(), ink.glyphs().end(),
                                      [&](const PDFInk::Glyph& g) { return crop.contains(g.center); });
    // Needs letterCount to be set already. With 100 glyphs inside the crop box, 49 letters fall
    // short and 50 do not; a page with no glyphs there never does.
    return page.letterCount * 2 < onPage;
}

// Combining marks only: vowel signs and accents drawn as glyphs of their own.
bool isMarkText(std::u16string_view t) {
    if (t.empty()) return false;
    for (std::size_t i = 0; i < t.size();) {
        const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(text::codePointAt(t, i, &i))));
        if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK && type != U_COMBINING_SPACING_MARK) return false;
    }
    return true;
}

// A mark is too small and thin to be measured on its own: it shows when the letter it sits on
// does, that letter being the neighbour (drawn just before or after it) under it or nearest.
void marksTakeTheirLettersVerdict(std::vector<PDFLetter>& letters, const std::vector<bool>& measured) {
    // The two vectors run in parallel, one entry of measured for each letter.
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // A verdict that came from the content stream, the crop box or a redaction is certain
        // enough to stand, so only measured marks change.
        if (!measured[i] || !isMarkText(letters[i].text)) continue;
        const double mid = letters[i].rect.midX();
        std::optional<std::size_t> base;
        double best = 0;
        for (std::size_t j : {i - 1, i + 1}) {
            if (j >= letters.size() || isMarkText(letters[j].text)) continue;  // i - 1 wraps for i = 0
            const PDFRect& r = letters[j].rect;
            // Horizontal distance from the mark's middle to the letter, zero when the middle lies
            // over it: for a letter from 10 to 16, a mark at 18 is 2 away.
            const double d = mid < r.minX() ? r.minX() - mid : mid > r.maxX() ? mid - r.maxX() : 0;
            // Further off than the larger of the two font sizes, the neighbour is not the letter
            // this mark belongs to.
            if (d > std::max(letters[i].size, letters[j].size)) continue;
            // The strict comparison gives a tie to the letter drawn before the mark.
            if (!base || d < best) {
                base = j;
                best = d;
            }
        }
        if (base) letters[i].shown = letters[*base].shown;
    }
}

}  // namespace

// NUL and the byte order mark count as invisible, like whitespace.
bool holdsVisibleCharacter(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text::codePointAt(text, i, &i);
        if (!text::isWhitespaceScalar(c) && c != 0 && c != 0xFEFF) return true;
    }
    return false;
}

bool holdsUnreadableCharacter(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text::codePointAt(text, i, &i);
        if (c == 0xFFFD || isPrivateUse(c)) return true;
    }
    return false;
}

// Moves a rectangle to an origin at the box's corner and turns it clockwise with the page. In a
// 600 by 800 box at the origin, {10, 20, 30, 5} turned by 90 becomes {20, 560, 5, 30}. A rotation
// other than 90, 180 or 270 only shifts it.
pdf::Rect rotated(const pdf::Rect& rect, int rotation, const pdf::Rect& box) {
    const pdf::Rect r = rect.standardized(), b = box.standardized();
    const double x = r.x - b.x, y = r.y - b.y, w = r.width, h = r.height, W = b.width, H = b.height;
    switch (rotation) {
    case 90: return {y, W - x - w, h, w};
    case 180: return {W - x - w, H - y - h, w, h};
    case 270: return {H - y - h, x, h, w};
    default: return {x, y, w, h};
    }
}

// One rectangle for each full group of four points, so ten points give two and the last two are
// ignored; fewer than four fall back to the annotation's bounds. Taking the extremes makes the
// order of the corners irrelevant, and a slanted quadrilateral yields its whole bounding box.
std::vector<pdf::Rect> redactionRects(const pdf::Annotation& annotation) {
    const std::vector<pdf::Point>& p = annotation.quadrilateralPoints;
    if (p.size() < 4) return {annotation.bounds};
    std::vector<pdf::Rect> out;
    for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
        double x0 = p[i].x, x1 = p[i].x, y0 = p[i].y, y1 = p[i].y;
        for (std::size_t k = i + 1; k < i + 4; ++k) {
            x0 = std::min(x0, p[k].x);
            x1 = std::max(x1, p[k].x);
            y0 = std::min(y0, p[k].y);
            y1 = std::max(y1, p[k].y);
        }
        out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return out;
}

bool isWordCharacter(const PDFLetter& letter) { return holdsWordCharacter(letter.text); }

// Lets a shown letter without a word character, such as a full stop, share the fate of the word it
// touches. It takes the hidden verdict of the letter before it, or of the one after when a space
// or the start precedes it. One shown neighbour on either side keeps it shown. Letters already
// hidden and word characters never change, so nothing becomes visible here.
void spreadVerdicts(std::vector<PDFLetter>& letters) {
    const PDFLetter::Shown yes = PDFLetter::Shown::yes();
    for (std::size_t i = 0; i < letters.size(); ++i) {
        PDFLetter& letter = letters[i];
        if (!(letter.shown == yes) || isWordCharacter(letter)) continue;
        const bool previous = i > 0 && !letter.afterSpace;
        const bool next = i + 1 < letters.size() && !letters[i + 1].afterSpace;
        if (previous) {
            if (letters[i - 1].shown == yes || (next && letters[i + 1].shown == yes)) continue;
            letter.shown = letters[i - 1].shown;
        } else if (next && !(letters[i + 1].shown == yes)) {
            letter.shown = letters[i + 1].shown;
        }
    }
}

// Keeps the first of several equal letters printed almost on the same spot, as when bold type is
// imitated by drawing twice. Visibility is part of the key, so a hidden copy never displaces a
// shown one; verdicts must therefore be final before this runs.
std::vector<PDFLetter> dropOverprints(std::vector<PDFLetter> letters) {
    // Keyed by text, visibility and the vertical middle in bands of 8 points.
    using Key = std::tuple<std::u16string, bool, long long>;
    std::map<Key, std::vector<std::size_t>> filed;
    std::vector<PDFLetter> kept;
    kept.reserve(letters.size());
    for (PDFLetter& letter : letters) {
        const double midY = letter.rect.minY() + (letter.rect.maxY() - letter.rect.minY()) / 2;
        const double midX = letter.rect.minX() + (letter.rect.maxX() - letter.rect.minX()) / 2;
        const double band = midY / 8;
        // llround has no defined result for values out of range, so a broken or huge position is
        // filed under band 0.
        const long long bandKey = std::isfinite(band) && std::fabs(band) < 1e15 ? std::llround(band) : 0;
        const bool visible = letter.shown == PDFLetter::Shown::yes();
        std::vector<std::size_t>& same = filed[Key{letter.text, visible, bandKey}];
        // At size 10 the middles must lie less than 1.2 points apart in both directions. Size 0
        // makes nothing an overprint.
        const double near = 0.12 * letter.size;
        const bool overprint = std::any_of(same.begin(), same.end(), [&](std::size_t k) {
            const PDFRect& o = kept[k].rect;
            const double oX = o.minX() + (o.maxX() - o.minX()) / 2, oY = o.minY() + (o.maxY() - o.minY()) / 2;
            return std::fabs(oX - midX) < near && std::fabs(oY - midY) < near;
        });
        if (overprint) continue;
        // The index is taken before the push, so it names the slot the letter is about to fill.
        same.push_back(kept.size());
        kept.push_back(std::move(letter));
    }
    return kept;
}

namespace {

// The page pass after the interpreter's scan. A page over its budget is read from the glyphs
// scanned before the stop, without its page text or a drawing: both come from a library that
// follows the whole content with no budget of its own.
Page readScanned(const pdf::Page& pdfPage, PDFInk& ink, const pdf::PageText& text,
                 const std::function<PDFPaper(const pdf::Rect&)>& draw) {
    const int rotation = pdfPage.rotation();
    const pdf::Rect crop = pdfPage.cropBox();

    Page page;
    page.box = toLetterRect(rotated(crop, rotation, crop));

    // Has to run before the glyphs are read below, since it sets the reason on those under a later
    // cover.
    ink.markCovered();
    page.unchecked = ink.unchecked();
    page.overBudget = ink.overBudget();

    // One picture alone must cover more than half of the crop box; several smaller ones are not
    // added up.
    const double half = crop.area() / 2;
    page.bigPicture = std::any_of(ink.pictures().begin(), ink.pictures().end(),
                                  [&](const pdf::Rect& p) { return p.intersection(crop).area() > half; });

    std::vector<pdf::Rect> redactions;
    for (const pdf::Annotation& a : pdfPage.annotations())
        if (a.type == "Redact")
            for (const pdf::Rect& r : redactionRects(a)) redactions.push_back(r);

    int64_t textCount = 0;
    for (std::size_t i = 0; i < text.string.size();)
        if (!text::isWhitespaceScalar(text::codePointAt(text.string, i, &i))) ++textCount;

    const std::vector<PDFInk::Glyph>& glyphs = ink.glyphs();
    // Nothing to judge, so the drawing is spared; the box, the budget flags and bigPicture are
    // already set.
    if (text.string.empty() && glyphs.empty()) return page;

    const PDFPaper paper = page.overBudget ? PDFPaper(std::nullopt, crop, 1) : draw(crop);

    // These point into the interpreter's own list, which must not be scanned into again while they
    // are in use.
    std::vector<const PDFInk::Glyph*> readableGlyphs;
    int64_t glyphCount = 0;
    for (const PDFInk::Glyph& g : glyphs) {
        if (!readable(g)) continue;
        readableGlyphs.push_back(&g);
        if (crop.contains(g.center)) glyphCount += static_cast<int64_t>(g.scalars->size());
    }
    const int64_t all = static_cast<int64_t>(glyphs.size()), good = static_cast<int64_t>(readableGlyphs.size());
    // Glyphs serve when 98 in 100 are readable and their count is within 5 percent of the page
    // text's. For 400 characters of text a difference of 20 passes and 21 does not; the floor of
    // 50 still allows 2 on a very short page. Over the budget there is no page text to compare
    // with, so glyphs are used regardless.
    const bool glyphPath = page.overBudget || (good * 100 >= all * 98 &&
                           std::llabs(glyphCount - textCount) * 100 <= 5 * std::max<int64_t>(textCount, 50));

    if (glyphPath) {
        std::vector<bool> measured;  // the verdict came from the paper, not from the content stream
        for (const PDFInk::Glyph* g : readableGlyphs) {
            std::u16string letterText = textOf(*g->scalars);
            // Skipped before either vector grows, which keeps letters and measured in step.
            if (letterText.empty()) continue;
            PDFLetter letter;
            if (!crop.contains(g->center))
                letter.shown = PDFLetter::Shown::hidden(PDFHidden::Reason::offPage);
            else if (std::any_of(redactions.begin(), redactions.end(), [&](const pdf::Rect& r) { return r.contains(g->center); }))
                letter.shown = PDFLetter::Shown::hidden(PDFHidden::Reason::covered);
            else
                letter.shown = shown(letterText, {g}, g, g->box, paper);
            // Repeats the tests above: the paper decided only for a glyph without a reason from
            // the scan, inside the crop box and outside the redactions.
            const bool byPaper = !g->hidden && crop.contains(g->center) &&
                                 std::none_of(redactions.begin(), redactions.end(),
                                              [&](const pdf::Rect& r) { return r.contains(g->center); });
            letter.text = std::move(letterText);
            letter.rect = toLetterRect(g->box);
            letter.size = g->size;
            letter.baseline = g->origin.y;
            letter.afterSpace = g->afterSpace;
            letter.angle = g->angle;
            measured.push_back(byPaper);
            page.letters.push_back(std::move(letter));
        }
        marksTakeTheirLettersVerdict(page.letters, measured);
        // Counts glyphs, not letters, so unreadable and textless ones are included and the list
        // may be shorter.
        page.letterCount = all;
        page.unreadable = all - good;
        page.unmatched = 0;
    } else {
        lettersFromText(text, ink, redactions, paper, page);
        if (fallsShort(page, ink, crop)) page.unchecked = true;
    }
    // Without pixels no letter could be compared with what the page really shows, so the result
    // must not pass as fully checked.
    if (!paper.hasPixels() && !page.letters.empty()) page.unchecked = true;

    // Spreading relies on neighbours in the list, so it comes before letters are removed.
    spreadVerdicts(page.letters);
    page.letters = dropOverprints(std::move(page.letters));

    for (PDFLetter& letter : page.letters) {
        const pdf::Rect old = toPageRect(letter.rect);
        // Up to here everything was in unrotated page space, the space of the glyphs, redactions
        // and crop box; only now do the letters move.
        const pdf::Rect now = rotated(old, rotation, crop);
        letter.rect = toLetterRect(now);
        // The page turns clockwise and angles count counter-clockwise, hence the subtraction: text
        // at 90 on a page rotated by 90 reads level, at 0.
        letter.angle = normalizedAngle(letter.angle - rotation);
        // An unrotated letter keeps its baseline's distance from the bottom of its box. Otherwise
        // the baseline is set at 0.22 of the new height: for a box 10 high with its bottom at 100,
        // 102.2.
        letter.baseline = rotation == 0 ? letter.baseline - old.minY() + now.minY() : now.minY() + 0.22 * now.height;
    }
    return page;
}

}  // namespace

// For a caller that already has the page text and its own way of drawing; text is ignored when the
// scan goes over the budget, and draw is then not called.
Page read(const pdf::Page& pdfPage, const pdf::PageText& text, const PDFLayers& layers,
          const std::shared_ptr<PDFFontCache>& fonts, const std::function<PDFPaper(const pdf::Rect&)>& draw) {
    PDFInk ink(layers, fonts);
    ink.scan(pdfPage);
    return readScanned(pdfPage, ink, ink.overBudget() ? pdf::PageText{} : text, draw);
}

Page read(PDFPageSource& source, int index) {
    const pdf::Page page = source.document().page(index);
    // The budgeted scan decides first: the page text and the drawing follow only a page within it.
    PDFInk ink(source.layers(), source.fonts());
    ink.scan(page);
    // The conditional also keeps the text reader from being built for a page over the budget.
    const pdf::PageText text = ink.overBudget() ? pdf::PageText{} : source.text().page(index);
    // The renderer is first asked for inside the callback, so a page that returns early or exceeds
    // the budget does not create it.
    return readScanned(page, ink, text, [&](const pdf::Rect& box) { return PDFPaper(source.renderer(), index, box); });
}

}  // namespace PDFPageReader

}  // namespace tavrel
