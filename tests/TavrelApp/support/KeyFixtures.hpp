#pragma once
// Key files, key folders and a way to make a read-only folder refuse even a root process.

#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/key/KeyFile.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <QString>

#include <filesystem>
#include <string>

namespace corvane::test {

inline tavrel::Date dayOf2024(int day) { return tavrel::codec::dateFromUnixSeconds(1704067200 + int64_t{day} * 86400); }

inline tavrel::crypto::SecretBytes secretOf(char fill) { return tavrel::crypto::SecretBytes(std::string(32, fill)); }

// A key sealed under `secret` with keyring protection.
inline tavrel::KeyFile keyringFile(const std::u16string& name, tavrel::Date created,
                                   const tavrel::crypto::SecretBytes& secret,
                                   tavrel::UUID id = tavrel::UUID::random()) {
    tavrel::ProjectKey key(name, id, created);
    return tavrel::KeyFile::seal(key, tavrel::KeyFile::Protection::keyring(), secret);
}

// A passphrase key with few rounds, so tests derive in microseconds.
inline tavrel::KeyFile passphraseFile(const std::u16string& name, tavrel::Date created, std::u16string_view passphrase,
                                      int64_t rounds = 2, tavrel::UUID id = tavrel::UUID::random()) {
    tavrel::ProjectKey key(name, id, created);
    const std::string salt = tavrel::KeyFile::newSalt();
    return tavrel::KeyFile::seal(key, tavrel::KeyFile::Protection::passphrase(salt, rounds),
                                 tavrel::KeyFile::derive(passphrase, salt, rounds));
}

inline QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// While it lives, the calling thread works without the capabilities that let root ignore file
// permissions, so a read-only folder refuses writes as it would for the user. Does nothing for
// an ordinary user.
class WithoutRootPowers {
public:
    WithoutRootPowers();
    ~WithoutRootPowers();
    WithoutRootPowers(const WithoutRootPowers&) = delete;
    WithoutRootPowers& operator=(const WithoutRootPowers&) = delete;

private:
    bool dropped_ = false;
    unsigned effective_[2] = {0, 0};
};

}  // namespace corvane::test
