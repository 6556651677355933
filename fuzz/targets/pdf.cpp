// PDFs: the whole read (objects and content streams through qpdf, page text through poppler,
// letters, layout, hidden and unsure runs), then every view of the result and each choice.
#include "TavrelKit/pdf/PDFTextDocument.hpp"

#include <cstdint>
#include <string_view>

using namespace tavrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    try {
        const PDFTextDocument document = PDFTextDocument::read(data, nullptr, 1);
        document.facts();
        document.paragraphs();
        for (std::size_t part = 0; part < document.parts.size(); ++part) document.grid(part);
        document.hiddenWords();
        document.unsureWords();
        for (bool keepHidden : {false, true})
            for (bool keepUnsure : {false, true}) document.choosing({keepHidden, keepUnsure}).paragraphs();
    } catch (const PDFTextDocument::Failure&) {
    }
    return 0;
}
