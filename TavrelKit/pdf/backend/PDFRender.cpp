#include "TavrelKit/pdf/backend/PDFRender.hpp"

#include <bit>
#include <climits>
#include <cmath>

#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/Stream.h>
#include <poppler/splash/SplashBitmap.h>

namespace tavrel::pdf {

// poppler's XBGR8 pixels are blue, green, red, unused in memory, as the bitmap promises.
static_assert(std::endian::native == std::endian::little);

namespace {

void ignoreError(ErrorCategory, Goffset, const char*) {}

}  // namespace

// poppler's own drawing layer, held for the renderer's life: the document is parsed once, the
// fonts stay rasterised and one bitmap is drawn over again page after page. Drawing it through
// poppler's C++ wrapper would make, clear and copy a fresh bitmap for every page, which costs more
// than drawing the page.
struct Renderer::Drawing {
    GlobalParamsIniter initer{ignoreError};  // poppler's settings live while any document does
    std::shared_ptr<const std::string> bytes;  // the copy poppler reads in place
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<SplashOutputDev> out;
};

std::string Renderer::drawingCopy(const Document& document, std::function<bool(const Annotation&)> hide) {
    Document::CopyEdits edits;
    edits.unrotate = true;
    edits.dropAnnotation = std::move(hide);
    return document.copy(edits);
}

Renderer::Renderer(const Document& document, std::function<bool(const Annotation&)> hide)
    : Renderer(std::make_shared<const std::string>(drawingCopy(document, std::move(hide)))) {}

Renderer::Renderer(std::shared_ptr<const std::string> copy) {
    auto drawing = std::make_unique<Drawing>();
    drawing->bytes = std::move(copy);
    if (!drawing->bytes || drawing->bytes->empty() || drawing->bytes->size() > static_cast<std::size_t>(INT_MAX)) return;
    // MemStream only reads through its pointer.
    char* start = const_cast<char*>(drawing->bytes->data());
    auto* stream = new MemStream(start, 0, static_cast<Goffset>(drawing->bytes->size()), ::Object(objNull));
    drawing->doc = std::make_unique<PDFDoc>(stream);  // the document owns the stream
    if (!drawing->doc->isOk()) return;
    // White paper, pixels as poppler's wrapper draws them for ARGB32: anti-aliased shapes and text,
    // no hinting.
    SplashColor paper;
    paper[0] = paper[1] = paper[2] = 0xff;
    paper[3] = 0;
    drawing->out = std::make_unique<SplashOutputDev>(splashModeXBGR8, 4, false, paper, true, splashThinLineDefault);
    drawing->out->setFontAntialias(true);
    drawing->out->setVectorAntialias(true);
    drawing->out->setFreeTypeHinting(false, false);
    drawing->out->startDoc(drawing->doc.get());
    drawing_ = std::move(drawing);
}

Renderer::~Renderer() = default;

std::optional<Bitmap> Renderer::render(int index, const Rect& box, double factor) const {
    if (!drawing_ || index < 0 || index >= drawing_->doc->getNumPages()) return std::nullopt;
    if (!std::isfinite(factor) || factor <= 0 || box.isNull()) return std::nullopt;
    const Rect b = box.standardized();
    const double w = std::floor(b.width * factor), h = std::floor(b.height * factor);
    if (!std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    const int width = static_cast<int>(std::max(1.0, std::min(w, 1e9)));
    const int height = static_cast<int>(std::max(1.0, std::min(h, 1e9)));
    if (static_cast<long long>(width) * height > maxRenderPixels) return std::nullopt;

    ::Page* page = drawing_->doc->getPage(index + 1);
    if (!page) return std::nullopt;
    // poppler draws the crop box with its top-left corner at pixel (0, 0); the slice picks `box`.
    const PDFRectangle* c = page->getCropBox();
    const Rect crop = Rect{c->x1, c->y1, c->x2 - c->x1, c->y2 - c->y1}.standardized();
    const int x = static_cast<int>(std::lround((b.minX() - crop.minX()) * factor));
    const int y = static_cast<int>(std::lround((crop.maxY() - b.maxY()) * factor));

    drawing_->doc->displayPageSlice(drawing_->out.get(), index + 1, 72.0 * factor, 72.0 * factor, 0, false, true, false,
                                    x, y, width, height, nullptr, nullptr, nullptr, nullptr, true);
    SplashBitmap* drawn = drawing_->out->getBitmap();
    if (!drawn || drawn->getWidth() != width || drawn->getHeight() != height || drawn->getRowSize() < width * 4 ||
        !drawn->getDataPtr())
        return std::nullopt;

    Bitmap out;
    out.width = width;
    out.height = height;
    out.drawn = drawn->getDataPtr();
    out.stride = static_cast<std::size_t>(drawn->getRowSize());
    return out;
}

}  // namespace tavrel::pdf
