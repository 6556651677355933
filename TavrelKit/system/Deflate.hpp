#pragma once
// Raw DEFLATE (RFC 1951: no zlib header, no checksum) over zlib.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::deflate {

// Inflates `compressed` into `destination`, writing at most `capacity` bytes, and returns how
// many it wrote. Output beyond the capacity is cut off; a malformed stream gives 0.
std::size_t inflate(std::string_view compressed, char* destination, std::size_t capacity);

// Compresses `bytes`; nothing when the encoder fails or its output would exceed `capacity`.
std::optional<std::string> deflate(std::string_view bytes, std::size_t capacity);

}  // namespace tavrel::deflate
