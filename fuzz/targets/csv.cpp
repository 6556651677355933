// CSV/TSV: the byte decoders, delimiter choice, parser and writer. What the writer makes of a
// document must read back as the same grid (the copy of an unchanged file is not corrupted).
#include "TavrelKit/document/CSVDocument.hpp"
#include "TavrelKit/text/Encoding.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tavrel;

namespace {

std::string utf8(const std::vector<std::vector<std::u16string>>& grid) {
    std::string out;
    for (const auto& row : grid) {
        for (const auto& cell : row) {
            encoding::appendUTF8(out, cell);
            out.push_back('\x1F');
        }
        out.push_back('\x1E');
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);

    std::string sink;
    encoding::appendUTF8(sink, encoding::fromUTF16(data, encoding::ByteOrder::littleEndian));
    encoding::appendUTF8(sink, encoding::fromUTF16(data, encoding::ByteOrder::bigEndian));
    if (auto cp1252 = encoding::fromWindows1252(data)) encoding::appendUTF8(sink, *cp1252);
    encoding::appendUTF8(sink, encoding::fromLatin1(data));

    const CSVDocument::DecodedText decoded = CSVDocument::decodeText(data);
    for (char16_t delimiter : {u',', u';', u'\t'}) CSVDocument::parse(decoded.text, delimiter);

    const CSVDocument document(data);
    const auto grid = document.grid();
    const CSVDocument again(document.data());
    if (again.delimiter == document.delimiter && utf8(again.grid()) != utf8(grid)) std::abort();
    return 0;
}
