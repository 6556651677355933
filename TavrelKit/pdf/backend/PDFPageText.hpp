#pragma once
// The text of a page as a PDF viewer would copy it, with the box of every character, read with
// poppler from a copy of the document in which pages are unrotated, annotations are gone (their
// text is not page text) and every optional-content layer shows (hidden layers still hold text).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrelKit/Base.hpp"
#include "TavrelKit/pdf/backend/PDFGeometry.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"

namespace poppler { class document; }

namespace tavrel::pdf {

// The text of one page.
struct PageText {
    std::u16string string;                   // words in reading order; spaces between words, "\n" between lines
    std::vector<std::optional<Rect>> boxes;  // per UTF-16 unit of `string`: its character's box in page space
                                             // (unrotated, y upward); none for the spaces and line breaks put in
    // The smallest rectangle holding the boxes of the characters in `range` (as a selection's bounds);
    // none when the range is out of bounds or holds no character with a box.
    std::optional<Rect> bounds(Range range) const;
};

// Reads page text of one document.
class TextReader {
public:
    explicit TextReader(const Document& document);  // makes the copy poppler reads
    // Over a copy made by textCopy(), which readers on several threads may share.
    explicit TextReader(std::shared_ptr<const std::string> copy);
    static std::string textCopy(const Document& document);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    PageText page(int index) const;                  // the page's text; empty when it cannot be read

private:
    std::shared_ptr<const std::string> copy_;  // before poppler_: it outlives the document
    std::unique_ptr<poppler::document> poppler_;
};

}  // namespace tavrel::pdf
