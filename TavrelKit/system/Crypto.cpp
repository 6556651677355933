/*
 * Wraps OpenSSL for hashing, keyed hashing, authenticated encryption, key derivation, random bytes
 * and wiping memory. Where OpenSSL can't be set up or fails to seal, a Failure is thrown; a sealed
 * text that doesn't open comes back as nothing. Sealing writes nonce, ciphertext and tag as one
 * string, and opening cuts it by the same lengths, so the two have to change together. An
 * HMACSHA256 absorbs its key when built and then serves many messages from copies of the stored
 * states.
 */
#include "TavrelKit/system/Crypto.hpp"

#include "TavrelKit/Base.hpp"

// HMAC keys its SHA-256 states once through the low-level calls OpenSSL 3 marks deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <limits>

namespace tavrel::crypto {
namespace {
constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;

[[noreturn]] void cryptoFailure() { throw Failure(Failure::Code::libraryFailed); }

int checkedInt(std::size_t n) {
    // OpenSSL takes these lengths as int; a larger size_t would be cut or turn negative in the
    // cast.
    if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw Failure(Failure::Code::tooLarge);
    return static_cast<int>(n);
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};
}  // namespace

void wipe(void* data, std::size_t length) {
    if (data && length) OPENSSL_cleanse(data, length);
}

void wipe(std::string& bytes) {
    // Before clear(), which only sets the length to 0 and leaves the bytes in the buffer.
    wipe(bytes.data(), bytes.size());
    bytes.clear();
}

bool operator==(const SecretBytes& a, const SecretBytes& b) {
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so only a difference in length
    // shows in the timing.
    return a.bytes_.size() == b.bytes_.size() && CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) == 0;
}

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), checkedInt(count)) != 1) cryptoFailure();
    return out;
}

// The key's two padded blocks are hashed once, so each message costs two compressions and no
// allocation; the plain SHA-256 state is what lets them be copied.
struct HMACSHA256::State {
    SHA256_CTX inner;
    SHA256_CTX outer;
    // The states can be used to compute MACs in place of the key, so they are wiped as the key
    // would be.
    ~State() { OPENSSL_cleanse(this, sizeof *this); }
};

namespace {
void checkSHA(int ok) {
    if (ok != 1) cryptoFailure();
}
}  // namespace

HMACSHA256::HMACSHA256(std::string_view key) : state_(std::make_unique<State>()) {
    constexpr std::size_t block = SHA256_CBLOCK;
    std::array<unsigned char, block> padded{};
    // A 65-byte key becomes its 32-byte digest and 32 zeros; one of 64 bytes or fewer is kept and
    // padded with zeros to 64, as HMAC prescribes.
    if (key.size() > block) {
        SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), padded.data());
    } else {
        for (std::size_t i = 0; i < key.size(); ++i) padded[i] = static_cast<unsigned char>(key[i]);
    }
    std::array<unsigned char, block> pad{};
    for (std::size_t i = 0; i < block; ++i) pad[i] = padded[i] ^ 0x36;
    checkSHA(SHA256_Init(&state_->inner));
    checkSHA(SHA256_Update(&state_->inner, pad.data(), pad.size()));
    for (std::size_t i = 0; i < block; ++i) pad[i] = padded[i] ^ 0x5c;
    checkSHA(SHA256_Init(&state_->outer));
    checkSHA(SHA256_Update(&state_->outer, pad.data(), pad.size()));
    OPENSSL_cleanse(padded.data(), padded.size());
    OPENSSL_cleanse(pad.data(), pad.size());
}

// Defaulted here, where State is complete, as unique_ptr needs to delete it. A moved-from object
// has no state, so mac must not be called on it before a new one is assigned.
HMACSHA256::HMACSHA256(HMACSHA256&&) noexcept = default;
HMACSHA256& HMACSHA256::operator=(HMACSHA256&&) noexcept = default;
HMACSHA256::~HMACSHA256() = default;

Digest HMACSHA256::mac(std::string_view message) const {
    Digest inner{}, out{};
    // Works on a copy, so the keyed state serves the next message. Up to 55 bytes of message fit
    // one block with the padding; longer ones take further compressions.
    SHA256_CTX c = state_->inner;
    checkSHA(SHA256_Update(&c, message.data(), message.size()));
    checkSHA(SHA256_Final(inner.data(), &c));
    c = state_->outer;
    checkSHA(SHA256_Update(&c, inner.data(), inner.size()));
    checkSHA(SHA256_Final(out.data(), &c));
    OPENSSL_cleanse(&c, sizeof c);
    OPENSSL_cleanse(inner.data(), inner.size());
    return out;
}

Digest hmacSHA256(std::string_view key, std::string_view message) { return HMACSHA256(key).mac(message); }

Digest sha256(std::string_view bytes) {
    Digest out{};
    SHA256_CTX c;
    checkSHA(SHA256_Init(&c));
    checkSHA(SHA256_Update(&c, bytes.data(), bytes.size()));
    checkSHA(SHA256_Final(out.data(), &c));
    return out;
}

std::string aesGCMSeal(std::string_view key, std::string_view plaintext, std::string_view associatedData) {
    // GCM loses its protection when a nonce repeats under one key, so each call draws its own;
    // callers of the overload below have to see to that themselves.
    std::string nonce = randomBytes(nonceLength);
    return aesGCMSeal(key, plaintext, associatedData, nonce);
}

std::string aesGCMSeal(std::string_view key, std::string_view plaintext, std::string_view associatedData,
                       std::string_view nonce) {
    if (key.size() != 32 || nonce.size() != nonceLength) throw Failure(Failure::Code::invalidKey);
    CipherContext c;
    if (!c.ctx) cryptoFailure();
    std::string out(nonce);
    out.resize(nonceLength + plaintext.size() + tagLength);
    auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    int len = 0;
    // The nonce length is set between the two init calls because the second reads the nonce by
    // that length.
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, u(key), u(nonce)) != 1)
        cryptoFailure();
    // A null output marks data that is authenticated but not encrypted; it isn't in the result, so
    // opening needs the same bytes again.
    if (!associatedData.empty() &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, u(associatedData), checkedInt(associatedData.size())) != 1)
        cryptoFailure();
    auto* dst = reinterpret_cast<unsigned char*>(out.data()) + nonceLength;
    if (EVP_EncryptUpdate(c.ctx, dst, &len, u(plaintext), checkedInt(plaintext.size())) != 1) cryptoFailure();
    int fin = 0;
    if (EVP_EncryptFinal_ex(c.ctx, dst + len, &fin) != 1) cryptoFailure();
    // The tag exists only after the final call, which adds no bytes in GCM.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength), dst + plaintext.size()) != 1)
        cryptoFailure();
    return out;
}

std::optional<SecretBytes> aesGCMOpen(std::string_view key, std::string_view sealed, std::string_view associatedData) {
    // 12 + 16 = 28 bytes is the sealed form of an empty plaintext, the shortest there is.
    if (key.size() != 32 || sealed.size() < nonceLength + tagLength) return std::nullopt;
    CipherContext c;
    if (!c.ctx) cryptoFailure();
    auto u = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    std::string_view nonce = sealed.substr(0, nonceLength);
    std::string_view body = sealed.substr(nonceLength, sealed.size() - nonceLength - tagLength);
    std::string tag(sealed.substr(sealed.size() - tagLength));
    std::string plain(body.size(), '\0');
    int len = 0;
    if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, u(key), u(nonce)) != 1)
        cryptoFailure();
    if (!associatedData.empty() &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, u(associatedData), checkedInt(associatedData.size())) != 1)
        cryptoFailure();
    auto* dst = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_DecryptUpdate(c.ctx, dst, &len, u(body), checkedInt(body.size())) != 1) {
        wipe(plain);
        return std::nullopt;
    }
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagLength), tag.data()) != 1)
        cryptoFailure();
    int fin = 0;
    if (EVP_DecryptFinal_ex(c.ctx, dst + len, &fin) != 1) {
        // A wrong key, changed bytes or other associated data are found out by the final call's
        // tag check, and the unverified plaintext is wiped before it is let go.
        wipe(plain);
        return std::nullopt;
    }
    return SecretBytes(std::move(plain));
}

SecretBytes pbkdf2SHA256(std::string_view password, std::string_view salt, uint32_t rounds, std::size_t keyLength) {
    if (rounds == 0 || rounds > static_cast<uint32_t>(std::numeric_limits<int>::max()))
        throw Failure(Failure::Code::invalidDerivation);
    std::string out(keyLength, '\0');
    // Each 32 bytes of output cost all the rounds again: a 64-byte key takes twice the work of a
    // 32-byte one.
    if (PKCS5_PBKDF2_HMAC(password.data(), checkedInt(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), checkedInt(salt.size()),
                          static_cast<int>(rounds), EVP_sha256(), checkedInt(keyLength),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        cryptoFailure();
    return SecretBytes(std::move(out));
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, or bytes from 0x80 up could give a negative index; 0xAF gives "af", high half
    // first.
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string hex(const Digest& digest) {
    return hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace tavrel::crypto
