#pragma once
// One page of a PDF turned into its letters: text, box in the space of the page as shown, size,
// baseline, direction, whether a space came before, and whether the letter can be seen. Letters
// come from the glyphs the interpreter saw drawn when their fonts are readable and agree with the
// page text; otherwise from the page text, each character matched with the glyph under it.

#include <memory>
#include <optional>
#include <vector>

#include "TavrelKit/pdf/PDFFonts.hpp"
#include "TavrelKit/pdf/PDFInterpreter.hpp"
#include "TavrelKit/pdf/PDFLayers.hpp"
#include "TavrelKit/pdf/layout/PDFLetters.hpp"
#include "TavrelKit/pdf/PDFVisibility.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"
#include "TavrelKit/pdf/backend/PDFPageText.hpp"
#include "TavrelKit/pdf/backend/PDFRender.hpp"

namespace tavrel {

// What the page pass reads besides the page: the document's layers and fonts, its page text and
// its drawing. The text reader and the renderer each prepare a copy of the document, so they are
// made on first use and shared by all pages.
class PDFPageSource {
public:
    // The copies poppler reads for the page text and the drawing, made once and shared by the
    // sources of several threads that read one document.
    struct Copies {
        std::shared_ptr<const std::string> text;
        std::shared_ptr<const std::string> drawing;
        static Copies of(const pdf::Document& document);
    };

    explicit PDFPageSource(const pdf::Document& document, std::optional<Copies> copies = std::nullopt);
    PDFPageSource(const PDFPageSource&) = delete;
    PDFPageSource& operator=(const PDFPageSource&) = delete;

    const pdf::Document& document() const { return document_; }
    const PDFLayers& layers() const { return layers_; }
    const std::shared_ptr<PDFFontCache>& fonts() const { return fonts_; }
    const pdf::TextReader& text();
    const pdf::Renderer& renderer();

private:
    const pdf::Document& document_;
    PDFLayers layers_;
    std::shared_ptr<PDFFontCache> fonts_;
    std::optional<Copies> copies_;
    std::unique_ptr<pdf::TextReader> text_;
    std::unique_ptr<pdf::Renderer> renderer_;
};

namespace PDFPageReader {

// Reads page `index` (from 0). Never fails.
Page read(PDFPageSource& source, int index);

// The page pass on parts already at hand: the page, its text (unrotated page space) and a way to
// draw it (called at most once, only when the page holds text or glyphs).
Page read(const pdf::Page& page, const pdf::PageText& text, const PDFLayers& layers,
          const std::shared_ptr<PDFFontCache>& fonts, const std::function<PDFPaper(const pdf::Rect&)>& draw);

// A rectangle of unrotated page space in the space of the page as shown, for a rotation of 0, 90,
// 180 or 270 degrees and the crop box.
pdf::Rect rotated(const pdf::Rect& rect, int rotation, const pdf::Rect& box);
// A redaction annotation's rectangles in page space: one per complete group of four
// quadrilateral points, or its bounds when it has fewer than four points.
std::vector<pdf::Rect> redactionRects(const pdf::Annotation& annotation);
// A visible mark written inside a hidden or unsure word takes the word's verdict.
void spreadVerdicts(std::vector<PDFLetter>& letters);
// The letter holds a letter or number character (not a modifier letter).
bool isWordCharacter(const PDFLetter& letter);
// Letters without the second drawings of the same letter at almost the same place (fake bold).
std::vector<PDFLetter> dropOverprints(std::vector<PDFLetter> letters);

// The page-text path: every character of `text` with a box becomes a letter matched with the glyph
// drawn under it; fills the letters and the counts of `page`.
void lettersFromText(const pdf::PageText& text, const PDFInk& ink, const std::vector<pdf::Rect>& redactions,
                     const PDFPaper& paper, Page& page);

// The text has a scalar that is not white space, U+0000 or U+FEFF.
bool holdsVisibleCharacter(std::u16string_view text);
// The text has U+FFFD or a private-use scalar (U+E000…U+F8FF): a character the font cannot name.
bool holdsUnreadableCharacter(std::u16string_view text);

}  // namespace PDFPageReader

}  // namespace tavrel
