/*
 * Runs the application shell end to end against a test model: which window a launch opens, how the
 * tray icon, panel, menus and settings window reach each other, and how a second start is handled.
 * The fixture builds the shell over a shared model and settings, and hooks replace the updater and
 * quit so that a test can record them. Keys and settings a launch should see are put in place
 * before the shell starts. Tests that need a system tray sit in their own suite, which a
 * parameterised test runs by name pattern in a private X session. The last tests start the real
 * program twice and drive the socket listener directly.
 */
#include "TavrelApp/GlobalHotKey.hpp"
#include "TavrelApp/MainWindow.hpp"
#include "TavrelApp/MenuBarSettings.hpp"
#include "TavrelApp/MenuCommands.hpp"
#include "TavrelApp/NameSuggestions.hpp"
#include "TavrelApp/SingleInstance.hpp"
#include "TavrelApp/TavrelApp.hpp"
#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateBannerHost.hpp"
#include "UpdateBannerKit/UpdateBannerUserDriver.hpp"
#include "UpdateBannerKit/UpdateBannerView.hpp"
#include "UpdateBannerKit/support/RecordingDriver.hpp"
#include "TavrelApp/platform/Beep.hpp"
#include "support/TrayFixture.hpp"
#include "support/XSession.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QMainWindow>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "TavrelAI/model/OnDeviceNames.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class SilentBeep final : public Beep {
public:
    void beep() override {}
};

// Holds one shell per test. The hooks capture this fixture, so the shell must not outlive it.
class TrayApp : public TrayFixture {
protected:
    SilentBeep beep;
    // Log of hook calls in the order they ran; tests compare the whole list, so a repeated or
    // missing call fails as well as a wrong order.
    QStringList launched;
    // Counts quit requests. The hook only adds one, so a test can trigger Quit and go on checking
    // afterwards.
    int quits = 0;
    std::unique_ptr<TavrelApp> app;

    // Builds the shell without launching it, so a test can look at it before launch. An existing
    // model is kept. An empty trayAvailable is passed on as an empty function, which is how the X
    // session tests leave the tray check to the shell. The returned reference belongs to app: a
    // second call or app.reset() ends it.
    TavrelApp& makeApp(std::function<bool()> trayAvailable = {}) {
        if (!model) makeModel();
        TavrelApp::Hooks hooks;
        hooks.createUpdater = [this] { launched << QStringLiteral("updater"); };
        hooks.trayAvailable = std::move(trayAvailable);
        hooks.quit = [this] { ++quits; };
        app = std::make_unique<TavrelApp>(*model, beep, GlobalHotKey::shared(), std::move(hooks));
        return *app;
    }
    // Clears what would leak into the next test in this process: the shared hot key and Qt's
    // quit-on-last-window flag, whose default is true. The shell goes before the fixture's own
    // members because it was built on a reference to the model.
    void TearDown() override {
        GlobalHotKey::shared().unregister();
        app.reset();
        QApplication::setQuitOnLastWindowClosed(true);
    }
};

TEST_F(TrayApp, FreshSettingsOpenTheMainWindowAndQuitWithIt) {
    // The tray is reported as available here, so the missing icon below comes from the fresh
    // settings and not from the lack of a tray.
    TavrelApp& shell = makeApp([] { return true; });
    shell.launch();
    QWidget* main = shell.mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->objectName(), QStringLiteral("main"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(main->size(), QSize(1180, 760));
    EXPECT_EQ(main->minimumSize(), QSize(900, 600));
    EXPECT_EQ(shell.trayIcon(), nullptr);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(launched, QStringList{QStringLiteral("updater")});
}

// Builds its own shell because makeApp sets neither the hot key hook nor the window hook. Each
// hook appends its name to one list, which turns the order of calls inside launch() into something
// comparable.
TEST_F(TrayApp, TheUpdaterComesBeforeTheHotKey) {
    makeModel();
    TavrelApp::Hooks hooks;
    hooks.createUpdater = [this] { launched << QStringLiteral("updater"); };
    hooks.syncHotKey = [this] { launched << QStringLiteral("hot key"); };
    // Logs the call and then builds a real window, so the rest of launch() has one to work with.
    hooks.makeMainWindow = [this](AppModel& m) {
        launched << QStringLiteral("window");
        return makeMainWindow(m);
    };
    TavrelApp shell(*model, beep, GlobalHotKey::shared(), std::move(hooks));
    shell.launch();
    EXPECT_EQ(launched, (QStringList{QStringLiteral("window"), QStringLiteral("updater"), QStringLiteral("hot key")}));
}

// The setting is on but no tray exists. Closing the last window must still quit here, or the
// process would live on with no icon to bring it back.
TEST_F(TrayApp, WithoutATrayTheSettingChangesNothingButTheNote) {
    settings.setShowInMenuBar(true);
    TavrelApp& shell = makeApp([] { return false; });
    shell.launch();
    EXPECT_EQ(shell.trayIcon(), nullptr);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    shell.openSettings();
    ASSERT_NE(shell.settingsForm(), nullptr);
    // A widget counts as visible only when its parents are shown too, so this also proves that the
    // Settings window is open.
    EXPECT_TRUE(shell.settingsForm()->trayNote()->isVisible());
    EXPECT_EQ(shell.settingsWindow()->windowTitle(), QStringLiteral("Corvane Settings"));
    // One Settings window, raised again.
    QWidget* first = shell.settingsWindow();
    shell.openSettings();
    EXPECT_EQ(shell.settingsWindow(), first);
}

TEST_F(TrayApp, OpenShowsTheSameMainWindowAgain) {
    TavrelApp& shell = makeApp([] { return true; });
    shell.launch();
    QWidget* main = shell.mainWindow();
    // Closing must only hide the window: the test goes on using the same pointer, and Open has to
    // return that very object.
    main->close();
    EXPECT_FALSE(main->isVisible());
    shell.panel()->openAction()->trigger();
    EXPECT_EQ(shell.mainWindow(), main);
    EXPECT_TRUE(main->isVisible());
    shell.panel()->quitAction()->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(TrayApp, SettingsFromTheMenusThePanelAndCtrlCommaRaiseOneWindow) {
    TavrelApp& shell = makeApp([] { return true; });
    shell.launch();
    auto* main = qobject_cast<MainWindow*>(shell.mainWindow());
    ASSERT_NE(main, nullptr);
    auto* menus = main->findChild<MenuCommands*>();
    ASSERT_NE(menus, nullptr);
    // The action is found by its menu text, which ends in the single ellipsis character and not
    // three dots.
    QAction* item = menus->action(QStringLiteral("Settings…"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    item->trigger();
    QWidget* settingsWindow = shell.settingsWindow();
    ASSERT_NE(settingsWindow, nullptr);
    EXPECT_TRUE(settingsWindow->isVisible());
    // Closed between the two routes, so the visibility check after the panel's action can't pass
    // on the window still being open from the menu.
    settingsWindow->close();
    shell.panel()->settingsAction()->trigger();
    EXPECT_EQ(shell.settingsWindow(), settingsWindow);
    EXPECT_TRUE(settingsWindow->isVisible());
    settingsWindow->close();

    // The shortcut itself, pressed in the main window.
    QApplication::setActiveWindow(main);
    // Qt matches a window shortcut only in the active window, which is why the main window is made
    // active before the key is sent.
    QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(shell.settingsWindow(), settingsWindow);
    EXPECT_TRUE(settingsWindow->isVisible());

    // Quit in the File menu is the application's quit.
    menus->action(QStringLiteral("Quit"))->trigger();
    EXPECT_EQ(quits, 1);
}

// The panel's file actions reach the sessions through the menus' intake: the dialog with the
// action's message, the tab, and the file read and opened for the key still open.
TEST_F(TrayApp, ThePanelsFileActionsGoThroughTheIntake) {
    // The key is added before the shell is built, and the check after launch confirms that it is
    // open; the file actions need an open key.
    addKeyringKey(u"Clients", 1);
    // The name is in lower case so that the rules miss it and it can only arrive as a suggestion.
    const QString csv = qpath(home.write("notes.csv", "Notes\nmet with ngozi okafor about the lease\nPaid\n"));
    TavrelApp& shell = makeApp([] { return true; });
    shell.launch();
    ASSERT_NE(model->openKey(), nullptr);
    // Starts on the other tab, so that the later check for the swap tab proves the action switched
    // it.
    model->setTab(AppModel::Tab::restore);

    // The prompter hands out queued answers in place of a real dialog and records each request in
    // opens.
    prompter.answers.push_back(csv);
    shell.panel()->swapFileAction()->trigger();
    // The file is read after trigger() returns, so the test runs the event loop until the session
    // has it, for at most 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->swap().file() != nullptr; }, 10000));
    ASSERT_EQ(prompter.opens.size(), 1u);
    EXPECT_EQ(prompter.opens[0].title, QStringLiteral("Choose a CSV, Excel or Word file to swap."));
    EXPECT_EQ(model->tab(), AppModel::Tab::swap);
    EXPECT_EQ(model->swap().file()->fileName, u"notes.csv");
    // The swap session asks Corvane's name finder: the name the rules miss comes as a suggestion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->swap().suggestions().empty(); }, 20000));
    EXPECT_EQ(model->swap().suggestions()[0].text, u"ngozi okafor");

    prompter.answers.push_back(csv);
    shell.panel()->restoreFileAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->restore().ready() != nullptr; }, 10000));
    ASSERT_EQ(prompter.opens.size(), 2u);
    EXPECT_EQ(prompter.opens[1].title, QStringLiteral("Choose a returned file to restore."));
    EXPECT_EQ(model->tab(), AppModel::Tab::restore);

    // Locked during the panel's wait: no dialog at all.
    shell.panel()->swapFileAction()->trigger();
    // Locks right after the trigger, before the event loop has run. The wait then gives the
    // pending action time to act, and the count staying at 2 shows that it opened nothing.
    model->lockAll();
    QTest::qWait(400);
    EXPECT_EQ(prompter.opens.size(), 2u);
}

TEST_F(TrayApp, TheSwapSessionsLocalModelFollowsTheSettings) {
    // An inherited value could otherwise stand in for the empty address that the first checks
    // expect.
    qunsetenv("CORVANE_NAME_MODEL_URL");
    TavrelApp& shell = makeApp([] { return true; });
    const auto* names = dynamic_cast<const EngineNameSuggestions*>(model->swap().nameSuggestions().get());
    ASSERT_NE(names, nullptr);
    EXPECT_TRUE(shell.localNames().currentConfiguration().url.isEmpty());
    EXPECT_FALSE(names->modelAvailable());
    // Changed after the shell was built and read back without running the event loop, so the
    // configuration must follow the settings at once.
    settings.setValue(QStringLiteral("nameModel/url"), QStringLiteral("http://127.0.0.1:9/v1"));
    settings.setValue(QStringLiteral("nameModel/model"), QStringLiteral("small"));
    EXPECT_EQ(shell.localNames().currentConfiguration().url, QStringLiteral("http://127.0.0.1:9/v1"));
    EXPECT_EQ(shell.localNames().currentConfiguration().model, QStringLiteral("small"));
    // The application goes before the model: the session no longer asks its server.
    app.reset();
    // The session is asked again because the earlier pointer may no longer be valid. The cast
    // gives null both for no suggester and for one of another kind.
    EXPECT_EQ(dynamic_cast<const EngineNameSuggestions*>(model->swap().nameSuggestions().get()), nullptr);
}

// An update that a scheduled check finds shows as a bar in the real main window, above its mode
// toolbar, and the engine's own windows are not asked.
TEST_F(TrayApp, AScheduledUpdateFindShowsInTheMainWindow) {
    addKeyringKey(u"Clients", 1);
    TavrelApp& shell = makeApp([] { return true; });
    shell.launch();
    auto* main = qobject_cast<MainWindow*>(shell.mainWindow());
    ASSERT_NE(main, nullptr);
    main->activateWindow();
    // The banner is never told which window to use, so the main window must really be active
    // before the update is reported.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ASSERT_TRUE(main->modeToolBar()->isVisible());

    UpdateBanner banner;
    banner.setUsesDockBadge(false);
    auto standard = std::make_unique<RecordingDriver>();
    // Taken before the move below, after which standard is null; the test reads the recorded calls
    // through this reference.
    RecordingDriver& windows = *standard;
    UpdateBannerUserDriver driver(banner, std::move(standard));
    UpdateItem item;
    item.version = QStringLiteral("99.1");
    item.displayVersion = QStringLiteral("99.1");
    item.description = QStringLiteral("Reads PDFs faster.");
    item.descriptionFormat = QStringLiteral("plain-text");
    item.downloadUrl = QUrl(QStringLiteral("https://updates.example.com/corvane-99.1.tar.gz"));
    // The reply does nothing, as this test looks only at where the update is shown.
    driver.updateFound(item, UpdateState{}, UpdateReply([](UpdateUserChoice) {}));

    EXPECT_EQ(banner.host().window(), main);
    ASSERT_NE(banner.host().bar(), nullptr);
    EXPECT_TRUE(banner.host().bar()->title()->shownText().contains(QStringLiteral("99.1")));
    ASSERT_NE(banner.host().accessory(), nullptr);
    // Lets the layout place the new bar before its position is read.
    QCoreApplication::processEvents();
    // QRect's bottom() is top plus height minus 1, so a bar that touches the toolbar passes: at
    // top 0 and height 40 its bottom is 39 and the toolbar starts at 40.
    EXPECT_LT(banner.host().accessory()->geometry().bottom(), main->modeToolBar()->geometry().top());
    EXPECT_TRUE(windows.calls.isEmpty()) << windows.calls.join(u',').toStdString();
}

// In a private X server with trayer as the system tray.
class TrayX : public TrayApp {
protected:
    // The tray program starts on its own time, so each test waits for it. A failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        CORVANE_X_SESSION_ONLY();
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
            << "trayer did not take the tray";
    }
};

TEST_F(TrayX, TheIconOpensThePanelAndKeepsTheProcess) {
    settings.setShowInMenuBar(true);
    TavrelApp& shell = makeApp();
    shell.launch();
    ASSERT_NE(shell.trayIcon(), nullptr);
    EXPECT_EQ(shell.trayIcon()->toolTip(), QStringLiteral("Corvane"));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(GlobalHotKey::shared().state(), GlobalHotKey::State::on);
    QRect icon;
    // An icon not yet placed can report an empty rectangle or one at the origin, and a click there
    // would miss. The lambda stores each reading, so icon holds the accepted one when the wait
    // ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = shell.trayIcon()->geometry()).isValid() && icon.topLeft() != QPoint(0, 0); }, 10000));
    const QPoint center = icon.center();
    // A real pointer click through the X server, not a synthetic Qt event, so the tray's own
    // delivery is tested too.
    runPumping(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(center.x()),
                                           QString::number(center.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.panel()->isVisible(); }, 10000));
    EXPECT_EQ(shell.panel()->width(), 330);

    QWidget* main = shell.mainWindow();
    main->close();
    EXPECT_FALSE(main->isVisible());
    shell.panel()->openAction()->trigger();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(shell.mainWindow(), main);

    // Off while running: the icon goes at once, and the next close quits.
    settings.setShowInMenuBar(false);
    // Checked without running the event loop: the icon must be gone by the time the setter
    // returns.
    EXPECT_EQ(shell.trayIcon(), nullptr);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

// The two settings are independent: turning the shortcut off must leave the icon and its menu in
// place.
TEST_F(TrayX, TrayOnAndHotKeyOffAtLaunch) {
    settings.setShowInMenuBar(true);
    settings.setMenuBarShortcut(false);
    TavrelApp& shell = makeApp();
    shell.launch();
    EXPECT_NE(shell.trayIcon(), nullptr);
    EXPECT_EQ(GlobalHotKey::shared().state(), GlobalHotKey::State::off);
    ASSERT_NE(shell.trayMenu(), nullptr);
    QStringList items;
    // Separators have no text of their own, so a dash stands for them and the comparison covers
    // their position as well.
    for (QAction* action : shell.trayMenu()->actions()) items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(items, (QStringList{"Restore Clipboard", "Swap a File…", "Restore a File…", "Lock All Keys", "—",
                                  "Open Corvane", "Settings…", "Quit Corvane"}));
}

// The suites above that need a real X server, each in a private one.
class InXSession : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

// The first parameter is the test name pattern to run, and the second is handed on to the session.
// The child's output goes with each failure, since the real cause shows only there.
TEST_P(InXSession, Passes) {
    const XSessionRun run = runInXSession(QString::fromLatin1(GetParam().first), GetParam().second);
    // Comes first because a session that could not be set up has no result to judge.
    if (!run.skipped.isEmpty()) GTEST_SKIP() << run.skipped.toStdString();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // GoogleTest exits with 0 even when tests skip themselves, so the exit code alone would count
    // a skipped suite as passed.
    EXPECT_FALSE(run.output.contains(QStringLiteral("[  SKIPPED ]"))) << run.output.toStdString();
    // Requires the closing summary, so a child that ends early with status 0 does not pass.
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ]"))) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tray, InXSession,
                         ::testing::Values(std::pair{"HotKeyX.*", false}, std::pair{"TrayX.*", true},
                                           std::pair{"PanelX.*", false}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // pattern is cut at the dot: "TrayX.*" becomes "TrayX".
                             std::string name = info.param.first;
                             return name.substr(0, name.find('.'));
                         });

// A second start hands over to the first and ends with status 0; one process remains.
TEST(SingleInstanceProgram, ASecondStartHandsOver) {
    QTemporaryDir home;
    // Both programs get this same environment. Sharing the home is what lets the second find the
    // first one's socket.
    QProcessEnvironment env = privateEnvironment(home.path(), {"PATH", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS"});
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Replaces any inherited value. A leak report at exit would make the second program's status
    // nonzero and hide the result under test.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(CORVANE_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socket = home.filePath(QStringLiteral("run/corvane.socket"));
    // The socket file is the sign that the first program is up. Starting the second any earlier
    // would race the two for the role of first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 60000)) << first.readAll().toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(CORVANE_PROGRAM), {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    // The handover must not end or replace the first program.
    EXPECT_EQ(first.state(), QProcess::Running);
    // Asks for a normal end; if 10 seconds are not enough, QProcess kills the program when it is
    // destroyed.
    first.terminate();
    first.waitForFinished(10000);
}

TEST(SingleInstance, AStaleSocketIsTakenOverAndOnlyShowIsHeard) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("corvane.socket"));
    {
        // A socket file nobody listens on, as a crash leaves it.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance first(path);
    ASSERT_TRUE(first.listen());
    int shows = 0;
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++shows; });
    // Junk goes first, so a total of 1 shows both that it was ignored and that the listener still
    // served the next connection.
    for (const QByteArray& request : {QByteArray("junk\n"), QByteArray("show\n")}) {
        QLocalSocket peer;
        peer.connectToServer(path);
        ASSERT_TRUE(peer.waitForConnected(5000));
        // Listener and peer share this thread, so the request is handled only while the wait below
        // runs the event loop. The wait ends when the connection closes or after 5 seconds; the
        // count after the loop decides the test.
        peer.write(request);
        peer.flush();
        (void)QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 5000);
    }
    EXPECT_EQ(shows, 1);
    // Other users of the machine must have neither read nor write access; either bit alone fails
    // the check.
    EXPECT_FALSE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther));
}

}  // namespace
}  // namespace corvane::test
