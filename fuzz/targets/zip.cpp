// ZIP reading: the directory, every part's bytes (inflated and verified), lookups by path and
// the rewrite that replaces one part and keeps the others' stored bytes.
#include "TavrelKit/office/ZipArchive.hpp"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

using namespace tavrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(std::string(reinterpret_cast<const char*>(bytes), size));
    } catch (const ZipArchive::Failure&) {
        return 0;
    }
    std::map<std::u16string, std::string> replacing;
    for (const ZipArchive::Entry& entry : archive->entries()) {
        archive->entry(entry.path);
        try {
            archive->storedData(entry);
            const std::string contents = archive->contents(entry);
            if (replacing.empty()) replacing[entry.path] = contents + "changed";
        } catch (const ZipArchive::Failure&) {
        }
    }
    archive->paths();
    std::string copy;
    try {
        copy = archive->rewritten(replacing);
    } catch (const ZipArchive::Failure&) {
        return 0;
    }
    // What the writer makes must read again, with the new bytes in place.
    ZipArchive rewritten(std::move(copy));
    for (const auto& [path, contents] : replacing) {
        auto entry = rewritten.entry(path);
        if (!entry || rewritten.contents(*entry) != contents) std::abort();
    }
    return 0;
}
