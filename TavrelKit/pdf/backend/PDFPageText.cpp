/*
 * Extracts a page's text and character boxes with poppler from a rewritten copy of the document.
 * textCopy() makes the copy, a constructor opens it, and page() joins poppler's words, using
 * sameLine() to help choose what goes between them. Text and boxes grow together, one box slot per
 * UTF-16 unit, and bounds() relies on that to index boxes by text range.
 */
#include "TavrelKit/pdf/backend/PDFPageText.hpp"

#include <algorithm>
#include <cmath>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include "TavrelKit/pdf/backend/PDFPoppler.hpp"
#include "TavrelKit/text/Text.hpp"

namespace tavrel::pdf {

std::optional<Rect> PageText::bounds(Range range) const {
    if (range.upper > boxes.size() || range.lower >= range.upper) return std::nullopt;
    std::optional<Rect> out;
    for (std::size_t i = range.lower; i < range.upper; ++i)
        if (boxes[i]) out = out ? out->united(*boxes[i]) : *boxes[i];
    return out;
}

std::string TextReader::textCopy(const Document& document) {
    Document::CopyEdits edits;
    edits.unrotate = true;
    edits.dropOptionalContent = true;
    edits.dropAnnotation = [](const Annotation&) { return true; };
    return document.copy(edits);
}

TextReader::TextReader(const Document& document) : TextReader(std::make_shared<const std::string>(textCopy(document))) {}

// Members are built in declaration order, so copy_ is set before it is opened for poppler_. A null
// copy leaves poppler_ null, and page() then returns empty text.
TextReader::TextReader(std::shared_ptr<const std::string> copy)
    : copy_(std::move(copy)), poppler_(copy_ ? openWithPoppler(*copy_) : nullptr) {}

// Defined here, where poppler::document is a complete type, as unique_ptr needs in order to delete
// it.
TextReader::~TextReader() = default;

namespace {

// Whether `next` continues the line of `word`: the two boxes share most of their height (or width,
// for vertical text) and `next` does not start before `word` ends.
bool sameLine(const poppler::text_box& word, const poppler::text_box& next) {
    if (word.rotation() != next.rotation()) return false;
    const poppler::rectf a = word.bbox(), b = next.bbox();
    const bool vertical = word.rotation() % 2 == 1;
    const double a0 = vertical ? a.left() : a.top(), a1 = vertical ? a.right() : a.bottom();
    const double b0 = vertical ? b.left() : b.top(), b1 = vertical ? b.right() : b.bottom();
    const double overlap = std::min(a1, b1) - std::max(a0, b0);
    const double smaller = std::min(a1 - a0, b1 - b0);
    if (!(smaller > 0) || overlap < 0.5 * smaller) return false;
    // For boxes 10 and 12 high, an overlap of at least 5 is needed, and the next word may start up
    // to 5 before this one ends.
    const double slack = 0.5 * smaller;
    switch (word.rotation()) {
    case 0: return b.left() >= a.right() - slack;
    case 1: return b.top() >= a.bottom() - slack;
    case 2: return b.right() <= a.left() + slack;
    default: return b.bottom() <= a.top() + slack;
    }
}

}  // namespace

PageText TextReader::page(int index) const {
    PageText out;
    if (!poppler_ || index < 0 || index >= poppler_->pages()) return out;
    std::unique_ptr<poppler::page> page(poppler_->create_page(index));
    if (!page) return out;
    const Rect crop = popplerCropBox(*page);
    std::vector<poppler::text_box> words = page->text_list();

    for (std::size_t w = 0; w < words.size(); ++w) {
        const poppler::text_box& word = words[w];
        const poppler::ustring units = word.text();
        const std::u16string text(units.begin(), units.end());
        // Boxes are counted per code point, the text is UTF-16: a character outside the BMP has
        // one box for its two units.
        std::size_t character = 0;
        for (std::size_t i = 0; i < text.size(); ++character) {
            const std::size_t start = i;
            text::codePointAt(text, i, &i);
            const poppler::rectf r = word.char_bbox(character);
            std::optional<Rect> box;
            // Poppler measures from the crop box's top-left corner with y downward: with a crop
            // top of 792 and a character from 100 to 112, y is 792 - 112 = 680. An all-zero
            // rectangle counts as no box.
            if (r.width() > 0 || r.height() > 0 || r.left() != 0 || r.top() != 0)
                box = Rect{crop.minX() + r.left(), crop.maxY() - r.bottom(), r.width(), r.height()};
            for (std::size_t u = start; u < i; ++u) {
                out.string += text[u];
                out.boxes.push_back(box);
            }
        }
        if (w + 1 < words.size()) {
            const char16_t separator = word.has_space_after() ? u' ' : sameLine(word, words[w + 1]) ? 0 : u'\n';
            if (separator != 0) {
                out.string += separator;
                // The empty slot keeps boxes as long as string.
                out.boxes.emplace_back();
            }
        }
    }
    return out;
}

}  // namespace tavrel::pdf
