#pragma once
// What screens drawn over a real model share: an in-memory keyring, a file chooser that answers
// only the save it is told to, a clipboard nobody reads, and a model over a temporary folder.

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/KeyStore.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelApp/platform/SecretStore.hpp"

#include <QObject>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::shots {

class MemorySecrets final : public SecretStore {
public:
    std::map<QString, tavrel::crypto::SecretBytes> items;  // by account: one service here
    Lookup load(const QString&, const QString& account) override {
        Lookup result;
        if (auto it = items.find(account); it != items.end()) {
            result.outcome = Lookup::Outcome::found;
            result.secret = it->second;
        }
        return result;
    }
    void store(const QString&, const QString& account, const QString&, const tavrel::crypto::SecretBytes& secret) override {
        items[account] = secret;
    }
    void remove(const QString&, const QString& account) override { items.erase(account); }
};

// Opens nothing; a save goes to `saveTo` when it is set.
class ShotFiles final : public FilePrompter {
public:
    std::optional<QString> saveTo;
    std::optional<QString> chooseOpen(const Open&) override { return std::nullopt; }
    std::optional<QString> chooseSave(const Save&) override { return saveTo; }
};

class NoClipboard final : public Clipboard {
public:
    QString text() const override { return {}; }
    bool setText(const QString&) override { return true; }
};

// A model over a temporary folder. A screen's world goes with the screen it was made for (as its
// QObject child, after the screen's own widgets, which read the model to the end).
struct ModelWorld : QObject {
    QTemporaryDir dir;
    MemorySecrets secrets;
    ShotFiles files;
    NoClipboard clipboard;
    Settings settings{dir.path() + QStringLiteral("/Corvane.conf")};
    KeyStore store{dir.path() + QStringLiteral("/Keys"), secrets};
    std::unique_ptr<AppModel> model;

    // Midnight of 1 January 2024 plus `n` days: keys list by the day they were made.
    static tavrel::Date day(int n);
    // A stored keyring key made on `dayNumber`, holding `values` e-mail addresses.
    tavrel::UUID keyringKey(const std::u16string& name, int dayNumber, int values = 0,
                            std::vector<std::u16string> files = {});
    // A stored key that opens with "correct horse".
    tavrel::UUID passphraseKey(const std::u16string& name, int dayNumber);
    AppModel& make();
};

}  // namespace corvane::shots
