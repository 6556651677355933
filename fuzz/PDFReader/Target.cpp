// The PDF text reader (built by the CMakeLists.txt beside this file, not by fuzz/): any bytes give
// a document or one reading failure, never a crash, a hang or an unbounded allocation. A document
// that reads keeps its promises: a "Document" part first, runs on real pages, cells that pack back
// into the same paragraphs, and a new choice that lays the stored pages out again without failing.
#include "TavrelKit/pdf/PDFTextDocument.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tavrel;

// poppler asks fontconfig for fonts a PDF names without embedding them; fontconfig keeps one
// process-wide allocation that it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    try {
        const PDFTextDocument doc = PDFTextDocument::read(data);
        if (doc.parts.empty() || doc.parts.front().name != u"Document") std::abort();
        if (doc.pageCount < 1 || doc.pages.size() != static_cast<std::size_t>(doc.pageCount)) std::abort();
        for (const auto* runs : {&doc.hidden, &doc.unsure})
            for (const PDFHidden& run : *runs)
                if (run.page < 1 || run.page > doc.pageCount || run.text.empty()) std::abort();
        for (const auto& part : doc.parts)
            if (PDFTextDocument::paragraphs(PDFTextDocument::cells(part.paragraphs), part.paragraphs) != part.paragraphs)
                std::abort();
        const PDFTextDocument all = doc.choosing({true, true});
        if (all.hidden != doc.hidden || all.pageCount != doc.pageCount) std::abort();
        (void)doc.facts();
    } catch (const PDFTextDocument::Failure&) {
    }
    return 0;
}
