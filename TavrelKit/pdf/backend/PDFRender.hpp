#pragma once
// Drawing a page into an 8-bit sRGB bitmap on white paper, as a viewer shows it, with poppler.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TavrelKit/pdf/backend/PDFGeometry.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"

namespace poppler { class document; }

namespace tavrel::pdf {

// The most pixels one rendering may have (6000 × 6000).
inline constexpr long long maxRenderPixels = 6000LL * 6000LL;

// A drawn page: 4 bytes per pixel (red, green, blue, one unused byte), rows of 4 × width bytes,
// the first row at the top, sRGB.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* pixel(int column, int row) const {  // column and row must lie in the bitmap
        return pixels.data() + (static_cast<std::size_t>(row) * width + column) * 4;
    }
};

// Draws pages of one document.
class Renderer {
public:
    // Prepares an unrotated copy of the document without the annotations `hide` answers true for.
    explicit Renderer(const Document& document, std::function<bool(const Annotation&)> hide = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws `box` (page space, unrotated) of page `index` at `factor` pixels per point: the bitmap is
    // box width × factor by box height × factor pixels, each cut to an integer and at least 1.
    // None when the page cannot be drawn or the bitmap would exceed maxRenderPixels.
    std::optional<Bitmap> render(int index, const Rect& box, double factor) const;

private:
    std::unique_ptr<poppler::document> poppler_;
};

}  // namespace tavrel::pdf
