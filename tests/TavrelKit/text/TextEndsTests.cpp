/*
 * Checks that the ends of a text are cut by whole user-visible characters, and that punctuation is
 * stripped from both ends.
 */
#include "TavrelKit/text/TextEnds.hpp"

#include <gtest/gtest.h>

using namespace tavrel::text;

TEST(TextEnds, FirstAndLastCharacter) {
    // One character may span several units: e plus U+0301 is two, and \r\n counts as a single last
    // character.
    struct Case { std::u16string text, first, last; } cases[] = {
        {u"", u"", u""},
        {u"a", u"a", u"a"},
        {u"e\u0301tude cafe\u0301", u"e\u0301", u"e\u0301"},
        {u"\U0001F469\u200D\U0001F4BB and \U0001F1E9\U0001F1EA", u"\U0001F469\u200D\U0001F4BB", u"\U0001F1E9\U0001F1EA"},
        {u"line\r\n", u"l", u"\r\n"},
        {std::u16string(200, u'x') + u"\U0001F600", u"x", u"\U0001F600"},
        {std::u16string(63, u'x') + u"\U0001F600", u"x", u"\U0001F600"},  // the pair straddles the look-back
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstCharacter(c.text), c.first);
        EXPECT_EQ(lastCharacter(c.text), c.last);
    }
}

TEST(TextEnds, TrimmedPunctuation) {
    // The currency sign and outer spaces stay, while text made of punctuation alone becomes empty.
    struct Case { std::u16string in, out; } cases[] = {
        {u"“well-known,”", u"well-known"}, {u"(a)", u"a"}, {u"...", u""}, {u"$5", u"$5"},
        {u"¿qué?", u"qué"}, {u" word ", u" word "}, {u"«\U0001F600»", u"\U0001F600"}, {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmedPunctuation(c.in), c.out);
}
