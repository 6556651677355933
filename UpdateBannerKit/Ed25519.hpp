#pragma once
// Ed25519 signature checks (OpenSSL 3) for the update feed and its downloads.
#include <QByteArray>
#include <QByteArrayView>

namespace corvane {

// True only when the signature is 64 bytes, the key 32 raw bytes, and the signature is the
// key's over exactly these bytes.
bool verifyEd25519(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

// A key or signature written in base64 (surrounding white space allowed); empty when it isn't
// strict base64 of the expected length.
QByteArray decodeBase64Exactly(QByteArrayView text, qsizetype expectedLength);

}  // namespace corvane
