#pragma once
// Byte decoders for text files that are not UTF-8, over ICU converters, and an
// appending UTF-8 encoder for writers that build their output in one buffer.

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::encoding {

enum class ByteOrder { littleEndian, bigEndian };

// UTF-16 in the given byte order. A byte-order mark is kept as U+FEFF; a lone
// surrogate or a trailing odd byte becomes U+FFFD, so decoding never fails.
std::u16string fromUTF16(std::string_view bytes, ByteOrder order);

// Windows-1252, or nothing when a byte has no mapping. The five bytes the code page
// leaves undefined (81 8D 8F 90 9D) map to the C1 controls of the same value.
std::optional<std::u16string> fromWindows1252(std::string_view bytes);

// ISO Latin-1: one character per byte, U+0000…U+00FF.
std::u16string fromLatin1(std::string_view bytes);

// Appends the UTF-8 form of s to out; a lone surrogate becomes U+FFFD.
void appendUTF8(std::string& out, std::u16string_view s);

}  // namespace tavrel::encoding
