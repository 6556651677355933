/*
 * Neither function reads its input: inflate returns 0 and deflate returns no string.
 */
#include "TavrelKit/platform/Deflate.hpp"

namespace tavrel::deflate {

std::size_t inflate(std::string_view, char*, std::size_t) { return 0; }
std::optional<std::string> deflate(std::string_view, std::size_t) { return std::nullopt; }

}  // namespace tavrel::deflate
