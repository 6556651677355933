/*
 * Calls the cryptography functions with arguments they refuse and compares the thrown Failure,
 * code and sentence, with a table.
 */
#include "TavrelKit/system/Crypto.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tavrel;
using Code = crypto::Failure::Code;

// What the cryptography layer refuses comes with its code and the sentence the user is shown.
TEST(CryptoFailure, CodesAndSentences) {
    const std::string key(32, 'k'), salt(16, 's');
    // The lambdas hold salt by reference, so it has to outlive the table. The iteration counts 0
    // and 0x80000000 lie just outside 1 to 2147483647, the positive range of a 32-bit int.
    const struct {
        std::function<void()> call;
        Code code;
        const char* sentence;
    } cases[] = {
        {[&] { crypto::aesGCMSeal(std::string(16, 'k'), "text", "header"); }, Code::invalidKey,
         "The encryption key is not valid."},
        {[&] { crypto::pbkdf2SHA256("pass", salt, 0, 32); }, Code::invalidDerivation,
         "The key derivation settings are not valid."},
        {[&] { crypto::pbkdf2SHA256("pass", salt, 0x80000000u, 32); }, Code::invalidDerivation,
         "The key derivation settings are not valid."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.sentence << ": nothing thrown";
        } catch (const crypto::Failure& f) {
            EXPECT_EQ(f.code(), c.code);
            EXPECT_STREQ(f.what(), c.sentence);
        }
    }
    // These codes are built by hand, so this covers the sentence for each code, not a call that
    // raises it.
    EXPECT_STREQ(crypto::Failure(Code::libraryFailed).what(), "The cryptographic library failed.");
    EXPECT_STREQ(crypto::Failure(Code::tooLarge).what(), "The data is too large to encrypt.");
}
