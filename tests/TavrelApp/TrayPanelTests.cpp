/*
 * Checks how text on the clipboard gets its real values back, and how the tray panel offers that
 * and its other commands. The first group calls restoreClipboard() directly and reads the result,
 * the message and the fake clipboard. The panel group builds a MenuBarPanel over the fixture's
 * model, clicks its rows, and looks at the model, the fake clipboard or the calls a recording host
 * took down. The row group drives a bare MenuRow with hand-made events. The last group swaps the
 * fake clipboard for the system one and checks it with another program.
 */
#include "TavrelApp/MenuBarPanel.hpp"
#include "TavrelApp/MenuRow.hpp"
#include "support/TrayFixture.hpp"
#include "support/XSession.hpp"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const QString clientsText = QStringLiteral("Dear Maren Vogel, call (212) 555-0134 or Maren.");

class ClipboardRestoreTest : public TrayFixture {};

// Every outcome's message, and the clipboard changes only after a restore.
TEST_F(ClipboardRestoreTest, OutcomeTable) {
    // A case gives the state before the call and the result after it. In the refused cases `after`
    // equals `board`, since a refusal must leave the clipboard as it was.
    struct Case {
        const char* what;
        bool open;  // the selected key is open
        QString board;
        bool restored;
        QString message;
        QString after;
    } cases[] = {
        {"locked key", false, clientsText, false, QStringLiteral("Choose a key, and unlock it if it has a passphrase."), clientsText},
        {"no text", true, QString(), false, QStringLiteral("The clipboard has no text. Copy the reply first."), QString()},
        {"blank text", true, QStringLiteral("  \n "), false, QStringLiteral("The clipboard has no text. Copy the reply first."),
         QStringLiteral("  \n ")},
        {"no stand-ins", true, QStringLiteral("Nobody here."), false,
         QStringLiteral("No stand-ins from “Clients” in the clipboard."), QStringLiteral("Nobody here.")},
        {"one", true, QStringLiteral("Hi Maren!"), true, QStringLiteral("Restored 1 value. The clipboard has the real text."),
         QStringLiteral("Hi Ada!")},
        {"three", true, clientsText, true, QStringLiteral("Restored 4 values. The clipboard has the real text."),
         QStringLiteral("Dear Ada Lovelace, call (415) 867-5309 or Ada.")},
        {"three exactly", true, QStringLiteral("Maren Vogel (212) 555-0134"), true,
         QStringLiteral("Restored 3 values. The clipboard has the real text."), QStringLiteral("Ada Lovelace (415) 867-5309")},
    };
    const tavrel::KeyFile clients = addClients();
    AppModel& app = makeModel();
    ASSERT_TRUE(isOpen(clients.id()));
    // The cases share one model, so the state of the key carries over from one to the next. The
    // first case locks it and the second must open it again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the selection first makes choosing the same id a real change of selection,
        // which is what opens the key again after lockAll().
        if (c.open && !isOpen(clients.id())) {
            app.setSelection(std::nullopt);
            app.setSelection(clients.id());
        }
        if (!c.open) app.lockAll();
        clipboard.content = c.board;
        // The write count is reset for each case, so the check below sees this call's writes
        // alone: exactly one after a restore and none after a refusal.
        clipboard.writes = 0;
        EXPECT_EQ(app.restoreClipboard(), c.restored);
        EXPECT_EQ(app.menuBarMessage(), c.message);
        EXPECT_EQ(clipboard.content, c.after);
        EXPECT_EQ(clipboard.writes, c.restored ? 1 : 0);
    }
}

// With no key in the store the answer is the same message as for a locked key, and nothing is
// written.
TEST_F(ClipboardRestoreTest, NoKeyAtAll) {
    AppModel& app = makeModel();
    clipboard.content = clientsText;
    EXPECT_FALSE(app.restoreClipboard());
    EXPECT_EQ(app.menuBarMessage(), QStringLiteral("Choose a key, and unlock it if it has a passphrase."));
    EXPECT_EQ(clipboard.writes, 0);
}

TEST_F(ClipboardRestoreTest, AWriteThatDoesNotReadBackIsNoSuccess) {
    addClients();
    AppModel& app = makeModel();
    clipboard.content = QStringLiteral("Hi Maren!");
    clipboard.dropsWrites = true;
    EXPECT_FALSE(app.restoreClipboard());
    EXPECT_EQ(app.menuBarMessage(), QStringLiteral("The restored text couldn’t be put on the clipboard."));
    EXPECT_EQ(clipboard.content, QStringLiteral("Hi Maren!"));
}

class TrayPanelTest : public TrayFixture {
protected:
    // Declared before the panel, so it is destroyed after it. The model belongs to the base class
    // and outlives both.
    RecordingTrayHost host;
    std::unique_ptr<MenuBarPanel> panel;

    // Call makeModel() first: the panel is built on *model. It is also shown here, because
    // isVisible() is false for the children of a window that is not shown.
    MenuBarPanel& makePanel() {
        panel = std::make_unique<MenuBarPanel>(*model, host);
        panel->show();
        return *panel;
    }
    bool keyRowsEnabled() const {
        return panel->restoreClipboardAction()->isEnabled() && panel->swapFileAction()->isEnabled() &&
               panel->restoreFileAction()->isEnabled();
    }
    // Not the plain opposite of keyRowsEnabled(): if just some of the three rows were enabled,
    // both would return false. A test therefore catches a row that is out of step with the others.
    bool keyRowsDisabled() const {
        return !panel->restoreClipboardAction()->isEnabled() && !panel->swapFileAction()->isEnabled() &&
               !panel->restoreFileAction()->isEnabled();
    }
};

TEST_F(TrayPanelTest, WithoutKeys) {
    makeModel();
    makePanel();
    EXPECT_TRUE(panel->emptyNote()->isVisible());
    EXPECT_EQ(panel->emptyNote()->text(), QStringLiteral("No keys yet. Open the app to make one."));
    EXPECT_FALSE(panel->picker()->isVisible());
    EXPECT_FALSE(panel->unlockLink()->isVisible());
    EXPECT_TRUE(keyRowsDisabled());
    // These four need no key, so they must stay enabled while the three key rows are off.
    for (QAction* always : {panel->lockAllAction(), panel->openAction(), panel->settingsAction(), panel->quitAction()})
        EXPECT_TRUE(always->isEnabled()) << always->text().toStdString();
    EXPECT_FALSE(panel->messageLabel()->isVisible());
    EXPECT_EQ(panel->width(), 330);
}

TEST_F(TrayPanelTest, LockedPassphraseKeyAndItsUnlock) {
    const tavrel::KeyFile clients = addPassphraseKey(u"Clients", 1);
    AppModel& app = makeModel();
    makePanel();
    ASSERT_EQ(panel->picker()->count(), 1);
    EXPECT_EQ(panel->picker()->itemText(0), QStringLiteral("Clients (locked)"));
    EXPECT_TRUE(panel->unlockLink()->isVisible());
    EXPECT_EQ(panel->unlockLink()->text(), QStringLiteral("Unlock “Clients” in the window…"));
    EXPECT_TRUE(keyRowsDisabled());
    // The link does not unlock anything in the panel. It asks the host to open the window, and the
    // key stays locked until app.unlock() below.
    QTest::mouseClick(panel->unlockLink(), Qt::LeftButton);
    EXPECT_EQ(host.names(), QStringList{QStringLiteral("open")});

    QFuture<bool> unlocked = app.unlock(clients, QStringLiteral("correct horse"));
    // unlock() gives back a future, so the event loop has to run until it ends. The long limit
    // leaves room for slow passphrase work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return unlocked.isFinished(); }, 60000));
    ASSERT_TRUE(unlocked.result());
    // The panel was built while the key was locked and is not rebuilt, so the new text, the hidden
    // link and the enabled rows show that it follows the model.
    EXPECT_EQ(panel->picker()->itemText(0), QStringLiteral("Clients"));
    EXPECT_FALSE(panel->unlockLink()->isVisible());
    EXPECT_TRUE(keyRowsEnabled());
}

TEST_F(TrayPanelTest, ChoosingAKeySetsTheSelectionOnce) {
    const tavrel::KeyFile first = addClients(1);
    const tavrel::KeyFile second = addPassphraseKey(u"Archive", 2);
    AppModel& app = makeModel();
    ASSERT_EQ(app.selection(), first.id());
    makePanel();
    EXPECT_EQ(panel->picker()->itemText(1), QStringLiteral("Archive (locked)"));
    // The spies start after the panel is built, so they count just the changes made from here on.
    QSignalSpy selections(&app, &AppModel::selectionChanged);
    QSignalSpy resets(&app, &AppModel::sessionsReset);
    panel->picker()->setFocus();
    // A real key press moves the picker from index 0 to 1, the way a user would. One press must
    // give one selection change and one reset of the sessions, not a second round when the picker
    // is updated in turn.
    QTest::keyClick(panel->picker(), Qt::Key_Down);
    EXPECT_EQ(app.selection(), second.id());
    EXPECT_EQ(selections.count(), 1);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(panel->picker()->currentIndex(), 1);
    // A change made elsewhere shows without writing back.
    app.setSelection(first.id());
    EXPECT_EQ(panel->picker()->currentIndex(), 0);
    // Two in all: one from the key press and one from the setSelection() call above. The picker
    // moving back to index 0 adds none.
    EXPECT_EQ(selections.count(), 2);
}

// There is no key here at all, yet the click must still be answered with a message, both in the
// model and in the panel's label.
TEST_F(TrayPanelTest, LockAllSaysSoEvenWithNothingOpen) {
    makeModel();
    makePanel();
    QTest::mouseClick(panel->row(panel->lockAllAction()), Qt::LeftButton);
    EXPECT_EQ(model->menuBarMessage(), QStringLiteral("All keys are locked."));
    EXPECT_TRUE(panel->messageLabel()->isVisible());
    EXPECT_EQ(panel->messageLabel()->text(), QStringLiteral("All keys are locked."));
}

TEST_F(TrayPanelTest, RestoreRowWritesTheClipboardAndShowsTheMessage) {
    addClients();
    makeModel();
    makePanel();
    clipboard.content = QStringLiteral("Hi Maren!");
    QTest::mouseClick(panel->row(panel->restoreClipboardAction()), Qt::LeftButton);
    EXPECT_EQ(clipboard.content, QStringLiteral("Hi Ada!"));
    EXPECT_EQ(panel->messageLabel()->text(), QStringLiteral("Restored 1 value. The clipboard has the real text."));
}

// The hot key is shown when the setting is on and the host says it is available; if either is
// missing, the row has no shortcut text.
TEST_F(TrayPanelTest, HotKeyTextFollowsTheSettingAndTheDesktop) {
    addClients();
    makeModel();
    makePanel();
    MenuRow* restore = panel->row(panel->restoreClipboardAction());
    EXPECT_EQ(restore->shortcutText(), QStringLiteral("Ctrl+Alt+Super+R"));
    settings.setMenuBarShortcut(false);
    EXPECT_EQ(restore->shortcutText(), std::nullopt);
    settings.setMenuBarShortcut(true);
    EXPECT_EQ(restore->shortcutText(), QStringLiteral("Ctrl+Alt+Super+R"));
    host.available = false;
    // A change of the setting reaches the row by itself, but `available` is a plain field of the
    // host that announces nothing, so the panel has to be told to look again.
    panel->refreshShortcut();
    EXPECT_EQ(restore->shortcutText(), std::nullopt);
    // The Settings row's shortcut does not depend on the hot key and stays.
    EXPECT_EQ(panel->row(panel->settingsAction())->shortcutText(), QStringLiteral("Ctrl+,"));
}

TEST_F(TrayPanelTest, FileActionsWaitForTheWindowThenAsk) {
    addClients();
    makeModel();
    makePanel();
    struct Case {
        QAction* action;
        QString take;
    } cases[] = {{panel->swapFileAction(), QStringLiteral("take-swap")},
                 {panel->restoreFileAction(), QStringLiteral("take-restore")}};
    for (const Case& c : cases) {
        host.calls.clear();
        c.action->trigger();
        ASSERT_EQ(host.names(), QStringList{QStringLiteral("open")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.calls.size() == 2; }, 5000));
        EXPECT_EQ(host.calls[1].first, c.take);
        // The host notes a time with each call. The chooser must come at least 250 after the
        // request to open the window, so that the window has time to appear first.
        EXPECT_GE(host.calls[1].second - host.calls[0].second, 250);
    }
    // A key locked during the wait: no chooser.
    host.calls.clear();
    panel->swapFileAction()->trigger();
    model->lockAll();
    // Longer than the delay of the cases above, so a chooser that was still going to come would
    // have been recorded by now.
    QTest::qWait(400);
    EXPECT_EQ(host.names(), QStringList{QStringLiteral("open")});
}

TEST_F(TrayPanelTest, OpenSettingsAndQuitGoToTheHost) {
    makeModel();
    makePanel();
    for (QAction* action : {panel->openAction(), panel->settingsAction(), panel->quitAction()})
        QTest::mouseClick(panel->row(action), Qt::LeftButton);
    EXPECT_EQ(host.names(), (QStringList{QStringLiteral("open"), QStringLiteral("settings"), QStringLiteral("quit")}));
}

// Tests a row without a panel or model. The action's signal is counted in `triggered`, which tells
// whether a click really ran the command.
class MenuRowTest : public ::testing::Test {
protected:
    QAction action{QStringLiteral("Restore Clipboard")};
    int triggered = 0;
    MenuRowTest() { QObject::connect(&action, &QAction::triggered, [this] { ++triggered; }); }
    // Sends the event straight to the row, so the test does not depend on where the real pointer
    // is. sendEvent() returns after the row has handled it, and the highlight can be read on the
    // next line.
    static void enter(MenuRow& row) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&row, &event);
    }
    static void leave(MenuRow& row) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&row, &event);
    }
};

TEST_F(MenuRowTest, HighlightFollowsHoverPressAndEnabled) {
    MenuRow row(&action, QStringLiteral("Put the real values back."), QStringLiteral("clipboard"));
    // The height depends on the width, because the detail text wraps, so it is asked for at the
    // width the row will get.
    row.resize(314, row.heightForWidth(314));
    row.show();
    EXPECT_EQ(row.highlightOpacity(), 0);
    enter(row);
    EXPECT_DOUBLE_EQ(row.highlightOpacity(), 0.18);
    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_DOUBLE_EQ(row.highlightOpacity(), 0.35);
    // Dragged off before the release: the highlight goes at once, and nothing runs.
    leave(row);
    EXPECT_EQ(row.highlightOpacity(), 0);
    // At x 400 the release lies outside the 314 wide row.
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(400, 5));
    EXPECT_EQ(triggered, 0);

    enter(row);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(300, 5));  // the far end of the padded row
    EXPECT_EQ(triggered, 1);

    // Disabling the action must disable the row too: hovering then gives no highlight, and the
    // click leaves the count at 1.
    action.setEnabled(false);
    EXPECT_FALSE(row.isEnabled());
    enter(row);
    EXPECT_EQ(row.highlightOpacity(), 0);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(triggered, 1);
}

TEST_F(MenuRowTest, LongDetailWrapsAndTheRowGrows) {
    MenuRow plain(&action, std::nullopt, QStringLiteral("lock"));
    MenuRow shortDetail(&action, QStringLiteral("One line."), QStringLiteral("lock"));
    MenuRow longDetail(&action,
                       QStringLiteral("A detail long enough that it cannot stay on one line of a narrow panel, "
                                      "so it wraps onto several lines instead of being cut."),
                       QStringLiteral("lock"));
    const int one = plain.heightForWidth(314);
    // Without a detail the row is one line of text plus the padding above and below it.
    EXPECT_EQ(one, QFontMetrics(plain.font()).height() + 2 * MenuRow::paddingY);
    EXPECT_GT(shortDetail.heightForWidth(314), one);
    EXPECT_GT(longDetail.heightForWidth(314), shortDetail.heightForWidth(314));
    // The same text needs more lines at 200 than at 314, so the height must be worked out from the
    // width given.
    EXPECT_GT(longDetail.heightForWidth(200), longDetail.heightForWidth(314));
    EXPECT_EQ(longDetail.accessibleName(), action.text() + QStringLiteral(", ") + *longDetail.detail());
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("Restore Clipboard"));
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// With the real clipboard in a private X server: text copied by another program is restored
// from the panel's row, and that program reads the real text back.
class PanelX : public TrayFixture {
protected:
    SystemClipboard board;
    RecordingTrayHost host;
    void SetUp() override { CORVANE_X_SESSION_ONLY(); }
    // The model was given `board`, a member of this class that is destroyed before the base
    // class's model. Dropping the model here keeps it from outliving its clipboard.
    void TearDown() override { model.reset(); }
};

TEST_F(PanelX, TheRestoreRowRestoresTheSystemClipboard) {
    addClients();
    model = std::make_unique<AppModel>(store, settings, prompter, board);
    MenuBarPanel panel(*model, host);
    panel.show();
    runPumping(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")},
               QByteArray("Dear Maren Vogel,"));
    const QStringList readBack{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
    // Another program takes over the clipboard in its own time, so the read is repeated until the
    // copied text is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runPumping(QStringLiteral("xclip"), readBack) == "Dear Maren Vogel,"; }, 5000));
    QTest::mouseClick(panel.row(panel.restoreClipboardAction()), Qt::LeftButton);
    // Two values: Maren becomes Ada and Vogel becomes Lovelace.
    EXPECT_EQ(model->menuBarMessage(), QStringLiteral("Restored 2 values. The clipboard has the real text."));
    // This process now owns the clipboard, and xclip gets the text from it. Events must be handled
    // here while xclip runs, or the read would get no answer.
    EXPECT_EQ(runPumping(QStringLiteral("xclip"), readBack), QStringLiteral("Dear Ada Lovelace,"));
}

}  // namespace
}  // namespace corvane::test
