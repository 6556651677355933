#pragma once

#include "TavrelApp/KeyStore.hpp"
#include "TavrelApp/RestoreSession.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/key/KeyFile.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The application's one model: the keys in storage, the selection, the keys open in this run, the
// window's mode, the sheet, problem and delete confirmation it shows, and the two workflow
// sessions. Lives on the main thread; views read it at every action and never keep a copy of a key.
class AppModel final : public QObject, public SessionHost {
    Q_OBJECT
    Q_PROPERTY(KeyFiles keys READ keys NOTIFY keysChanged)
    Q_PROPERTY(std::optional<tavrel::UUID> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(OpenedKeys opened READ opened NOTIFY openedChanged)
    Q_PROPERTY(corvane::AppTab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(std::optional<Sheet> sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    Q_PROPERTY(std::optional<Problem> problem READ problem WRITE setProblem NOTIFY problemChanged)
    Q_PROPERTY(std::optional<tavrel::KeyFile> keyToDelete READ keyToDelete WRITE setKeyToDelete NOTIFY keyToDeleteChanged)
    Q_PROPERTY(bool unlocking READ unlocking NOTIFY unlockingChanged)
    Q_PROPERTY(std::optional<QString> menuBarMessage READ menuBarMessage WRITE setMenuBarMessage NOTIFY menuBarMessageChanged)

public:
    using Tab = AppTab;
    static QString rawValue(Tab tab);

    // A sheet over the main window. Two sheets are the same sheet when their identities are equal.
    struct Sheet {
        enum class Kind { exportKey, rename, newKey };
        Kind kind = Kind::newKey;
        tavrel::UUID id;  // exportKey and rename only

        static Sheet exporting(const tavrel::UUID& id) { return {Kind::exportKey, id}; }
        static Sheet renaming(const tavrel::UUID& id) { return {Kind::rename, id}; }
        static Sheet newKey() { return {Kind::newKey, {}}; }
        // "export-<ID>", "rename-<ID>" or "new".
        QString identity() const;
        friend bool operator==(const Sheet& a, const Sheet& b) { return a.identity() == b.identity(); }
    };

    // A failure shown as an alert. Every problem has an id of its own, so the same failure
    // twice is shown twice.
    struct Problem {
        tavrel::UUID id;
        QString title;
        QString message;
        static Problem make(QString title, QString message) {
            return {tavrel::UUID::random(), std::move(title), std::move(message)};
        }
        friend bool operator==(const Problem& a, const Problem& b) = default;
    };

    // A key opened in this run, with the secret that seals its file. The key is shared, never
    // copied for a reader: it can hold 100,000 entries.
    struct OpenKey {
        std::shared_ptr<const tavrel::ProjectKey> key;
        tavrel::crypto::SecretBytes secret;
    };
    using OpenedKeys = std::map<tavrel::UUID, OpenKey>;
    using KeyFiles = std::vector<tavrel::KeyFile>;

    // Lists the keys and selects the remembered one (or the oldest); a keyring key is open when
    // this returns.
    AppModel(KeyStore& store, Settings& settings, FilePrompter& prompter, Clipboard& clipboard,
             QObject* parent = nullptr);
    ~AppModel() override;

    // Every key file in storage, oldest first. Notifies on every assignment.
    const KeyFiles& keys() const { return keys_; }
    // The selected key's id. Assigning a new value remembers it as "lastKey", resets both
    // sessions and opens a keyring key; assigning the same value does nothing.
    const std::optional<tavrel::UUID>& selection() const { return selection_; }
    void setSelection(const std::optional<tavrel::UUID>& id);
    // The listed file of the selection.
    const tavrel::KeyFile* selectedFile() const;
    const tavrel::KeyFile* listedFile(const tavrel::UUID& id) const;

    // Keys open in this run. Notifies on every assignment.
    const OpenedKeys& opened() const { return opened_; }
    // The open key, or null when it is locked.
    std::shared_ptr<const tavrel::ProjectKey> openKey(const tavrel::UUID& id) const;
    // The selected key when it is open, or null; valid until `opened` next changes.
    const tavrel::ProjectKey* openKey() const override;

    Tab tab() const { return tab_; }
    void setTab(Tab tab) override;
    // Shown by the main window, which clears it when the sheet closes. Notifies on every assignment.
    const std::optional<Sheet>& sheet() const { return sheet_; }
    void setSheet(const std::optional<Sheet>& sheet);
    const std::optional<Problem>& problem() const { return problem_; }
    void setProblem(const std::optional<Problem>& problem);
    void raiseProblem(const QString& title, const QString& message);
    // The sessions' way to raise a problem.
    void problem(const QString& title, const QString& message) override { raiseProblem(title, message); }
    // The key awaiting the user's confirmation before it is deleted.
    const std::optional<tavrel::KeyFile>& keyToDelete() const { return keyToDelete_; }
    void setKeyToDelete(const std::optional<tavrel::KeyFile>& file);
    // True while a passphrase unlock derives its key.
    bool unlocking() const { return unlocking_; }
    // The tray panel's message line.
    const std::optional<QString>& menuBarMessage() const { return menuBarMessage_; }
    void setMenuBarMessage(const std::optional<QString>& message);

    KeyStore& store() const { return store_; }
    Settings& settings() const { return settings_; }
    FilePrompter& prompter() override { return prompter_; }
    Clipboard& clipboard() override { return clipboard_; }

    // The swap wizard's and the Restore tab's state, fixed for the model's life.
    SwapSession& swap() { return *swap_; }
    const SwapSession& swap() const { return *swap_; }
    RestoreSession& restore() { return *restore_; }
    const RestoreSession& restore() const { return *restore_; }

    // Forgets the key's open state; the sessions are reset when it is the selection.
    void lock(const tavrel::UUID& id);
    // Asks the keyring again for the selected keyring key that did not open: the keyring may have
    // been locked when the key was chosen.
    void reopenWithKeyring(const tavrel::UUID& id);
    // Forgets every open key and resets both sessions.
    void lockAll();
    // Seals the changed key again with its file's protection and the open secret, and saves it.
    // Throws the sealing or saving failure, and when the key is no longer open or listed: then
    // nothing was saved, and a caller must not go on as if it had been.
    void persist(const tavrel::ProjectKey& key) override;
    // The same save split for a worker thread: the writer holds copies of what sealing needs; the
    // adopter takes the written key as the open one, unless the key was closed meanwhile.
    KeySaver keySaver(const tavrel::UUID& id) override;
    // Renames an open key (the name as given); a locked key is left alone.
    void rename(const tavrel::UUID& id, const QString& name);
    // Deletes the key's file and keyring secret. A file that cannot be removed raises a problem
    // and nothing is lost.
    void deleteKey(const tavrel::KeyFile& file);

    // The filter of the open and save dialogs.
    static QString keyFileFilter();

    // Opens a passphrase key; true when it opened. A wrong passphrase or damaged file gives false
    // and raises nothing; so does a second unlock while one runs, and an unlock whose key was
    // locked or deleted meanwhile. The derivation runs off the main thread.
    QFuture<bool> unlock(const tavrel::KeyFile& file, const QString& passphrase);
    // Makes, opens and selects a key, protected by the passphrase or, without one, by the system
    // keyring. Failures become a problem.
    QFuture<void> createKey(const QString& name, const std::optional<QString>& passphrase);
    // Saves a copy of the key where the user chooses: a passphrase key's own file, or a keyring
    // key sealed anew under `passphrase`. Cancelling the future during the derivation stops it
    // before the save dialog.
    QFuture<void> exportKey(const tavrel::UUID& id, const std::optional<QString>& passphrase);
    // Export from a menu: a passphrase key's save dialog (from the event loop), a keyring key's
    // export sheet.
    void requestExport(const tavrel::UUID& id);
    // Stores a key file the user chooses under its own id and selects it, locked.
    void importKey();
    // Restores the clipboard's text with the selected open key and says how it went in
    // `menuBarMessage`; true only when restored text was written and read back. (Defined with
    // the tray panel, in RestoreClipboard.cpp.)
    bool restoreClipboard();


signals:
    void keysChanged();
    void selectionChanged();
    void openedChanged();
    void tabChanged();
    void sheetChanged();
    void problemChanged();
    void keyToDeleteChanged();
    void unlockingChanged();
    void menuBarMessageChanged();
    // Both sessions went back to their start state.
    void sessionsReset();

private:
    void setKeys(KeyFiles keys);
    void setOpened(OpenedKeys opened);
    void setUnlocking(bool on);
    void selectionDidChange(const std::optional<tavrel::UUID>& previous);
    void openWithKeyring(const tavrel::UUID& id);
    void resetSessions();
    // Bumped whenever a key stops being open, so a derivation that ends later cannot reopen it.
    uint64_t generationOf(const tavrel::UUID& id) const;
    void forget(const tavrel::UUID& id);
    void finishCreate(tavrel::ProjectKey key, const tavrel::KeyFile::Protection& protection,
                      tavrel::crypto::SecretBytes secret, bool storedInKeyring);
    void saveCopy(const tavrel::KeyFile& copy);

    KeyStore& store_;
    Settings& settings_;
    FilePrompter& prompter_;
    Clipboard& clipboard_;
    // Children of the model, made before the start-up selection resets them.
    SwapSession* swap_ = nullptr;
    RestoreSession* restore_ = nullptr;

    KeyFiles keys_;
    std::optional<tavrel::UUID> selection_;
    OpenedKeys opened_;
    Tab tab_ = Tab::swap;
    std::optional<Sheet> sheet_;
    std::optional<Problem> problem_;
    std::optional<tavrel::KeyFile> keyToDelete_;
    bool unlocking_ = false;
    std::optional<QString> menuBarMessage_;

    std::map<tavrel::UUID, uint64_t> generations_;
    uint64_t lockAllGeneration_ = 0;
};

}  // namespace corvane
