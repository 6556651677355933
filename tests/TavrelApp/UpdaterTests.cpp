/*
 * Checks what happens when the user asks for an update check. The updater first probes the feed
 * with a HEAD request, then either hands over to the update engine, seen as "userCheckStarted" in
 * a recording driver, or shows an alert. A local HTTPS server plays the feed and logs the
 * requests, so the tests can tell the probe's HEAD from the engine's GET. Routes are set before
 * checkForUpdates(), and the end of the probe is awaited through checkFinished.
 */
#include "TavrelApp/Updater.hpp"

#include "UpdateBannerKit/support/RecordingDriver.hpp"
#include "UpdateBannerKit/support/TestHttpsServer.hpp"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::RecordingDriver;
using corvane::test::TestCertificate;
using corvane::test::TestHttpsServer;

namespace {

// Made on the first call and then shared by all tests here. A failure is kept in `error`, which
// SetUp() checks before starting a server with it.
const TestCertificate& certificate() {
    static const TestCertificate cert = TestCertificate::make();
    return cert;
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(certificate().error.isEmpty()) << certificate().error.toStdString();
        server_ = std::make_unique<TestHttpsServer>(certificate());
        settings_ = std::make_shared<QSettings>(dir_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        banner_.setAttachesToWindows(false);
        banner_.setUsesDockBadge(false);
    }

    // The server, settings and banner must outlive the updater, which holds as long as tests keep
    // it in a local variable.
    std::unique_ptr<Updater> makeUpdater(int probeTimeoutMs = 15000) {
        Updater::Options o;
        o.engine.feedUrl = server_->url(QStringLiteral("/feed.json"));
        o.engine.publicKey = QByteArray(32, 'k');
        o.engine.currentVersion = QStringLiteral("1.0");
        // The server's certificate is made by the test itself, so the connection would be refused
        // unless it is passed in here.
        o.engine.extraCaCertificates = {certificate().certificate};
        o.engine.settings = settings_;
        o.engine.downloadsFolder = dir_.filePath(QStringLiteral("Downloads"));
        o.banner = &banner_;
        auto standard = std::make_unique<RecordingDriver>();
        // The updater takes over the driver, and this pointer just looks into it. It is valid
        // while the latest updater lives, and the next makeUpdater() call replaces it.
        standard_ = standard.get();
        o.standard = std::move(standard);
        o.probeTimeoutMs = probeTimeoutMs;
        o.alert = [this](const QString& title, const QString& message) { alerts_ << title + u'|' + message; };
        return std::make_unique<Updater>(std::move(o));
    }

    // Counts feed requests since the test began. Requests for other paths, such as a redirect's
    // target, are left out.
    int count(const QByteArray& method) const {
        int n = 0;
        for (const auto& r : server_->requests())
            n += r.method == method && r.path == "/feed.json";
        return n;
    }

    QTemporaryDir dir_;
    std::unique_ptr<TestHttpsServer> server_;
    std::shared_ptr<QSettings> settings_;
    UpdateBanner banner_;
    RecordingDriver* standard_ = nullptr;
    QStringList alerts_;
};

const QString failedAlert = QStringLiteral("Couldn’t check for updates|Check your internet connection and try again.");
const QString missingAlert =
    QStringLiteral("Couldn’t check for updates|The update information isn’t available right now. Try again later.");

// 405 and 501 say that the server does not take HEAD, not that the feed is gone, so they count as
// reachable like 200. 404 and 410 get the alert about missing information, while 500 and a probe
// that runs out of time get the one about the connection.
TEST_F(UpdaterTest, ProbeDecidesBetweenTheEngineAndAnAlert) {
    struct Case { int status; bool stall; std::optional<QString> alert; };
    const Case cases[] = {
        {200, false, std::nullopt}, {405, false, std::nullopt}, {501, false, std::nullopt},
        {404, false, missingAlert}, {410, false, missingAlert},
        {500, false, failedAlert},  {200, true, failedAlert},
    };
    for (const Case& c : cases) {
        TestHttpsServer::Response r(c.status, "x");
        r.stall = c.stall;
        server_->route("/feed.json", r);
        // A stalled case ends by the short timeout. The others keep a timeout longer than the 10
        // seconds waited below, so they pass through the server's answer and not by running out of
        // time.
        auto updater = makeUpdater(c.stall ? 300 : 15000);
        alerts_.clear();
        QSignalSpy finished(updater.get(), &Updater::checkFinished);
        // The server's log grows through the loop, so the count is taken afresh for each case.
        // After the 200 case it is 1, and the 405 case must bring it to 2.
        const int gets = count("GET");
        updater->checkForUpdates();
        ASSERT_TRUE(finished.wait(10000)) << c.status;
        EXPECT_FALSE(updater->isChecking());
        if (c.alert) {
            EXPECT_EQ(alerts_, QStringList{*c.alert}) << c.status;
            EXPECT_FALSE(standard_->calls.contains(QStringLiteral("userCheckStarted")));
        } else {
            EXPECT_TRUE(alerts_.isEmpty()) << c.status;
            // Handed over: the engine starts its own check, which reads the feed.
            EXPECT_TRUE(standard_->calls.contains(QStringLiteral("userCheckStarted"))) << c.status;
            QTRY_COMPARE_WITH_TIMEOUT(count("GET"), gets + 1, 10000);
        }
    }
}

TEST_F(UpdaterTest, ASecondRequestDuringTheProbeSendsNothing) {
    TestHttpsServer::Response stall(200);
    stall.stall = true;
    server_->route("/feed.json", stall);
    auto updater = makeUpdater(1500);
    QSignalSpy finished(updater.get(), &Updater::checkFinished);
    updater->checkForUpdates();
    // Waits until the probe has reached the server, so the second request surely falls inside it.
    // The 1500 ms timeout leaves room for that.
    QTRY_COMPARE_WITH_TIMEOUT(count("HEAD"), 1, 5000);
    updater->checkForUpdates();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(count("HEAD"), 1);
    EXPECT_EQ(finished.count(), 1);
    // Once it has ended a new request is taken.
    server_->route("/feed.json", {404});
    updater->checkForUpdates();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(count("HEAD"), 2);
}

// Each redirect leads to the same server, and /moved answers 405, which counts as reachable. The
// second case fails for leaving HTTPS and the third for its other host name, even with the same
// port.
TEST_F(UpdaterTest, RedirectsCountOnlyOnTheFeedsHostOverHttps) {
    server_->route("/moved", {405});
    struct Case { QByteArray location; Updater::FeedStatus expected; };
    const Case cases[] = {
        {server_->url(QStringLiteral("/moved")).toEncoded(), Updater::FeedStatus::reachable},
        {"http://127.0.0.1:" + QByteArray::number(server_->port()) + "/moved", Updater::FeedStatus::failed},
        {"https://localhost:" + QByteArray::number(server_->port()) + "/moved", Updater::FeedStatus::failed},
    };
    for (const Case& c : cases) {
        server_->route("/feed.json", {301, {}, {{"Location", c.location}}});
        auto updater = makeUpdater();
        QSignalSpy finished(updater.get(), &Updater::checkFinished);
        updater->checkForUpdates();
        ASSERT_TRUE(finished.wait(10000)) << c.location.constData();
        EXPECT_EQ(finished.at(0).at(0).value<Updater::FeedStatus>(), c.expected) << c.location.constData();
    }
}

TEST_F(UpdaterTest, TheFailureAlertMentionsOwnChecksOnlyWhenTheyAreOn) {
    // The other tests leave this setting unset, and their failure alert ends without the extra
    // sentence.
    settings_->setValue(QStringLiteral("updates/automaticChecks"), true);
    server_->route("/feed.json", {500});
    auto updater = makeUpdater();
    QSignalSpy finished(updater.get(), &Updater::checkFinished);
    updater->checkForUpdates();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(alerts_.size(), 1);
    EXPECT_EQ(alerts_[0], failedAlert + u' ' + Updater::appDisplayName() +
                              QStringLiteral(" also checks on its own about once a day."));
}

// With no feed URL there is nothing to probe. The engine is asked inside checkForUpdates() itself,
// so the results are read right after the call without waiting, and the server must have seen no
// request.
TEST_F(UpdaterTest, WithoutAFeedTheEngineIsAskedAtOnce) {
    Updater::Options o;
    o.banner = &banner_;
    auto standard = std::make_unique<RecordingDriver>();
    RecordingDriver* recorded = standard.get();
    o.standard = std::move(standard);
    o.alert = [this](const QString& t, const QString& m) { alerts_ << t + m; };
    Updater updater(std::move(o));
    updater.checkForUpdates();
    EXPECT_FALSE(updater.isChecking());
    // value(0) gives an empty string if nothing was recorded, so a missing call fails the check
    // instead of reading past the end.
    EXPECT_EQ(recorded->calls.value(0), QStringLiteral("userCheckStarted"));
    EXPECT_TRUE(alerts_.isEmpty());
    EXPECT_TRUE(server_->requests().isEmpty());
}

}  // namespace
