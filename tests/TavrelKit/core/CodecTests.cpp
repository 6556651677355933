/*
 * Pins down the exact text forms of base64, dates, UUIDs and JSON. The first three are checked in
 * both directions: valid text must parse to the expected value, and near misses must be refused
 * instead of repaired. JSON is checked for writing only.
 */
#include "TavrelKit/core/Codec.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavrel;

TEST(Codec, Base64IsStrictRFC4648) {
    // RFC 4648 section 10.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(codec::base64(bytes), text);
        EXPECT_EQ(codec::decodeBase64(text), bytes) << text;
    }
    // Besides wrong padding, blanks and the URL alphabet, this covers unused bits that are not
    // zero: "Zg==" is "f", and "Zh==" would decode to the same byte.
    for (const char* bad : {"Zg", "Zg=", "Zg===", "Z===", "Zm9v\n", " Zm9v", "Zm=v", "Zh==", "Zm9=", "-_-_", "Zm9v===="})
        EXPECT_FALSE(codec::decodeBase64(bad).has_value()) << bad;
}

TEST(Codec, DatesAreWholeSecondUTC) {
    const std::pair<const char*, int64_t> vectors[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2025-03-01T10:20:30Z", 1740824430},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"1969-12-31T23:59:59Z", -1},
        {"2262-04-11T23:47:15Z", 9223372035},
    };
    for (const auto& [text, seconds] : vectors) {
        auto date = codec::parseISO8601(text);
        ASSERT_TRUE(date.has_value()) << text;
        EXPECT_EQ(codec::unixSeconds(*date), seconds) << text;
        EXPECT_EQ(codec::iso8601(*date), text);
    }
    // 2025 has no 29 February, while 2024 above has. The years 9999 and 0000 are well formed but
    // still refused.
    for (const char* bad : {"2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z", "2025-03-01T24:00:00Z",
                            "2025-03-01T10:20:60Z", "2025-03-01T10:20:30", "2025-03-01T10:20:30z",
                            "2025-03-01T10:20:30.000Z", "2025-03-01 10:20:30Z", "+2025-03-01T10:20:30Z",
                            "9999-12-31T23:59:59Z", "0000-01-01T00:00:00Z", ""})
        EXPECT_FALSE(codec::parseISO8601(bad).has_value()) << bad;
    // A fraction is dropped toward the past when written; the associated data truncates toward zero.
    Date half = codec::dateFromUnixSeconds(-1) + std::chrono::milliseconds(500);
    // The value is half a second before 1970; rounding toward zero would write
    // 1970-01-01T00:00:00Z.
    EXPECT_EQ(codec::iso8601(half), "1969-12-31T23:59:59Z");
    EXPECT_EQ(codec::wholeSeconds(half), codec::dateFromUnixSeconds(-1));
}

TEST(Codec, UUIDsAreUpperCaseHyphenated) {
    auto id = UUID::parse(std::string_view("0f8fad5b-d9cb-469f-a165-70867728950e"));
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->string(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(UUID::parse(std::u16string_view(u"0F8FAD5B-D9CB-469F-A165-70867728950E")), id);
    // The second string has the right length of 36 but lacks the first hyphen, so counting
    // characters is not enough.
    for (const char* bad : {"0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5BD9CB-469F-A165-70867728950E0",
                            "0F8FAD5B-D9CB-469F-A165-70867728950G", "{0F8FAD5B-D9CB-469F-A165-70867728950E}", ""})
        EXPECT_FALSE(UUID::parse(std::string_view(bad)).has_value()) << bad;
    UUID a = UUID::random(), b = UUID::random();
    EXPECT_NE(a, b);
    // Index 14 starts the third group and holds the version; index 19 starts the fourth and holds
    // the variant.
    EXPECT_EQ(a.string()[14], '4');
    EXPECT_NE(std::string("89AB").find(a.string()[19]), std::string::npos);
}

TEST(Codec, JSONTextIsCompactSortedWithEscapedSlashes) {
    // Keys are given out of order at both levels to show that nested objects are sorted too.
    nlohmann::json j = {{"z", 1}, {"a", {{"y", "a/b"}, {"b", nullptr}}}, {"m", "Zo\xc3\xab"}};
    EXPECT_EQ(codec::jsonText(j), "{\"a\":{\"b\":null,\"y\":\"a\\/b\"},\"m\":\"Zo\xc3\xab\",\"z\":1}");
}
