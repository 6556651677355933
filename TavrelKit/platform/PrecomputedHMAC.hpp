#pragma once
// HMAC-SHA256 for many short messages under one key: the key's two padded blocks are hashed
// once, so each message costs two compressions and no allocation.

#include "TavrelKit/platform/Crypto.hpp"

#include <memory>
#include <string_view>

namespace tavrel::crypto {

class PrecomputedHMAC {
public:
    explicit PrecomputedHMAC(std::string_view key);
    PrecomputedHMAC(const PrecomputedHMAC&) = delete;
    PrecomputedHMAC& operator=(const PrecomputedHMAC&) = delete;
    ~PrecomputedHMAC();  // wipes the keyed states

    // What hmacSHA256(key, message) gives.
    Digest mac(std::string_view message) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tavrel::crypto
