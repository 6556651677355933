// The application as a user starts it: the real program in a private X server (its window, tray
// icon, grab, quit rule and second start), and the first screen over the real keyring.

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/DetailView.hpp"
#include "TavrelApp/GlobalHotKey.hpp"
#include "TavrelApp/KeyStore.hpp"
#include "TavrelApp/MainWindow.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/TavrelApp.hpp"
#include "TavrelApp/platform/Beep.hpp"
#include "TavrelApp/platform/SecretStore.hpp"
#include "support/Fakes.hpp"
#include "support/KeyFixtures.hpp"
#include "support/KeyringSession.hpp"
#include "support/TestSupport.hpp"
#include "support/XSession.hpp"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

// ---- The X server as another client sees it ----

struct XWindow {
    xcb_window_t id = 0;
    QRect geometry;
    QSize minimum;  // from WM_NORMAL_HINTS; empty when it sets none
};

class XClient {
public:
    XClient() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~XClient() { xcb_disconnect(connection_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return !xcb_connection_has_error(connection_); }

    // The viewable windows whose _NET_WM_PID is `pid`, at any depth (a tray icon is docked
    // inside the tray's window).
    std::vector<XWindow> shownWindowsOf(qint64 pid) {
        std::vector<XWindow> found;
        walk(root(), pid, found);
        return found;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(xcb_window_t window) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // Whether this client can grab Ctrl+Alt+Super+R: no other client holds it. Let go at once.
    bool chordIsFree() {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x0072);
        const xcb_keycode_t keycode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 0, root(), modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC));
        const bool free = error == nullptr;
        std::free(error);
        if (free) xcb_request_check(connection_, xcb_ungrab_key_checked(connection_, keycode, root(), modifiers));
        return free;
    }

private:
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        std::vector<uint32_t> values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, type, 0, 32), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    void walk(xcb_window_t window, qint64 pid, std::vector<XWindow>& found) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count; ++i) {
            const xcb_window_t child = children[i];
            const std::vector<uint32_t> owner = cardinals(child, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, child), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!owner.empty() && owner[0] == uint32_t(pid) && viewable) {
                XWindow shown;
                shown.id = child;
                xcb_get_geometry_reply_t* geometry =
                    xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, child), nullptr);
                if (geometry) shown.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
                std::free(geometry);
                // WM_SIZE_HINTS: flags, then x, y, width, height, min width, min height…
                const std::vector<uint32_t> hints = cardinals(child, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
                if (hints.size() >= 7 && (hints[0] & (1u << 4))) shown.minimum = QSize(int(hints[5]), int(hints[6]));
                found.push_back(shown);
            }
            walk(child, pid, found);
        }
        std::free(tree);
    }

    xcb_connection_t* connection_;
};

// ---- The program in the X session ----

class Program : public ::testing::Test {
protected:
    QTemporaryDir home;
    QProcessEnvironment env;

    void SetUp() override {
        CORVANE_X_SESSION_ONLY();
        ASSERT_TRUE(home.isValid());
        env = privateEnvironment(home.path(), {"PATH", "LANG", "DISPLAY", "UBSAN_OPTIONS", "LSAN_OPTIONS", "XDG_SESSION_TYPE"});
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        ASSERT_TRUE(QTest::qWaitFor([] { return trayIsTaken(); }, 10000)) << "trayer did not take the tray";
    }

    static bool trayIsTaken();

    // The settings file the program will read, written before it starts.
    void presetTray(bool on) {
        Settings settings(home.filePath(QStringLiteral("config/Corvane/Corvane.conf")));
        settings.setShowInMenuBar(on);
    }

    void start(QProcess& process) {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CORVANE_PROGRAM), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Waits until the program shows `count` windows; the largest comes first.
    std::vector<XWindow> waitForWindows(XClient& x, qint64 pid, std::size_t count, int timeoutMs = 60000) {
        std::vector<XWindow> shown;
        (void)QTest::qWaitFor([&] { return (shown = x.shownWindowsOf(pid)).size() == count; }, timeoutMs);
        std::sort(shown.begin(), shown.end(), [](const XWindow& a, const XWindow& b) {
            return a.geometry.width() * a.geometry.height() > b.geometry.width() * b.geometry.height();
        });
        return shown;
    }

    // As waitForWindows, and then until the largest is the main window at its first size: a
    // heavily loaded machine can map a window before its last configure lands.
    std::vector<XWindow> waitForMainWindow(XClient& x, qint64 pid, std::size_t count) {
        std::vector<XWindow> shown = waitForWindows(x, pid, count);
        (void)QTest::qWaitFor([&] {
            shown = waitForWindows(x, pid, count, 1000);
            return shown.size() == count && shown[0].geometry.size() == QSize(1180, 760);
        }, 20000);
        return shown;
    }

    static std::string sizes(const std::vector<XWindow>& shown) {
        std::string text;
        for (const XWindow& window : shown)
            text += (text.empty() ? "" : ", ") + std::to_string(window.geometry.width()) + "x" +
                    std::to_string(window.geometry.height());
        return text;
    }

    static void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

bool Program::trayIsTaken() {
    // As the program asks it: the tray selection has an owner.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const char* name = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

TEST_F(Program, FreshSettingsShowOneWindowGrabNothingAndQuitWhenItCloses) {
    XClient x;
    ASSERT_TRUE(x.ok());
    QProcess corvane;
    start(corvane);
    std::vector<XWindow> shown = waitForMainWindow(x, corvane.processId(), 1);
    ASSERT_EQ(shown.size(), 1u) << corvane.readAll().toStdString();
    EXPECT_EQ(shown[0].geometry.size(), QSize(1180, 760)) << sizes(shown);
    EXPECT_EQ(shown[0].minimum, QSize(900, 600));
    // A tray is there, yet no icon joins the window, and the chord is anyone's.
    QTest::qWait(1500);
    EXPECT_EQ(x.shownWindowsOf(corvane.processId()).size(), 1u);
    EXPECT_TRUE(x.chordIsFree());

    x.close(shown[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return corvane.state() == QProcess::NotRunning; }, 30000))
        << "closing the window did not end the program";
    EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(corvane.exitCode(), 0) << corvane.readAll().toStdString();
}

TEST_F(Program, WithTheTrayItLivesOnAndASecondStartShowsItsWindow) {
    presetTray(true);
    XClient x;
    ASSERT_TRUE(x.ok());
    QProcess corvane;
    start(corvane);
    // The main window and the tray icon, and the chord held by the program.
    std::vector<XWindow> shown = waitForMainWindow(x, corvane.processId(), 2);
    ASSERT_EQ(shown.size(), 2u) << corvane.readAll().toStdString();
    EXPECT_EQ(shown[0].geometry.size(), QSize(1180, 760)) << sizes(shown);
    // The icon is sized by the tray once docked.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        shown = waitForWindows(x, corvane.processId(), 2, 1000);
        return shown.size() == 2 && shown[1].geometry.width() <= 64;
    }, 20000)) << sizes(shown);
    // One look after the start has settled: the look itself grabs the chord for a moment, so
    // looking again and again could take it from the program while it grabs.
    QTest::qWait(3000);
    ASSERT_FALSE(x.chordIsFree());

    x.close(shown[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return x.shownWindowsOf(corvane.processId()).size() == 1; }, 10000));
    QTest::qWait(1000);
    EXPECT_EQ(corvane.state(), QProcess::Running);

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    shown = waitForMainWindow(x, corvane.processId(), 2);
    // The same window again (Qt may give it a new X id when it shows again).
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].geometry.size(), QSize(1180, 760)) << sizes(shown);
    EXPECT_EQ(corvane.state(), QProcess::Running);
    stop(corvane);
}

// ---- The first screen over the real keyring ----

class SilentBeep final : public Beep {
public:
    void beep() override {}
};

QString shotsFolder() {
    const QString folder = QStringLiteral(CORVANE_SHOTS_OUTPUT);
    QDir().mkpath(folder);
    return folder;
}

// Inside a private session bus and X server: the program's own objects over the real keyring.
class KeyringStart : public ::testing::Test {
protected:
    QTemporaryDir dir;
    SecretServiceStore secrets;
    KeyStore store{dir.path() + "/Keys", secrets};
    Settings settings{dir.path() + "/Corvane.conf"};
    FakeFilePrompter prompter;
    FakeClipboard clipboard;
    SilentBeep beep;
    tavrel::UUID id = tavrel::UUID::random();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<TavrelApp> shell;

    void SetUp() override {
        CORVANE_KEYRING_SESSION_ONLY();
        CORVANE_X_SESSION_ONLY();
    }
    void TearDown() override {
        GlobalHotKey::shared().unregister();
        shell.reset();
        model.reset();
    }

    // A keyring key remembered as the last one; its secret is stored only when asked.
    void addRememberedKey(bool storeSecret) {
        store.saveKeyFile(keyringFile(u"Ring", dayOf2024(1), secretOf('r'), id));
        if (storeSecret) store.storeKeySecret(secretOf('r'), id, u"Ring");
        settings.setLastKey(QString::fromStdString(id.string()));
    }

    MainWindow& launch() {
        model = std::make_unique<AppModel>(store, settings, prompter, clipboard);
        TavrelApp::Hooks hooks;
        hooks.trayAvailable = [] { return false; };
        hooks.quit = [] {};
        shell = std::make_unique<TavrelApp>(*model, beep, GlobalHotKey::shared(), std::move(hooks));
        shell->launch();
        auto* main = qobject_cast<MainWindow*>(shell->mainWindow());
        EXPECT_NE(main, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main, 10000));
        return *main;
    }

    // The screen around the main window, with whatever shows over it.
    static void shoot(QWidget& window, const QString& name) {
        QTest::qWait(500);
        QScreen* screen = window.screen();
        ASSERT_NE(screen, nullptr);
        const QPixmap picture = screen->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(),
                                                   window.frameGeometry().width(), window.frameGeometry().height());
        ASSERT_TRUE(picture.save(QDir(shotsFolder()).filePath(name + QStringLiteral(".png"))));
    }
};

TEST_F(KeyringStart, TheRememberedKeyringKeyIsOpenInTheFirstScreen) {
    addRememberedKey(true);
    MainWindow& main = launch();
    ASSERT_NE(model->openKey(id), nullptr);
    EXPECT_EQ(main.detail()->page(), DetailView::Page::work);
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Ring"));
    QTest::qWait(300);
    EXPECT_EQ(main.shownAlert(), nullptr);
    shoot(main, QStringLiteral("app-start-keyring-open"));
}

TEST_F(KeyringStart, AMissingSecretShowsTheProblemOverTheFirstWindow) {
    addRememberedKey(false);
    MainWindow& main = launch();
    EXPECT_EQ(model->openKey(id), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.shownAlert() && main.shownAlert()->isVisible(); }, 10000));
    QMessageBox* alert = main.shownAlert();
    EXPECT_EQ(alert->parentWidget(), &main);
    EXPECT_EQ(alert->text(), QStringLiteral("This key’s secret isn’t in the keyring"));
    EXPECT_TRUE(alert->informativeText().startsWith(QStringLiteral("Keys protected by the system keyring open only on")));
    shoot(main, QStringLiteral("app-start-keyring-missing"));
    alert->close();
}

// ---- The runs in their sessions ----

// Inside the X session: each keyring test in a session bus of its own.
class KeyringInX : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyringInX, Passes) {
    CORVANE_X_SESSION_ONLY();
    const KeyringSessionRun run = runInKeyringSession(QString::fromLatin1(GetParam()));
    if (!run.skipped.isEmpty()) GTEST_SKIP() << run.skipped.toStdString();
    ASSERT_TRUE(run.finished) << "the keyring session did not end";
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Start, KeyringInX,
                         ::testing::Values("KeyringStart.TheRememberedKeyringKeyIsOpenInTheFirstScreen",
                                           "KeyringStart.AMissingSecretShowsTheProblemOverTheFirstWindow"));

// The ordinary run: each group in a private X server, with trayer as its tray.
class AppInXSession : public ::testing::TestWithParam<const char*> {};

TEST_P(AppInXSession, Passes) {
    if (insideXSession()) GTEST_SKIP() << "already inside an X session";
    const XSessionRun run = runInXSession(QString::fromLatin1(GetParam()), true);
    if (!run.skipped.isEmpty()) GTEST_SKIP() << run.skipped.toStdString();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("[  SKIPPED ]"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ]"))) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Entry, AppInXSession, ::testing::Values("Program.*", "Start/KeyringInX.*"),
                         [](const auto& info) { return info.index == 0 ? std::string("Program") : std::string("Keyring"); });

}  // namespace
}  // namespace corvane::test
