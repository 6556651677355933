#pragma once
// Cryptography over OpenSSL 3 (EVP): random bytes, HMAC-SHA256, AES-256-GCM, PBKDF2.
// Bytes are std::string holding raw bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TavrelKit/Base.hpp"

namespace tavrel::crypto {

// What the cryptography layer refuses or could not do; the sentences are the user's.
class Failure : public tavrel::Failure {
public:
    enum class Code { libraryFailed, tooLarge, invalidKey, invalidDerivation };
    explicit Failure(Code code) : tavrel::Failure(sentence(code)), code_(code) {}
    Code code() const { return code_; }
    static const char* sentence(Code code) {
        switch (code) {
        case Code::libraryFailed: return "The cryptographic library failed.";
        case Code::tooLarge: return "The data is too large to encrypt.";
        case Code::invalidKey: return "The encryption key is not valid.";
        case Code::invalidDerivation: return "The key derivation settings are not valid.";
        }
        return "";
    }

private:
    Code code_;
};

using Digest = std::array<uint8_t, 32>;

// Zeroes a buffer that held a secret.
void wipe(void* data, std::size_t length);
void wipe(std::string& bytes);

// A byte string that is wiped when it goes away.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { wipe(other.bytes_); }
    SecretBytes& operator=(SecretBytes other) noexcept { bytes_.swap(other.bytes_); return *this; }
    ~SecretBytes() { wipe(bytes_); }

    const std::string& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    friend bool operator==(const SecretBytes& a, const SecretBytes& b);

private:
    std::string bytes_;
};

// Cryptographically secure random bytes; throws Failure when the generator fails.
std::string randomBytes(std::size_t count);

// HMAC-SHA256 keyed once; each mac() works on a duplicate of the keyed context.
class HMACSHA256 {
public:
    explicit HMACSHA256(std::string_view key);
    HMACSHA256(const HMACSHA256&) = delete;
    HMACSHA256& operator=(const HMACSHA256&) = delete;
    HMACSHA256(HMACSHA256&&) noexcept;
    HMACSHA256& operator=(HMACSHA256&&) noexcept;
    ~HMACSHA256();

    Digest mac(std::string_view message) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

Digest hmacSHA256(std::string_view key, std::string_view message);
// SHA-256 of the bytes.
Digest sha256(std::string_view bytes);

// AES-256-GCM. The sealed form is nonce (12) ‖ ciphertext ‖ tag (16).
std::string aesGCMSeal(std::string_view key, std::string_view plaintext, std::string_view associatedData);
std::string aesGCMSeal(std::string_view key, std::string_view plaintext, std::string_view associatedData,
                       std::string_view nonce);
// Nothing when the key is not 32 bytes, the box is short, or the tag does not verify.
std::optional<SecretBytes> aesGCMOpen(std::string_view key, std::string_view sealed, std::string_view associatedData);

// PBKDF2 with HMAC-SHA256; rounds must be at least 1.
SecretBytes pbkdf2SHA256(std::string_view password, std::string_view salt, uint32_t rounds, std::size_t keyLength);

std::string hex(std::string_view bytes);
std::string hex(const Digest& digest);

}  // namespace tavrel::crypto
