/*
 * Builds the suites' deterministic key from parsed id and date literals and a counting secret, so
 * equal arguments give equal keys.
 */
#include "support/TestKey.hpp"

#include "TavrelKit/core/Codec.hpp"

namespace corvane::test {

tavrel::crypto::SecretBytes testSecret(uint8_t start) {
    std::string bytes(tavrel::ProjectKey::secretLength, '\0');
    // The cast wraps modulo 256: start 250 gives 250 to 255, then 0.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(start + i);
    return tavrel::crypto::SecretBytes(bytes);
}

tavrel::ProjectKey testKey(const std::u16string& name, uint8_t secretStart) {
    return tavrel::ProjectKey(name, *tavrel::UUID::parse(std::string_view("0F8FAD5B-D9CB-469F-A165-70867728950E")),
                              *tavrel::codec::parseISO8601("2025-03-01T10:20:30Z"), testSecret(secretStart));
}

}  // namespace corvane::test
