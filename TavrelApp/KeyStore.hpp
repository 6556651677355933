#pragma once

#include "TavrelApp/platform/SecretStore.hpp"
#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/key/KeyFile.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// Where project keys live between runs: one sealed key file per key in the Keys folder, and for
// a key protected by the system keyring, its 32-byte sealing secret in the keyring. Nothing is
// cached: every call goes to the disk or the keyring. Failures are tavrel::Failure sentences.
class KeyStore {
public:
    static constexpr const char* secretService = "com.quarnel.Tavrel.key";
    // A key file is small; a bigger file is not read at all.
    static constexpr int64_t maxFileSize = int64_t{256} * 1024 * 1024;

    // $XDG_DATA_HOME/Corvane/Keys (~/.local/share when the variable is unset).
    static QString defaultFolder();

    KeyStore(QString folder, SecretStore& secrets);

    const QString& folder() const { return folder_; }
    SecretStore& secrets() const { return secrets_; }

    // The key's secret: found only when the keyring holds exactly 32 bytes for it; any other
    // item reads as absent. A locked or unreachable keyring is unavailable, never absent.
    SecretStore::Lookup loadKeySecret(const tavrel::UUID& id) const;
    // Replaces the key's item, labelled "Corvane key: <name>"; throws SecretStore::Refused.
    void storeKeySecret(const tavrel::crypto::SecretBytes& secret, const tavrel::UUID& id, const std::u16string& name);
    void deleteKeySecret(const tavrel::UUID& id);

    // <folder>/<ID>.tavrelkey, the id in upper case.
    QString keyFilePath(const tavrel::UUID& id) const;
    // Writes the record to its own file name atomically, creating the folder (0700) first; the
    // file is 0600. A failure names the folder and the system's reason, and leaves the old file.
    void saveKeyFile(const tavrel::KeyFile& file);
    // Removes the key's file (also one listed under another name) and then its secret. A file
    // that exists and cannot be removed throws, and the secret stays; a file already gone is fine.
    void deleteKeyFile(const tavrel::UUID& id);
    // Every readable key file, oldest first; equal dates in file-name order. One record per id:
    // the file named after the id, else the first by name. What cannot be read is left out.
    std::vector<tavrel::KeyFile> loadKeyFiles() const;

    // A regular file's bytes, at most maxFileSize; throws a sentence naming the file otherwise.
    // Opening never blocks (a FIFO is refused, not waited on).
    static std::string readRegularFile(const QString& path);
    // Replaces the file atomically with `bytes`, readable by the user alone (0600); throws a
    // sentence naming the file and the system's reason.
    static void writePrivateFile(const QString& path, const std::string& bytes);

private:
    struct Listed {
        QString path;
        tavrel::KeyFile file;
    };
    std::vector<Listed> listKeyFiles() const;

    QString folder_;
    SecretStore& secrets_;
};

}  // namespace corvane
