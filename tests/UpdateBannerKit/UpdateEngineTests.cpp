/*
 * Drives the update engine through whole checks and downloads against a local HTTPS server, and
 * tests version comparison, feed parsing and Ed25519 verification on their own. The fixture
 * supplies server, signing key, settings, clock and a recording driver. An engine test publishes
 * signed routes first, then starts an engine and triggers a check. It then reads the outcome from
 * the driver's ordered call list and answers offers through the stored replies. Replies, clock
 * changes and background ticks all come from the test, so the order of those steps decides what
 * the engine sees.
 */
#include "UpdateBannerKit/Ed25519.hpp"
#include "UpdateBannerKit/UpdateEngine.hpp"
#include "UpdateBannerKit/UpdateFeed.hpp"

#include "support/RecordingDriver.hpp"
#include "support/TestHttpsServer.hpp"
#include "support/TestKeys.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::RecordingDriver;
using corvane::test::TestCertificate;
using corvane::test::TestHttpsServer;
using corvane::test::TestSigner;

namespace {

// Made on first use and then shared by the whole run. A failure to make it is kept in its error
// field, which SetUp checks for each test.
const TestCertificate& certificate() {
    static const TestCertificate cert = TestCertificate::make();
    return cert;
}

TEST(UpdateFeed, VersionsCompareAsNumbers) {
    // Dereferences the parse result unchecked, so only well-formed versions may go through this
    // helper; the bad ones below call parseVersion directly.
    auto v = [](const char* s) { return *UpdateFeed::parseVersion(QString::fromLatin1(s)); };
    // As text 1.10 would sort before 1.9; here the parts compare as 10 against 9.
    EXPECT_GT(UpdateFeed::compareVersions(v("1.10"), v("1.9")), 0);
    EXPECT_GT(UpdateFeed::compareVersions(v("1.4"), v("1.3")), 0);
    EXPECT_EQ(UpdateFeed::compareVersions(v("1.4"), v("1.4.0")), 0);
    EXPECT_LT(UpdateFeed::compareVersions(v("2"), v("2.0.1")), 0);
    for (const char* bad : {"", "1..2", "1.x", "v1.2", "1.2 ", "1234567890", "-1"})
        EXPECT_FALSE(UpdateFeed::parseVersion(QString::fromLatin1(bad))) << bad;
}

TEST(UpdateFeed, MalformedItemsAreLeftOut) {
    // Has the right decoded length of 64 bytes but signs nothing. That is enough here, because
    // parsing checks only the shape of a signature.
    const QByteArray sig = QByteArray(64, 'a').toBase64();
    // Each bad item breaks one rule: a plain http address, a negative length, a signature that
    // decodes to 3 bytes, no download at all, a critical flag that is text instead of a boolean,
    // and a version that is no number. 2.6 may go without a download because it is
    // informationOnly.
    const QByteArray json = R"({"items":[
        {"version":"2.0","download":{"url":"https://x.test/a.deb","length":10,"signature":")" + sig + R"("}},
        {"version":"2.1","download":{"url":"http://x.test/a.deb","length":10,"signature":")" + sig + R"("}},
        {"version":"2.2","download":{"url":"https://x.test/a.deb","length":-1,"signature":")" + sig + R"("}},
        {"version":"2.3","download":{"url":"https://x.test/a.deb","length":10,"signature":"AAAA"}},
        {"version":"2.4"},
        {"version":"2.5","informationOnly":true,"critical":"yes"},
        {"version":"two"},
        {"version":"2.6","informationOnly":true}]})";
    auto parsed = UpdateFeed::parse(json);
    ASSERT_TRUE(std::holds_alternative<QList<UpdateItem>>(parsed));
    QStringList versions;
    for (const UpdateItem& i : std::get<QList<UpdateItem>>(parsed))
        versions << i.version;
    // One bad item does not sink the feed: the good ones around it survive, in feed order.
    EXPECT_EQ(versions, QStringList({"2.0", "2.6"}));
    // When the root is not an object, items is not an array, or the JSON is cut off or empty, the
    // whole parse fails and the result holds an error string instead of a list.
    for (const QByteArray& bad : {QByteArray("[]"), QByteArray("{\"items\":{}}"), QByteArray("{"), QByteArray()})
        EXPECT_TRUE(std::holds_alternative<QString>(UpdateFeed::parse(bad))) << bad.constData();
}

// GoogleTest builds a new fixture for each test, so settings, downloads, key and recorded calls
// start fresh. The engines use driver_ and callbacks that capture this; tests keep them as locals,
// so they are gone before the fixture is.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without a
        // certificate or a listening port.
        ASSERT_TRUE(certificate().error.isEmpty()) << certificate().error.toStdString();
        server_ = std::make_unique<TestHttpsServer>(certificate());
        ASSERT_NE(server_->port(), 0);
        settings_ = std::make_shared<QSettings>(dir_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        downloads_ = dir_.filePath(QStringLiteral("Downloads"));
    }

    // The callbacks read and write fixture members, so moving now_ later changes the time a
    // running engine sees, and revealed paths collect in revealed_.
    UpdateEngine::Config config(const QString& current = QStringLiteral("1.3")) {
        UpdateEngine::Config c;
        c.feedUrl = server_->url(QStringLiteral("/feed.json"));
        c.publicKey = signer_.publicKey();
        c.currentVersion = current;
        // Makes the engine accept the test server's own certificate; the untrusted-certificate
        // test clears this list.
        c.extraCaCertificates = {certificate().certificate};
        c.settings = settings_;
        c.now = [this] { return now_; };
        c.downloadsFolder = downloads_;
        c.reveal = [this](const QString& path) { revealed_ << path; };
        // 1,000 seconds, far beyond the 15-second waits, so no launch check cuts in and tests call
        // backgroundTick() themselves.
        c.launchDelayMs = 1000 * 1000;
        return c;
    }

    // Length and signature are both taken from file. A test that routes other bytes at this
    // address therefore gets a download that contradicts its own feed entry.
    QJsonObject itemJson(const QString& version, const QByteArray& file = "package bytes") {
        return QJsonObject{{"version", version},
                           {"description", "<p>Better</p>"},
                           {"download", QJsonObject{{"url", server_->url("/Corvane-" + version + ".deb").toString()},
                                                    {"length", file.size()},
                                                    {"signature", QString::fromLatin1(signer_.sign(file).toBase64())}}}};
    }

    void serveFeed(const QList<QJsonObject>& items, const TestSigner* signer = nullptr) {
        QJsonArray array;
        for (const auto& i : items)
            array.append(i);
        // Serialized once, then both served and signed, because the signature covers these exact
        // bytes and not the JSON's meaning.
        const QByteArray body = QJsonDocument(QJsonObject{{"items", array}}).toJson();
        server_->route("/feed.json", {200, body});
        // A signer passed in replaces the fixture's key for the feed signature only; the items
        // keep the signatures they came with.
        server_->route("/feed.json.sig", {200, (signer ? *signer : signer_).sign(body).toBase64()});
    }

    std::unique_ptr<UpdateEngine> startEngine(UpdateEngine::Config c) {
        auto engine = std::make_unique<UpdateEngine>(std::move(c), driver_);
        QString error;
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(engine->start(&error)) << error.toStdString();
        return engine;
    }

    // Runs a user check and waits until the engine has said something.
    void userCheck(UpdateEngine& engine) {
        // Clears calls and errors so that the wait below can't be met by an earlier check. The
        // found list is kept, so tests take the latest offer with back().
        driver_.calls.clear();
        driver_.errors.clear();
        engine.checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(driver_.calls.size() > 1, 15000);  // userCheckStarted, then the outcome
    }

    QStringList downloadedFiles() const {
        // Hidden files are listed too, so a leftover partial file with a leading dot would also be
        // noticed.
        return QDir(downloads_).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir_;
    std::unique_ptr<TestHttpsServer> server_;
    TestSigner signer_;
    std::shared_ptr<QSettings> settings_;
    QString downloads_;
    // A fixed start time, moved by hand in the background test, so nothing depends on the real
    // clock.
    QDateTime now_ = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    RecordingDriver driver_;
    QStringList revealed_;
};

TEST_F(EngineTest, OffersTheNewestVersionAboveOurs) {
    struct Case { const char* current; QStringList feed; const char* offered; };
    // In the second case the newest version is neither first nor last in the feed, and it beats
    // 1.9.5 only when 10 is compared as a number. The third offers nothing, as an equal version is
    // not an update.
    const Case cases[] = {
        {"1.3", {"1.4"}, "1.4"},
        {"1.9", {"1.9.5", "1.10", "1.2"}, "1.10"},
        {"1.4", {"1.4", "1.3"}, nullptr},
    };
    for (const Case& c : cases) {
        QList<QJsonObject> items;
        for (const QString& v : c.feed)
            items << itemJson(v);
        serveFeed(items);
        auto engine = startEngine(config(QString::fromLatin1(c.current)));
        userCheck(*engine);
        if (c.offered) {
            ASSERT_EQ(driver_.calls.last(), QStringLiteral("updateFound")) << c.current;
            EXPECT_EQ(driver_.found.back().item.version, QString::fromLatin1(c.offered));
            EXPECT_TRUE(driver_.found.back().state.userInitiated);
            EXPECT_EQ(driver_.found.back().item.description, QStringLiteral("<p>Better</p>"));
            // Answering ends the session at once, which is why the engine must already be idle
            // below without any further wait.
            driver_.found.back().reply(UpdateUserChoice::dismiss);
        } else {
            EXPECT_EQ(driver_.calls.last(), QStringLiteral("updateNotFound")) << c.current;
        }
        EXPECT_TRUE(engine->isIdle());
    }
}

TEST_F(EngineTest, AFeedThatIsNotSignedByOurKeyIsNeverRead) {
    TestSigner stranger;
    struct Case { const char* name; std::function<void()> serve; };
    const Case cases[] = {
        {"TamperedByte", [&] {
             serveFeed({itemJson("1.4")});
             QJsonArray a{itemJson("1.4")};
             QByteArray body = QJsonDocument(QJsonObject{{"items", a}}).toJson();
             const QByteArray sig = signer_.sign(body).toBase64();
             // Changed after signing: the first 1.4 becomes 9.4. The body stays valid JSON of the
             // same length, so only the signature check can notice.
             body[body.indexOf("1.4")] = '9';
             server_->route("/feed.json", {200, body});
             server_->route("/feed.json.sig", {200, sig});
         }},
        {"MissingSignature", [&] {
             serveFeed({itemJson("1.4")});
             server_->route("/feed.json.sig", {404, "gone"});
         }},
        {"AnotherKey", [&] { serveFeed({itemJson("1.4")}, &stranger); }},
        {"GarbageSignature", [&] {
             serveFeed({itemJson("1.4")});
             // Text that can't be decoded must end in the same message as a missing file or a
             // wrong key.
             server_->route("/feed.json.sig", {200, "not base64 at all!"});
         }},
    };
    for (const Case& c : cases) {
        c.serve();
        auto engine = startEngine(config());
        userCheck(*engine);
        EXPECT_EQ(driver_.calls.last(), QStringLiteral("updaterError")) << c.name;
        EXPECT_EQ(driver_.errors.value(0), QStringLiteral("The update information isn’t signed correctly.")) << c.name;
        // Offers are not cleared between cases, so this also covers the cases before.
        EXPECT_TRUE(driver_.found.empty()) << c.name;
    }
}

TEST_F(EngineTest, OversizedFeedsAreAbortedUnread) {
    for (bool announced : {true, false}) {
        // One byte over the limit. Announced, the size is known from the header; without a length
        // the engine has to count the bytes as they arrive.
        TestHttpsServer::Response big{200, QByteArray(UpdateFeed::maxFeedBytes + 1, ' ')};
        big.omitLength = !announced;
        server_->route("/feed.json", big);
        // Correctly signed, so size is the only thing left to object to.
        server_->route("/feed.json.sig", {200, signer_.sign(big.body).toBase64()});
        auto engine = startEngine(config());
        userCheck(*engine);
        EXPECT_EQ(driver_.errors.value(0), QStringLiteral("The update information is too large.")) << announced;
        // The size error must come before the signature is even requested. The request list covers
        // both rounds.
        for (const auto& r : server_->requests())
            EXPECT_NE(r.path, QByteArray("/feed.json.sig"));
    }
    // Exactly at the cap is fine.
    QByteArray body = QJsonDocument(QJsonObject{{"items", QJsonArray{}}}).toJson(QJsonDocument::Compact);
    // Trailing spaces are valid JSON, so padding brings the body to exactly maxFeedBytes without
    // changing its meaning.
    body += QByteArray(UpdateFeed::maxFeedBytes - body.size(), ' ');
    server_->route("/feed.json", {200, body});
    server_->route("/feed.json.sig", {200, signer_.sign(body).toBase64()});
    auto engine = startEngine(config());
    userCheck(*engine);
    EXPECT_EQ(driver_.calls.last(), QStringLiteral("updateNotFound"));
}

TEST_F(EngineTest, FeedRedirectsStayOnItsOrigin) {
    serveFeed({itemJson("1.4")});
    // Holds the same items as serveFeed's body and so the same bytes, which lets the signature at
    // /feed.json.sig fit the moved feed too.
    const QByteArray feed = QJsonDocument(QJsonObject{{"items", QJsonArray{itemJson("1.4")}}}).toJson();
    server_->route("/moved.json", {200, feed});
    server_->route("/moved.json.sig", {200, signer_.sign(feed).toBase64()});
    struct Case { const char* name; QByteArray location; bool works; };
    // An origin is scheme, host and port. The second case changes the scheme and the third only
    // the port, and each is enough for a refusal.
    const Case cases[] = {
        {"SameOrigin", server_->url("/moved.json").toEncoded(), true},
        {"PlainHttp", "http://127.0.0.1:" + QByteArray::number(server_->port()) + "/moved.json", false},
        {"OtherPort", "https://127.0.0.1:" + QByteArray::number(server_->port() + 1) + "/moved.json", false},
    };
    for (const Case& c : cases) {
        // Replaces only the feed route; the signature route from serveFeed stays in place.
        server_->route("/feed.json", {302, {}, {{"Location", c.location}}});
        auto engine = startEngine(config());
        userCheck(*engine);
        if (c.works) {
            // Followed: the feed is read from the new address, its signature from the feed's own.
            EXPECT_EQ(driver_.calls.last(), QStringLiteral("updateFound"));
            bool moved = false;
            for (const auto& r : server_->requests())
                moved |= r.path == "/moved.json";
            EXPECT_TRUE(moved);
        } else {
            EXPECT_EQ(driver_.errors.value(0), QStringLiteral("The update server redirected to an address that isn’t allowed."))
                << c.name;
        }
    }
}

TEST_F(EngineTest, AnUntrustedCertificateFails) {
    serveFeed({itemJson("1.4")});
    auto c = config();
    // Without the extra certificate nothing vouches for the server, so the check must end in a
    // connection error even though the feed is correctly signed.
    c.extraCaCertificates.clear();
    auto engine = startEngine(c);
    userCheck(*engine);
    EXPECT_EQ(driver_.calls.last(), QStringLiteral("updaterError"));
    EXPECT_TRUE(driver_.errors.value(0).startsWith(QStringLiteral("Couldn’t reach the update server: ")));
    EXPECT_TRUE(driver_.found.empty());
}

class DownloadTest : public EngineTest {
protected:
    // Offers 1.4, answers install, and waits for the engine to finish.
    void install(UpdateEngine& engine) {
        userCheck(engine);
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_EQ(driver_.calls.last(), QStringLiteral("updateFound"));
        QSignalSpy idle(&engine, &UpdateEngine::idle);
        driver_.found.back().reply(UpdateUserChoice::install);
        // Searches the whole list rather than its last entry, because an error is followed by
        // installationDismissed.
        QTRY_VERIFY_WITH_TIMEOUT(driver_.calls.contains(QStringLiteral("readyToInstall")) ||
                                     driver_.calls.contains(QStringLiteral("updaterError")),
                                 15000);
    }
};

TEST_F(DownloadTest, AGoodDownloadIsSavedAndRevealed) {
    const QByteArray file = "the new package";
    serveFeed({itemJson("1.4", file)});
    server_->route("/Corvane-1.4.deb", {200, file});
    QDir().mkpath(downloads_);
    // Takes the name the download would get, which forces the saved file to become "Corvane-1.4
    // (2).deb".
    QFile existing(QDir(downloads_).filePath(QStringLiteral("Corvane-1.4.deb")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();

    auto engine = startEngine(config());
    install(*engine);
    // Calling an empty std::function throws, so the test stops here if the engine never got as far
    // as readyToInstall.
    ASSERT_TRUE(driver_.readyReply);
    EXPECT_EQ(driver_.expectedLength, quint64(file.size()));
    // The second yes: the first started the download, this one finishes it, and the file is
    // revealed before the call returns.
    driver_.readyReply(UpdateUserChoice::install);
    const QString saved = QDir(downloads_).filePath(QStringLiteral("Corvane-1.4 (2).deb"));
    EXPECT_EQ(revealed_, QStringList{saved});
    QFile in(saved);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), file);
    // The listing is sorted by name, and a space sorts before a dot, so the numbered copy comes
    // first.
    EXPECT_EQ(downloadedFiles(), QStringList({"Corvane-1.4 (2).deb", "Corvane-1.4.deb"}));
    existing.open(QIODevice::ReadOnly);
    EXPECT_EQ(existing.readAll(), QByteArray("mine"));  // never overwritten
    EXPECT_EQ(driver_.calls.last(), QStringLiteral("installationDismissed"));
    EXPECT_TRUE(engine->isIdle());
}

TEST_F(DownloadTest, BadDownloadsAreDeleted) {
    struct Case { const char* name; QByteArray served; bool omitLength; const char* error; };
    const QByteArray file = "the new package";
    // The feed announces 15 bytes. BadSignature also has 15, so only the signature can fail; the
    // overlong ones have 23 and Short has 7. OverlongUnannounced sends no length, so it is caught
    // only by counting received bytes.
    const Case cases[] = {
        {"BadSignature", "the new packagE", false, "The download isn’t signed correctly, so it was deleted."},
        {"Overlong", file + "and more", false, "The download is larger than announced, so it was stopped."},
        {"OverlongUnannounced", file + "and more", true, "The download is larger than announced, so it was stopped."},
        {"Short", "the new", false, "The download is shorter than announced, so it was deleted."},
    };
    for (const Case& c : cases) {
        serveFeed({itemJson("1.4", file)});
        TestHttpsServer::Response r{200, c.served};
        r.omitLength = c.omitLength;
        server_->route("/Corvane-1.4.deb", r);
        auto engine = startEngine(config());
        install(*engine);
        EXPECT_EQ(driver_.errors.value(0), QString::fromUtf8(c.error)) << c.name;
        EXPECT_EQ(driver_.calls.last(), QStringLiteral("installationDismissed")) << c.name;
        EXPECT_TRUE(downloadedFiles().isEmpty()) << c.name << downloadedFiles().join(',').toStdString();
        EXPECT_TRUE(revealed_.isEmpty());
    }
}

TEST_F(EngineTest, BackgroundChecksRunDailyAndHonourSkips) {
    serveFeed({itemJson("1.4")});
    auto engine = startEngine(config());
    // Counts over the whole test, and matches the exact path so that signature requests are left
    // out.
    auto feedRequests = [&] {
        int n = 0;
        for (const auto& r : server_->requests())
            n += r.path == "/feed.json";
        return n;
    };

    engine->backgroundTick();  // first time: ask before checking on our own
    ASSERT_EQ(driver_.calls, QStringList{QStringLiteral("permissionRequest")});
    engine->backgroundTick();  // still waiting for the answer: not asked twice
    EXPECT_EQ(driver_.calls.size(), 1);
    // Consent itself starts the first check; no further tick is needed for the offer to arrive.
    driver_.permissionReply(true);
    EXPECT_TRUE(engine->automaticChecksEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!driver_.found.empty(), 15000);
    EXPECT_FALSE(driver_.found.back().state.userInitiated);
    driver_.found.back().reply(UpdateUserChoice::skip);
    EXPECT_TRUE(engine->isIdle());

    now_ = now_.addSecs(23 * 3600);
    engine->backgroundTick();
    // Gives a request that should not happen time to reach the server before the count is
    // compared.
    QTest::qWait(50);
    EXPECT_EQ(feedRequests(), 1);  // not a day yet

    now_ = now_.addSecs(3600);
    // A check that finds only the skipped version makes no offer, so the idle signal shows its
    // end. The spy must exist before the tick or it could miss it.
    QSignalSpy idle(engine.get(), &UpdateEngine::idle);
    engine->backgroundTick();
    QTRY_VERIFY_WITH_TIMEOUT(idle.count() > 0, 15000);
    EXPECT_EQ(feedRequests(), 2);
    EXPECT_EQ(driver_.found.size(), 1u);  // the skipped version is not offered again

    userCheck(*engine);  // but the user asking gets it
    EXPECT_EQ(driver_.calls.last(), QStringLiteral("updateFound"));
    // A second request while the offer waits brings it forward instead of checking again.
    engine->checkForUpdates();
    EXPECT_EQ(driver_.calls.last(), QStringLiteral("updateInFocus"));
    EXPECT_EQ(feedRequests(), 3);

    // Refusing background checks stops them.
    settings_->setValue(QStringLiteral("updates/automaticChecks"), false);
    // Closes the waiting offer, so the silence after three days comes from the setting and not
    // from a session still open.
    driver_.found.back().reply(UpdateUserChoice::dismiss);
    now_ = now_.addDays(3);
    engine->backgroundTick();
    QTest::qWait(50);
    EXPECT_EQ(feedRequests(), 3);
}

TEST(UpdateEngineStart, NeedsAnHttpsFeedAndAKey) {
    RecordingDriver driver;
    UpdateEngine::Config c;
    c.feedUrl = QUrl(QStringLiteral("http://example.org/feed.json"));
    // Only the length matters for start(): any 32 bytes will do, and 31 are refused below. Each
    // refused config has just one thing wrong.
    c.publicKey = QByteArray(32, 'k');
    QString error;
    EXPECT_FALSE(UpdateEngine(c, driver).start(&error));
    c.feedUrl = QUrl(QStringLiteral("https://example.org/feed.json"));
    c.publicKey = QByteArray(31, 'k');
    EXPECT_FALSE(UpdateEngine(c, driver).start(&error));
    c.publicKey = QByteArray(32, 'k');
    EXPECT_TRUE(UpdateEngine(c, driver).start(&error));
}

TEST(Ed25519, VerifiesOnlyTheExactBytes) {
    TestSigner signer;
    const QByteArray message = "feed bytes";
    const QByteArray signature = signer.sign(message);
    EXPECT_TRUE(verifyEd25519(signer.publicKey(), message, signature));
    EXPECT_FALSE(verifyEd25519(signer.publicKey(), "feed byteS", signature));
    // A new signer has its own key pair, so a genuine signature fails under a stranger's key.
    EXPECT_FALSE(verifyEd25519(TestSigner().publicKey(), message, signature));
    EXPECT_FALSE(verifyEd25519(signer.publicKey(), message, signature.left(63)));
    EXPECT_FALSE(verifyEd25519(signer.publicKey().left(31), message, signature));
    // White space around the text is tolerated, as in a signature file that ends with a newline.
    EXPECT_EQ(decodeBase64Exactly(" " + signature.toBase64() + "\n", 64), signature);
    // 48 bytes encode to exactly 64 characters, so this proves that the expected size counts
    // decoded bytes, not text length.
    EXPECT_TRUE(decodeBase64Exactly(signature.left(48).toBase64(), 64).isEmpty());
    EXPECT_TRUE(decodeBase64Exactly("@@@@", 3).isEmpty());
}

}  // namespace
