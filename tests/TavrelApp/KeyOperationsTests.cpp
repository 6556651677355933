/*
 * Exercises the key operations of AppModel: making, unlocking, persisting, exporting and
 * importing. A test first puts key files in the Keys folder, then calls makeModel, and queues
 * dialog answers in the prompter before the call that asks for them. Work that derives a key from
 * a passphrase comes back as an unfinished QFuture, which await follows while the event loop keeps
 * turning. The checks then compare three places that have to agree: the model's list, selection
 * and open keys, the files on disk, and the items in the keyring.
 */
#include "support/ModelFixture.hpp"

#include <QFuture>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>

#include <sys/stat.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using tavrel::KeyFile;
using tavrel::UUID;

// Turns the event loop while it waits instead of blocking on the future, so timers and queued
// continuations still run. It gives false once ms has passed; the default is two minutes, because
// some tests derive with the full 600000 rounds.
template <class T>
bool await(const QFuture<T>& future, int ms = 120000) {
    return QTest::qWaitFor([&] { return future.isFinished(); }, ms);
}

class KeyOperations : public ModelFixture {
protected:
    // Keeps the model's own order, so comparing with a list checks the sorting as well as the
    // membership.
    std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (const auto& f : model->keys()) ids.push_back(f.id().string());
        return ids;
    }
    // A passphrase key with the real round count, made through the model.
    KeyFile makeWithPassphrase(const QString& name, const QString& passphrase) {
        auto made = model->createKey(name, passphrase);
        EXPECT_TRUE(await(made));
        return *model->selectedFile();
    }
};

TEST_F(KeyOperations, MakingAKeyringKeyStoresItsSecretFileAndOpensAndSelectsIt) {
    // With a key already present, the new one has to take over the selection and find its place in
    // the list, which an empty folder would not show.
    const KeyFile old = addPassphraseKey(u"Old", 1);
    AppModel& m = makeModel();
    QSignalSpy resets(&m, &AppModel::sessionsReset);
    auto made = m.createKey(QStringLiteral(" Q3 "), std::nullopt);
    // Without a passphrase there is nothing to derive, so the future is finished when createKey
    // returns and no event loop is needed.
    ASSERT_TRUE(made.isFinished());
    ASSERT_TRUE(m.selection().has_value());
    const UUID id = *m.selection();
    EXPECT_NE(id, old.id());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{old.id().string(), id.string()}));
    // Read from disk rather than asked of the model, so the checks below cover what was really
    // saved.
    const KeyFile stored = KeyFile::read(readFile(folder / (id.string() + ".tavrelkey")));
    EXPECT_EQ(stored.name(), u" Q3 ");
    EXPECT_FALSE(stored.protection().isPassphrase());
    ASSERT_NE(secrets.item(text(id)), nullptr);
    // Spaces around a name are kept: the label is "Corvane key: " followed by " Q3 ", hence the
    // two spaces after the colon.
    EXPECT_EQ(secrets.item(text(id))->label, QStringLiteral("Corvane key:  Q3 "));
    // Ties the two halves together: the secret in the keyring has to open the file in the folder.
    EXPECT_EQ(stored.open(secrets.item(text(id))->secret).id(), id);
    EXPECT_TRUE(isOpen(id));
    EXPECT_EQ(settings.lastKey(), text(id));
    EXPECT_FALSE(m.problem().has_value());
}

TEST_F(KeyOperations, MakingAPassphraseKeyDerivesOffTheMainThread) {
    AppModel& m = makeModel();
    QSignalSpy resets(&m, &AppModel::sessionsReset);
    int ticks = 0;
    QTimer timer;
    // The timer can tick only while the main event loop runs. Were the key derived on the main
    // thread, the loop would stand still and ticks would stay at or near 0; three ticks mean that
    // it kept turning for some 30 ms.
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    auto made = m.createKey(QStringLiteral("   "), QStringLiteral("correct horse battery"));
    // The call returns while the derivation is still to be done; this is what sets it apart from a
    // keyring key.
    EXPECT_FALSE(made.isFinished());
    ASSERT_TRUE(await(made));
    timer.stop();
    EXPECT_GE(ticks, 3) << "the window would have frozen while the key was derived";
    ASSERT_TRUE(m.selection().has_value());
    const UUID id = *m.selection();
    const KeyFile stored = KeyFile::read(readFile(folder / (id.string() + ".tavrelkey")));
    // A name of nothing but spaces counts as empty and is replaced, while " Q3 " in the test above
    // keeps its spaces.
    EXPECT_EQ(stored.name(), u"Untitled Key");
    ASSERT_TRUE(stored.protection().isPassphrase());
    EXPECT_EQ(stored.protection().salt.size(), 16u);
    EXPECT_EQ(stored.protection().rounds, 600000);
    // The char16_t view makes this open by passphrase; the keyring test passes the stored secret
    // instead.
    EXPECT_EQ(stored.open(std::u16string_view(u"correct horse battery")).id(), id);
    EXPECT_TRUE(isOpen(id));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(secrets.items.empty());
}

TEST_F(KeyOperations, AFailedMakeLeavesNothingBehind) {
    const KeyFile old = addPassphraseKey(u"Old", 1);
    AppModel& m = makeModel();
    // A row makes one of the two stores fail, the keyring or the folder, and names the message the
    // user then gets.
    struct Case {
        const char* what;
        std::optional<QString> passphrase;
        bool refuse;   // the keyring refuses the item
        bool readOnly; // the Keys folder refuses the file
        QString message;
    };
    const QString unwritable = QStringLiteral("The key file couldn’t be written to “%1”: Permission denied.").arg(qpath(folder));
    const std::vector<Case> cases = {
        {"keyring refuses", std::nullopt, true, false,
         QStringLiteral("The key couldn’t be saved in the system keyring (error 5: The keyring refused the item).")},
        {"keyring key, folder read-only", std::nullopt, false, true, unwritable},
        {"passphrase key, folder read-only", QStringLiteral("correct horse"), false, true, unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both switches are set anew in each round, so the refusal of the first row doesn't carry
        // over to the next. The 5 comes back as "error 5" in the message.
        secrets.refuseCode = c.refuse ? 5 : 0;
        // Mode 0500 lets the folder be listed and entered, but no file can be created in it.
        fs::permissions(folder, fs::perms(c.readOnly ? 0500 : 0700));
        QSignalSpy resets(&m, &AppModel::sessionsReset);
        {
            // Root is not held back by permission bits, so the rows with a read-only folder could
            // not fail if the tests ran with its powers.
            WithoutRootPowers powerless;
            auto made = m.createKey(QStringLiteral("New"), c.passphrase);
            ASSERT_TRUE(await(made));
        }
        fs::permissions(folder, fs::perms(0700));
        ASSERT_TRUE(m.problem().has_value());
        EXPECT_EQ(m.problem()->title, QStringLiteral("The key couldn’t be made"));
        EXPECT_EQ(m.problem()->message, c.message);
        EXPECT_EQ(listed(), std::vector<std::string>{old.id().string()});
        EXPECT_EQ(m.selection(), old.id());
        EXPECT_EQ(resets.count(), 0);
        // Matters above all in the second row, where the keyring accepts secrets but the key file
        // can't be written.
        EXPECT_TRUE(secrets.items.empty()) << "a secret was left for a key that was never saved";
        EXPECT_TRUE(m.opened().empty());
        // Counts directory entries of any name, so a half-written or temporary file would be
        // noticed too. The one entry expected is the file of the old key.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        // Cleared so that the next row has to raise a problem of its own.
        m.setProblem(std::nullopt);
    }
}

TEST_F(KeyOperations, UnlockOpensWithTheRightPassphraseOnly) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    const KeyFile file = addPassphraseKey(u"Locked", 2, u"correct horse");
    AppModel& m = makeModel();
    m.setSelection(file.id());
    QSignalSpy unlocking(&m, &AppModel::unlockingChanged);
    QSignalSpy resets(&m, &AppModel::sessionsReset);

    // A keyring key has no passphrase to try: the call ends at once with false and never announces
    // that unlocking began.
    auto keyring = m.unlock(ring, QStringLiteral("anything"));
    ASSERT_TRUE(keyring.isFinished());
    EXPECT_FALSE(keyring.result());
    EXPECT_EQ(unlocking.count(), 0);

    auto wrong = m.unlock(file, QStringLiteral("wrong horse"));
    EXPECT_TRUE(m.unlocking());
    // Has the right passphrase but comes while the first derivation runs. It is turned away at
    // once, and the first one goes on undisturbed, as unlocking() still shows.
    auto second = m.unlock(file, QStringLiteral("correct horse"));
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.result()) << "a second unlock ran while the first derived";
    EXPECT_TRUE(m.unlocking());
    ASSERT_TRUE(await(wrong));
    EXPECT_FALSE(wrong.result());
    EXPECT_FALSE(m.unlocking());
    // One signal when the first derivation starts and one when it ends, 1 + 1 = 2; the call that
    // was turned away adds none.
    EXPECT_EQ(unlocking.count(), 2);
    // A wrong passphrase is told through the false result alone, so the caller has to look at it.
    EXPECT_FALSE(m.problem().has_value());
    EXPECT_FALSE(isOpen(file.id()));

    auto right = m.unlock(file, QStringLiteral("correct horse"));
    ASSERT_TRUE(await(right));
    EXPECT_TRUE(right.result());
    EXPECT_TRUE(isOpen(file.id()));
    EXPECT_EQ(m.selection(), file.id());
    // The key was selected before it was unlocked, and opening it leaves the sessions as they are.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(KeyOperations, ALockOrDeleteDuringTheDerivationKeepsTheKeyClosed) {
    // Three ways to close a key while its passphrase is being derived. The right passphrase is
    // used in each round, so the interruption alone can explain why the key stays closed.
    const std::vector<std::pair<const char*, std::function<void(AppModel&, const KeyFile&)>>> interruptions = {
        {"lock all", [](AppModel& m, const KeyFile&) { m.lockAll(); }},
        {"lock", [](AppModel& m, const KeyFile& f) { m.lock(f.id()); }},
        {"delete", [](AppModel& m, const KeyFile& f) { m.deleteKey(f); }},
    };
    for (const auto& [what, interrupt] : interruptions) {
        SCOPED_TRACE(what);
        // Clears away the key of the round before, so the new model starts with this round's key
        // alone.
        fs::remove_all(folder);
        // Real rounds, so the derivation is still running when the interruption comes.
        const KeyFile file = passphraseFile(u"Key", dayOf2024(1), u"correct horse", KeyFile::defaultRounds);
        store.saveKeyFile(file);
        AppModel& m = makeModel();
        auto unlocked = m.unlock(file, QStringLiteral("correct horse"));
        // If the derivation were already over here, the interruption would come too late and the
        // rest would prove nothing.
        ASSERT_FALSE(unlocked.isFinished());
        interrupt(m, file);
        // The interrupted unlock still finishes, with false, so whoever waits on the future gets
        // an answer.
        ASSERT_TRUE(await(unlocked));
        EXPECT_FALSE(unlocked.result());
        EXPECT_FALSE(isOpen(file.id()));
        EXPECT_FALSE(m.unlocking());
    }
}

TEST_F(KeyOperations, PersistKeepsThePassphraseProtectionAndTheEntries) {
    const KeyFile file = addPassphraseKey(u"Key", 1, u"correct horse");
    AppModel& m = makeModel();
    auto unlocked = m.unlock(file, QStringLiteral("correct horse"));
    ASSERT_TRUE(await(unlocked) && unlocked.result());
    // Works on a copy; the entry reaches the file through persist.
    tavrel::ProjectKey grown = *m.openKey(file.id());
    grown.add({tavrel::EntryKind::email, u"ann@real.example", u"bo@stand.example"});
    m.persist(grown);
    const KeyFile saved = KeyFile::read(readFile(pathOf(file.id())));
    EXPECT_EQ(saved.protection(), file.protection());
    // The saved file is opened in two ways: with the secret the model has held since the unlock,
    // and from the passphrase. Another salt or round count would derive a different secret, and
    // the two could no longer both fit.
    EXPECT_EQ(saved.open(m.opened().at(file.id()).secret).count(), 1u);
    EXPECT_EQ(saved.open(std::u16string_view(u"correct horse")).count(), 1u);
}

class Export : public KeyOperations {
protected:
    void SetUp() override { out = home.path() / "out"; fs::create_directory(out); }
    // Kept apart from the Keys folder, so an empty out shows that nothing was exported.
    fs::path out;
};

TEST_F(Export, ALockedPassphraseKeyGivesItsStoredFile) {
    const KeyFile file = addPassphraseKey(u"Q3 / clients", 1, u"correct horse");
    AppModel& m = makeModel();
    // The save dialog takes its answer from this queue, so it has to be filled before the call; an
    // empty queue counts as cancelling.
    prompter.answers.push_back(qpath(out / "copy.tavrelkey"));
    auto done = m.exportKey(file.id(), std::nullopt);
    ASSERT_TRUE(await(done));
    ASSERT_EQ(prompter.saves.size(), 1u);
    EXPECT_EQ(prompter.saves[0].title,
              QStringLiteral("Keep this file somewhere safe. With its passphrase it restores files swapped with this key."));
    EXPECT_EQ(prompter.saves[0].nameFilters, QStringList{QStringLiteral("Corvane key (*.tavrelkey)")});
    // A slash can't be part of a file name, so "Q3 / clients" is proposed as "Q3 - clients".
    EXPECT_TRUE(prompter.saves[0].proposedPath.endsWith(QStringLiteral("/Q3 - clients.tavrelkey")));
    // The stored file already opens with its passphrase, so it is copied byte for byte, without
    // unlocking and without a new derivation.
    EXPECT_EQ(readFile(out / "copy.tavrelkey"), readFile(pathOf(file.id())));
    struct stat info {};
    ASSERT_EQ(::stat((out / "copy.tavrelkey").c_str(), &info), 0);
    // The mask keeps the nine permission bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(m.problem().has_value());
}

TEST_F(Export, AKeyringKeyGivesAPassphraseCopyWithAFreshSaltEachTime) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    AppModel& m = makeModel();
    // A keyring key is open as soon as the model is made, and this export depends on that.
    ASSERT_TRUE(isOpen(ring.id()));
    // Both copies use the same key and the same passphrase, so a difference in their salts has to
    // come from a fresh salt.
    for (const char* name : {"one.tavrelkey", "two.tavrelkey"}) {
        prompter.answers.push_back(qpath(out / name));
        auto done = m.exportKey(ring.id(), QStringLiteral("export passphrase"));
        ASSERT_TRUE(await(done));
    }
    const KeyFile one = KeyFile::read(readFile(out / "one.tavrelkey"));
    const KeyFile two = KeyFile::read(readFile(out / "two.tavrelkey"));
    for (const KeyFile* copy : {&one, &two}) {
        ASSERT_TRUE(copy->protection().isPassphrase());
        EXPECT_EQ(copy->protection().rounds, 600000);
        EXPECT_EQ(copy->protection().salt.size(), 16u);
        // The copy is the same key under another protection, so it keeps the id.
        EXPECT_EQ(copy->id(), ring.id());
        EXPECT_EQ(copy->open(std::u16string_view(u"export passphrase")).id(), ring.id());
    }
    EXPECT_NE(one.protection().salt, two.protection().salt);
    // The key itself keeps its keyring protection.
    EXPECT_FALSE(KeyFile::read(readFile(pathOf(ring.id()))).protection().isPassphrase());
}

TEST_F(Export, NothingIsWrittenWithoutAnAnswerAPassphraseOrAnOpenKey) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    AppModel& m = makeModel();
    auto cancelled = m.exportKey(ring.id(), QStringLiteral("export passphrase"));  // no answer queued
    ASSERT_TRUE(await(cancelled));
    // The dialog was shown once and gave no path. The count stays at 1 to the end of the test,
    // which shows that the later calls stop before asking for a place.
    EXPECT_EQ(prompter.saves.size(), 1u);
    // A keyring key needs a passphrase for its copy, and an unknown id has no key: both calls end
    // at once and without a problem.
    auto noPassphrase = m.exportKey(ring.id(), std::nullopt);
    auto unknown = m.exportKey(UUID::random(), QStringLiteral("export passphrase"));
    EXPECT_TRUE(noPassphrase.isFinished() && unknown.isFinished());
    EXPECT_EQ(prompter.saves.size(), 1u);
    EXPECT_FALSE(m.problem().has_value());

    m.lock(ring.id());
    // A locked key does raise a problem, because its contents can't be protected anew until it is
    // open.
    auto locked = m.exportKey(ring.id(), QStringLiteral("export passphrase"));
    ASSERT_TRUE(await(locked));
    ASSERT_TRUE(m.problem().has_value());
    EXPECT_EQ(m.problem()->title, QStringLiteral("The key couldn’t be exported"));
    EXPECT_EQ(m.problem()->message, QStringLiteral("Unlock the key first."));
    EXPECT_EQ(prompter.saves.size(), 1u);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(Export, CancellingOrLockingDuringTheDerivationStopsBeforeTheDialog) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    AppModel& m = makeModel();
    auto cancelled = m.exportKey(ring.id(), QStringLiteral("export passphrase"));
    cancelled.cancel();
    // Gives the event loop a turn after the cancellation, before the next export starts.
    QTest::qWait(0);
    auto locked = m.exportKey(ring.id(), QStringLiteral("export passphrase"));
    m.lock(ring.id());
    ASSERT_TRUE(await(locked));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled.isFinished(); }, 120000));
    // Leaves time for a late continuation to open a dialog; without the wait, the check for no
    // saves could pass too early.
    QTest::qWait(50);
    EXPECT_TRUE(prompter.saves.empty());
    ASSERT_TRUE(m.problem().has_value());
    EXPECT_EQ(m.problem()->message, QStringLiteral("Unlock the key first."));
}

TEST_F(Export, AnUnwritablePlaceRaisesTheProblem) {
    const KeyFile file = addPassphraseKey(u"Key", 1);
    AppModel& m = makeModel();
    // The parent folder is never created, so the write fails whatever powers the tests run with.
    prompter.answers.push_back(qpath(home.path() / "missing folder" / "copy.tavrelkey"));
    auto done = m.exportKey(file.id(), std::nullopt);
    ASSERT_TRUE(await(done));
    ASSERT_TRUE(m.problem().has_value());
    EXPECT_EQ(m.problem()->title, QStringLiteral("The key couldn’t be exported"));
    EXPECT_TRUE(m.problem()->message.startsWith(QStringLiteral("“copy.tavrelkey” couldn’t be saved: "))) << m.problem()->message.toStdString();
}

TEST_F(KeyOperations, RequestExportOpensTheDialogForAPassphraseKeyAndTheSheetForAKeyringKey) {
    const KeyFile file = addPassphraseKey(u"Key", 1);
    const KeyFile ring = addKeyringKey(u"Ring", 2);
    AppModel& m = makeModel();
    // A keyring key needs a passphrase typed in first, so the model puts up a sheet instead of
    // asking for a place.
    m.requestExport(ring.id());
    ASSERT_TRUE(m.sheet().has_value());
    EXPECT_EQ(m.sheet()->identity(), QStringLiteral("export-") + text(ring.id()));
    m.requestExport(file.id());
    EXPECT_TRUE(prompter.saves.empty());  // not before the event loop runs
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompter.saves.empty(); }, 5000));
}

TEST_F(KeyOperations, ImportRefusesWhatItCannotTakeWithExactWords) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    const KeyFile mine = addPassphraseKey(u"Mine", 2);
    // Valid in all but its format number, which is one above the current, so the version alone can
    // be the reason for refusing it.
    const KeyFile newer = [&] {
        KeyFile f = passphraseFile(u"Newer", dayOf2024(3), u"pw");
        f.setFormat(KeyFile::currentFormat + 1);
        return f;
    }();
    const KeyFile hidden = passphraseFile(u"Shadowed", dayOf2024(4), u"pw");
    // The model can't list this file, so the key isn't known as a duplicate, yet storing the
    // import under its id would overwrite what is there.
    home.write("Keys/" + hidden.id().string() + ".tavrelkey", "damaged");  // its id's name, unreadable
    std::string damaged = mine.data();
    // The searched text is 7 characters long, so + 7 lands on the first character of the value.
    // Four characters replace four, which damages the value and leaves the text around it intact.
    damaged.replace(damaged.find("\"box\":\"") + 7, 4, "!!!!");
    const fs::path fifo = home.path() / "pipe.tavrelkey";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const QString unreadable = QStringLiteral("The key file is damaged or isn’t a Corvane key.");
    struct Case {
        const char* what;
        fs::path file;
        QString title;
        QString message;
    };
    // The files lie outside the Keys folder. The row "listed under another name" shows that a
    // duplicate is found by the id inside the file, not by the file's name.
    const std::vector<Case> cases = {
        {"not a key file", home.write("notes.tavrelkey", "name,email\nAnn,ann@example.com\n"),
         "The key couldn’t be imported", unreadable},
        {"damaged", home.write("damaged.tavrelkey", damaged), "The key couldn’t be imported", unreadable},
        {"newer", home.write("newer.tavrelkey", newer.data()), "The key couldn’t be imported",
         "This key was saved by a newer version of Corvane."},
        {"keyring copy", home.write("ring.tavrelkey", keyringFile(u"Other ring", dayOf2024(5), secretOf('o')).data()),
         "This key can’t be imported",
         "It opens only with the system keyring of the computer that made it. On that computer, choose Export… to save "
         "a copy that opens with a passphrase, and import that copy."},
        {"listed under another name", home.write("renamed.tavrelkey", mine.data()), "You already have this key",
         "“Mine” is already in your keys."},
        {"unreadable file of its id", home.write("shadowed.tavrelkey", hidden.data()), "The key couldn’t be imported",
         "A key file with this key’s id is already in your Keys folder, but Corvane can’t read it. Move it away, then "
         "import again."},
        {"a FIFO", fifo, "The key couldn’t be imported", "“pipe.tavrelkey” isn’t a regular file."},
        {"gone", home.path() / "gone.tavrelkey", "The key couldn’t be imported",
         "“gone.tavrelkey” couldn’t be read: No such file or directory."},
    };
    AppModel& m = makeModel();
    const auto before = listed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the problem of the row before could pass for this one's.
        m.setProblem(std::nullopt);
        prompter.answers.push_back(qpath(c.file));
        m.importKey();
        ASSERT_TRUE(m.problem().has_value());
        EXPECT_EQ(m.problem()->title, c.title);
        EXPECT_EQ(m.problem()->message, c.message);
        EXPECT_EQ(listed(), before);
        EXPECT_EQ(m.selection(), ring.id());
    }
    // The refused import must leave the unreadable file as it was.
    EXPECT_EQ(readFile(folder / (hidden.id().string() + ".tavrelkey")), "damaged");
    ASSERT_FALSE(prompter.opens.empty());
    EXPECT_EQ(prompter.opens[0].title, QStringLiteral("Choose an exported Corvane key."));
    EXPECT_EQ(prompter.opens[0].nameFilters, QStringList{QStringLiteral("Corvane key (*.tavrelkey)")});
}

TEST_F(KeyOperations, ImportStoresAValidCopyUnderItsOwnIdSelectedAndLocked) {
    const KeyFile ring = addKeyringKey(u"Ring", 1);
    const KeyFile copy = passphraseFile(u"Shared", dayOf2024(0), u"their passphrase");
    AppModel& m = makeModel();
    QSignalSpy resets(&m, &AppModel::sessionsReset);
    prompter.answers.push_back(qpath(home.write("anything at all.tavrelkey", copy.data())));
    m.importKey();
    EXPECT_FALSE(m.problem().has_value());
    // Stored byte for byte under the key's id; the name of the chosen file plays no part.
    EXPECT_EQ(readFile(pathOf(copy.id())), copy.data());
    // The copy is listed first although it came last, so the order isn't that of arrival.
    EXPECT_EQ(listed(), (std::vector<std::string>{copy.id().string(), ring.id().string()}));
    EXPECT_EQ(m.selection(), copy.id());
    // Importing asks for no passphrase, so the key arrives locked.
    EXPECT_FALSE(isOpen(copy.id()));
    EXPECT_EQ(resets.count(), 1);

    // With no answer left, the next dialog counts as cancelled, which is not a problem to report.
    prompter.answers.clear();
    m.importKey();  // cancelled
    EXPECT_FALSE(m.problem().has_value());
}

}  // namespace
}  // namespace corvane::test
