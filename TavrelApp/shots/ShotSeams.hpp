#pragma once
// Seams for screens drawn over a real model: an in-memory keyring, and a file chooser and a
// clipboard that nobody uses while a picture is taken.

#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelApp/platform/SecretStore.hpp"

#include <map>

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

class NoFiles final : public FilePrompter {
public:
    std::optional<QString> chooseOpen(const Open&) override { return std::nullopt; }
    std::optional<QString> chooseSave(const Save&) override { return std::nullopt; }
};

class NoClipboard final : public Clipboard {
public:
    QString text() const override { return {}; }
    bool setText(const QString&) override { return true; }
};

}  // namespace corvane::shots
