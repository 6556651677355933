/*
 * Drives the application model through the fixture's key folder, fake keyring and settings, and
 * checks the state and signals that follow. Most tests put key files and secrets in place first,
 * build the model with makeModel(), and attach signal spies after that, so that the counts leave
 * out what startup does. Selecting a key ties the parts together: it opens a keyring key, writes
 * the remembered key to the settings and resets the sessions. Keys count up by age, so with
 * nothing remembered the one made with number 1 is selected at start. Several tests continue from
 * the state their earlier lines left, so the order of calls matters.
 */
#include "support/ModelFixture.hpp"

#include <QSignalSpy>

#include <functional>
#include <optional>
#include <vector>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using tavrel::KeyFile;
using tavrel::UUID;

class AppModelTest : public ModelFixture {};

// A remembered id counts only if it parses and names a listed key; otherwise the oldest key is
// selected and stored in its place. With no keys at all, the stored id is left as it was and the
// selection is empty.
TEST_F(AppModelTest, StartSelectsTheRememberedKeyOrTheOldestAndOpensAKeyringKey) {
    struct Case {
        const char* what;
        bool withKeys;
        std::optional<QString> lastKey;  // "old", "ring" stand for those keys' ids
        std::optional<QString> selected;
        std::optional<QString> storedAfter;
    };
    const std::vector<Case> cases = {
        {"no keys", false, QStringLiteral("B3C9A1E0-0000-4000-8000-000000000000"), std::nullopt,
         QStringLiteral("B3C9A1E0-0000-4000-8000-000000000000")},
        {"nothing remembered", true, std::nullopt, "old", "old"},
        {"not a UUID", true, QStringLiteral("yesterday"), "old", "old"},
        {"a gone key", true, QStringLiteral("B3C9A1E0-0000-4000-8000-000000000000"), "old", "old"},
        {"the keyring key", true, "ring", "ring", "ring"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so files and secrets of the previous case have to go before
        // the model reads the folder again.
        fs::remove_all(folder);
        secrets.items.clear();
        std::optional<KeyFile> old, ring;
        if (c.withKeys) {
            old = addPassphraseKey(u"Old", 1);
            ring = addKeyringKey(u"Ring", 2);
        }
        // Key ids exist only once the keys are made, so the table uses placeholders that are
        // translated here. "old" and "ring" dereference their key and may appear only in cases
        // with withKeys set; other text and nullopt pass through unchanged.
        auto resolve = [&](const std::optional<QString>& v) -> std::optional<QString> {
            if (!v) return std::nullopt;
            if (*v == "old") return text(old->id());
            if (*v == "ring") return text(ring->id());
            return v;
        };
        // A case without a remembered key must not inherit the one stored by the case before it.
        settings.removeLastKey();
        if (auto stored = resolve(c.lastKey)) settings.setLastKey(*stored);
        // Attached after the settings are arranged and before the model is built, so it counts
        // just the writes made by startup.
        QSignalSpy settingsChanged(&settings, &Settings::changed);
        AppModel& m = makeModel();
        const auto selected = resolve(c.selected);
        EXPECT_EQ(m.selection() ? std::optional(text(*m.selection())) : std::nullopt, selected);
        const auto stored = resolve(c.storedAfter);
        // Asking contains() first keeps a missing entry apart from an entry with some default
        // value.
        EXPECT_EQ(settings.contains("lastKey") ? std::optional(settings.lastKey()) : std::nullopt, stored);
        // Of the five cases only "no keys" meets both conditions: its stored id equals the
        // expected one and there is no key to select, so startup must not write to the settings.
        if (c.lastKey == c.storedAfter && !c.withKeys) {
            EXPECT_EQ(settingsChanged.count(), 0);
        }
        // The passphrase key cannot open unattended, so opened() holds one key when "ring" is
        // selected and none in the other cases.
        EXPECT_EQ(m.opened().size(), c.selected == "ring" ? 1u : 0u);
        if (c.selected == "ring") {
            EXPECT_TRUE(isOpen(ring->id()));
        }
        EXPECT_FALSE(m.problem().has_value());
        EXPECT_EQ(m.keys().size(), c.withKeys ? 2u : 0u);
    }
}

// Assigning an equal selection, tab or menu bar message is silent, which keeps a repeated
// assignment from throwing away session work. Sheets and problems differ, as the second half
// shows.
TEST_F(AppModelTest, RepeatedAssignmentsNotifyOnceAndResetNothing) {
    const KeyFile a = addKeyringKey(u"A", 1);
    const KeyFile b = addPassphraseKey(u"B", 2);
    AppModel& m = makeModel();
    QSignalSpy selection(&m, &AppModel::selectionChanged);
    QSignalSpy resets(&m, &AppModel::sessionsReset);
    QSignalSpy tab(&m, &AppModel::tabChanged);
    QSignalSpy message(&m, &AppModel::menuBarMessageChanged);
    QSignalSpy settingsChanged(&settings, &Settings::changed);
    // Startup has already selected and opened A, so the number of keyring reads is taken here as a
    // baseline instead of being assumed to be zero.
    const int loads = secrets.loads;

    m.setSelection(a.id());  // already selected
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(settingsChanged.count(), 0);
    EXPECT_EQ(secrets.loads, loads);

    m.setSelection(b.id());
    m.setSelection(b.id());
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(settings.lastKey(), text(b.id()));
    // Selecting a passphrase key leaves it closed, and that is a normal state, not a problem to
    // report.
    EXPECT_FALSE(isOpen(b.id()));
    EXPECT_FALSE(m.problem().has_value());

    m.setTab(AppTab::restore);
    m.setTab(AppTab::restore);
    m.setMenuBarMessage(QStringLiteral("Restored 1 value."));
    m.setMenuBarMessage(QStringLiteral("Restored 1 value."));
    EXPECT_EQ(tab.count(), 1);
    EXPECT_EQ(message.count(), 1);
    // Still the single reset from selecting B: neither the tab nor the message touches the
    // sessions.
    EXPECT_EQ(resets.count(), 1);

    // Sheets and problems tell every assignment, also of an equal value.
    QSignalSpy sheet(&m, &AppModel::sheetChanged);
    QSignalSpy problem(&m, &AppModel::problemChanged);
    m.setSheet(AppModel::Sheet::renaming(a.id()));
    m.setSheet(AppModel::Sheet::renaming(a.id()));
    m.raiseProblem("Same", "Twice");
    // A copy, because the second raiseProblem() replaces the model's problem. The two have the
    // same title and message, so the id is what tells them apart.
    const auto first = m.problem();
    m.raiseProblem("Same", "Twice");
    EXPECT_EQ(sheet.count(), 2);
    EXPECT_EQ(problem.count(), 2);
    EXPECT_NE(first->id, m.problem()->id);

    // Clearing the selection is a change too: it brings the second reset and removes the stored
    // entry instead of storing an empty one.
    m.setSelection(std::nullopt);
    EXPECT_EQ(resets.count(), 2);
    EXPECT_FALSE(settings.contains("lastKey"));
}

// The identity is the kind followed by the key's id in upper case, or just "new" for a sheet
// without a key. The same key in two kinds of sheet, or two keys in the same kind, must compare
// unequal.
TEST_F(AppModelTest, SheetsAreTheSameExactlyWhenTheirIdentitiesAre) {
    const UUID id = *UUID::parse(std::string_view("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"));
    EXPECT_EQ(AppModel::Sheet::exporting(id).identity(), "export-0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    EXPECT_EQ(AppModel::Sheet::renaming(id).identity(), "rename-0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    EXPECT_EQ(AppModel::Sheet::newKey().identity(), "new");
    EXPECT_FALSE(AppModel::Sheet::exporting(id) == AppModel::Sheet::renaming(id));
    EXPECT_FALSE(AppModel::Sheet::exporting(id) == AppModel::Sheet::exporting(UUID::random()));
    EXPECT_EQ(AppModel::rawValue(AppTab::restore), "restore");
}

// Locking a key in the background must not disturb work done with the selected one, whereas
// lockAll() resets even when nothing is open.
TEST_F(AppModelTest, LockingResetsTheSessionsOnlyForTheSelectionAndLockAllAlways) {
    const KeyFile a = addKeyringKey(u"A", 1, 'a');
    const KeyFile b = addKeyringKey(u"B", 2, 'b');
    AppModel& m = makeModel();
    // Selecting a keyring key opens it, and moving on does not close it. A opened at start and B
    // opens here, so both are open when A is selected again.
    m.setSelection(b.id());
    m.setSelection(a.id());
    ASSERT_TRUE(isOpen(a.id()) && isOpen(b.id()));
    QSignalSpy resets(&m, &AppModel::sessionsReset);
    QSignalSpy opened(&m, &AppModel::openedChanged);
    m.lock(b.id());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_FALSE(isOpen(b.id()));
    EXPECT_EQ(opened.count(), 1);
    m.lock(a.id());
    EXPECT_EQ(resets.count(), 1);
    // A and B are locked by now, so both calls find nothing open and still reset: one from lock(a)
    // plus two makes three.
    m.lockAll();
    m.lockAll();
    EXPECT_EQ(resets.count(), 3);
    EXPECT_TRUE(m.opened().empty());
    EXPECT_EQ(m.selection(), a.id());  // locking leaves the selection
}

// The model's own sessions go back to their start state exactly where the selected key stops
// being what they worked with.
TEST_F(AppModelTest, TheOwnedSessionsAreResetWhereTheSelectedKeyChanges) {
    const KeyFile a = addKeyringKey(u"A", 1, 'a');
    const KeyFile b = addKeyringKey(u"B", 2, 'b');
    AppModel& m = makeModel();
    // Leaves a mark in both owned sessions. A reset is recognised by both marks being gone.
    auto dirty = [&] {
        m.swap().setError(QStringLiteral("stale"));
        m.restore().setPasted(QStringLiteral("Ada Smith"));
    };
    auto isClean = [&] { return !m.swap().error() && m.restore().pasted().isEmpty(); };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool resets;
    };
    // The steps build on each other. B is selected first and stays open until it is locked, which
    // the persist step needs because it dereferences openKey(). A is deleted before B, so the last
    // deletion leaves no key to fall back to and the selection ends empty.
    const std::vector<Step> steps = {
        {"select another key", [&] { m.setSelection(b.id()); }, true},
        {"lock a key that is not selected", [&] { m.lock(a.id()); }, false},
        {"rename the selected key", [&] { m.rename(b.id(), QStringLiteral("B2")); }, false},
        {"persist the selected key", [&] { m.persist(*m.openKey(b.id())); }, false},
        {"switch the tab", [&] { m.setTab(AppTab::restore); }, false},
        {"lock the selected key", [&] { m.lock(b.id()); }, true},
        {"lock all", [&] { m.lockAll(); }, true},
        {"delete a key that is not selected", [&] { m.deleteKey(a); }, false},
        {"delete the selected key", [&] { m.deleteKey(*m.selectedFile()); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Repeated before each step, because a step that resets leaves the sessions clean and the
        // next one would then prove nothing.
        dirty();
        step.act();
        EXPECT_EQ(isClean(), step.resets);
    }
    EXPECT_FALSE(m.selection().has_value());
    EXPECT_EQ(m.swap().step(), SwapSession::Step::start);
    // The model is the QObject parent of both sessions, so they are destroyed with it.
    EXPECT_EQ(m.swap().parent(), &m);
    EXPECT_EQ(m.restore().parent(), &m);
}

// A failed opening reports one problem and still leaves the key selected, so the user sees which
// key the message is about.
TEST_F(AppModelTest, OpeningAKeyringKeyRaisesExactProblems) {
    struct Case {
        const char* what;
        std::function<void(const KeyFile&)> arrange;
        QString title;
        QString message;
    };
    // The first case empties the keyring, the second stores secret 'z' for a file sealed with 'b',
    // and the third makes the keyring refuse access. The wrong secret gives the same message as a
    // damaged file.
    const std::vector<Case> cases = {
        {"secret absent", [&](const KeyFile& f) { secrets.items.clear(); },
         QStringLiteral("This key’s secret isn’t in the keyring"),
         QStringLiteral("Keys protected by the system keyring open only on the computer that made them. Import an "
                        "exported copy (with its passphrase) instead.")},
        {"secret of another key", [&](const KeyFile& f) { store.storeKeySecret(secretOf('z'), f.id(), u"B"); },
         QStringLiteral("The key couldn’t be opened"), QStringLiteral("The key file is damaged or isn’t a Corvane key.")},
        {"keyring locked", [&](const KeyFile&) { secrets.unavailable = true; },
         QStringLiteral("The key couldn’t be opened"),
         QStringLiteral("The system keyring is locked or isn’t running (the keyring is locked). Unlock it and try again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        secrets.items.clear();
        secrets.unavailable = false;
        // The oldest key is a passphrase key, so startup has no need of the keyring and the
        // problem comes from selecting B.
        const KeyFile a = addPassphraseKey(u"A", 1);
        const KeyFile b = addKeyringKey(u"B", 2, 'b');
        AppModel& m = makeModel();
        // Runs after the model is built and before B is selected, so that the fault is met while
        // opening B and not while the keys are being set up.
        c.arrange(b);
        QSignalSpy problem(&m, &AppModel::problemChanged);
        m.setSelection(b.id());
        ASSERT_TRUE(m.problem().has_value());
        EXPECT_EQ(problem.count(), 1);
        EXPECT_EQ(m.problem()->title, c.title);
        EXPECT_EQ(m.problem()->message, c.message);
        EXPECT_EQ(m.selection(), b.id());
        EXPECT_FALSE(isOpen(b.id()));
    }
}

// Saving an open key needs no new secret: the file keeps its keyring protection and opens again
// with secret 'a'.
TEST_F(AppModelTest, PersistSealsWithTheStoredProtectionAndTheOpenSecret) {
    const KeyFile a = addKeyringKey(u"A", 1, 'a');
    AppModel& m = makeModel();
    ASSERT_TRUE(isOpen(a.id()));
    // A copy, so the added entry stays unknown to the model until persist() takes it over.
    tavrel::ProjectKey grown = *m.openKey(a.id());
    grown.add({tavrel::EntryKind::email, u"ann@real.example", u"bo@stand.example"});
    QSignalSpy keys(&m, &AppModel::keysChanged);
    QSignalSpy opened(&m, &AppModel::openedChanged);
    m.persist(grown);
    EXPECT_EQ(keys.count(), 1);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(m.openKey(a.id())->count(), 1u);
    const KeyFile saved = KeyFile::read(readFile(pathOf(a.id())));
    EXPECT_EQ(saved.protection(), KeyFile::Protection::keyring());
    EXPECT_EQ(saved.open(secretOf('a')).count(), 1u);
    // The listed key must hold the same bytes as the file on disk, or later operations would work
    // from an outdated one.
    EXPECT_EQ(m.keys().front().data(), saved.data());
}

// Three refusals: the folder cannot be written, the key was locked in the meantime, and the key
// was never listed. The first two also check that the file keeps its old bytes.
TEST_F(AppModelTest, PersistRefusesAKeyNoLongerOpenOrListedAndAFailedSaveChangesNothing) {
    const KeyFile a = addKeyringKey(u"A", 1, 'a');
    AppModel& m = makeModel();
    tavrel::ProjectKey grown = *m.openKey(a.id());
    grown.add({tavrel::EntryKind::email, u"ann@real.example", u"bo@stand.example"});

    const std::string before = readFile(pathOf(a.id()));
    // Octal 0500 lets the owner list and enter the folder but not create or replace files in it,
    // so the save fails.
    fs::permissions(folder, fs::perms(0500));
    {
        // Permission bits do not bind the superuser, so the save has to run without those powers
        // to fail. The block ends this before the permissions are restored.
        WithoutRootPowers powerless;
        QSignalSpy keys(&m, &AppModel::keysChanged);
        QSignalSpy opened(&m, &AppModel::openedChanged);
        EXPECT_THROW(m.persist(grown), tavrel::Failure);
        // Counts cannot be negative, so a sum of zero means that neither signal was sent.
        EXPECT_EQ(keys.count() + opened.count(), 0);
        EXPECT_EQ(m.openKey(a.id())->count(), 0u);
    }
    fs::permissions(folder, fs::perms(0700));
    EXPECT_EQ(readFile(pathOf(a.id())), before);

    m.lock(a.id());
    try {
        // The copy taken earlier outlives the lock, as it would in a session that finishes late.
        // The model must go by its own open keys and not by the object it is handed.
        m.persist(grown);
        ADD_FAILURE() << "a locked key was persisted";
    } catch (const tavrel::Failure& failure) {
        EXPECT_STREQ(failure.what(), "This key isn’t open any more, so nothing was saved.");
    }
    EXPECT_EQ(readFile(pathOf(a.id())), before);
    tavrel::ProjectKey stranger(u"Stranger", UUID::random(), dayOf2024(3));
    EXPECT_THROW(m.persist(stranger), tavrel::Failure);
}

// The new name reaches the list, the file and the open key with its spaces intact. The keyring
// item keeps the label it was made with.
TEST_F(AppModelTest, RenamingKeepsTheNameAsGivenAndTheKeyringLabel) {
    const KeyFile a = addKeyringKey(u"A", 1, 'a');
    const KeyFile b = addPassphraseKey(u"B", 2);
    AppModel& m = makeModel();
    m.rename(a.id(), QStringLiteral("  Q3 clients "));
    EXPECT_EQ(m.keys().front().name(), u"  Q3 clients ");
    EXPECT_EQ(KeyFile::read(readFile(pathOf(a.id()))).name(), u"  Q3 clients ");
    EXPECT_EQ(m.openKey(a.id())->name(), u"  Q3 clients ");
    EXPECT_EQ(secrets.item(text(a.id()))->label, QStringLiteral("Corvane key: A"));

    // B was never opened, so renaming it does nothing at all: no signal, the same file bytes and
    // no problem raised.
    const std::string locked = readFile(pathOf(b.id()));
    QSignalSpy keys(&m, &AppModel::keysChanged);
    m.rename(b.id(), QStringLiteral("Other"));
    EXPECT_EQ(keys.count(), 0);
    EXPECT_EQ(readFile(pathOf(b.id())), locked);
    EXPECT_FALSE(m.problem().has_value());
}

// Deleting the selected key moves the selection and the stored id to the oldest key left, with a
// single reset for the whole operation.
TEST_F(AppModelTest, DeletingSelectsTheOldestAndTheLastKeyEmptiesTheSelection) {
    const KeyFile a = addKeyringKey(u"A", 1, 'a');
    const KeyFile b = addKeyringKey(u"B", 2, 'b');
    AppModel& m = makeModel();
    m.setSelection(b.id());
    QSignalSpy resets(&m, &AppModel::sessionsReset);
    m.setKeyToDelete(b);
    m.deleteKey(b);
    EXPECT_EQ(m.selection(), a.id());
    EXPECT_EQ(settings.lastKey(), text(a.id()));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_FALSE(isOpen(b.id()));
    EXPECT_EQ(secrets.item(text(b.id())), nullptr);
    EXPECT_TRUE(m.keyToDelete().has_value());  // the confirmation clears it, not the deletion

    // A key whose file is already gone still loses its secret.
    fs::remove(pathOf(a.id()));
    m.deleteKey(a);
    EXPECT_TRUE(m.keys().empty());
    EXPECT_FALSE(m.selection().has_value());
    EXPECT_FALSE(settings.contains("lastKey"));
    EXPECT_EQ(secrets.item(text(a.id())), nullptr);
    EXPECT_FALSE(m.problem().has_value());
}

// The counterpart for a key in the background: A, selected at start, stays selected and its
// sessions are not reset.
TEST_F(AppModelTest, DeletingAKeyThatIsNotSelectedLeavesTheSelection) {
    const KeyFile a = addKeyringKey(u"A", 1, 'a');
    const KeyFile b = addPassphraseKey(u"B", 2);
    AppModel& m = makeModel();
    QSignalSpy resets(&m, &AppModel::sessionsReset);
    m.deleteKey(b);
    EXPECT_EQ(m.selection(), a.id());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(m.keys().size(), 1u);
}

// The secret may go only once the file is gone. Were it removed first, a failed file deletion
// would leave a listed key that nothing could open.
TEST_F(AppModelTest, AnUnremovableKeyFileRaisesAProblemAndLosesNothing) {
    const KeyFile a = addKeyringKey(u"A", 1, 'a');
    AppModel& m = makeModel();
    fs::permissions(folder, fs::perms(0500));
    {
        WithoutRootPowers powerless;
        m.deleteKey(a);
    }
    fs::permissions(folder, fs::perms(0700));
    ASSERT_TRUE(m.problem().has_value());
    EXPECT_EQ(m.problem()->title, QStringLiteral("The key couldn’t be deleted"));
    EXPECT_EQ(m.problem()->message,
              QStringLiteral("The key file couldn’t be deleted from “%1”: Permission denied.").arg(qpath(folder)));
    EXPECT_EQ(m.keys().size(), 1u);
    EXPECT_EQ(m.selection(), a.id());
    EXPECT_TRUE(isOpen(a.id()));
    EXPECT_NE(secrets.item(text(a.id())), nullptr);
    EXPECT_TRUE(fs::exists(pathOf(a.id())));
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

// What the sessions see of the model: the selected key only while it is open.
TEST_F(ModelFixture, TheSessionsSeeTheSelectedKeyWhileItIsOpen) {
    const tavrel::KeyFile a = addKeyringKey(u"A", 1, 'a');
    const tavrel::KeyFile b = addPassphraseKey(u"B", 2);
    AppModel& m = makeModel();
    // The same object under a second name. openKey() without an argument goes by the selection: it
    // gives A at first and null once B is selected, because B is locked.
    AppModel& host = m;
    ASSERT_NE(host.openKey(), nullptr);
    EXPECT_EQ(host.openKey()->id(), a.id());
    m.setSelection(b.id());
    EXPECT_EQ(host.openKey(), nullptr);
    host.setTab(AppTab::restore);
    EXPECT_EQ(m.tab(), AppTab::restore);
    host.problem(QStringLiteral("The file couldn’t be opened"), QStringLiteral("Why."));
    ASSERT_TRUE(m.problem().has_value());
    EXPECT_EQ(m.problem()->title, QStringLiteral("The file couldn’t be opened"));
    // The cast turns the fixture's prompter into its base type, so that both sides compare as
    // FilePrompter addresses.
    EXPECT_EQ(&host.prompter(), static_cast<FilePrompter*>(&prompter));
}

}  // namespace
}  // namespace corvane::test
