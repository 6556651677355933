#pragma once

#include "TavrelKit/Base.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <QString>

namespace corvane {

// Secrets kept in the user's keyring, one per service and account.
class SecretStore {
public:
    struct Lookup {
        enum class Outcome {
            found,        // `secret` holds the stored bytes, whatever their length
            absent,       // the keyring answered: there is no such item
            unavailable,  // no answer: no session bus, no keyring service, or the item is locked
        };
        Outcome outcome = Outcome::absent;
        tavrel::crypto::SecretBytes secret;
        QString reason;  // unavailable: why, in the service's own words
    };

    // A write the keyring refused; what() is the sentence shown to the user.
    class Refused : public tavrel::Failure {
    public:
        Refused(int code, const QString& message);
        int code() const { return code_; }

    private:
        int code_;
    };

    virtual ~SecretStore() = default;
    virtual Lookup load(const QString& service, const QString& account) = 0;
    // Replaces the account's item; throws Refused. Never falls back to anything but the keyring.
    virtual void store(const QString& service, const QString& account, const QString& label,
                       const tavrel::crypto::SecretBytes& secret) = 0;
    // Removes the account's items; what cannot be removed is left silently.
    virtual void remove(const QString& service, const QString& account) = 0;
};

// The Secret Service (gnome-keyring, KWallet…) through libsecret, with synchronous calls.
class SecretServiceStore final : public SecretStore {
public:
    Lookup load(const QString& service, const QString& account) override;
    void store(const QString& service, const QString& account, const QString& label,
               const tavrel::crypto::SecretBytes& secret) override;
    void remove(const QString& service, const QString& account) override;
};

}  // namespace corvane
