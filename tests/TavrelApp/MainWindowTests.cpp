/*
 * Drives the real main window over an application model with clicks, key presses and direct model
 * calls, and checks that pages, titles, menus, sheets and alerts follow the model and that user
 * choices reach it. A selection change shows in the window at once, while passphrase work runs on
 * the global thread pool and delivers its result through the event loop. Tests therefore call
 * `settle` after such work, and wait briefly after closing a sheet or an alert. Keys and settings
 * have to be in place before `makeWindow`, which builds the model if there is none. The last test
 * repeats a key's whole life over the real keyring and needs its private session.
 */
#include "TavrelApp/DetailView.hpp"
#include "TavrelApp/KeyRow.hpp"
#include "TavrelApp/KeySheets.hpp"
#include "TavrelApp/MainWindow.hpp"
#include "TavrelApp/RevealableSecureField.hpp"
#include "TavrelApp/SidebarView.hpp"
#include "TavrelApp/UnlockView.hpp"
#include "TavrelApp/WelcomeView.hpp"
#include "TavrelApp/platform/SecretStore.hpp"
#include "support/KeyringSession.hpp"
#include "support/ModelFixture.hpp"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <string>
#include <memory>
#include <vector>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using tavrel::KeyFile;

// Separators become a dash, so one list comparison covers the texts, their order and the grouping.
QStringList actionTexts(QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// Returns the first action with exactly this text, or null. Callers trigger the result without
// looking, so the menu must be known to hold the text; the tests compare its full contents first.
QAction* actionNamed(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Finds a button by its visible text, ellipsis and case included, as a user would. Null when no
// button matches or the match isn't a push button.
QPushButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

class MainWindowTest : public ModelFixture {
protected:
    // As a member of the derived fixture it is destroyed before the members of ModelFixture, so
    // the window goes while the model it shows still exists.
    std::unique_ptr<MainWindow> window;
    MainWindow& makeWindow() {
        // A model that a test has already made is kept. Otherwise it is built now and reads the
        // keys and the last selection saved so far.
        if (!model) makeModel();
        window = std::make_unique<MainWindow>(*model);
        window->show();
        // Keyboard focus exists only in an active window, and the checks of `hasFocus` depend on
        // it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }
    // Valid only after `makeWindow`; it looks the view up anew each time through the current
    // window.
    DetailView& detail() { return *window->detail(); }
    // Waits until the pool's derivations are done and their results are back.
    static void settle() {
        // Waiting for the pool doesn't process events, so on its own it would leave finished
        // results undelivered. The fatal check leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
        // Runs the event loop for a moment so that results queued by the pool reach the model and
        // the window. It has to come after the pool is done.
        QTest::qWait(20);
    }
};

TEST_F(MainWindowTest, TheDetailShowsOnePageForWhatTheModelHolds) {
    using Page = DetailView::Page;
    {
        SCOPED_TRACE("no keys");
        makeWindow();
        EXPECT_EQ(detail().page(), Page::welcome);
        EXPECT_EQ(window->windowTitle(), "Corvane");
        EXPECT_FALSE(window->modeToolBar()->isVisible());
        EXPECT_EQ(window->size(), QSize(1180, 760));
        EXPECT_EQ(window->minimumSize(), QSize(900, 600));
        EXPECT_EQ(window->objectName(), "main");
        // The only row is a placeholder and not a key, and without flags it can't be selected or
        // clicked.
        ASSERT_EQ(window->sidebar()->list()->count(), 1);
        EXPECT_EQ(window->sidebar()->list()->item(0)->text(), "No keys yet");
        EXPECT_EQ(window->sidebar()->list()->item(0)->flags(), Qt::NoItemFlags);
        // The window refers to the model, so it goes first. With `model` empty, the next
        // `makeWindow` builds a new one that sees the keys added below.
        window.reset();
        model.reset();
    }
    const KeyFile clients = addPassphraseKey(u"Clients", 1);
    const KeyFile ring = addKeyringKey(u"Ring", 2);
    secrets.items.clear();  // the keyring key cannot open
    // Names the key that the new model selects at start.
    settings.setLastKey(text(clients.id()));
    makeWindow();
    SCOPED_TRACE("a locked passphrase key");
    ASSERT_EQ(detail().page(), Page::unlock);
    UnlockView* unlock = detail().unlockView();
    EXPECT_EQ(unlock->titleLabel()->text(), "“Clients” is locked");
    EXPECT_EQ(window->windowTitle(), "Clients");
    EXPECT_TRUE(unlock->passphraseField()->edit()->hasFocus());
    EXPECT_FALSE(unlock->unlockButton()->isEnabled());
    // Return in an empty field must start no attempt, just as the button is disabled. One typed
    // character is enough to enable it.
    QTest::keyClick(unlock->passphraseField()->edit(), Qt::Key_Return);
    EXPECT_FALSE(model->unlocking());
    QTest::keyClicks(unlock->passphraseField()->edit(), "x");
    EXPECT_TRUE(unlock->unlockButton()->isEnabled());
    EXPECT_FALSE(unlock->tryAgainButton()->isVisible());

    SCOPED_TRACE("a locked keyring key");
    // The page changes within this call, without any wait. The same unlock view serves both kinds
    // of key, so the pointer taken above stays in use and only its parts are swapped.
    model->setSelection(ring.id());
    ASSERT_EQ(detail().page(), Page::unlock);
    EXPECT_EQ(unlock->noteLabel()->text(), "This key opens with the system keyring on the computer that made it.");
    EXPECT_FALSE(unlock->passphraseField()->isVisible());
    EXPECT_FALSE(unlock->unlockButton()->isVisible());
    EXPECT_TRUE(unlock->tryAgainButton()->isVisible());
    ASSERT_TRUE(model->problem().has_value());  // the model told why
    // The secret is back: "Try Again" opens the key.
    store.storeKeySecret(secretOf('k'), ring.id(), u"Ring");
    QTest::mouseClick(unlock->tryAgainButton(), Qt::LeftButton);
    // No `settle` is needed: a keyring key involves no derivation on the pool and is open when the
    // click returns.
    EXPECT_EQ(detail().page(), Page::work);
    EXPECT_EQ(window->windowTitle(), "Ring");
    EXPECT_TRUE(window->modeToolBar()->isVisible());
    EXPECT_EQ(detail().subtitleLabel()->text(), DetailView::subtitle(*model->openKey()));

    SCOPED_TRACE("no selection, then an unknown one");
    model->setSelection(std::nullopt);
    EXPECT_EQ(detail().page(), Page::choose);
    EXPECT_EQ(window->windowTitle(), "Corvane");
    EXPECT_FALSE(window->modeToolBar()->isVisible());
    // An id that belongs to no key is treated like no selection instead of showing an empty or
    // stale page.
    model->setSelection(tavrel::UUID::random());
    EXPECT_EQ(detail().page(), Page::choose);
}

TEST_F(MainWindowTest, CountsAreWrittenInTheLocaleExceptTheSubtitlesFileCount) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    tavrel::ProjectKey key(u"Clients", tavrel::UUID::random(), dayOf2024(1));
    // The locale is passed in, so the expected separators don't depend on the machine that runs
    // the test.
    EXPECT_EQ(DetailView::subtitle(key, english), "0 values");
    tavrel::Reserved none;
    key.standIn(u"Ada", tavrel::EntryKind::firstName, none);
    EXPECT_EQ(DetailView::subtitle(key, english), "1 value");
    // A single file is shown by its name; from the larger list below only the number of files is
    // shown.
    key.files().push_back(u"clients.csv");
    EXPECT_EQ(DetailView::subtitle(key, english), "1 value · used with clients.csv");
    // 1233 new addresses on top of “Ada” make 1234 values, enough for the English thousands
    // separator to appear as “1,234”.
    for (int i = 0; i < 1233; ++i) {
        const std::string email = "person" + std::to_string(i) + "@example.com";
        // The addresses are plain ASCII, so widening each char to a char16_t gives valid UTF-16.
        key.standIn(std::u16string(email.begin(), email.end()), tavrel::EntryKind::email, none);
    }
    ASSERT_EQ(key.count(), 1234u);
    EXPECT_EQ(DetailView::subtitle(key, english), "1,234 values · used with clients.csv");
    key.files().clear();
    for (int i = 0; i < 1500; ++i) {
        const std::string name = "file" + std::to_string(i) + ".csv";
        key.files().emplace_back(name.begin(), name.end());
    }
    // The two counts are formatted differently on purpose: the values get the separator, the files
    // stay “1500”.
    EXPECT_EQ(DetailView::subtitle(key, english), "1,234 values · used with 1500 files");

    const KeyFile ring = keyringFile(u"Clients", dayOf2024(1), secretOf('k'));
    const KeyFile pass = passphraseFile(u"Clients", dayOf2024(1), u"correct horse");
    EXPECT_EQ(KeyRow::detail(ring, 1, english), "1 value · Keyring");
    EXPECT_EQ(KeyRow::detail(pass, 12, english), "12 values · Passphrase");
    EXPECT_EQ(KeyRow::detail(ring, 0, english), "0 values · Keyring");
    EXPECT_EQ(KeyRow::detail(ring, 1234, english), "1,234 values · Keyring");
    // No count is not the same as a count of 0: a key whose count isn't known shows only its kind,
    // while an open, empty one says “0 values”.
    EXPECT_EQ(KeyRow::detail(ring, std::nullopt, english), "Keyring");
    EXPECT_EQ(KeyRow::accessibleName(ring, true, KeyRow::detail(ring, 1, english)), "Clients, open, 1 value · Keyring");
    EXPECT_EQ(KeyRow::accessibleName(pass, false, "Passphrase"), "Clients, locked, Passphrase");
}

TEST_F(MainWindowTest, UnlockingShowsAWrongPassphraseAndOpensWithTheRightOne) {
    // Real rounds, so an attempt is still running when the next is asked for.
    const KeyFile a = passphraseFile(u"A", dayOf2024(1), u"correct horse", KeyFile::defaultRounds);
    store.saveKeyFile(a);
    const KeyFile b = addPassphraseKey(u"B", 2, u"battery staple");
    makeWindow();
    UnlockView* unlock = detail().unlockView();
    QLineEdit* edit = unlock->passphraseField()->edit();
    // The spies are attached after the window is up, so the signals of starting don't count.
    QSignalSpy resets(model.get(), &AppModel::sessionsReset);
    QSignalSpy selection(model.get(), &AppModel::selectionChanged);

    QSignalSpy unlocking(model.get(), &AppModel::unlockingChanged);
    QTest::keyClicks(edit, "wrong horse");
    unlock->unlock();
    unlock->unlock();  // one attempt at a time: this starts none
    settle();
    // One attempt signals twice, when it begins and when it ends. Had the second `unlock` started
    // another, there would be four. This needs the first attempt to be still running, hence the
    // full number of rounds.
    EXPECT_EQ(unlocking.count(), 2);
    EXPECT_TRUE(unlock->wrongLabel()->isVisible());
    EXPECT_EQ(unlock->wrongLabel()->text(), "That passphrase doesn’t open this key.");
    EXPECT_EQ(unlock->wrongLabel()->palette().color(QPalette::WindowText).red(), 0xD7);
    // The rejected text stays, so a typing slip can be corrected instead of typed again.
    EXPECT_EQ(edit->text(), "wrong horse");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_TRUE(unlock->wrongLabel()->isVisible());  // typing keeps it until the next attempt

    // Another locked key empties the field and forgets the failure.
    model->setSelection(b.id());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(unlock->wrongLabel()->isVisible());
    model->setSelection(a.id());
    // The two selection changes above have fired these signals; only those caused by unlocking
    // should count from here.
    resets.clear();
    selection.clear();

    QTest::keyClicks(edit, "correct horse");
    QTest::mouseClick(unlock->unlockButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(detail().page(), DetailView::Page::work);
    EXPECT_TRUE(edit->text().isEmpty());
    // Opening the key that is already selected changes neither the selection nor the sessions, so
    // work in progress isn't thrown away.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(selection.count(), 0);

    // A result that comes back for a key no longer on screen shows nothing there.
    model->lock(a.id());
    QTest::keyClicks(edit, "wrong");
    QTest::keyClick(edit, Qt::Key_Return);
    // The attempt on A runs with full rounds and is still going when B comes on screen. Its result
    // arrives during `settle` and must not mark B's field as wrong.
    model->setSelection(b.id());
    settle();
    EXPECT_FALSE(unlock->wrongLabel()->isVisible());
}

TEST_F(MainWindowTest, ContextMenusFollowTheKeysState) {
    const KeyFile pass = addPassphraseKey(u"Pass", 1);
    const KeyFile ring = addKeyringKey(u"Ring", 2, 'r');
    const KeyFile lost = addKeyringKey(u"Lost", 3, 'l');
    // Removes only the secret. The key file stays, which leaves a key that is still listed but
    // can't be opened.
    secrets.items.erase({QStringLiteral("com.quarnel.Tavrel.key"), text(lost.id())});
    // Ring is selected and opened at start. By date it is the second of three rows, hence index 1
    // below.
    settings.setLastKey(text(ring.id()));
    makeWindow();
    SidebarView* sidebar = window->sidebar();
    ASSERT_EQ(sidebar->list()->count(), 3);
    EXPECT_EQ(sidebar->list()->item(1)->data(Qt::AccessibleTextRole).toString(), "Ring, open, 0 values · Keyring");
    EXPECT_TRUE(sidebar->list()->item(1)->isSelected());
    // A locked key's row names only its kind, because its values haven't been counted.
    EXPECT_EQ(sidebar->list()->item(0)->data(KeyRow::detailRole).toString(), "Passphrase");

    // A menu reflects the key's state at the moment it is built. This one is kept and triggered
    // again later, even after its key is gone.
    auto open = sidebar->contextMenu(ring);
    EXPECT_EQ(actionTexts(*open), QStringList({"Rename…", "Export…", "Lock", "—", "Delete…"}));
    auto locked = sidebar->contextMenu(pass);
    EXPECT_EQ(actionTexts(*locked), QStringList({"Export…", "—", "Delete…"}));
    auto lostMenu = sidebar->contextMenu(lost);
    // Without its secret the key offers no renaming, export or locking. The separator still comes
    // first because the group above it is empty.
    EXPECT_EQ(actionTexts(*lostMenu), QStringList({"—", "Delete…"}));

    // A locked passphrase key is exported as stored, straight to the save dialog.
    actionNamed(*locked, "Export…")->trigger();
    QTest::qWait(20);
    EXPECT_EQ(prompter.saves.size(), 1u);
    // No sheet comes first: the export went to the save dialog exactly once, without asking for
    // anything.
    EXPECT_FALSE(window->shownSheet());

    actionNamed(*open, "Rename…")->trigger();
    ASSERT_TRUE(window->shownSheet());
    EXPECT_TRUE(qobject_cast<RenameSheet*>(window->shownSheet()));
    window->shownSheet()->reject();
    QTest::qWait(20);
    // Closing the sheet in the window must also clear it in the model, or the two would disagree
    // about what is shown.
    EXPECT_FALSE(model->sheet().has_value());

    // "Delete…", then "Cancel": nothing changes.
    actionNamed(*open, "Delete…")->trigger();
    ASSERT_TRUE(window->shownDeleteConfirmation());
    EXPECT_EQ(window->shownDeleteConfirmation()->text(), "Delete the key “Ring”?");
    buttonNamed(window->shownDeleteConfirmation(), "Cancel")->click();
    QTest::qWait(20);
    // Cancelling clears the pending deletion as well, so that asking again for the same key brings
    // the question back, as the next step relies on.
    EXPECT_FALSE(model->keyToDelete().has_value());
    EXPECT_EQ(model->selection(), ring.id());
    EXPECT_EQ(model->keys().size(), 3u);

    // "Delete Key" deletes it and the selection moves to the oldest key.
    actionNamed(*open, "Delete…")->trigger();
    buttonNamed(window->shownDeleteConfirmation(), "Delete Key")->click();
    QTest::qWait(20);
    EXPECT_FALSE(model->keyToDelete().has_value());
    EXPECT_EQ(model->keys().size(), 2u);
    EXPECT_FALSE(fs::exists(pathOf(ring.id())));
    // Pass is from day 1 and Lost from day 3, so Pass is the oldest of the two that remain,
    // although it is locked.
    EXPECT_EQ(model->selection(), pass.id());
    EXPECT_EQ(sidebar->list()->count(), 2);

    actionNamed(*open, "Lock")->trigger();  // the deleted key: nothing to lock, nothing breaks
    EXPECT_EQ(model->selection(), pass.id());
}

TEST_F(MainWindowTest, AlertsAndSheetsFollowTheModel) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    makeWindow();
    model->raiseProblem(QStringLiteral("Same"), QStringLiteral("Twice"));
    QMessageBox* first = window->shownAlert();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), "Same");
    EXPECT_EQ(first->informativeText(), "Twice");
    buttonNamed(first, "OK")->click();
    QTest::qWait(20);
    // Dismissing the alert clears the problem in the model, not just the box on screen.
    EXPECT_FALSE(model->problem().has_value());
    EXPECT_FALSE(window->shownAlert());
    // The same two texts again must bring up a new alert: a repeated failure is a new event, even
    // if it reads the same.
    model->raiseProblem(QStringLiteral("Same"), QStringLiteral("Twice"));
    ASSERT_TRUE(window->shownAlert());
    EXPECT_TRUE(window->shownAlert()->isVisible());
    // A newer problem replaces the one shown and stays in the model.
    model->raiseProblem(QStringLiteral("Newer"), QStringLiteral("Problem"));
    ASSERT_TRUE(window->shownAlert());
    EXPECT_EQ(window->shownAlert()->text(), "Newer");
    // Gives the replaced alert time to finish closing. That late close must not clear the newer
    // problem, as the checks after it show.
    QTest::qWait(20);
    ASSERT_TRUE(model->problem().has_value());
    EXPECT_EQ(model->problem()->title, "Newer");

    model->setSheet(AppModel::Sheet::newKey());
    // A QPointer turns null when its object is destroyed, so it can later prove that the old sheet
    // is really gone and not merely hidden.
    QPointer<KeySheet> shown = window->shownSheet();
    ASSERT_TRUE(qobject_cast<NewKeySheet*>(shown));
    model->setSheet(AppModel::Sheet::newKey());  // the same sheet stays
    EXPECT_EQ(window->shownSheet(), shown.data());
    model->setSheet(AppModel::Sheet::renaming(ring.id()));
    QTest::qWait(20);
    EXPECT_FALSE(shown);
    ASSERT_TRUE(qobject_cast<RenameSheet*>(window->shownSheet()));
    // The old sheet has closed by now, and its closing must not have wiped the sheet that took its
    // place in the model.
    EXPECT_EQ(model->sheet()->identity(), AppModel::Sheet::renaming(ring.id()).identity());
    // Here the model closes the sheet, the opposite direction to rejecting it in the window.
    model->setSheet(std::nullopt);
    QTest::qWait(20);
    EXPECT_FALSE(window->shownSheet());
}

TEST_F(MainWindowTest, TheModeControlAndTheListWriteOnlyWhatTheUserChose) {
    const KeyFile a = addKeyringKey(u"A", 1, 'a');
    const KeyFile b = addKeyringKey(u"B", 2, 'b');
    makeWindow();
    QSignalSpy resets(model.get(), &AppModel::sessionsReset);
    QSignalSpy selection(model.get(), &AppModel::selectionChanged);
    QSignalSpy tab(model.get(), &AppModel::tabChanged);
    // Serves as a marker: a reset of the sessions clears this error, so finding it later proves
    // that none took place.
    model->swap().setError(QStringLiteral("kept"));
    // Renaming and saving refresh the row of the selected key. The list must not take that refresh
    // for a choice and write the selection back.
    model->rename(a.id(), QStringLiteral("A2"));
    model->persist(*model->openKey(a.id()));
    model->setTab(AppTab::restore);
    EXPECT_TRUE(detail().restoreButton()->isChecked());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(selection.count(), 0);
    // Only `setTab` counts. The mode button follows the model and must not report that as a second
    // change.
    EXPECT_EQ(tab.count(), 1);
    EXPECT_EQ(model->swap().error(), QStringLiteral("kept"));
    EXPECT_EQ(window->windowTitle(), "A2");

    QTest::mouseClick(detail().swapButton(), Qt::LeftButton);
    EXPECT_EQ(model->tab(), AppTab::swap);
    // The click adds exactly one change, and switching modes leaves the sessions alone.
    EXPECT_EQ(tab.count(), 2);
    EXPECT_EQ(model->swap().error(), QStringLiteral("kept"));

    // Choosing a row selects its key.
    QListWidget* list = window->sidebar()->list();
    // The rectangle is in the coordinates of the list's viewport, so the click has to go to the
    // viewport and not to the list widget.
    const QRect row = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(model->selection(), b.id());
    EXPECT_EQ(resets.count(), 1);
    // Choosing another key does reset the sessions, once, and the marker is gone with them.
    EXPECT_FALSE(model->swap().error().has_value());
}

}  // namespace
}  // namespace corvane::test


namespace corvane::test {
namespace {

// The whole key life on the real window with the real keyring (inside its keyring session).
TEST(KeyringWindow, MakesLocksOpensRenamesAndDeletesKeys) {
    // This test is started by name from the keyring session tests, in a child process with its own
    // bus and keyring.
    CORVANE_KEYRING_SESSION_ONLY();
    QTemporaryDir dir;
    SecretServiceStore secrets;
    KeyStore store(dir.path() + "/Keys", secrets);
    Settings settings(dir.path() + "/Corvane.conf");
    FakeFilePrompter prompter;
    FakeClipboard clipboard;
    AppModel model(store, settings, prompter, clipboard);
    // Each object here uses ones declared above it. Locals are destroyed in reverse order, so the
    // window goes before the model, and the model before the store and the keyring.
    MainWindow window(model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto settle = [] {
        // As in the fixture's helper, the pool has to be done before events are run, and a failure
        // here leaves only the lambda.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
        QTest::qWait(50);
    };

    // "New Key" with the keyring.
    QTest::mouseClick(window.sidebar()->newKeyButton(), Qt::LeftButton);
    // The cast gives null when another sheet, or none, is shown. Only the name is filled in for
    // this key, so the sheet's preset choice of the keyring applies.
    auto* made = qobject_cast<NewKeySheet*>(window.shownSheet());
    ASSERT_TRUE(made);
    made->nameField()->setText(QStringLiteral("Ring"));
    QTest::mouseClick(made->confirmButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(model.keys().size(), 1u);
    // A copy, because the model's list changes as keys are added, renamed and deleted, while the
    // id is needed until the end.
    const KeyFile ring = model.keys().front();
    EXPECT_EQ(window.detail()->page(), DetailView::Page::work);
    EXPECT_FALSE(window.shownSheet());

    // Lock, then "Try Again" asks the keyring again.
    window.sidebar()->contextMenu(ring)->actions().at(2)->trigger();
    // Action 2 in an open key's menu is “Lock”, after “Rename…” and “Export…”. The index breaks if
    // entries are added before it.
    ASSERT_EQ(window.detail()->page(), DetailView::Page::unlock);
    QTest::mouseClick(window.detail()->unlockView()->tryAgainButton(), Qt::LeftButton);
    EXPECT_EQ(window.detail()->page(), DetailView::Page::work);

    // A passphrase key: made, locked, unlocked by typing, renamed.
    model.setSheet(AppModel::Sheet::newKey());
    made = qobject_cast<NewKeySheet*>(window.shownSheet());
    ASSERT_TRUE(made);
    made->nameField()->setText(QStringLiteral("Pass"));
    made->passphraseOption()->setChecked(true);
    made->passphraseField()->edit()->setText(QStringLiteral("correct horse"));
    made->confirmField()->edit()->setText(QStringLiteral("correct horse"));
    QTest::mouseClick(made->confirmButton(), Qt::LeftButton);
    // Making a passphrase key derives on the pool, so the new key is there only after this wait.
    settle();
    ASSERT_EQ(model.keys().size(), 2u);
    // The newly made key is the selected one, so the selection identifies it without relying on
    // the order of the list.
    const KeyFile pass = *model.selectedFile();
    EXPECT_EQ(pass.name(), u"Pass");
    model.lock(pass.id());
    UnlockView* unlock = window.detail()->unlockView();
    ASSERT_EQ(window.detail()->page(), DetailView::Page::unlock);
    QTest::keyClicks(unlock->passphraseField()->edit(), "correct horse");
    QTest::keyClick(unlock->passphraseField()->edit(), Qt::Key_Return);
    settle();
    ASSERT_EQ(window.detail()->page(), DetailView::Page::work);
    model.setSheet(AppModel::Sheet::renaming(pass.id()));
    auto* rename = qobject_cast<RenameSheet*>(window.shownSheet());
    ASSERT_TRUE(rename);
    rename->nameField()->setText(QStringLiteral("Contracts"));
    QTest::keyClick(rename->nameField(), Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(window.windowTitle(), "Contracts");

    // Both deleted through the confirmation.
    for (const KeyFile& file : {ring, pass}) {
        // `pass` was copied before the renaming and still says “Pass”. Deleting works all the
        // same, since the file and the confirmation's target go by id.
        model.setKeyToDelete(file);
        QMessageBox* confirm = window.shownDeleteConfirmation();
        ASSERT_TRUE(confirm);
        buttonNamed(confirm, "Delete Key")->click();
        QTest::qWait(20);
        EXPECT_FALSE(QFileInfo::exists(store.keyFilePath(file.id())));
    }
    // With the last key gone the window returns to the page it shows when no key was ever made.
    EXPECT_TRUE(model.keys().empty());
    EXPECT_EQ(window.detail()->page(), DetailView::Page::welcome);
    // Searches by service alone, so an item left under any account would turn up.
    const QString found = secretTool({"search", "--all", "service", "com.quarnel.Tavrel.key"});
    EXPECT_FALSE(found.contains(QString::fromStdString(ring.id().string()))) << found.toStdString();
    // secret-tool prints a “secret =” line for each item it finds, so its absence covers leftovers
    // of both keys and not just Ring's.
    EXPECT_FALSE(found.contains("secret =")) << found.toStdString();
}

}  // namespace
}  // namespace corvane::test
