/*
 * Checks the decoders that turn Latin-1, Windows-1252 and UTF-16 bytes into UTF-16 strings, and
 * the encoder that appends UTF-8. The single-byte decoders run over the 256 byte values, the
 * UTF-16 decoder over a table of sound and broken input, and appendUTF8 is held against
 * text::utf8.
 */
#include "TavrelKit/text/Encoding.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>

using namespace tavrel;

TEST(Encoding, Latin1IsOneCharacterPerByte) {
    std::string bytes;
    std::u16string expected;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
        expected.push_back(static_cast<char16_t>(b));
    }
    EXPECT_EQ(encoding::fromLatin1(bytes), expected);
    EXPECT_EQ(encoding::fromLatin1(""), u"");
}

TEST(Encoding, Windows1252MapsEveryByte) {
    // 0x80…0x9F as the code page defines them; the five undefined bytes become C1 controls.
    const std::u16string high = u"\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152"
                                u"\u008d\u017d\u008f\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122"
                                u"\u0161\u203a\u0153\u009d\u017e\u0178";
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    auto decoded = encoding::fromWindows1252(bytes);
    ASSERT_TRUE(decoded.has_value());
    // Fatal on purpose: the loop below indexes up to 255.
    ASSERT_EQ(decoded->size(), 256u);
    for (int b = 0; b < 256; ++b) {
        // The table starts at byte 0x80, so byte 0x85 takes high[5], the ellipsis U+2026. Bytes
        // outside 0x80 to 0x9F keep their own number.
        char16_t want = (b >= 0x80 && b < 0xA0) ? high[static_cast<std::size_t>(b - 0x80)] : static_cast<char16_t>(b);
        EXPECT_EQ((*decoded)[static_cast<std::size_t>(b)], want) << "byte " << b;
    }
}

TEST(Encoding, UTF16RepairsWhatDoesNotDecode) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside the literals. A byte order mark stays in the text
    // as U+FEFF. Little-endian 3D D8 is the high surrogate D83D: followed by DE00 it makes
    // U+1F600, followed by "a" it becomes U+FFFD and the "a" survives. An odd last byte also gives
    // one U+FFFD.
    struct Case {
        std::string bytes;
        encoding::ByteOrder order;
        std::u16string text;
    } cases[] = {
        {"", encoding::ByteOrder::littleEndian, u""},
        {"\xFF\xFE" "a\0"s, encoding::ByteOrder::littleEndian, u"\ufeffa"},
        {"\x3D\xD8\x00\xDE"s, encoding::ByteOrder::littleEndian, u"\U0001F600"},
        {"\xD8\x3D\xDE\x00"s, encoding::ByteOrder::bigEndian, u"\U0001F600"},
        {"\x3D\xD8" "a\0"s, encoding::ByteOrder::littleEndian, u"\ufffda"},
        {"\x00\xDC\x00\xDC"s, encoding::ByteOrder::littleEndian, u"\ufffd\ufffd"},
        {"a\0b"s, encoding::ByteOrder::littleEndian, u"a\ufffd"},
        {"\0a\xD8"s, encoding::ByteOrder::bigEndian, u"a\ufffd"},
    };
    for (const auto& c : cases) EXPECT_EQ(encoding::fromUTF16(c.bytes, c.order), c.text) << c.bytes.size();
}

TEST(Encoding, AppendUTF8AddsToWhatIsThere) {
    const std::u16string samples[] = {u"", u"plain", u"Zo\u00eb \u20ac \U0001F600", std::u16string(1, char16_t(0xD800)),
                                      u"a" + std::u16string(1, char16_t(0xDC00)) + u"b"};
    for (const auto& s : samples) {
        // The leading x shows that the function appends and does not overwrite.
        std::string out = "x";
        encoding::appendUTF8(out, s);
        EXPECT_EQ(out, "x" + text::utf8(s));
    }
}
