#pragma once
// The suites' one project key: a fixed id, creation date and counting secret, so stand-ins repeat
// from run to run and pinned values stay pinned.

#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <cstdint>
#include <string>

namespace corvane::test {

// The bytes start, start + 1, … start + 31; another start gives another key.
tavrel::crypto::SecretBytes testSecret(uint8_t start = 0);
// An empty key with the fixed id and date.
tavrel::ProjectKey testKey(const std::u16string& name = u"Clinic", uint8_t secretStart = 0);

}  // namespace corvane::test
