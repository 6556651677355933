// Reads every block freed while a key is sealed, opened and derived from a passphrase, and
// looks in it for any piece of the project secret or the passphrase. This program replaces the
// global operator new and delete to see those blocks, so it stands alone.
#include "TavrelKit/key/KeyFile.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>

using namespace tavrel;

namespace {

// A piece is this many bytes in a row of a secret; shorter runs turn up by chance.
constexpr std::size_t pieceLength = 8;
constexpr std::size_t maxNeedles = 16;
constexpr std::size_t maxNeedleLength = 512;

struct Needle {
    char bytes[maxNeedleLength];
    std::size_t length = 0;
    char name[48] = {};
};

Needle needles[maxNeedles];
std::size_t needleCount = 0;
std::atomic<bool> armed{false};
std::atomic<int> hits{0};
char firstHit[48] = {};

void scan(const void* block) {
    if (!block || !armed.load(std::memory_order_relaxed)) return;
    const std::size_t size = malloc_usable_size(const_cast<void*>(block));
    const char* bytes = static_cast<const char*>(block);
    for (std::size_t n = 0; n < needleCount; ++n) {
        const Needle& needle = needles[n];
        for (std::size_t at = 0; at + pieceLength <= needle.length; ++at) {
            if (size >= pieceLength && memmem(bytes, size, needle.bytes + at, pieceLength)) {
                if (hits.fetch_add(1) == 0) std::memcpy(firstHit, needle.name, sizeof firstHit);
                return;
            }
        }
    }
}

void addNeedle(const char* name, const void* data, std::size_t length) {
    ASSERT_LT(needleCount, maxNeedles);
    ASSERT_LE(length, maxNeedleLength);
    Needle& needle = needles[needleCount++];
    std::memcpy(needle.bytes, data, length);
    needle.length = length;
    std::strncpy(needle.name, name, sizeof needle.name - 1);
}

void addNeedle(const char* name, std::string_view bytes) { addNeedle(name, bytes.data(), bytes.size()); }
void addNeedle(const char* name, std::u16string_view units) {
    addNeedle(name, units.data(), units.size() * sizeof(char16_t));
}

void* allocate(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

// Every block is cleared as it goes back, armed or not: the allocator hands freed blocks out
// again, and a copy the test itself left in one would be taken for the engine's.
void release(void* p) {
    scan(p);
    if (p) explicit_bzero(p, malloc_usable_size(p));
    std::free(p);
}

std::string escapedSlashes(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

class SecretWipe : public ::testing::Test {
protected:
    void SetUp() override {
        needleCount = 0;
        hits = 0;
        firstHit[0] = 0;
    }
    void TearDown() override { armed = false; }
};

// The scan itself finds a copy that is freed unwiped.
TEST_F(SecretWipe, TheScanSeesAnUnwipedCopy) {
    const std::string secret = codec::base64(crypto::randomBytes(32));
    addNeedle("secret", secret);
    armed = true;
    { std::string copy = "prefix " + secret + " and some more text to leave the small-string buffer"; }
    armed = false;
    EXPECT_GE(hits.load(), 1);
}

TEST_F(SecretWipe, SealingAndOpeningAKeyFreesNoPieceOfTheSecretOrPassphrase) {
    const std::string rawSecret = crypto::randomBytes(ProjectKey::secretLength);
    ProjectKey key(u"Clinic", UUID::random(), Date(), crypto::SecretBytes(rawSecret));
    key.add({EntryKind::firstName, u"Maria", u"Ayla"});
    key.add({EntryKind::city, u"Zürich", u"Millport"});
    key.files().push_back(u"customers.csv");

    // Decomposed and far from ASCII, so that composing and encoding both have work to do.
    const std::u16string passphrase = u"Cafe\u0301 na\u0308ive \u79d8\u5bc6\u306e\u5408\u8a00\u8449 \u00fcber ma\u00f1ana \U0001F511 \u0436\u0443\u0440\u043d\u0430\u043b";
    const std::u16string composed = text::nfc(passphrase);
    const std::string salt = KeyFile::newSalt();
    constexpr int64_t rounds = 1000;
    const auto chainSecret = crypto::SecretBytes(crypto::randomBytes(32));
    const std::string chainData = KeyFile::seal(key, KeyFile::Protection::keyring(), chainSecret).data();
    const std::string passData =
        KeyFile::seal(key, KeyFile::Protection::passphrase(salt, rounds), KeyFile::derive(passphrase, salt, rounds))
            .data();
    const std::string derived = KeyFile::derive(passphrase, salt, rounds).bytes();

    const std::string base64 = codec::base64(rawSecret);
    addNeedle("secret", rawSecret);
    addNeedle("secret in Base64", base64);
    addNeedle("secret in JSON", escapedSlashes(base64));
    addNeedle("passphrase in UTF-8", text::utf8(composed));
    addNeedle("decomposed passphrase in UTF-8", text::utf8(passphrase));
    addNeedle("passphrase in UTF-16", composed);
    addNeedle("decomposed passphrase in UTF-16", passphrase);
    addNeedle("derived key", derived);

    bool chainOpened = false, passOpened = false;
    armed = true;
    {
        KeyFile sealed = KeyFile::seal(key, KeyFile::Protection::keyring(), chainSecret);
        std::string data = sealed.data();
        ProjectKey opened = KeyFile::read(chainData).open(chainSecret);
        chainOpened = opened.secret().bytes() == rawSecret && opened.count() == 2;
    }
    {
        ProjectKey opened = KeyFile::read(passData).open(std::u16string_view(passphrase));
        passOpened = opened.secret().bytes() == rawSecret && opened.standIn(u"zürich", EntryKind::city) == u"Millport";
    }
    armed = false;

    EXPECT_TRUE(chainOpened);
    EXPECT_TRUE(passOpened);
    EXPECT_EQ(hits.load(), 0) << "a freed block held a piece of the " << firstHit;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
