/*
 * Opens PDF bytes held in memory with poppler, muting its messages first, and reports a page's
 * crop box as a standardized rectangle.
 */
#include "TavrelKit/pdf/backend/PDFPoppler.hpp"

#include <climits>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

namespace tavrel::pdf {

namespace {

void ignoreMessage(const std::string&, void*) {}

void silence() {
    // poppler reports damage on standard error; the object layer has already judged the file.
    static const bool silenced = [] {
        poppler::set_debug_error_function(ignoreMessage, nullptr);
        return true;
    }();
    (void)silenced;
}

}  // namespace

std::unique_ptr<poppler::document> openWithPoppler(const std::string& bytes) {
    silence();
    // The loader takes its length as an int, so a larger buffer would be narrowed to a wrong
    // length by the cast below.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    // A document still locked for want of a password is refused just like an unreadable one.
    if (!doc || doc->is_locked()) return nullptr;
    return doc;
}

Rect popplerCropBox(const poppler::page& page) {
    const poppler::rectf r = page.page_rect(poppler::crop_box);
    return Rect{r.x(), r.y(), r.width(), r.height()}.standardized();
}

}  // namespace tavrel::pdf
