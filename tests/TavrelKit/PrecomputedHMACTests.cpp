/*
 * Compares a MAC object prepared once per key with the one-shot HMAC-SHA256 on random bytes.
 */
#include "TavrelKit/platform/PrecomputedHMAC.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tavrel;

// Keys shorter than, as long as and longer than a block, against OpenSSL's own HMAC.
TEST(PrecomputedHMAC, GivesWhatHMACGives) {
    // The fixed seed makes failures repeatable.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    auto bytes = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(byte(rng)));
        return s;
    };
    for (std::size_t keyLength : {0, 1, 32, 63, 64, 65, 100, 200}) {
        std::string key = bytes(keyLength);
        crypto::PrecomputedHMAC mac(key);
        // Lengths run 0 to 8 singly, then 10, 12, 14, 16, 19 and so on; the same object serves
        // them all.
        for (std::size_t n = 0; n < 300; n += 1 + n / 8) {
            std::string message = bytes(n);
            EXPECT_EQ(mac.mac(message), crypto::hmacSHA256(key, message)) << keyLength << " " << n;
        }
    }
}
