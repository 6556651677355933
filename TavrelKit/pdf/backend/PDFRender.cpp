#include "TavrelKit/pdf/backend/PDFRender.hpp"

#include <cmath>
#include <cstring>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "TavrelKit/pdf/backend/PDFPoppler.hpp"

namespace tavrel::pdf {

Renderer::Renderer(const Document& document, std::function<bool(const Annotation&)> hide) {
    Document::CopyEdits edits;
    edits.unrotate = true;
    edits.dropAnnotation = std::move(hide);
    poppler_ = openWithPoppler(document.copy(edits));
}

Renderer::~Renderer() = default;

std::optional<Bitmap> Renderer::render(int index, const Rect& box, double factor) const {
    if (!poppler_ || index < 0 || index >= poppler_->pages()) return std::nullopt;
    if (!std::isfinite(factor) || factor <= 0 || box.isNull()) return std::nullopt;
    const Rect b = box.standardized();
    const double w = std::floor(b.width * factor), h = std::floor(b.height * factor);
    if (!std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    const int width = static_cast<int>(std::max(1.0, std::min(w, 1e9)));
    const int height = static_cast<int>(std::max(1.0, std::min(h, 1e9)));
    if (static_cast<long long>(width) * height > maxRenderPixels) return std::nullopt;

    std::unique_ptr<poppler::page> page(poppler_->create_page(index));
    if (!page) return std::nullopt;
    // poppler draws the crop box with its top-left corner at pixel (0, 0); the slice picks `box`.
    const Rect crop = popplerCropBox(*page);
    const int x = static_cast<int>(std::lround((b.minX() - crop.minX()) * factor));
    const int y = static_cast<int>(std::lround((crop.maxY() - b.maxY()) * factor));

    poppler::page_renderer renderer;
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    const poppler::image image = renderer.render_page(page.get(), 72.0 * factor, 72.0 * factor, x, y, width, height);
    if (!image.is_valid() || image.format() != poppler::image::format_argb32 || image.width() != width ||
        image.height() != height || image.bytes_per_row() < width * 4)
        return std::nullopt;

    Bitmap out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const char* data = image.const_data();
    for (int row = 0; row < height; ++row) {
        const char* src = data + static_cast<std::size_t>(row) * image.bytes_per_row();
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(row) * width * 4;
        for (int col = 0; col < width; ++col) {
            std::uint32_t argb = 0;
            std::memcpy(&argb, src + col * 4, 4);
            dst[col * 4 + 0] = static_cast<std::uint8_t>(argb >> 16);
            dst[col * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
            dst[col * 4 + 2] = static_cast<std::uint8_t>(argb);
            dst[col * 4 + 3] = 0xff;
        }
    }
    return out;
}

}  // namespace tavrel::pdf
