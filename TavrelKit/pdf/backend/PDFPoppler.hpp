#pragma once
// Shared by the page-text and rendering layers: opening a rewritten copy with poppler.

#include <memory>
#include <string>

#include "TavrelKit/pdf/backend/PDFGeometry.hpp"

namespace poppler { class document; class page; }

namespace tavrel::pdf {

// Opens file bytes with poppler, whose messages are silenced; none when poppler cannot read them.
// Poppler reads the bytes in place, without a copy: they must outlive the document.
std::unique_ptr<poppler::document> openWithPoppler(const std::string& bytes);
// The crop box poppler lays the page out in, in page space: its text boxes and bitmaps measure from
// this box's top-left corner.
Rect popplerCropBox(const poppler::page& page);

}  // namespace tavrel::pdf
