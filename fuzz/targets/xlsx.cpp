// Excel workbooks: the package, workbook, shared-string and sheet readers, the preview grid and
// the rewriter, with a replacer that changes every unit. An input that is no ZIP is taken as raw
// XML parts (split at the section mark) and packed into a workbook, so mutations reach the
// scanners. A workbook that opens must rewrite into a copy that opens with the same sheets.
#include "FuzzSupport.hpp"
#include "TavrelKit/office/Workbook.hpp"
#include "TavrelKit/text/Text.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using namespace tavrel;

namespace {

const std::vector<std::u16string> partPaths = {u"xl/workbook.xml", u"xl/_rels/workbook.xml.rels",
                                               u"xl/sharedStrings.xml", u"xl/worksheets/sheet1.xml",
                                               u"xl/worksheets/sheet2.xml"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const bool zip = fuzz::looksLikeZip(data);
    std::string input = zip ? std::string(data) : fuzz::package(partPaths, fuzz::sections(data, partPaths.size()));

    if (!zip) {
        const std::u16string head = text::fromUTF8(data.substr(0, 40));
        XLSXDocument::parseCellReference(head);
        XLSXDocument::resolvePartPath(head);
        XLSXDocument::findElementPrefix(data, u"c");
        XLSXDocument::collectTextRuns(data, ByteRange{0, data.size()});
    }

    std::optional<XLSXDocument> document;
    try {
        document.emplace(std::move(input));
    } catch (const tavrel::Failure&) {
        return 0;
    }
    for (std::size_t sheet = 0; sheet < document->sheets.size(); ++sheet) document->grid(sheet);
    std::string copy;
    try {
        copy = document->rewritten(fuzz::changingReplacer());
    } catch (const tavrel::Failure&) {
        return 0;
    }
    const XLSXDocument reopened(std::move(copy));
    if (reopened.sheets.size() != document->sheets.size()) std::abort();
    return 0;
}
