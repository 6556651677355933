#pragma once

#include "TavrelApp/platform/SecretStore.hpp"

#include <QString>

#include <map>
#include <utility>

namespace corvane::test {

// A keyring in memory. `unavailable` makes it answer as a locked or absent keyring does;
// `refuseCode` makes every store fail with that code.
class FakeSecretStore final : public SecretStore {
public:
    struct Item {
        QString label;
        tavrel::crypto::SecretBytes secret;
    };
    std::map<std::pair<QString, QString>, Item> items;
    bool unavailable = false;
    int refuseCode = 0;
    int loads = 0;

    Lookup load(const QString& service, const QString& account) override {
        ++loads;
        Lookup result;
        if (unavailable) {
            result.outcome = Lookup::Outcome::unavailable;
            result.reason = QStringLiteral("the keyring is locked");
            return result;
        }
        auto it = items.find({service, account});
        if (it == items.end()) return result;
        result.outcome = Lookup::Outcome::found;
        result.secret = it->second.secret;
        return result;
    }
    void store(const QString& service, const QString& account, const QString& label,
               const tavrel::crypto::SecretBytes& secret) override {
        items.erase({service, account});
        if (unavailable) throw Refused(2, QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY"));
        if (refuseCode != 0) throw Refused(refuseCode, QStringLiteral("The keyring refused the item"));
        items[{service, account}] = Item{label, secret};
    }
    void remove(const QString& service, const QString& account) override {
        if (!unavailable) items.erase({service, account});
    }

    // The stored secret of a key id's text, or nothing.
    const Item* item(const QString& account) const {
        auto it = items.find({QStringLiteral("com.quarnel.Tavrel.key"), account});
        return it == items.end() ? nullptr : &it->second;
    }
};

}  // namespace corvane::test
