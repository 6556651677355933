/*
 * Builds a real main window with its menus over the fixture's model, then works them by triggering
 * actions and pressing keys, and checks what changes in the model, the dialogs and the opened
 * addresses. makeMenus must come before a test uses window or menus; it hands the menus services
 * that record into the fixture instead of acting. File intake goes on after an action returns, so
 * those tests call settle before they look at the sessions. The steps inside a test share one
 * model and build on each other, so their order matters.
 */
#include "TavrelApp/FileIntake.hpp"
#include "TavrelApp/MainWindow.hpp"
#include "TavrelApp/MenuCommands.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/Updater.hpp"
#include "TavrelApp/platform/UrlOpener.hpp"
#include "support/ModelFixture.hpp"

#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace corvane::test {
namespace {

using tavrel::KeyFile;

// Records each address and reports success, so a test can read what would have been opened without
// starting a browser.
class FakeUrlOpener final : public UrlOpener {
public:
    std::vector<QUrl> opened;
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
};

// Flattens a menu to one string per entry, so order, separators and shortcuts are compared in a
// single check. An action with a shortcut becomes "Swap Ctrl+1", one without stays plain text.
// NativeText spells keys the platform's way, so the expected strings hold where Control is written
// "Ctrl".
QStringList itemsOf(QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) items << QStringLiteral("—");
        else
            items << action->text() + (action->shortcut().isEmpty()
                                           ? QString()
                                           : QStringLiteral(" ") + action->shortcut().toString(QKeySequence::NativeText));
    }
    return items;
}

class MenuCommandsTest : public ModelFixture {
protected:
    FakeUrlOpener urls;
    int updateChecks = 0;
    int settingsShown = 0;
    // Declared after urls and the counters, so it is destroyed before them: the services given to
    // the menus point at those members.
    std::unique_ptr<MainWindow> window;
    MenuCommands* menus = nullptr;

    MenuCommands& makeMenus() {
        // A test may have made the model already; it is kept, along with whatever was set on it.
        if (!model) makeModel();
        window = std::make_unique<MainWindow>(*model);
        MenuCommands::Services services;
        services.urls = &urls;
        services.checkForUpdates = [this] { ++updateChecks; };
        services.showSettings = [this] { ++settingsShown; };
        menus = new MenuCommands(*model, *window, services);
        window->show();
        // Window shortcuts fire only in the active window, so the key presses sent later depend on
        // this wait. It is an EXPECT because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *menus;
    }
    // Lets background work finish: first the global pool's tasks, for up to two minutes, then a
    // short run of the event loop, so that results posted to this thread are delivered. A failed
    // ASSERT here leaves only settle, not the test that called it.
    static void settle() {
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
        QTest::qWait(20);
    }
};

TEST_F(MenuCommandsTest, MenusHoldTheirItemsInOrderAndEnableThemByTheKey) {
    // The two kinds of key differ when selected: the passphrase key stays locked, while the
    // keyring key opens at once. The states below need both.
    const KeyFile pass = addPassphraseKey(u"Pass", 1);
    const KeyFile ring = addKeyringKey(u"Ring", 2);
    MenuCommands& m = makeMenus();
    EXPECT_EQ(itemsOf(m.fileMenu()),
              QStringList({"New Key… Ctrl+N", "Import Key…", "—", "Choose File to Swap… Ctrl+O",
                           "Choose File to Restore… Ctrl+Shift+O", "—", "Settings… Ctrl+,", "Quit Ctrl+Q"}));
    EXPECT_EQ(itemsOf(m.keyMenu()), QStringList({"Swap Ctrl+1", "Restore Ctrl+2", "—", "Rename Key…", "Export Key…", "—",
                                                 "Lock All Keys Ctrl+Shift+L"}));
    EXPECT_EQ(itemsOf(m.helpMenu()),
              QStringList({"Corvane Help", "—", "Check for Updates…", "More Apps…", "—", "About Corvane"}));

    const QStringList needKey = {"Choose File to Swap…", "Choose File to Restore…", "Swap", "Restore", "Rename Key…",
                                 "Export Key…"};
    const QStringList always = {"New Key…", "Import Key…", "Settings…", "Quit", "Lock All Keys", "Corvane Help",
                                "Check for Updates…", "More Apps…", "About Corvane"};
    struct State {
        const char* what;
        std::function<void()> arrange;
        bool open;
    };
    // The states run in this order in one window, and the last needs the one before it: lockAll
    // acts on the ring key just opened. It also shows that the actions follow a change in both
    // directions, on and then off again.
    const std::vector<State> states = {
        {"no key chosen", [&] { model->setSelection(std::nullopt); }, false},
        {"a locked passphrase key", [&] { model->setSelection(pass.id()); }, false},
        {"an open key", [&] { model->setSelection(ring.id()); }, true},
        {"locked again", [&] { model->lockAll(); }, false},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.what);
        state.arrange();
        // Actions are looked up by their text alone, without the shortcut that itemsOf appends.
        for (const QString& text : needKey) EXPECT_EQ(m.action(text)->isEnabled(), state.open) << text.toStdString();
        for (const QString& text : always) EXPECT_TRUE(m.action(text)->isEnabled()) << text.toStdString();
    }
}

TEST_F(MenuCommandsTest, ShortcutsActOnTheWindowAndLockAllLeavesTheTrayMessage) {
    addKeyringKey(u"Ring", 1);
    makeMenus();
    QSignalSpy tab(model.get(), &AppModel::tabChanged);
    QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(model->tab(), AppTab::restore);
    // Ctrl+2 was pressed twice, but choosing the tab already shown emits nothing, so one change is
    // counted.
    EXPECT_EQ(tab.count(), 1);
    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(model->tab(), AppTab::swap);

    // Set before locking, so the check after it can tell a message that was kept from one that was
    // never there.
    model->setMenuBarMessage(QStringLiteral("Restored 2 values."));
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(model->opened().empty());
    EXPECT_EQ(model->menuBarMessage(), QStringLiteral("Restored 2 values."));

    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(model->sheet().has_value());
    EXPECT_EQ(model->sheet()->identity(), "new");
}

TEST_F(MenuCommandsTest, TheIntakeHandsTheFileToTheSessionOfTheKeyStillOpen) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    MenuCommands& m = makeMenus();
    // Three kinds of content: a valid CSV, a file that begins like a zip archive but isn't one,
    // and a PDF named .csv. The last must be recognised by its first bytes, since its name says
    // otherwise.
    const auto csv = home.write("people.csv", "Name,Email\nAda Lovelace,ada@example.com\n");
    const auto odt = home.write("notes.odt", "PK\x03\x04 not really");
    const auto pdf = home.write("reply.csv", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

    SCOPED_TRACE("a CSV to swap");
    // Starts on the other tab, so that the move to swap is the action's doing.
    model->setTab(AppTab::restore);
    // The answer has to be queued before the trigger, because the file dialog is asked for while
    // the action runs.
    prompter.answers.push_back(qpath(csv));
    m.action("Choose File to Swap…")->trigger();
    // Checked before settle: the tab changes at once and doesn't wait for the file to be read.
    EXPECT_EQ(model->tab(), AppTab::swap);
    settle();
    ASSERT_TRUE(model->swap().file());
    EXPECT_EQ(model->swap().file()->fileName, u"people.csv");
    EXPECT_EQ(model->swap().step(), SwapSession::Step::columns);
    EXPECT_EQ(model->swap().sourcePath(), qpath(csv));
    ASSERT_EQ(prompter.opens.size(), 1u);
    EXPECT_EQ(prompter.opens.back().title, "Choose a CSV, Excel or Word file to swap.");
    for (const QString& filter : prompter.opens.back().nameFilters) EXPECT_FALSE(filter.contains("pdf")) << filter.toStdString();

    SCOPED_TRACE("a file the engine refuses");
    prompter.answers.push_back(qpath(odt));
    m.action("Choose File to Swap…")->trigger();
    settle();
    ASSERT_TRUE(model->swap().error().has_value());
    EXPECT_FALSE(model->swap().error()->isEmpty());

    SCOPED_TRACE("a PDF to restore");
    prompter.answers.push_back(qpath(pdf));
    m.action("Choose File to Restore…")->trigger();
    EXPECT_EQ(model->tab(), AppTab::restore);
    settle();
    EXPECT_EQ(prompter.opens.back().title, "Choose a returned file to restore.");
    EXPECT_FALSE(model->restore().ready());
    EXPECT_EQ(model->restore().error(),
              QStringLiteral("A PDF can’t be restored: Corvane never writes one. Copy the text you got back and paste "
                             "it under “Restore pasted text”."));

    SCOPED_TRACE("Lock All while the dialog is up");
    // Clears the error left by the PDF, so the last check of this step can only see an error made
    // here.
    model->restore().setError(std::nullopt);
    prompter.answers.push_back(qpath(csv));
    // The lock comes between opening the dialog and getting its answer. The chosen path must then
    // be dropped silently: no file is taken in and no error is shown.
    prompter.whileOpen = [&] { model->lockAll(); };
    m.action("Choose File to Restore…")->trigger();
    settle();
    prompter.whileOpen = nullptr;
    EXPECT_FALSE(model->restore().ready());
    EXPECT_FALSE(model->restore().error().has_value());

    SCOPED_TRACE("Lock All while the file is read");
    model->setSelection(std::nullopt);
    model->setSelection(ring.id());
    // Calls the intake directly, without a dialog, so that the lock can follow straight after the
    // read has begun.
    QFuture<void> reading = takeInFile(*model, IntakeMode::swap, qpath(csv));
    model->lockAll();
    model->setSelection(std::nullopt);
    model->setSelection(ring.id());  // open again, but not the opening the read began with
    settle();
    EXPECT_FALSE(model->swap().file());
}

TEST_F(MenuCommandsTest, HelpUpdatesAndAbout) {
    MenuCommands& m = makeMenus();
    m.action("Corvane Help")->trigger();
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_TRUE(urls.opened[0].isLocalFile());
    EXPECT_TRUE(QFileInfo::exists(urls.opened[0].toLocalFile()));

    struct Host {
        QString setting;
        QString opened;  // empty: the shipped page
    };
    const std::vector<Host> hosts = {
        {"support.example.com", "https://support.example.com/mac-apps/corvane/support.html"},
        {"evil.example.com/path?", ""},
        {"user@evil.example.com", ""},
        {"evil.example.com:8080", ""},
        {"javascript:alert(1)", ""},
    };
    for (const Host& host : hosts) {
        SCOPED_TRACE(host.setting.toStdString());
        // The menus aren't rebuilt between the rows, so the setting has to be read at each click.
        settings.setValue("supportHost", host.setting);
        m.action("Corvane Help")->trigger();
        if (host.opened.isEmpty()) {
            EXPECT_TRUE(urls.opened.back().isLocalFile());
        } else {
            EXPECT_EQ(urls.opened.back().toString(), host.opened);
        }
    }

    m.action("Check for Updates…")->trigger();
    EXPECT_EQ(updateChecks, 1);

    m.action("About Corvane")->trigger();
    // The box is found by its object name after trigger has returned, so it must be shown without
    // blocking.
    auto* about = window->findChild<QMessageBox*>("aboutCorvane");
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->informativeText().contains("GPL-3.0-or-later"));
}

TEST_F(MenuCommandsTest, WithoutAnUpdaterTheCheckSaysSoAndMoreAppsIsOneWindow) {
    makeModel();
    window = std::make_unique<MainWindow>(*model);
    // checkForUpdates and showSettings are left empty here, unlike in makeMenus, which is why this
    // test builds its own window and menus.
    MenuCommands::Services services;
    services.urls = &urls;
    auto* m = new MenuCommands(*model, *window, services);
    window->show();
    // The message is expected only where there is no shared updater; elsewhere this part is
    // skipped.
    if (!Updater::shared()) {
        m->action("Check for Updates…")->trigger();
        QMessageBox* note = nullptr;
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible()) note = box;
        ASSERT_TRUE(note);
        EXPECT_EQ(note->informativeText(), "Checking for updates isn’t available in this version of Corvane.");
        note->close();
    }
    m->action("More Apps…")->trigger();
    QWidget* first = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "More Apps") first = w;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(440, 400));
    first->close();
    m->action("More Apps…")->trigger();
    int shown = 0;
    // Hidden windows are counted too, unlike in the search above, so a second window left behind
    // would raise the count to 2. The same pointer shows that closing only hid the first window
    // and that the action brought it back.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "More Apps") {
            ++shown;
            EXPECT_EQ(w, first);
            EXPECT_TRUE(w->isVisible());
        }
    EXPECT_EQ(shown, 1);
    first->close();
}

}  // namespace
}  // namespace corvane::test
