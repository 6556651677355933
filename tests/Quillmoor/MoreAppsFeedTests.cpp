/*
 * Feeds JSON bodies and hand-built feeds to the decoder and the validator, and checks the exact
 * error or that there is none. Two small wrappers turn a thrown error into an optional, so one
 * comparison covers both success and failure. Tables of cases drive the body, field and link
 * rules. Most field cases start from a valid feed and break a single thing, which ties the
 * expected message to that change. The last tests call the entry's own helpers for texts, host
 * kinds and campaign links, on entries that have not gone through validation.
 */
#include "Quillmoor/MoreAppsFeed.hpp"
#include "support/FeedBuilder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace quillmoor::test {
namespace {

using Kind = MoreAppsError::Kind;

// Gives the error that decoding throws, or nothing when the body is accepted; the decoded feed
// itself is dropped. An exception of another type is not caught here, so it fails the calling test
// instead of passing for a refusal.
std::optional<MoreAppsError> decodeError(const QByteArray& body, int maxApps = MoreAppsValidator::maxApps) {
    try {
        MoreAppsValidator::decode(body, maxApps);
        return std::nullopt;
    } catch (const MoreAppsError& error) {
        return error;
    }
}

// The counterpart of decodeError for a feed already in memory. It skips the JSON step, so a rule
// can be tested without first writing its bad value as text.
std::optional<MoreAppsError> validateError(const MoreAppsFeed& feed, int maxApps = MoreAppsValidator::maxApps) {
    try {
        MoreAppsValidator::validate(feed, maxApps);
        return std::nullopt;
    } catch (const MoreAppsError& error) {
        return error;
    }
}

// One entry with the six required members and no closing brace. It is left open on purpose:
// feedJSON appends further members to the same object and then closes it.
const char* const entryJSON =
    R"({"id":"tally","name":"Tally","detail":"Counts things.","symbol":"doc.text","tint":"gray",)"
    R"("url":"https://maker.test/tally")";

// Builds a feed of one entry. entryTail lands inside that entry and feedTail after the apps array,
// at the top level, so a non-empty tail must begin with its own comma: `,"bundleId":12` gives an
// entry with a seventh member, while the same text without the comma would break the syntax and
// test something else.
QByteArray feedJSON(const std::string& entryTail, const std::string& feedTail = "") {
    return QByteArray::fromStdString(std::string(R"({"schema":1,"apps":[)") + entryJSON + entryTail + "}]" +
                                     feedTail + "}");
}

// The body is padded with spaces after the closing brace, which JSON allows, so its size changes
// while its content stays valid. The limit is inclusive: 262144 bytes decode and 262145 do not.
TEST(MoreAppsDecode, SizeLimitIsCheckedOnTheBytesBeforeTheContent) {
    QByteArray body = feedJSON("");
    body.append(QByteArray(MoreAppsValidator::maxBytes - body.size(), ' '));
    // Written as a plain number so that a changed maxBytes shows up here. It is an ASSERT because
    // the next steps rely on the body standing exactly at the limit.
    ASSERT_EQ(body.size(), 262144);
    EXPECT_EQ(decodeError(body), std::nullopt);
    body.append(' ');
    EXPECT_EQ(decodeError(body), MoreAppsError::tooLarge());
    // Even garbage of that size is "too large", not "not JSON".
    EXPECT_EQ(decodeError(QByteArray(262145, '{')), MoreAppsError::tooLarge());
}

// One row of the body table. The error is compared as a whole value, so a schema error must also
// carry the right number.
struct BodyCase {
    const char* what;
    QByteArray body;
    std::optional<MoreAppsError> error;  // nothing: decodes
};

// Test names show the case, not its bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.what; }

// Needs no state of its own; it ties the table below to the test body, which runs once for each
// row.
class MoreAppsDecodeBodies : public testing::TestWithParam<BodyCase> {};

TEST_P(MoreAppsDecodeBodies, GiveTheirOutcome) {
    const BodyCase& c = GetParam();
    EXPECT_EQ(decodeError(c.body), c.error) << c.what;
}

// Shared by the rows that fail on syntax, text encoding, a missing member or a wrong type. The
// decoder gives the same error for all of these, so a row cannot show which of them was met; that
// is what its label is for.
const MoreAppsError notJSON = MoreAppsError::notJSON();

INSTANTIATE_TEST_SUITE_P(
    Strictness, MoreAppsDecodeBodies,
    testing::Values(
        BodyCase{"valid", feedJSON(""), std::nullopt},
        BodyCase{"unknown keys at every level",
                 feedJSON(R"(,"extra":[1,{"x":null}],"localized":{"es":{"name":"Cuenta","more":1}})", R"(,"v":2)"),
                 std::nullopt},
        BodyCase{"null optionals", feedJSON(R"(,"bundleId":null,"localized":null)"), std::nullopt},
        BodyCase{"localized with null members", feedJSON(R"(,"localized":{"es":{"name":null,"detail":null}})"),
                 std::nullopt},
        BodyCase{"schema 2 is reported before anything else",
                 QByteArray(R"({"schema":2,"apps":[]})"), MoreAppsError::schema(2)},
        BodyCase{"negative schema", QByteArray(R"({"schema":-7,"apps":[]})"), MoreAppsError::schema(-7)},
        BodyCase{"schema 1.0 is not an integer", QByteArray(R"({"schema":1.0,"apps":[]})"), notJSON},
        BodyCase{"schema as text", QByteArray(R"({"schema":"1","apps":[]})"), notJSON},
        BodyCase{"schema beyond 64 bits", QByteArray(R"({"schema":99999999999999999999,"apps":[]})"), notJSON},
        BodyCase{"schema null", QByteArray(R"({"schema":null,"apps":[]})"), notJSON},
        BodyCase{"apps missing", QByteArray(R"({"schema":1})"), notJSON},
        BodyCase{"apps an object", QByteArray(R"({"schema":1,"apps":{}})"), notJSON},
        BodyCase{"entry not an object", QByteArray(R"({"schema":1,"apps":[7]})"), notJSON},
        BodyCase{"missing tint",
                 QByteArray(R"({"schema":1,"apps":[{"id":"a","name":"A","detail":"D","symbol":"s","url":"https://maker.test/"}]})"),
                 notJSON},
        BodyCase{"name a number",
                 QByteArray(R"({"schema":1,"apps":[{"id":"a","name":5,"detail":"D","symbol":"s","tint":"red","url":"https://maker.test/"}]})"),
                 notJSON},
        BodyCase{"bundleId a number", feedJSON(R"(,"bundleId":12)"), notJSON},
        BodyCase{"localized an array", feedJSON(R"(,"localized":["es"])"), notJSON},
        BodyCase{"localized value null", feedJSON(R"(,"localized":{"es":null})"), notJSON},
        BodyCase{"localized name a number", feedJSON(R"(,"localized":{"es":{"name":1}})"), notJSON},
        BodyCase{"top level an array", QByteArray("[1]"), notJSON},
        BodyCase{"empty body", QByteArray(), notJSON},
        BodyCase{"trailing garbage", feedJSON("") + "x", notJSON},
        BodyCase{"comments", QByteArray("/* c */") + feedJSON(""), notJSON},
        BodyCase{"ill-formed UTF-8 inside a string",
                 QByteArray(R"({"schema":1,"apps":[{"id":"a","name":"A)") + QByteArray("\xC3\x28", 2) +
                     QByteArray(R"(","detail":"D","symbol":"s","tint":"red","url":"https://maker.test/"}]})"),
                 notJSON},
        BodyCase{"UTF-8 encoded surrogate",
                 QByteArray(R"({"schema":1,"apps":[{"id":"a","name":"A)") + QByteArray("\xED\xA0\x80", 3) +
                     QByteArray(R"(","detail":"D","symbol":"s","tint":"red","url":"https://maker.test/"}]})"),
                 notJSON},
        BodyCase{"lone surrogate escape", feedJSON(R"(,"localized":{"es":{"name":"\ud800"}})"), notJSON},
        BodyCase{"UTF-16", QByteArray("\xFF\xFE{\0}\0", 6), notJSON}));

// A parser that calls itself for each level could run out of stack at 100000 levels and take the
// whole test program down with it.
TEST(MoreAppsDecode, DeepNestingFailsOrPassesWithoutExhaustingTheStack) {
    const int depth = 100000;
    // The brackets balance, so this is well-formed; an array at the top level is refused at any
    // depth, as the `[1]` row shows.
    const QByteArray garbage = QByteArray(depth, '[') + QByteArray(depth, ']');
    EXPECT_EQ(decodeError(garbage), notJSON);
    // Deep but well-formed under an unknown key: ignored like any unknown key.
    const QByteArray deep = feedJSON(",\"x\":" + std::string(depth, '[') + std::string(depth, ']'));
    // Success here means that depth alone is no reason for refusal: the value must be skipped in
    // full and the rest of the feed still read.
    EXPECT_EQ(decodeError(deep), std::nullopt);
}

// Compares the whole feed after encoding and decoding, so a member lost or altered on either side
// shows as a difference.
TEST(MoreAppsDecode, DecodedFeedMatchesTheTextAndEncodesBack) {
    MoreAppsFeed feed = feedOf(2);
    feed.apps[1].bundleId = QStringLiteral("com.example.B-2");
    // "es" has a name without a detail and \"de\" has neither. The empty \"de\" must come back as
    // a key with nothing in it, because dropping it would make the maps unequal.
    feed.apps[1].localized = std::map<QString, MoreAppsEntry::Localized>{
        {QStringLiteral("es"), {QStringLiteral("Aplicación"), std::nullopt}},
        {QStringLiteral("de"), {std::nullopt, std::nullopt}}};
    EXPECT_EQ(MoreAppsValidator::decode(bytes(feed), 60), feed);
    const std::string text = encodeMoreAppsFeed(feedOf(1));
    // An unset optional is left out of the text, not written as null. The round trip above could
    // not tell the two apart, since decoding accepts null as well.
    EXPECT_EQ(text.find("bundleId"), std::string::npos);
    EXPECT_EQ(text.find("localized"), std::string::npos);
}

// The error carries the number of entries found, not the limit. An empty feed is refused too. The
// passing feeds of 60 and 200 entries also need feedOf to give distinct ids, or the duplicate rule
// would fail them.
TEST(MoreAppsValidate, CountsAgainstTheLimit) {
    EXPECT_EQ(validateError(feedOf(0)), MoreAppsError::count(0));
    EXPECT_EQ(validateError(feedOf(60), 60), std::nullopt);
    EXPECT_EQ(validateError(feedOf(61), 60), MoreAppsError::count(61));
    EXPECT_EQ(validateError(feedOf(200), 200), std::nullopt);
    EXPECT_EQ(validateError(feedOf(201), 200), MoreAppsError::count(201));
    // A limit below one still lets one entry through.
    for (int limit : {0, -5}) {
        // The limit acts as at least one: with 0 or -5 a single entry passes and two are reported
        // as count 2.
        EXPECT_EQ(validateError(feedOf(1), limit), std::nullopt);
        EXPECT_EQ(validateError(feedOf(2), limit), MoreAppsError::count(2));
    }
    // This feed has two faults, no entries and schema 2. The expected error fixes the order: the
    // schema is checked before the count.
    MoreAppsFeed wrongSchema = feedOf(0);
    wrongSchema.schema = 2;
    EXPECT_EQ(validateError(wrongSchema), MoreAppsError::schema(2));
}

// One row of the field table: change spoils or adjusts a valid entry in place, and failure is the
// exact UTF-8 text the error must hold.
struct FieldCase {
    const char* what;
    std::function<void(MoreAppsEntry&)> change;
    const char* failure;  // nullptr: passes
};

// GoogleTest finds this through the namespace of its argument, so it must stay beside FieldCase.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.what; }

class MoreAppsFieldRules : public testing::TestWithParam<FieldCase> {};

// The changed entry is the second of two, so a message naming \"tally\" proves that the right
// entry was blamed. The first entry keeps its id a0, which the duplicate row copies.
TEST_P(MoreAppsFieldRules, ReportTheFieldAndTheEntry) {
    const FieldCase& c = GetParam();
    MoreAppsFeed feed = feedOf(2);
    // Set before the change runs, so that the rows about ids can replace it.
    feed.apps[1].id = QStringLiteral("tally");
    c.change(feed.apps[1]);
    const auto error = validateError(feed);
    if (!c.failure) {
        EXPECT_EQ(error, std::nullopt) << c.what;
    } else {
        EXPECT_EQ(error, MoreAppsError::invalid(QString::fromUtf8(c.failure))) << c.what;
    }
}

// Counts repeats of the unit, not code units: 40 emoji make 80 UTF-16 units, and 40 letters with a
// combining accent make 80 scalars.
QString repeated(const char* unit, int times) { return QString::fromUtf8(unit).repeated(times); }

// Lengths of names are counted in characters as a reader sees them, so 40 emoji pass and 41 fail,
// as do 41 plain letters. Messages about an id quote the id itself, cut short when it is too long,
// while messages about other fields name the entry by its id. An optional that is set but empty,
// as in the empty bundleId row, is checked and fails; an unset one is passed over.
INSTANTIATE_TEST_SUITE_P(
    Rules, MoreAppsFieldRules,
    testing::Values(
        FieldCase{"id of 70 characters", [](auto& e) { e.id = repeated("x", 70); },
                  "id xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        FieldCase{"id of 60 characters", [](auto& e) { e.id = repeated("x", 60); }, nullptr},
        FieldCase{"id with a leading hyphen", [](auto& e) { e.id = QStringLiteral("-tally"); }, "id -tally"},
        FieldCase{"id in capitals", [](auto& e) { e.id = QStringLiteral("Tally"); }, "id Tally"},
        FieldCase{"id with an underscore", [](auto& e) { e.id = QStringLiteral("tal_ly"); }, "id tal_ly"},
        FieldCase{"empty id", [](auto& e) { e.id.clear(); }, "id "},
        FieldCase{"id with a combining accent", [](auto& e) { e.id = QStringLiteral("cafe\u0301"); },
                  "id cafe\xCC\x81"},
        FieldCase{"duplicate id", [](auto& e) { e.id = QStringLiteral("a0"); }, "duplicate id a0"},
        FieldCase{"empty bundleId", [](auto& e) { e.bundleId = QString(); }, "bundleId of tally"},
        FieldCase{"bundleId with an underscore", [](auto& e) { e.bundleId = QStringLiteral("com.x_y"); },
                  "bundleId of tally"},
        FieldCase{"bundleId of 101 characters", [](auto& e) { e.bundleId = repeated("b", 101); },
                  "bundleId of tally"},
        FieldCase{"good bundleId", [](auto& e) { e.bundleId = QStringLiteral("com.Example.app-2"); }, nullptr},
        FieldCase{"name of spaces", [](auto& e) { e.name = QStringLiteral(" \t\u00A0 "); }, "name of tally"},
        FieldCase{"name with a line break", [](auto& e) { e.name = QStringLiteral("Tal\nly"); }, "name of tally"},
        FieldCase{"name with a tab inside", [](auto& e) { e.name = QStringLiteral("Tal\tly"); }, "name of tally"},
        FieldCase{"name with a zero-width joiner",
                  [](auto& e) { e.name = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"); },
                  "name of tally"},
        FieldCase{"name with a soft hyphen", [](auto& e) { e.name = QStringLiteral("Tal\u00ADly"); },
                  "name of tally"},
        FieldCase{"name with a private-use character", [](auto& e) { e.name = QStringLiteral("Tally \uE000"); },
                  "name of tally"},
        FieldCase{"name with an unassigned character", [](auto& e) { e.name = QStringLiteral("Tally \u0378"); },
                  "name of tally"},
        FieldCase{"name of 40 emoji", [](auto& e) { e.name = repeated("\xF0\x9F\x98\x80", 40); }, nullptr},
        FieldCase{"name of 41 emoji", [](auto& e) { e.name = repeated("\xF0\x9F\x98\x80", 41); }, "name of tally"},
        FieldCase{"name of 40 accented letters", [](auto& e) { e.name = repeated("e\xCC\x81", 40); }, nullptr},
        FieldCase{"name of 41 letters", [](auto& e) { e.name = repeated("n", 41); }, "name of tally"},
        FieldCase{"detail of 120 letters", [](auto& e) { e.detail = repeated("d", 120); }, nullptr},
        FieldCase{"detail of 121 letters", [](auto& e) { e.detail = repeated("d", 121); }, "detail of tally"},
        FieldCase{"empty symbol", [](auto& e) { e.symbol.clear(); }, "symbol of tally"},
        FieldCase{"symbol with a hyphen", [](auto& e) { e.symbol = QStringLiteral("doc-text"); }, "symbol of tally"},
        FieldCase{"symbol of 61 characters", [](auto& e) { e.symbol = repeated("s", 61); }, "symbol of tally"},
        FieldCase{"tint in capitals", [](auto& e) { e.tint = QStringLiteral("Blue"); }, "tint of tally"},
        FieldCase{"tint grey", [](auto& e) { e.tint = QStringLiteral("grey"); }, "tint of tally"},
        FieldCase{"tint gray", [](auto& e) { e.tint = QStringLiteral("gray"); }, nullptr},
        FieldCase{"url on another host", [](auto& e) { e.url = QStringLiteral("https://evil.test/"); },
                  "url of tally"},
        FieldCase{"language in capitals",
                  [](auto& e) { e.localized = std::map<QString, MoreAppsEntry::Localized>{{"ES", {}}}; },
                  "language of tally"},
        FieldCase{"language of three letters",
                  [](auto& e) { e.localized = std::map<QString, MoreAppsEntry::Localized>{{"spa", {}}}; },
                  "language of tally"},
        FieldCase{"language with a digit",
                  [](auto& e) { e.localized = std::map<QString, MoreAppsEntry::Localized>{{"e1", {}}}; },
                  "language of tally"},
        FieldCase{"localized value with nothing in it",
                  [](auto& e) { e.localized = std::map<QString, MoreAppsEntry::Localized>{{"es", {}}}; }, nullptr},
        FieldCase{"empty localized name",
                  [](auto& e) {
                      // QString() fills the optional with an empty string, so the name counts as
                      // given and fails. The nullopt beside it means no detail was given, and that
                      // is allowed.
                      e.localized = std::map<QString, MoreAppsEntry::Localized>{{"es", {QString(), std::nullopt}}};
                  },
                  "es name of tally"},
        FieldCase{"localized detail too long",
                  [](auto& e) {
                      // 121 letters are one more than the plain detail may have, so translated
                      // texts are held to the same length; the message starts with the language to
                      // tell them apart.
                      e.localized =
                          std::map<QString, MoreAppsEntry::Localized>{{"es", {std::nullopt, repeated("d", 121)}}};
                  },
                  "es detail of tally"},
        FieldCase{"name is checked before the url",
                  [](auto& e) {
                      // Both fields are broken but one error is expected: validation stops at the
                      // first failure, and the name comes before the url.
                      e.name.clear();
                      e.url = QStringLiteral("http://x");
                  },
                  "name of tally"}));

// The third entry repeats the id of the first, with a sound entry between them, so ids must be
// remembered across the whole feed and not just compared with the neighbour.
TEST(MoreAppsValidate, DuplicateIsReportedForTheSecondAfterTheFirstPassed) {
    MoreAppsFeed feed = feedOf(3);
    feed.apps[2].id = feed.apps[0].id;
    // A second fault in the same entry. The duplicate is still the one reported, so that check
    // comes before the tint.
    feed.apps[2].tint = QStringLiteral("grey");
    EXPECT_EQ(validateError(feed), MoreAppsError::invalid(QStringLiteral("duplicate id a0")));
}

TEST(MoreAppsValidate, CharacterClassesWalkScalars) {
    using namespace MoreAppsValidator;
    // The combining accent is looked at by itself and is no lowercase letter, although it shares a
    // character with the e. A walk by whole characters could miss it.
    EXPECT_TRUE(hasNonLowercaseLetter(QStringLiteral("e\u0301")));  // one character, two scalars
    EXPECT_FALSE(hasNonLowercaseLetter(QStringLiteral("es")));
    EXPECT_TRUE(hasSpaceOrControl(QStringLiteral("a\u2003b")));
    // The delete character is not a control for this helper; the next one catches it. A text that
    // must hold neither spaces nor such characters therefore needs both checks.
    EXPECT_FALSE(hasSpaceOrControl(QStringLiteral("a\x7F")));
    EXPECT_TRUE(hasForbiddenScalar(QStringLiteral("a\x7F")));
    // The second argument is the one punctuation mark allowed besides the slug characters. The dot
    // in \"doc.text\" is thus refused when a hyphen is allowed and accepted when a dot is, which
    // fits the symbol rows above.
    EXPECT_TRUE(hasNonSlugCharacter(QStringLiteral("doc.text"), u'-'));
    EXPECT_FALSE(hasNonSlugCharacter(QStringLiteral("doc.text"), u'.'));
    EXPECT_TRUE(hasNonBundleIDCharacter(QStringLiteral("com.\u00E9")));
}

// One link and whether the rule lets it through; there is no error text, as the rule answers only
// yes or no.
struct LinkCase {
    const char* link;
    bool allowed;
};

// The quotes make the empty link, and spaces inside a link, visible in the output.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << '"' << c.link << '"'; }

class MoreAppsLinkRule : public testing::TestWithParam<LinkCase> {};

TEST_P(MoreAppsLinkRule, AllowsOnlyHttpsOnTheTrustedHosts) {
    EXPECT_EQ(MoreAppsValidator::isAllowedLink(QString::fromUtf8(GetParam().link)), GetParam().allowed)
        << GetParam().link;
}

// The maker's host may have a single www in front, the app store host must match exactly, and the
// storefront host takes subdomains of any depth. That last match must include the dot, or a longer
// name with the same ending would pass. Hosts ignore case but the scheme does not. A port, user
// name or query is refused even when empty, so it is not enough to test whether the parsed part
// has text. Raw non-ASCII characters fail, while their percent-encoded form passes in a path.
INSTANTIATE_TEST_SUITE_P(
    Links, MoreAppsLinkRule,
    testing::Values(LinkCase{"https://maker.test/tally", true}, LinkCase{"https://www.maker.test/", true},
                    LinkCase{"https://maker.test", true}, LinkCase{"https://MAKER.Test/Tally", true},
                    LinkCase{"https://apps.store.test/app/id123", true},
                    LinkCase{"https://storefront.test/app", true},
                    LinkCase{"https://geo.storefront.test/app", true},
                    LinkCase{"https://A.B.STOREFRONT.TEST/", true},
                    LinkCase{"https://maker.test/caf%C3%A9", true},
                    LinkCase{"http://maker.test/tally", false}, LinkCase{"HTTPS://maker.test/", false},
                    LinkCase{"https://maker.test:443/", false}, LinkCase{"https://maker.test:/", false},
                    LinkCase{"https://user@maker.test/", false}, LinkCase{"https://user:pw@maker.test/", false},
                    LinkCase{"https://@maker.test/", false}, LinkCase{"https://maker.test/?", false},
                    LinkCase{"https://maker.test/a?b=c", false}, LinkCase{"https://maker.test/#top", false},
                    LinkCase{"https://evilstorefront.test/", false}, LinkCase{"https://.storefront.test/", false},
                    LinkCase{"https://storefront.test.evil.test/", false},
                    LinkCase{"https://www.apps.store.test/", false}, LinkCase{"https://www.www.maker.test/", false},
                    LinkCase{"https://maker.test.", false}, LinkCase{"https://maker.test /", false},
                    LinkCase{"https://maker.test/a b", false}, LinkCase{"https://maker.test/\xC2\xA0", false},
                    LinkCase{"https://maker.test/caf\xC3\xA9", false}, LinkCase{"https://maker.test/%zz", false},
                    LinkCase{"https://maker%2Etest/", false}, LinkCase{"https:///maker.test", false},
                    LinkCase{"https:maker.test", false}, LinkCase{"//maker.test/", false},
                    LinkCase{"https://[::1]/", false}, LinkCase{"https://[::1/", false},
                    LinkCase{"javascript:alert(1)", false}, LinkCase{"", false},
                    LinkCase{"https://maker.test\\@evil.test/", false}));

TEST(MoreAppsLinkRule, LongLinksFail) {
    const QString base = QStringLiteral("https://maker.test/");
    // The limit covers the whole link: the base has 19 characters, so 181 letters make 200 and
    // pass, and one more fails.
    EXPECT_TRUE(MoreAppsValidator::isAllowedLink(base + QString(200 - base.size(), u'a')));
    EXPECT_FALSE(MoreAppsValidator::isAllowedLink(base + QString(201 - base.size(), u'a')));
}

// Name and detail fall back separately: \"es\" gives its own name but the entry's default detail,
// and \"de\" the reverse.
TEST(MoreAppsEntry, TextsByExactLanguageKey) {
    MoreAppsEntry e = entry(QStringLiteral("tally"));
    e.localized = std::map<QString, MoreAppsEntry::Localized>{
        {QStringLiteral("es"), {QStringLiteral("Cuenta"), std::nullopt}},
        {QStringLiteral("de"), {std::nullopt, QStringLiteral("Zählt.")}}};
    EXPECT_EQ(e.localizedName(QStringLiteral("es")), QStringLiteral("Cuenta"));
    EXPECT_EQ(e.localizedDetail(QStringLiteral("es")), e.detail);
    EXPECT_EQ(e.localizedName(QStringLiteral("de")), e.name);
    EXPECT_EQ(e.localizedDetail(QStringLiteral("de")), QStringLiteral("Zählt."));
    // The key must match exactly. A region such as \"es-MX\" does not fall back to \"es\", so a
    // caller holding a full locale has to shorten it first.
    EXPECT_EQ(e.localizedName(QStringLiteral("es-MX")), e.name);
    EXPECT_EQ(e.localizedName(QStringLiteral("fr")), e.name);
}

// Both answers ignore the case of the host, and a storefront subdomain is not the maker's site.
// Text that is no link gives false and does not throw.
TEST(MoreAppsEntry, HostKinds) {
    EXPECT_TRUE(entry("a", "https://APPS.store.test/x").isAppStore());
    EXPECT_FALSE(entry("a", "https://APPS.store.test/x").isMakerSite());
    EXPECT_TRUE(entry("a", "https://WWW.maker.test/x").isMakerSite());
    EXPECT_FALSE(entry("a", "https://geo.storefront.test/x").isMakerSite());
    EXPECT_FALSE(entry("a", "not a link").isAppStore());
}

TEST(MoreAppsEntry, LinkCarriesTheCampaignOnlyOnTheMakersSiteWithASlugSource) {
    // The expected query, with the source as its first value; the order of the three parameters
    // matters because whole link texts are compared.
    const QString campaign = QStringLiteral("?utm_source=corvane&utm_medium=linux-app&utm_campaign=more-apps");
    struct Case {
        QString url;
        QString source;
        QString expected;
    };
    // A source that is no slug (a capital, empty, a leading hyphen) does not make the link fail:
    // it comes back without the campaign. Store links stay as they are even with a good source.
    const Case cases[] = {
        {"https://maker.test/tally", "corvane", "https://maker.test/tally" + campaign},
        {"https://www.maker.test/t", "corvane", "https://www.maker.test/t" + campaign},
        {"https://maker.test/tally", "Corvane", "https://maker.test/tally"},
        {"https://maker.test/tally", "", "https://maker.test/tally"},
        {"https://maker.test/tally", "-corvane", "https://maker.test/tally"},
        {"https://apps.store.test/app/id1", "corvane", "https://apps.store.test/app/id1"},
        {"https://geo.storefront.test/app", "corvane", "https://geo.storefront.test/app"},
        // Unvalidated entries: an existing query is replaced, a fragment stays.
        {"https://maker.test/t?x=1#f", "corvane", "https://maker.test/t" + campaign + "#f"},
    };
    for (const Case& c : cases) {
        const auto link = entry("a", c.url).link(c.source);
        // An ASSERT, since the next line reads the optional and must not run when it is empty.
        ASSERT_TRUE(link.has_value()) << c.url.toStdString();
        // Compared in fully encoded form, so the check is on the text that would be sent and not
        // on a prettified display form.
        EXPECT_EQ(link->toString(QUrl::FullyEncoded), c.expected) << c.url.toStdString();
    }
    // The source is good here, so the missing result comes from the url. QUrl's tolerant mode
    // would repair the space to `%20`; this expects a refusal instead. In the next line the scheme
    // starts with a digit, which URL syntax does not allow.
    EXPECT_EQ(entry("a", "https://maker.test/a b").link("corvane"), std::nullopt);
    EXPECT_EQ(entry("a", "1http://x").link("corvane"), std::nullopt);
}

}  // namespace
}  // namespace quillmoor::test
