#pragma once
// The project key the scrubber suites plan with: a fixed id, date and counting secret.

#include "TavrelKit/key/ProjectKey.hpp"

#include <cstdint>
#include <string>

inline tavrel::ProjectKey makeKey(uint8_t secretStart = 0) {
    std::string s;
    for (int i = 0; i < 32; ++i) s.push_back(static_cast<char>(secretStart + i));
    return tavrel::ProjectKey(u"Clinic", *tavrel::UUID::parse(std::string_view("0F8FAD5B-D9CB-469F-A165-70867728950E")),
                              *tavrel::codec::parseISO8601("2025-03-01T10:20:30Z"), tavrel::crypto::SecretBytes(s));
}
