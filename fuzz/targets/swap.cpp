// The swap engine end to end on a CSV: detection under every column kind, planning, the
// swapped copy and its restore, and the restore of pasted text. The first four bytes pick the
// kinds of the first eight columns (a nibble each); bit 7 of the first also drops the header
// row. The rest is the file. A swapped or restored copy must read back with the shape of the
// original, and the restorer with its index must agree with the one without.
#include "TavrelKit/document/CSVDocument.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/text/Text.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

// The width of each row of CSV bytes read with the given delimiter. The delimiter is not
// guessed again: the guess reads the first line only, and a first line that is one malformed
// quoted run can be written back in a form that guesses otherwise, as the csv target allows.
std::vector<std::size_t> shape(std::string_view bytes, char16_t delimiter) {
    std::vector<std::size_t> widths;
    for (const auto& row : CSVDocument::parse(CSVDocument::decodeText(bytes).text, delimiter))
        widths.push_back(row.size());
    return widths;
}

ProjectKey freshKey() {
    return ProjectKey(u"Fuzz", UUID::random(), Date{}, crypto::SecretBytes(std::string(ProjectKey::secretLength, 'k')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 4) return 0;
    ScanOptions options;
    options.headerRow = (bytes[0] & 0x80) == 0;
    for (int c = 0; c < 8; ++c) {
        const unsigned nibble = (bytes[c / 2] >> (c % 2 == 0 ? 0 : 4)) & 0x7;
        options.columnKinds[ColumnID{0, c}] = allColumnKinds[nibble % allColumnKinds.size()];
    }
    const std::string data(reinterpret_cast<const char*>(bytes + 4), size - 4);
    std::optional<Spreadsheet> opened;
    try {
        opened.emplace(data, u"people.csv");
    } catch (const Failure&) {
        return 0;  // refused (bytes of another kind go to their own reader): the facade target's ground
    }
    const Spreadsheet& original = *opened;
    const auto* csv = std::get_if<CSVDocument>(&original.content);
    if (!csv) return 0;  // a package under a .csv name opens as what it is
    const char16_t delimiter = csv->delimiter;
    const std::vector<std::size_t> widths = shape(data, delimiter);

    ProjectKey key = freshKey();
    Scrubber::Written swapped;
    try {
        const Scan scan = Scrubber::scan(original, key, options, "en_US");
        // Every other item kept as it is, so that a merge entry by entry is taken too.
        ItemIDSet keeping;
        if (bytes[1] & 0x80)
            for (std::size_t i = 0; i < scan.items.size(); i += 2) keeping.insert(scan.items[i].id);
        swapped = Scrubber::apply(scan, original, keeping, key);
    } catch (const ProjectKey::Exhausted&) {
        return 0;
    }
    if (shape(swapped.data, delimiter) != widths) std::abort();
    const Spreadsheet returned(swapped.data, u"people.csv");

    const Restorer restorer(key);
    const Restorer::RestoredDocument restored = restorer.restore(returned);
    const char16_t again = std::get<CSVDocument>(returned.content).delimiter;
    if (shape(restored.data, again) != shape(swapped.data, again)) std::abort();

    // The swapped copy pasted back as a reply.
    const std::u16string reply = text::fromUTF8(swapped.data);
    const Restorer::RestoredText indexed = restorer.restore(reply);
    const Restorer::RestoredText direct = Restorer::restore(key, reply);
    if (indexed.text != direct.text || indexed.count != direct.count) std::abort();
    return 0;
}
