#pragma once
// Drawing a page into an 8-bit sRGB bitmap on white paper, as a viewer shows it, with poppler.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrelKit/pdf/backend/PDFGeometry.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"

namespace tavrel::pdf {

// The most pixels one rendering may have (6000 × 6000).
inline constexpr long long maxRenderPixels = 6000LL * 6000LL;

// A drawn page, 4 bytes per pixel, the first row at the top, sRGB. Either our own pixels (red,
// green, blue, one unused byte; rows of 4 × width bytes) or the renderer's drawing read where it
// lies, without a copy (blue, green, red, one unused byte; rows of `stride` bytes), valid until
// that renderer draws again.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* drawn = nullptr;
    std::size_t stride = 0;

    // Every pixel is there.
    bool whole() const {
        if (width < 1 || height < 1) return false;
        if (drawn) return stride >= static_cast<std::size_t>(width) * 4;
        return pixels.size() == static_cast<std::size_t>(width) * height * 4;
    }
    // The first byte of a row (which must lie in the bitmap), and where red and blue sit in a pixel.
    const std::uint8_t* row(int r) const {
        return drawn ? drawn + static_cast<std::size_t>(r) * stride
                     : pixels.data() + static_cast<std::size_t>(r) * width * 4;
    }
    int redByte() const { return drawn ? 2 : 0; }
    int blueByte() const { return drawn ? 0 : 2; }
    // Red, green and blue of one pixel (column and row must lie in the bitmap).
    std::array<std::uint8_t, 3> rgb(int column, int r) const {
        const std::uint8_t* p = row(r) + static_cast<std::size_t>(column) * 4;
        return {p[redByte()], p[1], p[blueByte()]};
    }
};

// Draws pages of one document, one page at a time, into one bitmap it keeps; not for use by two
// threads at once (each reader has its own).
class Renderer {
public:
    // Prepares an unrotated copy of the document without the annotations `hide` answers true for.
    explicit Renderer(const Document& document, std::function<bool(const Annotation&)> hide = {});
    // Over a copy made by drawingCopy(), which renderers on several threads may share.
    explicit Renderer(std::shared_ptr<const std::string> copy);
    static std::string drawingCopy(const Document& document, std::function<bool(const Annotation&)> hide = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws `box` (page space, unrotated) of page `index` at `factor` pixels per point: the bitmap is
    // box width × factor by box height × factor pixels, each cut to an integer and at least 1.
    // None when the page cannot be drawn or the bitmap would exceed maxRenderPixels. The pixels are
    // the renderer's own, good until it draws again.
    std::optional<Bitmap> render(int index, const Rect& box, double factor) const;

private:
    struct Drawing;
    std::unique_ptr<Drawing> drawing_;
};

}  // namespace tavrel::pdf
