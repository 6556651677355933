/*
 * Checks Ed25519 signatures through OpenSSL and decodes the base64 form of keys and signatures.
 * Failures of any kind come back as false or an empty array, so callers can't tell a malformed
 * input from a mismatch.
 */
#include "UpdateBannerKit/Ed25519.hpp"

#include <openssl/evp.h>

#include <memory>

namespace corvane {

bool verifyEd25519(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature) {
    // The fixed lengths 32 and 64 passed to OpenSSL below rely on this test.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.data()), 32),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; it also needs the whole message in
    // one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match; 0 and negative results are both refusals.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), 64,
                            reinterpret_cast<const unsigned char*>(message.data()),
                            static_cast<size_t>(message.size())) == 1;
}

QByteArray decodeBase64Exactly(QByteArrayView text, qsizetype expectedLength) {
    const QByteArray trimmed = text.toByteArray().trimmed();
    // Refuses oversized text before decoding. For 64 bytes the limit is 4 * (21 + 2) = 92
    // characters, while padded base64 needs 88.
    if (trimmed.size() > 4 * (expectedLength / 3 + 2))
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedLength)
        return {};
    return decoded.decoded;
}

}  // namespace corvane
