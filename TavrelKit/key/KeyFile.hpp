#pragma once
// The sealed, storable form of a project key: a small JSON document that carries the key's
// identity in plain and the whole key sealed with AES-256-GCM. Format version, id, creation
// time and protection are bound to the box as associated data; the display name is not.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

class KeyFile {
public:
    // How the 256-bit sealing secret is obtained.
    struct Protection {
        enum class Kind { passphrase, keyring };
        Kind kind = Kind::keyring;
        std::string salt;    // passphrase only: PBKDF2 salt bytes
        int64_t rounds = 0;  // passphrase only: PBKDF2 round count

        static Protection passphrase(std::string salt, int64_t rounds) {
            return {Kind::passphrase, std::move(salt), rounds};
        }
        static Protection keyring() { return {}; }
        // The word the file format stores for keyring protection, in the record and its sealed data.
        static constexpr std::string_view storedKeyringWord = "keychain";
        bool isPassphrase() const { return kind == Kind::passphrase; }
        friend bool operator==(const Protection& a, const Protection& b) {
            if (a.kind != b.kind) return false;
            return a.kind == Kind::keyring || (a.salt == b.salt && a.rounds == b.rounds);
        }
    };

    // A key file that cannot be opened, or a protection that cannot be sealed under.
    class Failure : public tavrel::Failure {
    public:
        enum Reason { wrongPassphrase, damaged, newerFormat, roundsOutOfRange };
        explicit Failure(Reason reason);
        Reason reason() const { return reason_; }
        Reason code() const { return reason_; }
        static std::string errorDescription(Reason reason);

    private:
        Reason reason_;
    };

    static constexpr std::u16string_view fileExtension = u"tavrelkey";
    static constexpr int64_t defaultRounds = 600000;
    static constexpr int64_t currentFormat = 1;
    static constexpr std::size_t saltLength = 16;
    static constexpr std::size_t secretLength = 32;
    // Round counts read from a file outside this range are refused before any derivation:
    // a huge count would derive for hours.
    static constexpr int64_t minRounds = 1;
    static constexpr int64_t maxRounds = 10'000'000;

    // Seals the key's JSON under the secret with a fresh nonce: roundsOutOfRange for passphrase
    // rounds outside minRounds…maxRounds; crypto failures pass on.
    static KeyFile seal(const ProjectKey& key, const Protection& protection, const crypto::SecretBytes& secret);
    // Opens the box: newerFormat, then wrongPassphrase (passphrase) or damaged (keyring) when
    // the box does not open, damaged when its content is not this key.
    ProjectKey open(const crypto::SecretBytes& secret) const;
    ProjectKey open(std::u16string_view passphrase) const;
    // PBKDF2-HMAC-SHA256 of the NFC passphrase's UTF-8; 32 bytes. Throws damaged for a round
    // count outside minRounds…maxRounds.
    static crypto::SecretBytes derive(std::u16string_view passphrase, std::string_view salt, int64_t rounds);

    // The file's bytes: compact JSON, sorted keys, "/" escaped.
    std::string data() const;
    // Reads the record without looking into the box: newerFormat or damaged.
    static KeyFile read(std::string_view bytes);
    static std::string newSalt();
    // The reason a new passphrase is refused, or nothing when it is acceptable.
    static std::optional<std::u16string> passphraseProblem(std::u16string_view passphrase);

    // format|ID|seconds|<storedKeyringWord>, or format|ID|seconds|passphrase|salt|rounds.
    std::string associatedData() const;

    int64_t format() const { return format_; }
    void setFormat(int64_t format) { format_ = format; }
    const UUID& id() const { return id_; }
    const std::u16string& name() const { return name_; }
    void setName(std::u16string name) { name_ = std::move(name); }
    Date created() const { return created_; }
    const Protection& protection() const { return protection_; }
    void setProtection(Protection protection) { protection_ = std::move(protection); }

private:
    KeyFile() = default;

    int64_t format_ = currentFormat;
    UUID id_;
    std::u16string name_;
    Date created_{};
    Protection protection_;
    std::string box_;  // nonce ‖ ciphertext ‖ tag
};

}  // namespace tavrel
