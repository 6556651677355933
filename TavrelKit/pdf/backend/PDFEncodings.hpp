#pragma once
// The one-byte text encodings that PDF simple fonts name as their base encodings.

#include <cstdint>
#include <optional>

namespace tavrel::pdf {

// The character of a byte in Mac OS Roman; every byte has one.
std::optional<char32_t> macRomanScalar(std::uint8_t byte);
// The character of a byte in Windows code page 1252; none for 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
std::optional<char32_t> windows1252Scalar(std::uint8_t byte);

}  // namespace tavrel::pdf
