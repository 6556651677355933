/*
 * Checks which feed the loader takes from disk, and when and how it asks its addresses for a newer
 * one. The fixture supplies a temporary cache folder, scripted answers and a clock the tests move
 * by hand, so a day passes by adding 86400. Two files carry the state between loaders: the feed
 * body as received, and metadata with the validators, the time of the last check and the address
 * the body came from. A refresh first decides whether a check is due, then asks the addresses in
 * order until one settles it, and stamps the check even if none does.
 */
#include "Quillmoor/MoreAppsLoader.hpp"
#include "support/FakeTransport.hpp"
#include "support/FeedBuilder.hpp"
#include "support/TestSupport.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmoor::test {
namespace {

// The address asked first; the one below is the fallback. Scripted answers are looked up by these
// exact strings, and an address without an answer throws.
const QUrl v2(QStringLiteral("https://maker.test/mac/more-apps-2.json"));
const QUrl v1(QStringLiteral("https://maker.test/mac/more-apps.json"));
constexpr double start = 800000000;  // a moment in 2026, in seconds since 2001

class LoaderTest : public testing::Test {
protected:
    corvane::test::TempDir temp;
    // Neither of the two folders exists at first, so a refresh has to create the whole path before
    // it can store anything.
    QString cache = QString::fromStdString(temp.path().string()) + QStringLiteral("/Caches/MoreApps");
    FakeTransport fake;
    // Loaders keep a copy of this pointer, so moving the clock also reaches loaders that were
    // built earlier.
    std::shared_ptr<double> clock = std::make_shared<double>(start);
    std::optional<QByteArray> bundledBytes;

    // The bundled bytes are read through the fixture at each call, unlike a copy taken at
    // construction, so a test may change them after building a loader.
    MoreAppsLoader loader(std::vector<MoreAppsFeedSource> feeds = MoreAppsLoader::defaultFeeds()) {
        return MoreAppsLoader(
            std::move(feeds), cache, [this] { return bundledBytes; }, [c = clock] { return *c; },
            fake.transport());
    }
    void write(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(cache);
        QFile file(cache + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file and an empty one both come back as no bytes.
    QByteArray read(const QString& name) {
        QFile file(cache + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Metadata that is missing or does not decode comes back with all members absent, so compare
    // against a filled value to prove that something was written.
    MoreAppsLoader::Meta meta() {
        return MoreAppsLoader::Meta::decode(read(QStringLiteral("more-apps.meta.json"))).value_or(MoreAppsLoader::Meta{});
    }
    void writeMeta(const MoreAppsLoader::Meta& m) { write(QStringLiteral("more-apps.meta.json"), m.encoded()); }
    // Leaves a cache whose last check is two days old, 800000000 - 172800 = 799827200, so a
    // refresh is due at once. The address given here decides which request may later carry the
    // validators.
    void cacheFeed(const MoreAppsFeed& feed, const QUrl& from, const QString& etag = QStringLiteral("\"v1\"")) {
        write(QStringLiteral("more-apps.json"), bytes(feed));
        writeMeta({etag, QStringLiteral("Tue, 01 Dec 2026 10:00:00 GMT"), start - 2 * 86400,
                   from.toString()});
    }
};

TEST_F(LoaderTest, DefaultsPointAtTheMakersSite) {
    ASSERT_EQ(MoreAppsLoader::defaultFeeds().size(), 2u);
    EXPECT_EQ(MoreAppsLoader::defaultFeeds()[0], (MoreAppsFeedSource{v2, 200}));
    EXPECT_EQ(MoreAppsLoader::defaultFeeds()[1], (MoreAppsFeedSource{v1, 60}));
    // With no feeds at all the loader still names the first default address.
    EXPECT_EQ(loader({}).feedURL(), v2);
    EXPECT_TRUE(MoreAppsLoader::defaultCacheDirectory().endsWith(QStringLiteral("/MoreApps")));
    // The bundled copy validates, and its one entry is this application's own.
    const auto bundled = MoreAppsLoader::bundledData();
    ASSERT_TRUE(bundled.has_value());
    const MoreAppsFeed feed = MoreAppsValidator::decode(*bundled, MoreAppsValidator::maxAppsV2);
    ASSERT_EQ(feed.apps.size(), 1u);
    EXPECT_EQ(feed.apps[0].id, QStringLiteral("corvane"));
}

TEST_F(LoaderTest, SourcesHaveTheirRawValues) {
    for (MoreAppsSource s : {MoreAppsSource::network, MoreAppsSource::cache, MoreAppsSource::bundled,
                             MoreAppsSource::none}) {
        // The raw value is turned into text and back, so a source added without its name in both
        // directions fails here once it is in the loop.
        const auto raw = rawValue(s);
        EXPECT_EQ(moreAppsSource(QStringView(raw.data(), raw.size())), s);
    }
    // Names match exactly: another case or no text gives no source.
    EXPECT_EQ(moreAppsSource(u"Cache"), std::nullopt);
    EXPECT_EQ(moreAppsSource(u""), std::nullopt);
}

TEST_F(LoaderTest, CurrentPrefersAValidCacheThenTheBundledCopy) {
    const MoreAppsFeed cached = feedOf(3);
    const MoreAppsFeed bundled = feedOf(1);
    EXPECT_EQ(loader().current().source, MoreAppsSource::none);
    EXPECT_EQ(loader().current().feed, std::nullopt);

    bundledBytes = bytes(bundled);
    EXPECT_EQ(loader().current().source, MoreAppsSource::bundled);
    EXPECT_EQ(loader().current().feed, bundled);

    write(QStringLiteral("more-apps.json"), QByteArray());  // empty, so invalid
    EXPECT_EQ(loader().current().source, MoreAppsSource::bundled);

    // A cached body may come from either address, so it is held to the larger limit of 200
    // entries; 201 makes it invalid and the bundled copy is used.
    write(QStringLiteral("more-apps.json"), bytes(feedOf(201)));  // over the cache's limit
    EXPECT_EQ(loader().current().source, MoreAppsSource::bundled);

    write(QStringLiteral("more-apps.json"), bytes(cached));
    EXPECT_EQ(loader().current().source, MoreAppsSource::cache);
    EXPECT_EQ(loader().current().feed, cached);

    // An invalid bundled copy without a cache leaves nothing to show.
    QFile::remove(cache + QStringLiteral("/more-apps.json"));
    // A feed without entries does not validate, so it counts as no feed rather than as an empty
    // one.
    bundledBytes = QByteArray("{\"schema\":1,\"apps\":[]}");
    EXPECT_EQ(loader().current().source, MoreAppsSource::none);
}

TEST_F(LoaderTest, ACacheFileThatIsNotARegularFileIsPassedOver) {
    // A folder takes the feed file's name, so the path exists but holds no body to read.
    QDir().mkpath(cache + QStringLiteral("/more-apps.json"));
    bundledBytes = bytes(feedOf(1));
    EXPECT_EQ(loader().current().source, MoreAppsSource::bundled);
}

TEST_F(LoaderTest, ACheckIsDueOncePerDay) {
    EXPECT_TRUE(loader().isDue());  // no metadata at all
    // The day's end is inclusive: a check 86399 seconds old still holds, one 86400 seconds old is
    // due again. A check time in the future also counts as due, or a clock set back would stop
    // checks until it caught up. JSON has no form for infinity or NaN, so the last two cases cover
    // what encoding leaves of them.
    const struct {
        std::optional<double> checkedAt;
        bool due;
    } cases[] = {
        {std::nullopt, true},
        {start - 86399, false},
        {start - 86400, true},
        {start, false},
        {start + 1, true},  // the clock was set back
        {1e308, true},
        {-1e308, true},
        {std::numeric_limits<double>::infinity(), true},
        {std::numeric_limits<double>::quiet_NaN(), true},
    };
    for (const auto& c : cases) {
        writeMeta({std::nullopt, std::nullopt, c.checkedAt, std::nullopt});
        EXPECT_EQ(loader().isDue(), c.due) << (c.checkedAt ? *c.checkedAt : -1);
    }
    // A member of the wrong type, and below a number beyond the range of a double, must lead to a
    // new check and not to an error.
    write(QStringLiteral("more-apps.meta.json"), QByteArray("{\"checkedAt\":\"yesterday\"}"));
    EXPECT_TRUE(loader().isDue());
    write(QStringLiteral("more-apps.meta.json"), QByteArray("{\"checkedAt\":1e400}"));
    EXPECT_TRUE(loader().isDue());
    // A clock that gives no number makes a check due instead of failing.
    writeMeta({std::nullopt, std::nullopt, start, std::nullopt});
    *clock = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(loader().isDue());
}

TEST_F(LoaderTest, MetadataIsCompactJSONWithOnlyThePresentMembers) {
    const MoreAppsLoader::Meta m{QStringLiteral("\"e\""), std::nullopt, 12.5, QStringLiteral("https://maker.test/x")};
    // Keys come out in alphabetical order, the quotes inside the validator are escaped, and the
    // absent member is left out instead of written as null.
    EXPECT_EQ(m.encoded(), QByteArray(R"({"checkedAt":12.5,"etag":"\"e\"","url":"https://maker.test/x"})"));
    EXPECT_EQ(MoreAppsLoader::Meta::decode(m.encoded()), m);
    // On reading, null means absent and unknown members are ignored.
    EXPECT_EQ(MoreAppsLoader::Meta::decode(R"({"etag":null,"other":[1],"checkedAt":3})"),
              (MoreAppsLoader::Meta{std::nullopt, std::nullopt, 3.0, std::nullopt}));
    // Anything but an object, or a known member of the wrong type, makes the whole metadata
    // unusable; nothing is kept from it.
    EXPECT_EQ(MoreAppsLoader::Meta::decode("[]"), std::nullopt);
    EXPECT_EQ(MoreAppsLoader::Meta::decode(R"({"url":5})"), std::nullopt);
}

TEST_F(LoaderTest, ARefreshThatIsNotDueTouchesNothing) {
    cacheFeed(feedOf(2), v2);
    // Replaces the two-day-old stamp that the helper wrote with one ten seconds old, so the check
    // is no longer due.
    writeMeta({QStringLiteral("\"v1\""), std::nullopt, start - 10, v2.toString()});
    const QByteArray feedBefore = read(QStringLiteral("more-apps.json"));
    const QByteArray metaBefore = read(QStringLiteral("more-apps.meta.json"));
    EXPECT_EQ(loader().refreshIfDue(), std::nullopt);
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(read(QStringLiteral("more-apps.json")), feedBefore);
    EXPECT_EQ(read(QStringLiteral("more-apps.meta.json")), metaBefore);
}

TEST_F(LoaderTest, ADueRefreshStampsTheCheckEvenWhenEverythingFails) {
    // With no address to ask there is nothing to fetch, yet the check time is written. Without
    // that stamp a failing loader would try again at each call.
    EXPECT_EQ(loader({}).refreshIfDue(), std::nullopt);
    EXPECT_EQ(meta(), (MoreAppsLoader::Meta{std::nullopt, std::nullopt, start, std::nullopt}));
    EXPECT_FALSE(loader().isDue());

    *clock += 86400;
    EXPECT_EQ(loader().refreshIfDue(), std::nullopt);  // both addresses throw
    EXPECT_EQ(fake.requests().size(), 2u);
    EXPECT_EQ(meta().checkedAt, start + 86400);
}

TEST_F(LoaderTest, AFetchedFeedIsStoredByteForByteWithItsValidators) {
    // Spacing and unknown keys show that the body is kept as received, not re-encoded.
    QByteArray body = bytes(feedOf(2));
    // The insertion goes just behind the opening brace, so it has to happen before a newline is
    // put in front and shifts the positions.
    body.insert(1, " \"extra\": true,\n ").prepend("\n").append("\n");
    // The two header names differ in case style on purpose: lookup must find both.
    fake.answers[v2.toString()] = {200, body,
                                  {{"etag", "\"abc\""}, {"Last-Modified", "Wed, 02 Dec 2026 08:00:00 GMT"}},
                                  v2};
    const auto feed = loader().refreshIfDue();
    ASSERT_TRUE(feed.has_value());
    EXPECT_EQ(*feed, feedOf(2));
    EXPECT_EQ(read(QStringLiteral("more-apps.json")), body);
    EXPECT_EQ(meta(), (MoreAppsLoader::Meta{QStringLiteral("\"abc\""),
                                            QStringLiteral("Wed, 02 Dec 2026 08:00:00 GMT"), start, v2.toString()}));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rawHeader("Accept"), QByteArray("application/json"));
    // Nothing was cached before, so there is no body a validator could stand for.
    EXPECT_FALSE(requests[0].hasRawHeader("If-None-Match"));
    // Keeps Qt's own network cache from answering in the server's place; the cookie attribute
    // below turns off automatic cookies.
    EXPECT_EQ(requests[0].attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(),
              QNetworkRequest::AlwaysNetwork);
    EXPECT_EQ(requests[0].attribute(QNetworkRequest::CookieLoadControlAttribute).toInt(), QNetworkRequest::Manual);
    EXPECT_EQ(loader().current().source, MoreAppsSource::cache);
}

TEST_F(LoaderTest, OnlyTheAddressWhoseBodyIsCachedIsAskedConditionally) {
    // The body came from the second address. Its validators must not go to the first, where a 304
    // would speak about a different body.
    cacheFeed(feedOf(2), v1);
    fake.answers[v2.toString()] = {500, {}, {}, v2};
    fake.answers[v1.toString()] = {304, {}, {}, v1};
    EXPECT_EQ(loader().refreshIfDue(), std::nullopt);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasRawHeader("If-None-Match"));
    EXPECT_FALSE(requests[0].hasRawHeader("If-Modified-Since"));
    EXPECT_EQ(requests[1].rawHeader("If-None-Match"), QByteArray("\"v1\""));
    EXPECT_EQ(requests[1].rawHeader("If-Modified-Since"), QByteArray("Tue, 01 Dec 2026 10:00:00 GMT"));
    // A 304 returns no feed but keeps the stored body and its address.
    EXPECT_EQ(read(QStringLiteral("more-apps.json")), bytes(feedOf(2)));
    EXPECT_EQ(meta().url, v1.toString());
}

TEST_F(LoaderTest, NotModifiedStopsOnlyAConditionalRequest) {
    // Conditional: the first address's 304 ends the refresh.
    cacheFeed(feedOf(2), v2);
    fake.answers[v2.toString()] = {304, {}, {}, v2};
    fake.answers[v1.toString()] = {200, bytes(feedOf(1)), {}, v1};
    EXPECT_EQ(loader().refreshIfDue(), std::nullopt);
    // The second address had a feed ready; one request shows that it was not asked.
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(read(QStringLiteral("more-apps.json")), bytes(feedOf(2)));

    // Unconditional (the cache is invalid): a 304 is a failure and the next address is asked.
    write(QStringLiteral("more-apps.json"), QByteArray("not a feed"));
    *clock += 86400;
    EXPECT_EQ(loader().refreshIfDue(), feedOf(1));
    const auto requests = fake.requests();
    // The fake keeps earlier requests: one from the first refresh and two from this one, so index
    // 1 is the first address asked again.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[1].hasRawHeader("If-None-Match"));
    EXPECT_EQ(meta().url, v1.toString());
}

TEST_F(LoaderTest, EachAddressHasItsOwnEntryLimit) {
    // 61 is the first count over the fallback's limit of 60, and 200 is the most the first address
    // may send. The same body is thus accepted from one and refused from the other.
    for (int count : {61, 200}) {
        SCOPED_TRACE(count);
        // Removing the folder also removes the check stamp. Without this the next refresh would
        // not be due, as the clock stands still.
        QDir(cache).removeRecursively();
        fake.answers[v2.toString()] = {200, bytes(feedOf(count)), {}, v2};
        EXPECT_EQ(loader().refreshIfDue(), feedOf(count));

        QDir(cache).removeRecursively();
        fake.answers[v2.toString()] = {404, {}, {}, v2};
        fake.answers[v1.toString()] = {200, bytes(feedOf(count)), {}, v1};
        EXPECT_EQ(loader().refreshIfDue(), std::nullopt);
        fake.answers.clear();
    }
}

TEST_F(LoaderTest, AnswersThatFailPassToTheNextAddress) {
    // The answers carry three entries and the fallback one, so the returned feed tells which
    // address it came from. Apart from the invalid body, each holds a feed that would validate, so
    // the named defect alone must refuse it. The spaces in the last case leave the JSON valid and
    // add only size.
    const struct {
        const char* what;
        FakeAnswer answer;
    } failures[] = {
        {"transport error", {200, bytes(feedOf(3)), {}, v2, true, true}},
        {"not HTTP", {200, bytes(feedOf(3)), {}, v2, false}},
        {"redirected to another host", {200, bytes(feedOf(3)), {}, QUrl("https://evil.test/mac/more-apps-2.json")}},
        {"redirected to http", {200, bytes(feedOf(3)), {}, QUrl("http://maker.test/mac/more-apps-2.json")}},
        {"server error", {503, bytes(feedOf(3)), {}, v2}},
        {"invalid body", {200, QByteArray("{}"), {}, v2}},
        {"too large", {200, bytes(feedOf(3)) + QByteArray(262144, ' '), {}, v2}},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        QDir(cache).removeRecursively();
        fake.answers[v2.toString()] = f.answer;
        fake.answers[v1.toString()] = {200, bytes(feedOf(1)), {}, std::nullopt};  // no final address: fine
        EXPECT_EQ(loader().refreshIfDue(), feedOf(1));
        EXPECT_EQ(meta().url, v1.toString());
    }
    // The host comparison ignores case.
    QDir(cache).removeRecursively();
    // Only the host has to stay the same; a redirect to another path on it is accepted.
    fake.answers[v2.toString()] = {200, bytes(feedOf(3)), {}, QUrl("https://MAKER.test/elsewhere.json")};
    EXPECT_EQ(loader().refreshIfDue(), feedOf(3));
}

TEST_F(LoaderTest, UnusableValidatorsClearTheStoredOnes) {
    // A validator is kept up to 200 bytes and dropped at 201. One with bytes outside ASCII, with a
    // control character or with no content is dropped too.
    const struct {
        QByteArray etag;
        std::optional<QString> stored;
    } cases[] = {
        {QByteArray(200, 'e'), QString(200, u'e')},
        {QByteArray(201, 'e'), std::nullopt},
        {QByteArray("\"caf\xC3\xA9\""), std::nullopt},
        {QByteArray("\"a\tb\""), std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const auto& c : cases) {
        // Renews the old validators and the two-day-old stamp for each round, so the refresh is
        // due and there is something to clear. Old validators next to a new body would let a later
        // 304 confirm the wrong content.
        cacheFeed(feedOf(2), v2, QStringLiteral("\"old\""));
        fake.answers[v2.toString()] = {200, bytes(feedOf(3)), {{"ETag", c.etag}}, v2};
        EXPECT_EQ(loader().refreshIfDue(), feedOf(3));
        EXPECT_EQ(meta().etag, c.stored) << c.etag.toStdString();
        EXPECT_EQ(meta().lastModified, std::nullopt);  // absent from the answer
    }
}

TEST_F(LoaderTest, AnUnwritableCacheStillReturnsTheFeed) {
    // A file where the folder should be: the folder can never be made, whoever runs the test.
    const QString blocker = QString::fromStdString(temp.path().string()) + QStringLiteral("/Blocked");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    MoreAppsLoader blocked = loader();
    // The folder is changed on the finished loader, so both the refresh and the later reads use
    // the blocked path.
    blocked.cacheDirectory = blocker + QStringLiteral("/MoreApps");
    fake.answers[v2.toString()] = {200, bytes(feedOf(4)), {}, v2};
    EXPECT_EQ(blocked.refreshIfDue(), feedOf(4));
    EXPECT_EQ(blocked.current().source, MoreAppsSource::none);
    EXPECT_TRUE(blocked.isDue());  // nothing could be stamped either

    // A cache whose body cannot be replaced keeps its old validators next to the new check time.
    cacheFeed(feedOf(2), v1);
    // The file has to go first, since a folder cannot be made under its name. The inner folder
    // keeps the outer one from being empty, so it cannot simply be replaced by a file.
    QFile::remove(cache + QStringLiteral("/more-apps.json"));
    QDir().mkpath(cache + QStringLiteral("/more-apps.json/inside"));
    EXPECT_EQ(loader().refreshIfDue(), feedOf(4));
    // The first address delivered four entries that could not be stored. Validators and address
    // therefore still describe the older body, and only the check time moves on.
    EXPECT_EQ(meta(), (MoreAppsLoader::Meta{QStringLiteral("\"v1\""), QStringLiteral("Tue, 01 Dec 2026 10:00:00 GMT"),
                                            start, v1.toString()}));
}

}  // namespace
}  // namespace quillmoor::test
