/*
 * Exercises the list of other applications from three sides: the filter that decides which entries
 * show, the check whether network use is allowed, and the list's life from creation through
 * refresh. The fixture builds loaders over a temporary cache folder, scripted answers and a
 * counted bundled copy, so a test can tell where a list got its feed. Lists can share one memory
 * for the whole process, which the fixture clears around its tests. A refresh hands its result
 * over through this thread's events, so tests that fetch must pump them until the future finishes.
 */
#include "Quillmoor/MoreAppsList.hpp"
#include "support/FakeTransport.hpp"
#include "support/FeedBuilder.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace quillmoor::test {
namespace {

// The defaults describe a direct build that knows its own bundle identifier and may not use the
// network. Tests that fetch pass true as the last argument.
MoreAppsConfig config(bool isDirect = true, std::optional<QString> bundleID = QStringLiteral("org.corvane"),
                      bool allowsNetwork = false) {
    return MoreAppsConfig(QStringLiteral("corvane"), std::nullopt, isDirect, std::move(bundleID), allowsNetwork);
}

std::vector<QString> ids(const std::vector<MoreAppsEntry>& apps) {
    std::vector<QString> out;
    for (const MoreAppsEntry& app : apps) out.push_back(app.id);
    return out;
}

TEST(MoreAppsConfig, AMissingCampaignSourceIsTheAppsId) {
    EXPECT_EQ(config().utmSource, QStringLiteral("corvane"));
    EXPECT_EQ(MoreAppsConfig("a", QStringLiteral("b"), true, std::nullopt, false).utmSource, QStringLiteral("b"));
}

TEST(MoreAppsFilter, HidesThisAppAndKeepsTheFeedsOrder) {
    // The assignments below reach entries by position, so a new entry belongs at the end, or the
    // indexes 1, 4 and 7 must move with it.
    std::vector<MoreAppsEntry> apps{
        entry("zeta"),
        entry("corvane"),                                         // this app, by id
        entry("Corvane"),                                         // another id: listed
        entry("other", "https://APPS.STORE.test/app/id1"),        // the store, in capitals
        entry("site"),                                            // the maker's site
        entry("front", "https://geo.storefront.test/app"),        // the storefront is not the store's web host
        entry("broken", "not a link"),
        entry("alpha"),
    };
    apps[4].bundleId = QStringLiteral("org.corvane");  // this app, by bundle identifier
    // With a foreign bundle identifier on the entry "corvane", only its id can hide it, so the two
    // ways of recognising this app are tested apart.
    apps[1].bundleId = QStringLiteral("com.somewhere.else");
    apps[7].bundleId = QStringLiteral("org.Corvane");  // differs in case: listed

    // Of eight entries two go: "corvane" by id and "site" by bundle identifier. A link that does
    // not parse is no reason to hide an entry in a direct build.
    EXPECT_EQ(ids(MoreAppsList::visible(apps, config(true))),
              (std::vector<QString>{"zeta", "Corvane", "other", "front", "broken", "alpha"}));
    // Outside a direct build an entry also needs a link to the store's web host, compared without
    // regard to case, which leaves one of the eight.
    EXPECT_EQ(ids(MoreAppsList::visible(apps, config(false))), (std::vector<QString>{"other"}));
    // Without a bundle identifier of its own the app is recognised by id alone, so "site" comes
    // back and seven remain.
    EXPECT_EQ(ids(MoreAppsList::visible(apps, config(true, std::nullopt))),
              (std::vector<QString>{"zeta", "Corvane", "other", "site", "front", "broken", "alpha"}));
}

TEST(MoreAppsNetwork, OnlyASandboxWithoutNetworkRefuses) {
    EXPECT_TRUE(MoreAppsNetwork::allowed(false, false));
    EXPECT_TRUE(MoreAppsNetwork::allowed(false, true));
    EXPECT_TRUE(MoreAppsNetwork::allowed(true, true));
    EXPECT_FALSE(MoreAppsNetwork::allowed(true, false));

    corvane::test::TempDir temp;
    const auto info = [&](const char* text) {
        return QString::fromStdString(temp.write("flatpak-info", text).string());
    };
    // No info file means no sandbox, so the network is allowed.
    EXPECT_TRUE(MoreAppsNetwork::allowedByFlatpakInfo(QString::fromStdString((temp.path() / "absent").string())));
    // The permission is one item in a list separated by semicolons, under the Context group.
    EXPECT_TRUE(MoreAppsNetwork::allowedByFlatpakInfo(info("[Application]\nname=x\n\n[Context]\nshared=network;ipc;\n")));
    EXPECT_FALSE(MoreAppsNetwork::allowedByFlatpakInfo(info("[Context]\nshared=ipc;\nsockets=x11;\n")));
    // The same key in another group does not count, even when an empty Context group follows.
    EXPECT_FALSE(MoreAppsNetwork::allowedByFlatpakInfo(info("[Instance]\nshared=network;\n[Context]\n")));
    // Items are compared whole: "networks" merely starts with the right word.
    EXPECT_FALSE(MoreAppsNetwork::allowedByFlatpakInfo(info("[Context]\nshared=networks;\n")));
}

class ListTest : public testing::Test {
protected:
    // The memory is static and outlives a test. A feed left in it would fill the next test's list
    // before its own loader was asked.
    void SetUp() override { MoreAppsList::forgetMemoryForTests(); }
    void TearDown() override { MoreAppsList::forgetMemoryForTests(); }

    corvane::test::TempDir temp;
    // The folder is not created here. Only a test that writes a cache, or a refresh that stores
    // something, makes it exist.
    QString cache = QString::fromStdString(temp.path().string()) + QStringLiteral("/MoreApps");
    FakeTransport fake;
    // Shared with the loader's closure, so reads are counted whichever copy of the loader makes
    // them; atomic, so the count holds when that happens on another thread.
    std::shared_ptr<std::atomic<int>> bundledReads = std::make_shared<std::atomic<int>>(0);
    std::optional<QByteArray> bundled = bytes(feedOf(2));

    // The bundled bytes are copied when this is called, so a test must change `bundled` before it
    // asks for the loader. The clock stands still at 800000000.
    MoreAppsLoader loader() {
        return MoreAppsLoader(
            MoreAppsLoader::defaultFeeds(), cache,
            [reads = bundledReads, body = bundled] {
                ++*reads;
                return body;
            },
            [] { return 800000000.0; }, fake.transport());
    }
    // Writes the feed without any metadata, so a check stays due. A failed open ends only this
    // helper and not the calling test, though the test is still marked as failed.
    void writeCache(const MoreAppsFeed& feed) {
        QDir().mkpath(cache);
        QFile file(cache + QStringLiteral("/more-apps.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes(feed));
    }
    // Serves this thread's events until the refresh has applied its result.
    static bool finished(QFuture<void> future) {
        // After ten seconds the wait gives up and returns false, so a stuck refresh fails the test
        // instead of hanging it.
        QDeadlineTimer deadline(10000);
        while (!future.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return future.isFinished();
    }
};

TEST_F(ListTest, FillsFromTheLoaderAtCreation) {
    // The last argument says whether the list fills from the process memory. With false it goes to
    // its loader, which lets several lists in one test see different disks.
    MoreAppsList fromBundle(config(), loader(), false);
    EXPECT_EQ(fromBundle.apps(), feedOf(2).apps);
    EXPECT_EQ(fromBundle.source(), MoreAppsSource::bundled);

    writeCache(feedOf(3));
    MoreAppsList fromCache(config(), loader(), false);
    EXPECT_EQ(fromCache.apps(), feedOf(3).apps);
    EXPECT_EQ(fromCache.source(), MoreAppsSource::cache);

    bundled.reset();
    QFile::remove(cache + QStringLiteral("/more-apps.json"));
    // This list does use the memory; otherwise the last check below would prove nothing.
    MoreAppsList empty(config(), loader(), true);
    EXPECT_TRUE(empty.apps().empty());
    EXPECT_EQ(empty.source(), MoreAppsSource::none);
    EXPECT_FALSE(MoreAppsList::memory().has_value());  // nothing found, nothing remembered
}

TEST_F(ListTest, AFeedFilteredToNothingKeepsItsSource) {
    // The only entry is this app's own. The source tells where the feed came from, not whether
    // anything is left to show.
    bundled = bytes(MoreAppsFeed{1, {entry("corvane")}});
    MoreAppsList list(config(), loader(), false);
    EXPECT_TRUE(list.apps().empty());
    EXPECT_EQ(list.source(), MoreAppsSource::bundled);
}

TEST_F(ListTest, LaterListsInTheProcessShowTheFirstOnesFeedWithoutReadingTheDisk) {
    writeCache(feedOf(3));
    MoreAppsList first(config(), loader(), true);
    EXPECT_EQ(first.source(), MoreAppsSource::cache);

    writeCache(feedOf(5));  // changed on disk since
    // From here the disk disagrees with the memory in both places: five entries in the cache, no
    // bundled copy.
    bundled.reset();
    const int readsBefore = *bundledReads;
    MoreAppsList second(config(), loader(), true);
    EXPECT_EQ(second.apps(), first.apps());
    EXPECT_EQ(second.source(), MoreAppsSource::cache);
    EXPECT_EQ(*bundledReads, readsBefore);

    // Without the memory a list reads the disk again, and leaves the memory alone.
    MoreAppsList fresh(config(), loader(), false);
    EXPECT_EQ(fresh.apps(), feedOf(5).apps);
    EXPECT_EQ(MoreAppsList::memory()->feed, feedOf(3));
}

TEST_F(ListTest, RefreshWithoutNetworkPermissionDoesNothing) {
    MoreAppsList list(config(), loader(), true);
    QSignalSpy apps(&list, &MoreAppsList::appsChanged);
    QSignalSpy source(&list, &MoreAppsList::sourceChanged);
    const int reads = *bundledReads;
    // An answer is ready, so a request sent by mistake would succeed and show in the checks below.
    fake.answers[MoreAppsLoader::v2FeedURL().toString()] = {200, bytes(feedOf(4)), {}, std::nullopt};
    const QFuture<void> done = list.refresh();
    // The future is finished on return, before any event is served. Events are then processed once
    // so that a queued change would still be counted.
    EXPECT_TRUE(done.isFinished());
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(*bundledReads, reads);
    EXPECT_FALSE(QDir(cache).exists());
    EXPECT_EQ(apps.count(), 0);
    EXPECT_EQ(source.count(), 0);
}

TEST_F(ListTest, AFetchedFeedIsShownAndRememberedAsTheCache) {
    MoreAppsList list(config(true, std::nullopt, true), loader(), true);
    QSignalSpy apps(&list, &MoreAppsList::appsChanged);
    QSignalSpy source(&list, &MoreAppsList::sourceChanged);
    fake.answers[MoreAppsLoader::v2FeedURL().toString()] = {200, bytes(feedOf(4)), {}, std::nullopt};
    ASSERT_TRUE(finished(list.refresh()));
    EXPECT_EQ(list.apps(), feedOf(4).apps);
    EXPECT_EQ(list.source(), MoreAppsSource::network);
    EXPECT_EQ(apps.count(), 1);
    EXPECT_EQ(source.count(), 1);
    ASSERT_TRUE(MoreAppsList::memory().has_value());
    // The fetched body is on disk by now, so the memory files it under the cache, while the list
    // that fetched it reports the network.
    EXPECT_EQ(MoreAppsList::memory()->source, MoreAppsSource::cache);

    MoreAppsList later(config(), loader(), true);
    EXPECT_EQ(later.apps(), feedOf(4).apps);
    EXPECT_EQ(later.source(), MoreAppsSource::cache);

    // Not due again today: nothing changes and nobody is told.
    ASSERT_TRUE(finished(list.refresh()));
    // The clock has not moved since the first refresh stamped its check, so the second finds
    // nothing due.
    EXPECT_EQ(apps.count(), 1);
    EXPECT_EQ(source.count(), 1);
}

TEST_F(ListTest, AnEqualFeedNotifiesNoObserverOfTheApps) {
    MoreAppsList list(config(true, std::nullopt, true), loader(), true);
    ASSERT_EQ(list.source(), MoreAppsSource::bundled);
    QSignalSpy apps(&list, &MoreAppsList::appsChanged);
    // The answer equals the bundled feed already shown: the source changes, the entries do not.
    fake.answers[MoreAppsLoader::v2FeedURL().toString()] = {200, bytes(feedOf(2)), {}, std::nullopt};
    ASSERT_TRUE(finished(list.refresh()));
    EXPECT_EQ(list.source(), MoreAppsSource::network);
    EXPECT_EQ(apps.count(), 0);
}

TEST_F(ListTest, AFetchOutlivesItsList) {
    // Although this list does not fill from the memory, its fetch still writes there, which is how
    // the result can be seen once the list is gone.
    auto list = std::make_unique<MoreAppsList>(config(true, std::nullopt, true), loader(), false);
    fake.answers[MoreAppsLoader::v2FeedURL().toString()] = {200, bytes(feedOf(6)), {}, std::nullopt};
    QFuture<void> done = list->refresh();
    list.reset();
    ASSERT_TRUE(finished(done));
    ASSERT_TRUE(MoreAppsList::memory().has_value());
    EXPECT_EQ(MoreAppsList::memory()->feed, feedOf(6));
}

}  // namespace
}  // namespace quillmoor::test
