/*
 * Computes HMAC-SHA256 from two saved SHA-256 states. The constructor feeds the key block XORed
 * with 0x36 into one and with 0x5c into the other. After that, mac works on copies, so the saved
 * states never change and one object serves any number of messages.
 */
#include "TavrelKit/platform/PrecomputedHMAC.hpp"

#include "TavrelKit/Base.hpp"

// The plain SHA-256 state is what lets the keyed blocks be hashed once and copied.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>

namespace tavrel::crypto {

struct PrecomputedHMAC::State {
    SHA256_CTX inner;
    SHA256_CTX outer;
    ~State() { OPENSSL_cleanse(this, sizeof *this); }
};

namespace {
void check(int ok) {
    if (ok != 1) fatalError("TavrelKit/platform/PrecomputedHMAC", "SHA-256 failed");
}
}  // namespace

PrecomputedHMAC::PrecomputedHMAC(std::string_view key) : state_(std::make_unique<State>()) {
    constexpr std::size_t block = SHA256_CBLOCK;
    std::array<unsigned char, block> padded{};
    // A key longer than the 64-byte block is replaced by its 32-byte digest; a shorter one keeps
    // the zeros after it. A key of exactly 64 bytes is used as it is.
    if (key.size() > block) {
        SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), padded.data());
    } else {
        for (std::size_t i = 0; i < key.size(); ++i) padded[i] = static_cast<unsigned char>(key[i]);
    }
    std::array<unsigned char, block> pad{};
    for (std::size_t i = 0; i < block; ++i) pad[i] = padded[i] ^ 0x36;
    check(SHA256_Init(&state_->inner));
    check(SHA256_Update(&state_->inner, pad.data(), pad.size()));
    for (std::size_t i = 0; i < block; ++i) pad[i] = padded[i] ^ 0x5c;
    check(SHA256_Init(&state_->outer));
    check(SHA256_Update(&state_->outer, pad.data(), pad.size()));
    OPENSSL_cleanse(padded.data(), padded.size());
    OPENSSL_cleanse(pad.data(), pad.size());
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
PrecomputedHMAC::~PrecomputedHMAC() = default;

Digest PrecomputedHMAC::mac(std::string_view message) const {
    Digest inner{}, out{};
    SHA256_CTX c = state_->inner;
    check(SHA256_Update(&c, message.data(), message.size()));
    check(SHA256_Final(inner.data(), &c));
    // The context is reused for the outer hash, which takes the inner digest as its message.
    c = state_->outer;
    check(SHA256_Update(&c, inner.data(), inner.size()));
    check(SHA256_Final(out.data(), &c));
    OPENSSL_cleanse(&c, sizeof c);
    OPENSSL_cleanse(inner.data(), inner.size());
    return out;
}

}  // namespace tavrel::crypto
