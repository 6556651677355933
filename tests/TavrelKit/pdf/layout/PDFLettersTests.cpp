/*
 * Checks the value types and text helpers behind PDF letter visibility: character expansion,
 * reason names and phrases, equality, hashing and rectangle union. Each test builds its own inputs
 * and shares no state, so they can run in any order.
 */
#include "TavrelKit/pdf/layout/PDFLetters.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tavrel;
using Reason = PDFHidden::Reason;
using Shown = PDFLetter::Shown;

TEST(PDFLetters, Expanded) {
    // Ligatures grow into separate letters, while soft, Unicode and non-breaking hyphens all
    // become an ASCII "-"; en dashes stay. The emoji is a surrogate pair in UTF-16, so it must
    // pass through unsplit.
    struct Case { std::u16string in, out; } cases[] = {
        {u"\uFB01nd", u"find"},
        {u"e\uFB00ect \uFB03ce \uFB04ow \uFB02y \uFB05 \uFB06", u"effect ffice fflow fly st st"},
        {u"co\u00ADop\u2010era\u2011tion", u"co-op-era-tion"},
        {u"plain text \u2013 – kept", u"plain text \u2013 – kept"},
        {u"\U0001F600\uFB01", u"\U0001F600fi"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(PDFPageReader::expanded(c.in), c.out);
}

TEST(PDFLetters, ReasonsRoundTripAndPhrases) {
    for (Reason r : PDFHidden::allReasons) EXPECT_EQ(hiddenReasonFromRaw(rawValue(r)), r);
    EXPECT_EQ(rawValue(Reason::coveredMaybe), "coveredMaybe");
    EXPECT_EQ(english(Reason::layerOff), u"in a layer that’s turned off");
    EXPECT_EQ(english(Reason::unseen), u"the color of the page, or under something");
    // Lookup is exact: wrong case, a missing capital or a trailing space gives no reason.
    for (const char* bad : {"", "NoInk", "hidden", "offpage", "covered "})
        EXPECT_FALSE(hiddenReasonFromRaw(bad)) << bad;
}

TEST(PDFLetters, ShownEqualityNeedsCaseAndReason) {
    EXPECT_EQ(Shown::hidden(Reason::faint), Shown::hidden(Reason::faint));
    EXPECT_NE(Shown::hidden(Reason::faint), Shown::unsure(Reason::faint));
    EXPECT_NE(Shown::hidden(Reason::faint), Shown::hidden(Reason::unseen));
    EXPECT_NE(Shown::yes(), Shown::unsure(Reason::noInk));
    EXPECT_EQ(Shown::yes(), PDFLetter{}.shown);
    EXPECT_EQ(Shown::yes().reason(), std::nullopt);
    EXPECT_EQ(Shown::unsure(Reason::tiny).reason(), Reason::tiny);
}

TEST(PDFLetters, HiddenRunsAreValues) {
    std::unordered_set<PDFHidden> runs{{1, Reason::tiny, u"Ann"}, {1, Reason::tiny, u"Ann"},
                                       {2, Reason::tiny, u"Ann"}, {1, Reason::faint, u"Ann"}};
    // Hash and equality must agree: the repeated entry collapses, while a different number or
    // reason keeps entries apart, so four become three.
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs.count(PDFHidden(2, Reason::tiny, u"Ann")));
}

TEST(PDFLetters, RectUnionIsStandardized) {
    PDFRect a{10, 20, 5, 5}, b{30, 10, -10, 4};  // b spans x 20…30, y 10…14
    // x runs 10 to 30 and y 10 to 25, giving width 20 and height 15.
    EXPECT_EQ(a.united(b), (PDFRect{10, 10, 20, 15}));
    EXPECT_EQ(b.minX(), 20);
    EXPECT_EQ(b.maxX(), 30);
}
