/*
 * Ties key storage, the system keyring, the selection and the two workflow sessions together. A
 * key is listed once its file is in storage and open once its secret has unsealed it, so actions
 * that read or change entries look it up in the open map, while deleting and importing need just
 * the file. A selection change remembers the key, resets the sessions and tries the keyring.
 * Passphrase work derives its secret on a pool thread, then looks at the model again, because keys
 * may have been locked or deleted meanwhile. List and open map are replaced whole and then
 * announced, storage first and memory second, so a failed save leaves the model as it was.
 */
#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/Continuation.hpp"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvane {

namespace {

QString uuidText(const tavrel::UUID& id) { return QString::fromStdString(id.string()); }

QString sentence(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

// A passphrase copy for the derivation thread, wiped when the last holder lets go.
struct WipedText {
    // Length is counted in UTF-16 units of two bytes, so wiping a 10-unit passphrase clears 20
    // bytes. Copying is deleted because a second buffer would need a wipe of its own.
    std::u16string text;
    explicit WipedText(const QString& from) : text(from.toStdU16String()) {}
    ~WipedText() { tavrel::crypto::wipe(text.data(), text.size() * sizeof(char16_t)); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
};

using Derived = std::optional<tavrel::crypto::SecretBytes>;

// PBKDF2 on the pool: hundreds of thousands of rounds must never hold up the window. Nothing
// when the derivation refuses its round count.
QFuture<Derived> deriveOffThread(const QString& passphrase, std::string salt, int64_t rounds) {
    // Sharing one holder lets the task be copied or moved without duplicating the passphrase; the
    // wipe runs when the last reference goes.
    auto text = std::make_shared<WipedText>(passphrase);
    return QtConcurrent::run([text, salt = std::move(salt), rounds]() -> Derived {
        // An empty result stands for the refusal, so continuations test the value instead of
        // catching an exception from the future.
        try {
            return tavrel::KeyFile::derive(text->text, salt, rounds);
        } catch (const tavrel::Failure&) {
            return std::nullopt;
        }
    });
}

// Shared by createKey and finishCreate, so a failure in either half appears under the same title.
const QString madeTitle = QStringLiteral("The key couldn’t be made");
const QString exportTitle = QStringLiteral("The key couldn’t be exported");
const QString importTitle = QStringLiteral("The key couldn’t be imported");

}  // namespace

QString AppModel::rawValue(Tab tab) {
    return tab == Tab::swap ? QStringLiteral("swap") : QStringLiteral("restore");
}

QString AppModel::Sheet::identity() const {
    switch (kind) {
    case Kind::exportKey: return QStringLiteral("export-") + uuidText(id);
    case Kind::rename: return QStringLiteral("rename-") + uuidText(id);
    // A new key has no id yet, so the identity is a fixed word and any two new-key sheets compare
    // equal.
    case Kind::newKey: break;
    }
    return QStringLiteral("new");
}

AppModel::AppModel(KeyStore& store, Settings& settings, FilePrompter& prompter, Clipboard& clipboard, QObject* parent)
    : QObject(parent),
      store_(store),
      settings_(settings),
      prompter_(prompter),
      clipboard_(clipboard),
      swap_(new SwapSession(this)),
      restore_(new RestoreSession(this)) {
    // The list has to be filled before listedFile can tell whether the remembered key still
    // exists.
    keys_ = store_.loadKeyFiles();
    std::optional<tavrel::UUID> remembered = tavrel::UUID::parse(settings_.lastKey().toStdString());
    std::optional<tavrel::UUID> start;
    // A remembered id that doesn't parse or is no longer listed falls back to the first key of the
    // list.
    if (remembered && listedFile(*remembered)) start = remembered;
    else if (!keys_.empty()) start = keys_.front().id();
    // With no keys the start is empty, which equals the initial selection, so the call returns at
    // once and the remembered setting stays untouched.
    setSelection(start);
}

AppModel::~AppModel() = default;

// The pointer leads into the current list and dies when setKeys replaces it; copy the id or the
// file before anything that may reload the keys.
const tavrel::KeyFile* AppModel::listedFile(const tavrel::UUID& id) const {
    auto it = std::find_if(keys_.begin(), keys_.end(), [&](const tavrel::KeyFile& f) { return f.id() == id; });
    return it == keys_.end() ? nullptr : &*it;
}

const tavrel::KeyFile* AppModel::selectedFile() const { return selection_ ? listedFile(*selection_) : nullptr; }

// Sharing ownership keeps the key usable for the caller even if it is locked while the caller
// still works with it.
std::shared_ptr<const tavrel::ProjectKey> AppModel::openKey(const tavrel::UUID& id) const {
    auto it = opened_.find(id);
    return it == opened_.end() ? nullptr : it->second.key;
}

const tavrel::ProjectKey* AppModel::openKey() const {
    if (!selection_) return nullptr;
    auto it = opened_.find(*selection_);
    return it == opened_.end() ? nullptr : it->second.key.get();
}

void AppModel::setKeys(KeyFiles keys) {
    keys_ = std::move(keys);
    emit keysChanged();
}

// Callers copy the map, change the copy and hand it in. The copy shares the keys through their
// pointers, so large entry lists are not duplicated, and receivers find the finished map in place.
void AppModel::setOpened(OpenedKeys opened) {
    opened_ = std::move(opened);
    emit openedChanged();
}

void AppModel::setSelection(const std::optional<tavrel::UUID>& id) {
    if (selection_ == id) return;
    // The new id is in place before the signal, so a receiver reading the selection gets the new
    // one. The sessions are reset and the keyring is asked after the signal, so a directly
    // connected receiver runs before either has happened.
    const std::optional<tavrel::UUID> previous = std::exchange(selection_, id);
    emit selectionChanged();
    selectionDidChange(previous);
}

void AppModel::selectionDidChange(const std::optional<tavrel::UUID>& previous) {
    if (previous == selection_) return;
    if (selection_) settings_.setLastKey(uuidText(*selection_));
    else settings_.removeLastKey();
    resetSessions();
    // A key opened earlier in this run stays open when the selection moves away, so coming back to
    // it needs no keyring look-up.
    if (!selection_ || opened_.count(*selection_)) return;
    openWithKeyring(*selection_);
}

void AppModel::openWithKeyring(const tavrel::UUID& id) {
    const tavrel::KeyFile* file = listedFile(id);
    // A passphrase key stays locked here without a problem being raised; it waits for unlock.
    if (!file || file->protection().isPassphrase()) return;
    SecretStore::Lookup lookup = store_.loadKeySecret(id);
    switch (lookup.outcome) {
    case SecretStore::Lookup::Outcome::absent:
        raiseProblem(QStringLiteral("This key’s secret isn’t in the keyring"),
                     QStringLiteral("Keys protected by the system keyring open only on the computer that made them. "
                                    "Import an exported copy (with its passphrase) instead."));
        return;
    case SecretStore::Lookup::Outcome::unavailable:
        // Not a missing secret: told that, a user might delete a good key.
        raiseProblem(QStringLiteral("The key couldn’t be opened"),
                     QStringLiteral("The system keyring is locked or isn’t running (%1). Unlock it and try again.")
                         .arg(lookup.reason));
        return;
    case SecretStore::Lookup::Outcome::found: break;
    }
    try {
        // Opening reads the secret first; the next steps move it into the map, where keySaver
        // later takes it for sealing. If opening throws, the map is unchanged.
        auto key = std::make_shared<const tavrel::ProjectKey>(file->open(lookup.secret));
        OpenedKeys opened = opened_;
        opened[id] = OpenKey{std::move(key), std::move(lookup.secret)};
        setOpened(std::move(opened));
    } catch (const tavrel::Failure& failure) {
        raiseProblem(QStringLiteral("The key couldn’t be opened"), sentence(failure));
    }
}

void AppModel::resetSessions() {
    // Both sessions are back at their start before the one signal goes out, so a receiver never
    // finds one reset and the other not.
    swap_->reset();
    restore_->reset();
    emit sessionsReset();
}

void AppModel::setTab(Tab tab) {
    if (tab_ == tab) return;
    tab_ = tab;
    emit tabChanged();
}

void AppModel::setSheet(const std::optional<Sheet>& sheet) {
    sheet_ = sheet;
    emit sheetChanged();
}

void AppModel::setProblem(const std::optional<Problem>& problem) {
    problem_ = problem;
    emit problemChanged();
}

void AppModel::raiseProblem(const QString& title, const QString& message) { setProblem(Problem::make(title, message)); }

void AppModel::setKeyToDelete(const std::optional<tavrel::KeyFile>& file) {
    keyToDelete_ = file;
    emit keyToDeleteChanged();
}

void AppModel::setUnlocking(bool on) {
    if (unlocking_ == on) return;
    unlocking_ = on;
    emit unlockingChanged();
}

void AppModel::setMenuBarMessage(const std::optional<QString>& message) {
    if (menuBarMessage_ == message) return;
    menuBarMessage_ = message;
    emit menuBarMessageChanged();
}

// Both counters only grow, so their sum changes whenever either does. With 1 lock-all and 2
// closings of this key it is 3; one more lock of either sort makes it 4, and work begun at 3 can
// tell that it is out of date.
uint64_t AppModel::generationOf(const tavrel::UUID& id) const {
    auto it = generations_.find(id);
    return lockAllGeneration_ + (it == generations_.end() ? 0 : it->second);
}

void AppModel::forget(const tavrel::UUID& id) {
    // Counted even when the key isn't open, because an unlock may be deriving its secret right now
    // and has to notice the lock.
    ++generations_[id];
    if (!opened_.count(id)) return;
    OpenedKeys opened = opened_;
    opened.erase(id);
    setOpened(std::move(opened));
}

void AppModel::lock(const tavrel::UUID& id) {
    // The key is closed before the sessions reset, so whatever reacts to the reset already finds
    // it locked.
    forget(id);
    if (selection_ == id) resetSessions();
}

void AppModel::reopenWithKeyring(const tavrel::UUID& id) {
    if (selection_ != id || opened_.count(id)) return;
    openWithKeyring(id);
}

void AppModel::lockAll() {
    // One shared counter also reaches keys that have no entry of their own in the generations map,
    // such as one whose first unlock is still running.
    ++lockAllGeneration_;
    setOpened({});
    resetSessions();
}

void AppModel::persist(const tavrel::ProjectKey& key) {
    KeySaver saver = keySaver(key.id());
    // If the write throws, the exception leaves before adopt runs, and the open key and the list
    // keep their old contents.
    saver.write(key);
    saver.adopt(key);
}

SessionHost::KeySaver AppModel::keySaver(const tavrel::UUID& id) {
    auto open = opened_.find(id);
    // Both look-ups are needed: the open entry supplies the secret and the listed file supplies
    // the protection to seal with.
    const tavrel::KeyFile* listed = listedFile(id);
    // Returning quietly here would let a swap write a copy whose stand-ins no saved key holds.
    if (open == opened_.end() || !listed)
        throw tavrel::Failure("This key isn’t open any more, so nothing was saved.");
    const uint64_t generation = generationOf(id);
    // What the writer needs, copied: it may run while the model changes.
    auto sealed = std::make_shared<std::optional<tavrel::KeyFile>>();
    // The two halves share one slot: write fills it with the sealed file after the save succeeds,
    // and adopt publishes that file. Call write first and adopt afterwards on the main thread,
    // since adopt changes the model and emits its signals.
    KeySaver saver;
    // Protection and secret are copies, but the store is held by reference and must outlive the
    // writer.
    saver.write = [&store = store_, protection = listed->protection(), secret = open->second.secret,
                   sealed](const tavrel::ProjectKey& key) {
        tavrel::KeyFile file = tavrel::KeyFile::seal(key, protection, secret);
        store.saveKeyFile(file);
        *sealed = std::move(file);
    };
    saver.adopt = [this, id, generation, sealed](const tavrel::ProjectKey& key) {
        // An empty slot means the write never completed, so there is nothing to publish. A key
        // with another id is refused too, because the slot and the captured id belong together.
        if (!*sealed || key.id() != id) return;
        KeyFiles keys = keys_;
        auto it = std::find_if(keys.begin(), keys.end(), [&](const tavrel::KeyFile& f) { return f.id() == id; });
        if (it == keys.end()) return;  // deleted meanwhile
        *it = **sealed;
        // A key locked meanwhile stays locked; its file already holds what was written.
        if (opened_.contains(id) && generationOf(id) == generation) {
            // Being open is not enough: a key locked and unlocked again during the write is open
            // under a later generation, and its reopened state is kept.
            OpenedKeys opened = opened_;
            opened[id].key = std::make_shared<const tavrel::ProjectKey>(key);
            setOpened(std::move(opened));
        }
        // Runs even when the key was closed meanwhile, so that the next unlock from the list uses
        // the newly written file.
        setKeys(std::move(keys));
    };
    return saver;
}

void AppModel::rename(const tavrel::UUID& id, const QString& name) {
    std::shared_ptr<const tavrel::ProjectKey> open = openKey(id);
    if (!open) return;
    // The change is made on a copy; readers sharing the open key keep the old name, and a failed
    // save leaves it in force.
    tavrel::ProjectKey renamed = *open;
    renamed.setName(name.toStdU16String());
    try {
        persist(renamed);
    } catch (const std::exception& failure) {
        raiseProblem(QStringLiteral("The key couldn’t be renamed"), sentence(failure));
    }
}

void AppModel::deleteKey(const tavrel::KeyFile& file) {
    // Copied first, because the argument may refer to an element of the list that setKeys replaces
    // below.
    const tavrel::UUID id = file.id();
    try {
        store_.deleteKeyFile(id);
    } catch (const tavrel::Failure& failure) {
        // The file stays, so its secret, listing and selection stay too.
        raiseProblem(QStringLiteral("The key couldn’t be deleted"), sentence(failure));
        return;
    }
    forget(id);
    // The list is reloaded before the selection moves, so the first key chosen next cannot be the
    // deleted one.
    setKeys(store_.loadKeyFiles());
    if (selection_ == id) setSelection(keys_.empty() ? std::nullopt : std::optional(keys_.front().id()));
}

QString AppModel::keyFileFilter() { return QStringLiteral("Corvane key (*.tavrelkey)"); }

QFuture<bool> AppModel::unlock(const tavrel::KeyFile& file, const QString& passphrase) {
    // A keyring key opens on selection; and one derivation at a time sets `unlocking`.
    if (!file.protection().isPassphrase() || unlocking_) return QtFuture::makeReadyFuture(false);
    setUnlocking(true);
    const tavrel::UUID id = file.id();
    // Taken before the derivation starts. If it is 4 here and the user locks the key while the
    // rounds run, the continuation finds 5 and drops the secret.
    const uint64_t generation = generationOf(id);
    return thenOn(deriveOffThread(passphrase, file.protection().salt, file.protection().rounds), this,
                  [this, file, id, generation](Derived secret) {
                      // Cleared before any return, so a failed or outdated unlock doesn't block
                      // the next one.
                      setUnlocking(false);
                      // Locked, locked all or deleted meanwhile: the user asked for it to be closed.
                      if (!secret || !listedFile(id) || generationOf(id) != generation) return false;
                      try {
                          auto key = std::make_shared<const tavrel::ProjectKey>(file.open(*secret));
                          OpenedKeys opened = opened_;
                          opened[id] = OpenKey{std::move(key), std::move(*secret)};
                          setOpened(std::move(opened));
                          return true;
                      } catch (const tavrel::Failure&) {
                          return false;
                      }
                  });
}

QFuture<void> AppModel::createKey(const QString& name, const std::optional<QString>& passphrase) {
    // Blank names get a default; any other name is kept exactly as typed.
    const QString keyName = name.trimmed().isEmpty() ? QStringLiteral("Untitled Key") : name;
    std::optional<tavrel::ProjectKey> made;
    try {
        // Built inside the try because making the key can throw; nothing has been stored at that
        // point.
        made.emplace(keyName.toStdU16String(), tavrel::UUID::random(),
                     tavrel::codec::wholeSeconds(std::chrono::system_clock::now()));
    } catch (const std::exception& failure) {
        raiseProblem(madeTitle, sentence(failure));
        return QtFuture::makeReadyFuture();
    }
    if (!passphrase) {
        tavrel::crypto::SecretBytes secret;
        try {
            secret = tavrel::crypto::SecretBytes(tavrel::crypto::randomBytes(tavrel::KeyFile::secretLength));
            // The secret goes into the keyring before the file is written, so a saved keyring file
            // never lacks its secret because this step failed.
            store_.storeKeySecret(secret, made->id(), made->name());
        } catch (const std::exception& failure) {
            raiseProblem(madeTitle, sentence(failure));
            return QtFuture::makeReadyFuture();
        }
        finishCreate(std::move(*made), tavrel::KeyFile::Protection::keyring(), std::move(secret), true);
        return QtFuture::makeReadyFuture();
    }
    const std::string salt = tavrel::KeyFile::newSalt();
    // Records the same salt and round count as the derivation below; unlock reads them back from
    // the file to derive the same secret.
    const auto protection = tavrel::KeyFile::Protection::passphrase(salt, tavrel::KeyFile::defaultRounds);
    // The continuation's captures are const, so the key sits behind a pointer from which it can
    // still be moved out.
    auto key = std::make_shared<tavrel::ProjectKey>(std::move(*made));
    return thenOn(
        deriveOffThread(*passphrase, salt, tavrel::KeyFile::defaultRounds), this, [this, key, protection](Derived secret) {
            if (!secret) {
                raiseProblem(madeTitle, QString::fromStdString(
                                            tavrel::KeyFile::Failure::errorDescription(tavrel::KeyFile::Failure::damaged)));
                return;
            }
            finishCreate(std::move(*key), protection, std::move(*secret), false);
        });
}

void AppModel::finishCreate(tavrel::ProjectKey key, const tavrel::KeyFile::Protection& protection,
                            tavrel::crypto::SecretBytes secret, bool storedInKeyring) {
    // Read before the key is moved into the open map.
    const tavrel::UUID id = key.id();
    try {
        store_.saveKeyFile(tavrel::KeyFile::seal(key, protection, secret));
    } catch (const std::exception& failure) {
        // A key that was never saved leaves no secret behind.
        if (storedInKeyring) store_.deleteKeySecret(id);
        raiseProblem(madeTitle, sentence(failure));
        return;
    }
    OpenedKeys opened = opened_;
    opened[id] = OpenKey{std::make_shared<const tavrel::ProjectKey>(std::move(key)), std::move(secret)};
    // Opened, then listed, then selected: the selection change finds the key open and skips the
    // keyring, and selectedFile finds it in the list.
    setOpened(std::move(opened));
    setKeys(store_.loadKeyFiles());
    setSelection(id);
}

QFuture<void> AppModel::exportKey(const tavrel::UUID& id, const std::optional<QString>& passphrase) {
    const tavrel::KeyFile* listed = listedFile(id);
    if (!listed) return QtFuture::makeReadyFuture();
    if (listed->protection().isPassphrase()) {
        // The stored record opens with the key's own passphrase; the key need not be open.
        saveCopy(*listed);
        return QtFuture::makeReadyFuture();
    }
    if (!passphrase) return QtFuture::makeReadyFuture();
    if (!openKey(id)) {
        raiseProblem(exportTitle, QStringLiteral("Unlock the key first."));
        return QtFuture::makeReadyFuture();
    }
    // The caller gets this promise's future, so cancelling it sets a flag the continuation can
    // read. The derivation itself runs to its end and its result is then dropped.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    const std::string salt = tavrel::KeyFile::newSalt();
    thenOn(
        deriveOffThread(*passphrase, salt, tavrel::KeyFile::defaultRounds), this,
        [this, promise, id, salt](Derived secret) {
            // Finishes the promise on each way out, early returns included, so a waiting caller is
            // released. Declared first, it is destroyed last, after the save dialog has closed.
            struct Finish {
                QPromise<void>& promise;
                ~Finish() { promise.finish(); }
            } finish{*promise};
            if (promise->isCanceled()) return;
            // The copy holds every entry the key has now, after the derivation.
            std::shared_ptr<const tavrel::ProjectKey> key = openKey(id);
            // Checked a second time because the key may have been locked while the secret was
            // derived.
            if (!key) {
                raiseProblem(exportTitle, QStringLiteral("Unlock the key first."));
                return;
            }
            if (!secret) return;
            std::optional<tavrel::KeyFile> copy;
            try {
                copy.emplace(tavrel::KeyFile::seal(
                    *key, tavrel::KeyFile::Protection::passphrase(salt, tavrel::KeyFile::defaultRounds), *secret));
            } catch (const std::exception& failure) {
                raiseProblem(exportTitle, sentence(failure));
                return;
            }
            saveCopy(*copy);
        });
    return result;
}

void AppModel::saveCopy(const tavrel::KeyFile& copy) {
    // A name cannot hold a slash on this system; the rest of it is proposed as it is.
    QString fileName = QString::fromStdU16String(copy.name()) + QStringLiteral(".tavrelkey");
    // A key named "a/b" is proposed as "a-b.tavrelkey"; left in, the slash would be read as a
    // folder.
    fileName.replace(QLatin1Char('/'), QLatin1Char('-'));
    fileName.remove(QChar(0));
    FilePrompter::Save request;
    request.title = QStringLiteral("Keep this file somewhere safe. With its passphrase it restores files swapped with this key.");
    request.proposedPath = QDir::home().filePath(fileName);
    request.nameFilters = {keyFileFilter()};
    request.defaultSuffix = QStringLiteral("tavrelkey");
    const std::optional<QString> path = prompter_.chooseSave(request);
    // A dismissed dialog is the user's choice, so it ends quietly without a problem.
    if (!path || path->isEmpty()) return;
    try {
        KeyStore::writePrivateFile(*path, copy.data());
    } catch (const std::exception& failure) {
        raiseProblem(exportTitle, sentence(failure));
    }
}

void AppModel::requestExport(const tavrel::UUID& id) {
    const tavrel::KeyFile* listed = listedFile(id);
    if (!listed) return;
    if (listed->protection().isPassphrase()) {
        // From the event loop, so the menu that asked has closed before the dialog opens.
        QMetaObject::invokeMethod(this, [this, id] { exportKey(id, std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    setSheet(Sheet::exporting(id));
}

void AppModel::importKey() {
    FilePrompter::Open request;
    request.title = QStringLiteral("Choose an exported Corvane key.");
    request.nameFilters = {keyFileFilter()};
    const std::optional<QString> path = prompter_.chooseOpen(request);
    if (!path || path->isEmpty()) return;
    std::optional<tavrel::KeyFile> file;
    try {
        // Reading and parsing share one try, and storage is untouched until all the checks below
        // have passed.
        file.emplace(tavrel::KeyFile::read(KeyStore::readRegularFile(*path)));
    } catch (const std::exception& failure) {
        raiseProblem(importTitle, sentence(failure));
        return;
    }
    if (!file->protection().isPassphrase()) {
        raiseProblem(QStringLiteral("This key can’t be imported"),
                     QStringLiteral("It opens only with the system keyring of the computer that made it. On that "
                                    "computer, choose Export… to save a copy that opens with a passphrase, and import "
                                    "that copy."));
        return;
    }
    if (listedFile(file->id())) {
        raiseProblem(QStringLiteral("You already have this key"),
                     QStringLiteral("“") + QString::fromStdU16String(file->name()) +
                         QStringLiteral("” is already in your keys."));
        return;
    }
    // A file of this id that is not listed (damaged, newer) would be overwritten by the import.
    const QFileInfo existing(store_.keyFilePath(file->id()));
    // exists() follows links and is false for a link whose target is gone, so the link itself is
    // tested as well.
    if (existing.exists() || existing.isSymLink()) {
        raiseProblem(importTitle, QStringLiteral("A key file with this key’s id is already in your Keys folder, but "
                                                 "Corvane can’t read it. Move it away, then import again."));
        return;
    }
    try {
        store_.saveKeyFile(*file);
    } catch (const std::exception& failure) {
        raiseProblem(importTitle, sentence(failure));
        return;
    }
    // Reloading first lets the selection find the new file. Having a passphrase protection, it is
    // passed over by the keyring step and stays locked until the user unlocks it.
    setKeys(store_.loadKeyFiles());
    setSelection(file->id());
}

}  // namespace corvane
