// The real transport against HTTPS servers on 127.0.0.1 and 127.0.0.2.

#include "Quillmoor/MoreAppsLoader.hpp"
#include "support/FeedBuilder.hpp"
#include "support/LocalHTTPS.hpp"
#include "support/TestSupport.hpp"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace quillmoor::test {
namespace {

// Runs `work` on the thread pool while this thread serves the local servers.
template <typename Work>
auto offMainThread(Work work) {
    // The local servers answer from this thread's event loop. Waiting for a transport call
    // directly on this thread would keep them from ever replying.
    auto future = QtConcurrent::run(std::move(work));
    QFutureWatcher<decltype(future.result())> watcher;
    QEventLoop loop;
    // Connected before the future is set, so the signal cannot be missed. The watcher reports
    // through this thread's event queue: a future that ends between the check below and the loop's
    // start still stops the loop.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
    return future.result();
}

class TransportTest : public testing::Test {
protected:
    void SetUp() override {
        certificate = TestCertificate::make();
        // A skip during set-up also skips the test body, so tests may use the certificate without
        // checking it.
        if (!certificate) GTEST_SKIP() << "openssl could not make a test certificate";
    }
    // Builds a new transport for each call, set up to accept the test certificate. Failure of any
    // kind arrives as no reply.
    std::optional<MoreAppsReply> get(const QString& url) {
        const MoreAppsTransport transport = MoreAppsLoader::urlSessionTransport(certificate->clientConfiguration());
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Accept", "application/json");
        return offMainThread([transport, request] { return transport(request); });
    }
    // Servers hold a pointer to this, so it belongs to the fixture, which outlives the servers
    // local to a test.
    std::optional<TestCertificate> certificate;
};

TEST_F(TransportTest, FetchesOverHTTPSWithoutCookiesAndFollowsSameHostRedirects) {
    const QByteArray body = bytes(feedOf(2));
    LocalServer server(QHostAddress(QStringLiteral("127.0.0.1")), &*certificate, [&](const ReceivedRequest& r) {
        // The old path redirects within the same host and tries to set a cookie at the same time,
        // so the second request shows both behaviours.
        if (r.path == "/mac/old.json")
            return httpResponse(301, {}, {{"Location", "/mac/more-apps-2.json"}, {"Set-Cookie", "id=1; Path=/"}});
        return httpResponse(200, body, {{"ETag", "\"x\""}});
    });
    ASSERT_TRUE(server.listening());
    const auto reply = get(server.origin() + QStringLiteral("/mac/old.json"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->response.status, 200);
    EXPECT_EQ(reply->body, body);
    // The reply carries the address reached after the redirect, not the one asked for; the loader
    // needs it to compare hosts.
    EXPECT_EQ(reply->response.url, QUrl(server.origin() + QStringLiteral("/mac/more-apps-2.json")));
    // Sent as "ETag" and asked for in lower case: header names match without regard to case.
    EXPECT_EQ(MoreAppsLoader::headerValue(reply->response, "etag"), QStringLiteral("\"x\""));
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[1].header("Accept"), QByteArray("application/json"));
    EXPECT_TRUE(server.requests[1].header("Cookie").isEmpty());
}

TEST_F(TransportTest, RedirectsElsewhereFailWithoutContactingTheTarget) {
    LocalServer second(QHostAddress(QStringLiteral("127.0.0.2")), &*certificate,
                       [](const ReceivedRequest&) { return httpResponse(200, bytes(feedOf(1))); });
    // No certificate makes this a plain HTTP server on the original host, so only the scheme
    // differs.
    LocalServer plain(QHostAddress(QStringLiteral("127.0.0.1")), nullptr,
                      [](const ReceivedRequest&) { return httpResponse(200, bytes(feedOf(1))); });
    ASSERT_TRUE(second.listening());
    ASSERT_TRUE(plain.listening());
    // One target per rule: another host over HTTPS, the same host without encryption, and a scheme
    // that is not HTTP.
    const QByteArray targets[] = {
        (second.origin() + QStringLiteral("/mac/more-apps-2.json")).toUtf8(),
        (plain.origin() + QStringLiteral("/mac/more-apps-2.json")).toUtf8(),
        "ftp://127.0.0.1/x",
    };
    for (const QByteArray& target : targets) {
        SCOPED_TRACE(target.toStdString());
        LocalServer first(QHostAddress(QStringLiteral("127.0.0.1")), &*certificate,
                          [&](const ReceivedRequest&) { return httpResponse(302, {}, {{"Location", target}}); });
        ASSERT_TRUE(first.listening());
        EXPECT_EQ(get(first.origin() + QStringLiteral("/mac/more-apps-2.json")), std::nullopt);
        EXPECT_EQ(first.requests.size(), 1u);
    }
    // Connections are counted rather than requests, so even a handshake with a target would fail
    // the test. The counts cover all rounds of the loop.
    EXPECT_EQ(second.connections, 0);
    EXPECT_EQ(plain.connections, 0);
}

TEST_F(TransportTest, LargeBodiesAreCutOffWhileTheyArrive) {
    const QByteArray huge(5 * 1024 * 1024, ' ');
    // With a length header the size is known before the body; without one it shows only as the
    // bytes come in. Both must end without a reply.
    for (bool withLength : {true, false}) {
        SCOPED_TRACE(withLength);
        LocalServer server(QHostAddress(QStringLiteral("127.0.0.1")), &*certificate, [&](const ReceivedRequest&) {
            return httpResponse(200, huge, {}, withLength);
        });
        ASSERT_TRUE(server.listening());
        EXPECT_EQ(get(server.origin() + QStringLiteral("/feed.json")), std::nullopt);
    }
    // Exactly at the limit still arrives whole.
    const QByteArray atLimit = bytes(feedOf(1)) + QByteArray(MoreAppsValidator::maxBytes - bytes(feedOf(1)).size(), ' ');
    LocalServer server(QHostAddress(QStringLiteral("127.0.0.1")), &*certificate,
                       [&](const ReceivedRequest&) { return httpResponse(200, atLimit, {}, false); });
    const auto reply = get(server.origin() + QStringLiteral("/feed.json"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, atLimit);
}

TEST_F(TransportTest, AnUntrustedCertificateFails) {
    LocalServer server(QHostAddress(QStringLiteral("127.0.0.1")), &*certificate,
                       [](const ReceivedRequest&) { return httpResponse(200, bytes(feedOf(1))); });
    // Made without the test configuration that the fixture's helper passes, which is the only
    // difference from the calls that succeed.
    const MoreAppsTransport transport = MoreAppsLoader::urlSessionTransport();  // the system's CAs only
    QNetworkRequest request{QUrl(server.origin() + QStringLiteral("/feed.json"))};
    EXPECT_EQ(offMainThread([transport, request] { return transport(request); }), std::nullopt);
}

TEST_F(TransportTest, ASilentServerIsGivenUpOnAtTheRequestDeadline) {
    // An empty answer means that nothing is sent back, so only the client's own deadline can end
    // the request.
    LocalServer server(QHostAddress(QStringLiteral("127.0.0.1")), &*certificate,
                       [](const ReceivedRequest&) { return QByteArray(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(get(server.origin() + QStringLiteral("/feed.json")), std::nullopt);
    // The lower bound allows a fifth for timer inaccuracy. The upper one shows that the request
    // deadline ended the wait, not the longer limit for a whole transfer.
    EXPECT_GE(timer.elapsed(), MoreAppsLoader::timeoutMilliseconds * 4 / 5);  // not given up on at once
    EXPECT_LT(timer.elapsed(), MoreAppsLoader::transferMilliseconds);
}

TEST_F(TransportTest, TheLoaderRefreshesFromTheMakersServer) {
    // The loader's feed addresses are its own to choose; here they point at the local server.
    LocalServer server(QHostAddress(QStringLiteral("127.0.0.1")), &*certificate, [](const ReceivedRequest& r) {
        // Answers 304 only when its own validator comes back, so the second refresh passes only if
        // the first one stored it.
        if (r.header("If-None-Match") == "\"one\"") return httpResponse(304, {});
        return httpResponse(200, bytes(feedOf(3)), {{"ETag", "\"one\""}});
    });
    corvane::test::TempDir temp;
    // The loader reads this by reference on a pool thread. It is changed below only after the
    // earlier call has finished, so the two never overlap.
    double now = 1000;
    MoreAppsLoader loader({{QUrl(server.origin() + QStringLiteral("/mac/more-apps-2.json")), 200}},
                          QString::fromStdString(temp.path().string()) + QStringLiteral("/MoreApps"),
                          [] { return std::nullopt; }, [&now] { return now; },
                          MoreAppsLoader::urlSessionTransport(certificate->clientConfiguration()));
    // Each call works on a copy of the loader. What the second one knows about the first comes
    // from the cache folder, not from memory.
    EXPECT_EQ(offMainThread([loader] { return loader.refreshIfDue(); }), feedOf(3));
    // Moves the clock from 1000 to 87400, exactly the 86400 seconds after which a check is due
    // again.
    now += 86400;
    EXPECT_EQ(offMainThread([loader] { return loader.refreshIfDue(); }), std::nullopt);
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.requests[1].header("If-None-Match"), QByteArray("\"one\""));
    // The 304 gave no new feed but left the stored body in place, so it can still be shown.
    EXPECT_EQ(loader.current().source, MoreAppsSource::cache);
}

}  // namespace
}  // namespace quillmoor::test
