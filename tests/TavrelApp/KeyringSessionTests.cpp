// The real keyring: the key store and the application model over the Secret Service.

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/KeyStore.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/platform/SecretStore.hpp"
#include "support/Fakes.hpp"
#include "support/KeyFixtures.hpp"
#include "support/KeyringSession.hpp"
#include "support/TestSupport.hpp"
#include "support/XSession.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {

// True in the child process that `runInKeyringSession` starts with this variable set. An unset
// variable reads as an empty string and gives false.
bool insideKeyringSession() { return qEnvironmentVariable("CORVANE_KEYRING_SESSION") == QLatin1String("1"); }

// Locks the login collection through the Secret Service on the session bus. True means that the
// service answered without a D-Bus error; the contents of the reply aren't looked at. It acts on
// whichever session bus the process has, so call it only inside the private session.
bool lockLoginCollection() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    // Lock takes an array of object paths. The typed list wrapped in a variant is sent as one such
    // argument.
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Runs secret-tool and returns both of its output streams as one text, which callers search and
// also print on failure. If the tool can't start or takes longer than 30 seconds, the result is
// whatever was read, possibly nothing.
QString secretTool(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("secret-tool"), arguments);
    // Ends the tool's standard input, so it can't sit waiting for something to be typed.
    tool.closeWriteChannel();
    tool.waitForFinished(30000);
    return QString::fromUtf8(tool.readAll());
}

// Starts this same test program again under dbus-run-session, limited to `filter`, with its own
// home, bus and unlocked keyring. Check `skipped` first: when it is set, nothing was run and the
// other results mean nothing.
KeyringSessionRun runInKeyringSession(const QString& filter) {
    KeyringSessionRun run;
    // The child carries the flag, so a test that calls this from inside a session is turned away
    // instead of starting sessions within sessions.
    if (insideKeyringSession()) {
        run.skipped = QStringLiteral("already inside a keyring session");
        return run;
    }
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
        if (!haveTool(tool)) {
            run.skipped = QString::fromLatin1(tool) + QStringLiteral(" is not installed");
            return run;
        }
    // Must outlive the child, whose environment is built on this path; it is removed when the
    // function returns, after the session has ended or been killed.
    QTemporaryDir home;
    // Only what the run needs, and no bus of the user's.
    QProcessEnvironment env = privateEnvironment(home.path(), {"PATH", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"});
    if (insideXSession()) {
        // The private X server this run was given, never the user's display.
        for (const char* name : {"DISPLAY", "XDG_SESSION_TYPE", "CORVANE_X_SESSION"})
            env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // Tells the child that it may run the keyring tests, and keeps it from starting another
    // session.
    env.insert(QStringLiteral("CORVANE_KEYRING_SESSION"), QStringLiteral("1"));
    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::MergedChannels);
    // With `sh -c`, the arguments after the script become $0, here the test program, and $1, the
    // filter. The daemon reads the unlocking password from standard input. Exit code 90 marks a
    // keyring that didn't start, and `exec` lets the test program's own exit code become the
    // shell's.
    const QString script = QStringLiteral(
        "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90; "
        "exec \"$0\" --gtest_filter=\"$1\"");
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                   QCoreApplication::applicationFilePath(), filter});
    run.finished = session.waitForFinished(240000);
    // After four minutes the session is killed. The second wait lets the process end, so that its
    // output so far can be read below.
    if (!run.finished) {
        session.kill();
        session.waitForFinished(5000);
    }
    run.output = QString::fromUtf8(session.readAll());
    // An exit code has a meaning only after a normal exit; a crash or the kill above is reported
    // as -1, which can't be mistaken for success.
    run.exitCode = session.exitStatus() == QProcess::NormalExit ? session.exitCode() : -1;
    return run;
}

namespace {

using Outcome = SecretStore::Lookup::Outcome;

// Each keyring test runs in a session of its own, so a locked keyring stays with its test.
class KeyringSession : public ::testing::TestWithParam<const char*> {};

// The outer half of each keyring test: it runs one named test in a child session and judges it
// from outside, attaching the child's whole output to a failure.
TEST_P(KeyringSession, PassesInsideAPrivateSessionBus) {
    const KeyringSessionRun run = runInKeyringSession(QString::fromLatin1(GetParam()));
    if (!run.skipped.isEmpty()) GTEST_SKIP() << run.skipped.toStdString();
    ASSERT_TRUE(run.finished) << "the keyring session did not end";
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Exit code 0 isn't enough: a filter that matches nothing, or a test that skips itself, also
    // ends with 0. The summary line shows that one test really ran and passed.
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

// The tests below run inside the session; the list names each once.
INSTANTIATE_TEST_SUITE_P(Real, KeyringSession,
                         ::testing::Values("KeyringStore.StoresReplacesAndShowsItsLabel",
                                           "KeyringStore.ItemsOfAnotherLengthReadAbsent",
                                           "KeyringStore.ALockedKeyringIsUnavailable",
                                           "KeyringModel.OpensAKeyringKeyOnSelection",
                                           "KeyringModel.ALockedKeyringIsNoMissingSecret",
                                           "KeyringModel.MakingWithALockedKeyringLeavesNothing",
                                           "KeyringWindow.MakesLocksOpensRenamesAndDeletesKeys"));

class KeyringStore : public ::testing::Test {
protected:
    // The fixture tests talk to whatever keyring the session bus offers, so they are meant for the
    // private session only.
    void SetUp() override { CORVANE_KEYRING_SESSION_ONLY(); }
    QTemporaryDir dir;
    SecretServiceStore secrets;
    KeyStore store{dir.path() + "/Keys", secrets};
    // A new random id for each test, so no item from elsewhere can match. `account` is its text
    // form, under which the key store files the secret, and must be declared after it.
    tavrel::UUID id = tavrel::UUID::random();
    QString account = QString::fromStdString(id.string());
};

TEST_F(KeyringStore, StoresReplacesAndShowsItsLabel) {
    EXPECT_EQ(store.loadKeySecret(id).outcome, Outcome::absent);
    store.storeKeySecret(secretOf('1'), id, u"Q3 “clients”");
    auto found = store.loadKeySecret(id);
    ASSERT_EQ(found.outcome, Outcome::found) << found.reason.toStdString();
    EXPECT_EQ(found.secret, secretOf('1'));
    // Asks a separate program for the item, which proves the service, account and label as they
    // are really stored and not just as the store reads them back.
    const QString listed = secretTool({"search", "--all", "service", "com.quarnel.Tavrel.key", "account", account});
    EXPECT_TRUE(listed.contains(QStringLiteral("label = Corvane key: Q3 “clients”"))) << listed.toStdString();

    store.storeKeySecret(secretOf('2'), id, u"Renamed");
    EXPECT_EQ(store.loadKeySecret(id).secret, secretOf('2'));
    const QString replaced = secretTool({"search", "--all", "service", "com.quarnel.Tavrel.key", "account", account});
    // `--all` lists every match, so a second store that added an item instead of replacing the
    // first would show two labels here.
    EXPECT_EQ(replaced.count(QStringLiteral("label = ")), 1) << replaced.toStdString();

    store.deleteKeySecret(id);
    EXPECT_EQ(store.loadKeySecret(id).outcome, Outcome::absent);
}

TEST_F(KeyringStore, ItemsOfAnotherLengthReadAbsent) {
    for (std::size_t length : {31u, 33u}) {
        // Written through `secrets` directly to plant a length of 31 or 33 bytes. The first check
        // shows that the keyring returns it whole, so it is the key store that turns it into an
        // absent secret.
        secrets.store(QStringLiteral("com.quarnel.Tavrel.key"), account, QStringLiteral("odd"),
                      tavrel::crypto::SecretBytes(std::string(length, 'x')));
        EXPECT_EQ(secrets.load(QStringLiteral("com.quarnel.Tavrel.key"), account).secret.size(), length);
        EXPECT_EQ(store.loadKeySecret(id).outcome, Outcome::absent) << length;
    }
}

TEST_F(KeyringStore, ALockedKeyringIsUnavailable) {
    store.storeKeySecret(secretOf('1'), id, u"Key");
    // Fatal, because with the collection still open the checks below would be about the wrong
    // state.
    ASSERT_TRUE(lockLoginCollection());
    const auto locked = store.loadKeySecret(id);
    EXPECT_EQ(locked.outcome, Outcome::unavailable);
    EXPECT_FALSE(locked.reason.isEmpty());
    // A new id, so the refusal concerns storing as such and not the replacement of an existing
    // item.
    EXPECT_THROW(store.storeKeySecret(secretOf('2'), tavrel::UUID::random(), u"Other"), SecretStore::Refused);
}

class KeyringModel : public KeyringStore {
protected:
    Settings settings{dir.path() + "/Corvane.conf"};
    FakeFilePrompter prompter;
    FakeClipboard clipboard;
    // A keyring key saved with its secret in the real keyring, remembered as the last key.
    tavrel::KeyFile addRememberedKey() {
        // Uses the fixture's id, so `account` names this key both in the keyring and in the
        // settings. Call this before making the model, which picks up the last key when it is
        // constructed.
        const tavrel::KeyFile file = keyringFile(u"Ring", dayOf2024(1), secretOf('r'), id);
        store.saveKeyFile(file);
        store.storeKeySecret(secretOf('r'), id, u"Ring");
        settings.setLastKey(account);
        return file;
    }
};

TEST_F(KeyringModel, OpensAKeyringKeyOnSelection) {
    addRememberedKey();
    AppModel model(store, settings, prompter, clipboard);
    // Constructing the model is enough to select and open the remembered key; nothing here asks
    // for it.
    EXPECT_EQ(model.selection(), id);
    EXPECT_NE(model.openKey(id), nullptr);
    // The text after `<<` is evaluated only when the check fails, that is when there is a problem
    // to read.
    EXPECT_FALSE(model.problem().has_value()) << model.problem()->message.toStdString();
}

TEST_F(KeyringModel, ALockedKeyringIsNoMissingSecret) {
    addRememberedKey();
    // Locked after the secret is saved, since saving needs an open keyring, and before the model
    // is made, since that is when it tries to open the key.
    ASSERT_TRUE(lockLoginCollection());
    AppModel model(store, settings, prompter, clipboard);
    EXPECT_EQ(model.selection(), id);
    EXPECT_EQ(model.openKey(id), nullptr);
    ASSERT_TRUE(model.problem().has_value());
    EXPECT_EQ(model.problem()->title, QStringLiteral("The key couldn’t be opened"));
    // Only the beginning and the end are compared, because the reason in parentheses comes from
    // the keyring and can differ.
    EXPECT_TRUE(model.problem()->message.startsWith(QStringLiteral("The system keyring is locked or isn’t running (")))
        << model.problem()->message.toStdString();
    EXPECT_TRUE(model.problem()->message.endsWith(QStringLiteral("). Unlock it and try again.")));
}

TEST_F(KeyringModel, MakingWithALockedKeyringLeavesNothing) {
    AppModel model(store, settings, prompter, clipboard);
    ASSERT_TRUE(lockLoginCollection());
    auto made = model.createKey(QStringLiteral("New"), std::nullopt);
    // Already finished on return: the refusal is handled within the call, with no background work
    // left to wait for.
    ASSERT_TRUE(made.isFinished());
    ASSERT_TRUE(model.problem().has_value());
    EXPECT_EQ(model.problem()->title, QStringLiteral("The key couldn’t be made"));
    EXPECT_TRUE(model.problem()->message.startsWith(QStringLiteral("The key couldn’t be saved in the system keyring (error ")))
        << model.problem()->message.toStdString();
    EXPECT_TRUE(model.keys().empty());
    EXPECT_FALSE(model.selection().has_value());
    // Holds as well when the folder was never made. Together with the empty key list it shows that
    // no key file outlives a secret that couldn't be stored.
    EXPECT_TRUE(QDir(dir.path() + "/Keys").isEmpty());
}

// Outside any session: no bus to reach, so nothing is read or written, and nothing falls back.
TEST(SecretServiceStoreWithoutBus, IsUnavailableAndRefusesToStore) {
    if (insideKeyringSession()) GTEST_SKIP() << "needs the ordinary run, without a bus";
    QTemporaryDir dir;
    // Names a socket in a new, empty folder, so connecting fails. It is set before the store is
    // made, and clearing DISPLAY closes the way to a bus through an X display.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.path() + "/no-bus").toUtf8());
    qunsetenv("DISPLAY");
    SecretServiceStore secrets;
    KeyStore store{dir.path() + "/Keys", secrets};
    const tavrel::UUID id = tavrel::UUID::random();
    const auto lookup = store.loadKeySecret(id);
    EXPECT_EQ(lookup.outcome, Outcome::unavailable);
    EXPECT_FALSE(lookup.reason.isEmpty());
    try {
        store.storeKeySecret(secretOf('1'), id, u"Key");
        ADD_FAILURE() << "a secret was stored without a keyring";
    } catch (const SecretStore::Refused& refused) {
        // What follows “(error ” depends on the failure, so only the fixed beginning is compared.
        EXPECT_TRUE(QString::fromUtf8(refused.what()).startsWith(QStringLiteral("The key couldn’t be saved in the system keyring (error ")))
            << refused.what();
    }
}

}  // namespace
}  // namespace corvane::test
