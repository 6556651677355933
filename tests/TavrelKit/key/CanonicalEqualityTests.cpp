#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tavrel::text;

// What the shortcut rests on: below U+0300 every character is its own canonical form and
// composes with no other.
TEST(CanonicalEquality, TextsBelowCombiningMarksAreNormalised) {
    for (char16_t c = 0; c < 0x300; ++c) {
        const std::u16string one(1, c);
        ASSERT_EQ(nfc(one), one) << int(c);
        for (char16_t d = char16_t(c % 5); d < 0x300; d += 5) {
            const std::u16string two{c, d};
            ASSERT_EQ(nfc(two), two) << int(c) << " " << int(d);
        }
    }
}

TEST(CanonicalEquality, AgreesWithFullNormalisation) {
    struct Case {
        std::u16string a, b;
        bool equal;
    } cases[] = {
        {u"", u"", true},
        {u"Ann", u"Ann", true},
        {u"Ann", u"ann", false},
        {u"\u00C5ngstr\u00F6m", u"A\u030Angstro\u0308m", true},
        {u"\u00C5", u"\u212B", true},
        {u"\u00E9", u"e", false},
        {u"\u1100\u1161", u"\uAC00", true},
        {u"q\u0307\u0323", u"q\u0323\u0307", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal);
        EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal);
    }

    // Random texts over letters below U+0300, combining marks, precomposed letters, Hangul and
    // a lone surrogate, each compared with a close variant of itself.
    const char16_t alphabet[] = {u'a', u'A', u'e', u'o', u' ', u'\t', 0xC5, 0xE9, 0xF6, 0x1FF, 0x2FF,
                                 0x300, 0x301, 0x308, 0x323, 0x30A, 0x212B, 0x1100, 0x1161, 0xAC00, 0xD800};
    std::mt19937 rng(3);
    for (int round = 0; round < 5000; ++round) {
        std::u16string a;
        for (int n = int(rng() % 6); n > 0; --n) a += alphabet[rng() % std::size(alphabet)];
        std::u16string b = rng() % 2 ? nfd(a) : nfc(a);
        if (!b.empty() && rng() % 2) b[rng() % b.size()] = alphabet[rng() % std::size(alphabet)];
        ASSERT_EQ(canonicallyEqual(a, b), nfc(a) == nfc(b)) << round;
    }
}
