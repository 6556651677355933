/*
 * Checks the banner's decisions as plain functions from values to values, with no window or event
 * loop. The tests cover where an offer goes, which buttons it gets, who may touch the badge, how
 * release notes become plain text, and which window is picked and where things are placed in it.
 * Most of them are tables whose rows differ in few inputs, so that a failing row points at the
 * rule it covers.
 */
#include "UpdateBannerKit/UpdateBannerLogic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane;
namespace L = corvane::UpdateBannerLogic;

namespace {

// Used for expected text with characters outside Latin-1, such as the U+2022 bullet. No length is
// passed, so the input must end in a zero unit.
QString q(const char16_t* s) { return QString::fromUtf16(s); }

TEST(UpdateBannerLogic, RouteSendsAllButPlainBackgroundOffersToTheStandardWindow) {
    struct Case { bool user, critical, infoOnly, enabled, window; UpdateBannerRoute expected; };
    // The first row is the one that reaches the banner. Each later row flips a single flag of it,
    // so each flag is shown to be enough by itself to send the offer to the standard window.
    const Case cases[] = {
        {false, false, false, true, true, UpdateBannerRoute::banner},
        {true, false, false, true, true, UpdateBannerRoute::standard},
        {false, true, false, true, true, UpdateBannerRoute::standard},
        {false, false, true, true, true, UpdateBannerRoute::standard},
        {false, false, false, false, true, UpdateBannerRoute::standard},
        {false, false, false, true, false, UpdateBannerRoute::standard},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::route(c.user, c.critical, c.infoOnly, c.enabled, c.window), c.expected)
            << c.user << c.critical << c.infoOnly << c.enabled << c.window;
}

TEST(UpdateBannerLogic, ActionsFollowStageAndNotes) {
    using A = UpdateBannerAction;
    using S = UpdateBannerStage;
    struct Case { S stage; bool notes; QList<A> expected; };
    // The lists are compared in order, so the position of a button matters as well as its
    // presence. Notes put whatsNew in front, and skip is gone once the stage is installing.
    const Case cases[] = {
        {S::notDownloaded, false, {A::skip, A::later, A::install}},
        {S::notDownloaded, true, {A::whatsNew, A::skip, A::later, A::install}},
        {S::downloaded, false, {A::skip, A::later, A::install}},
        {S::installing, true, {A::whatsNew, A::later, A::install}},
        {S::installing, false, {A::later, A::install}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::actions(c.stage, c.notes), c.expected) << int(c.stage) << c.notes;
}

TEST(UpdateBannerLogic, BadgeIsOursOnlyWhenFreeOrAlreadyOne) {
    const QString ours = QStringLiteral("1");
    EXPECT_EQ(L::badgeToSet(std::nullopt, ours), ours);
    // An engaged optional holding an empty string counts as a free badge, just like nullopt.
    EXPECT_EQ(L::badgeToSet(QString(), ours), ours);
    EXPECT_EQ(L::badgeToSet(QStringLiteral("1"), ours), ours);
    EXPECT_EQ(L::badgeToSet(QStringLiteral("3"), ours), std::nullopt);

    // Clearing needs two things at once: the badge still shows our text, and the last argument is
    // true. A matching "1" with false is left alone, and so is a "2" with true.
    EXPECT_TRUE(L::mayClearBadge(QStringLiteral("1"), ours, true));
    EXPECT_FALSE(L::mayClearBadge(QStringLiteral("1"), ours, false));
    EXPECT_FALSE(L::mayClearBadge(QStringLiteral("2"), ours, true));
    EXPECT_FALSE(L::mayClearBadge(std::nullopt, ours, true));
}

// The format decides how the description is read. With nullopt it is treated as HTML, as is "HTML"
// in capitals, while an empty format or another name such as "Markdown" leaves the markup as
// written.
struct NotesCase {
    const char* name;
    std::optional<QString> description;
    std::optional<QString> format;
    QString expected;
};

void PrintTo(const NotesCase& c, std::ostream* os) { *os << c.name; }

class NotesText : public ::testing::TestWithParam<NotesCase> {};

// Blanks are tidied after the conversion. In the Runs case the spaces, tab and no-break space
// between a and b become one space, and the blank lines before c become a single line break.
TEST_P(NotesText, BecomesPlainText) {
    const NotesCase& c = GetParam();
    EXPECT_EQ(L::notesText(c.description, c.format), c.expected);
}

// Entities are decoded once: &amp;lt; gives &lt; and not a bare bracket. In Numeric, &#65; and
// &#x42; become A and B, while a capital X, hex digits without x, the surrogate D800 and 110000,
// which is past the last code point 10FFFF, stay as written. Both numbers in NumericTooLong equal
// 2^32 + 65, so a 32-bit value that wrapped would wrongly give A. Direction marks and control
// characters are dropped even when they arrive as entities.
INSTANTIATE_TEST_SUITE_P(
    Samples, NotesText,
    ::testing::Values(
        NotesCase{"None", std::nullopt, QStringLiteral("plain"), ""},
        NotesCase{"Empty", QString(), std::nullopt, ""},
        NotesCase{"PlainTrimmed", QStringLiteral("  Fixed a crash.\n"), QStringLiteral("plain"), "Fixed a crash."},
        NotesCase{"EmptyFormatIsPlain", QStringLiteral(" <b>a</b> &amp; b\n"), QString(), "<b>a</b> &amp; b"},
        NotesCase{"OtherFormatKeepsMarkup", QStringLiteral("<p>x</p>"), QStringLiteral("Markdown"), "<p>x</p>"},
        NotesCase{"UpperHtmlIsHtml", QStringLiteral("<p>Hi</p>"), QStringLiteral("HTML"), "Hi"},
        NotesCase{"Lists",
                  QStringLiteral("<p>Fixed <b>two</b> crashes.</p><ul><li>Faster&nbsp;startup</li><li>Smaller&hellip;</li></ul>"),
                  std::nullopt, q(u"Fixed two crashes.\n\u2022 Faster startup\n\u2022 Smaller\u2026")},
        NotesCase{"BreakSlash", QStringLiteral("Line one<br/>Line two"), std::nullopt, "Line one\nLine two"},
        NotesCase{"BreakUpper", QStringLiteral("a<BR>b"), std::nullopt, "a\nb"},
        NotesCase{"BreakSpaced", QStringLiteral("a<br  />b"), std::nullopt, "a\nb"},
        NotesCase{"Script", QStringLiteral("<script>alert(1)</script>Text"), std::nullopt, "Text"},
        NotesCase{"StyleAcrossLines", QStringLiteral("<style type=\"x\">\np { }\n</style>\nText"), std::nullopt, "Text"},
        NotesCase{"Cdata", QStringLiteral("<![CDATA[<p>Hi</p>]]>"), std::nullopt, "Hi"},
        NotesCase{"Numeric", QStringLiteral("&#65;&#x42;&#X43;&#1F;&#xD800;&#x110000;"), std::nullopt,
                  "AB&#X43;&#1F;&#xD800;&#x110000;"},
        NotesCase{"NumericTooLong", QStringLiteral("&#x100000041;&#4294967361;"), std::nullopt, "&#x100000041;&#4294967361;"},
        NotesCase{"Ampersand", QStringLiteral("Tom &amp; Jerry"), std::nullopt, "Tom & Jerry"},
        NotesCase{"AmpAmp", QStringLiteral("&amp;amp;"), std::nullopt, "&amp;"},
        NotesCase{"AmpLt", QStringLiteral("&amp;lt;"), std::nullopt, "&lt;"},
        NotesCase{"AmpNumeric", QStringLiteral("&amp;#65;"), std::nullopt, "&#65;"},
        NotesCase{"UpperNamedStays", QStringLiteral("&LT;"), std::nullopt, "&LT;"},
        NotesCase{"Quotes", QStringLiteral("&ldquo;It&rsquo;s&rdquo; &ndash; &mdash;"), std::nullopt,
                  q(u"\u201CIt\u2019s\u201D \u2013 \u2014")},
        NotesCase{"Runs", QStringLiteral("a \t\u00A0 b\n\n   \n\tc  "), std::nullopt, "a b\nc"},
        // An escaped tag is text: it shows as written and is never taken for markup.
        NotesCase{"EscapedTag", QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &lt;img src=x&gt;"), std::nullopt,
                  "<b>bold</b> <img src=x>"},
        NotesCase{"LinkIsNotAListItem", QStringLiteral("A<link rel=\"x\">B<li>C"), std::nullopt, q(u"AB\n\u2022 C")},
        NotesCase{"BidiAndControlsDropped", QStringLiteral("safe&#x202E;txt.exe&#x2066;&#7;&#13;!\tx"), std::nullopt,
                  "safetxt.exe! x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateBannerLogic, EligibilityBounds) {
    // The change is applied to a candidate with just its id set, so untouched fields keep their
    // defaults. Those defaults have to pass, or the rows expecting false would prove nothing.
    auto with = [](auto change) { UpdateWindowCandidate c{.id = 1}; change(c); return L::isEligible(c); };
    // Both limits are inclusive: 360 by 160 passes, and half a unit less on either side fails.
    EXPECT_TRUE(with([](auto& c) { c.width = 360; c.height = 160; }));
    EXPECT_FALSE(with([](auto& c) { c.width = 359.5; c.height = 160; }));
    EXPECT_FALSE(with([](auto& c) { c.width = 360; c.height = 159.5; }));
    // Comparisons with NaN are false, so a check that rejects when width < 360 would let NaN
    // through. The condition has to be one that NaN fails.
    EXPECT_FALSE(with([](auto& c) { c.width = std::numeric_limits<double>::quiet_NaN(); }));
    EXPECT_FALSE(with([](auto& c) { c.height = std::numeric_limits<double>::quiet_NaN(); }));
    EXPECT_FALSE(with([](auto& c) { c.isVisible = false; }));
    EXPECT_FALSE(with([](auto& c) { c.isMiniaturized = true; }));
    EXPECT_FALSE(with([](auto& c) { c.canBecomeMain = false; }));
    // A window that already is main passes even when canBecomeMain is false. Being key does not
    // help in the same way, as KeyThatCannotBeMain in the pick order shows.
    EXPECT_TRUE(with([](auto& c) { c.canBecomeMain = false; c.isMain = true; }));
    EXPECT_FALSE(with([](auto& c) { c.isNormalLevel = false; }));
    EXPECT_FALSE(with([](auto& c) { c.isSheet = true; }));
    EXPECT_FALSE(with([](auto& c) { c.isPanel = true; }));
    EXPECT_FALSE(with([](auto& c) { c.isUpdaterWindow = true; }));
    // A missing title bar does not rule a window out; it matters for the placement instead.
    EXPECT_TRUE(with([](auto& c) { c.hasTitleBar = false; c.isKey = true; }));
}

TEST(UpdateBannerLogic, PickOrder) {
    using C = UpdateWindowCandidate;
    struct Case { const char* name; QList<C> windows; std::optional<std::int64_t> expected; };
    // The key window comes first, then the main one, then the first in the list, which therefore
    // has to run from front to back. Eligibility is applied before this order: in
    // KeyThatCannotBeMain window 1 is key but ruled out, so 2 is picked.
    const Case cases[] = {
        {"KeyBeatsMain", {C{.id = 1, .isMain = true}, C{.id = 2, .isKey = true}}, 2},
        {"MainBeatsFront", {C{.id = 1}, C{.id = 2, .isMain = true}}, 2},
        {"Frontmost", {C{.id = 1}, C{.id = 2}}, 1},
        {"KeyThatCannotBeMain", {C{.id = 1, .isKey = true, .canBecomeMain = false}, C{.id = 2}}, 2},
        {"Empty", {}, std::nullopt},
        {"NothingEligible",
         {C{.id = 1, .isPanel = true}, C{.id = 2, .isSheet = true}, C{.id = 3, .isMiniaturized = true},
          C{.id = 4, .isVisible = false}, C{.id = 5, .isNormalLevel = false}, C{.id = 6, .isUpdaterWindow = true}},
         std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::pickWindow(c.windows), c.expected) << c.name;
}

TEST(UpdateBannerLogic, PlacementAndCentring) {
    EXPECT_EQ(L::placement(true), UpdateBannerPlacement::titlebarAccessory);
    EXPECT_EQ(L::placement(false), UpdateBannerPlacement::overlay);
    const QRectF target(100, 100, 800, 600);
    // Half of the spare room goes on each side: 100 + (800 - 400) / 2 = 300 and 100 + (600 - 300)
    // / 2 = 250.
    EXPECT_EQ(L::centredOrigin(target, QSizeF(400, 300)), QPoint(300, 250));
    EXPECT_EQ(L::centredOrigin(target, QSizeF(401, 300)), QPoint(300, 250));  // 299.5 rounds away from zero
    // Negative positions occur on screens left of or above the primary one. Rounding by floor(x +
    // 0.5) would give -500 here, not -501.
    EXPECT_EQ(L::centredOrigin(QRectF(-500, -400, 0, 0), QSizeF(1, 1)), QPoint(-501, -401));  // -500.5
}

}  // namespace
