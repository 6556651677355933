/*
 * Building an archive object from bytes ends in ZipArchive::Failure, since the constructor calls
 * unbuilt() once it has taken over the data. The members that would return contents or a rewritten
 * archive throw the same failure, while the lookups, build and deflate give empty results.
 */
#include "TavrelKit/ZipArchive.hpp"

namespace tavrel {

namespace {
// Being [[noreturn]], it lets the functions below that return a string end here without a return
// statement.
[[noreturn]] void unbuilt() { throw ZipArchive::Failure("It isn’t a zip archive."); }
}

ZipArchive::ZipArchive(std::string data) : data_(std::make_shared<const std::string>(std::move(data))) { unbuilt(); }
std::optional<ZipArchive::Entry> ZipArchive::entry(std::u16string_view) const { return std::nullopt; }
std::vector<std::u16string> ZipArchive::paths() const { return {}; }
std::string ZipArchive::contents(const Entry&) const { unbuilt(); }
std::string ZipArchive::contents(const Entry&, ReadBudget&) const { unbuilt(); }
std::string ZipArchive::storedData(const Entry&) const { unbuilt(); }
std::string ZipArchive::rewritten(const std::map<std::u16string, std::string>&) const { unbuilt(); }
std::string ZipArchive::build(const std::vector<std::pair<std::u16string, std::string>>&) { return {}; }
std::optional<std::string> ZipArchive::deflate(std::string_view) { return std::nullopt; }
void ZipArchive::crc32(std::string_view, std::uint32_t&) {}
std::uint16_t ZipArchive::readUInt16(std::string_view, std::size_t) { return 0; }
std::uint32_t ZipArchive::readUInt32(std::string_view, std::size_t) { return 0; }
std::uint64_t ZipArchive::readUInt64(std::string_view, std::size_t) { return 0; }

}  // namespace tavrel
