// Word documents: the package and paragraph readers, the preview grid and the rewriter, with a
// replacer that changes every paragraph. An input that is no ZIP is taken as raw XML parts
// (split at the section mark) and packed into a document, so mutations reach the scanners.
// A document that opens must rewrite into a copy that opens again.
#include "FuzzSupport.hpp"
#include "TavrelKit/office/WordDocument.hpp"

#include <cstdint>
#include <optional>
#include <string>

using namespace tavrel;

namespace {

const std::vector<std::u16string> partPaths = {
    u"word/document.xml", u"word/header1.xml", u"word/footnotes.xml", u"word/comments.xml",
    u"docProps/core.xml", u"word/_rels/document.xml.rels"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    std::string input = fuzz::looksLikeZip(data) ? std::string(data)
                                                 : fuzz::package(partPaths, fuzz::sections(data, partPaths.size()));

    DOCXDocument::scanParagraphs(data);
    hasAuthorField(data);

    std::optional<DOCXDocument> document;
    try {
        document.emplace(std::move(input));
    } catch (const tavrel::Failure&) {
        return 0;
    }
    for (std::size_t part = 0; part < document->parts.size(); ++part) {
        document->grid(part);
        for (const auto& paragraph : document->parts[part].paragraphs) {
            const std::u16string text = paragraph.text();
            DOCXDocument::redistribute(text + u" Jane Doe", paragraph);
        }
    }
    std::string copy;
    try {
        copy = document->rewritten(fuzz::changingReplacer());
    } catch (const tavrel::Failure&) {
        return 0;
    }
    // A part whose text became empty may drop out, but the copy must read.
    const DOCXDocument reopened(std::move(copy));
    return 0;
}
