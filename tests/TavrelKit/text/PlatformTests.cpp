/*
 * Checks the base layers for text, regular expressions and cryptography against fixed answers, and
 * HMAC also against OpenSSL at run time. The text tests cover case mapping, normalization, UTF-8
 * and user-visible characters. The regex tests hold that ranges count UTF-16 units from the start
 * of the whole text and that a reused pattern keeps no trace of an earlier search. The crypto
 * tests cover keyed and plain digests, key derivation and authenticated encryption.
 */
#include "TavrelKit/system/Crypto.hpp"
#include "TavrelKit/text/Regex.hpp"
#include "TavrelKit/text/Text.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <clocale>
#include <cstdlib>
#include <random>

using namespace tavrel;
using text::u16;

TEST(Text, CaseMappingIgnoresTheProcessLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied before the switch, because a later setlocale call may overwrite the string the
    // pointer leads to.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) GTEST_SKIP() << "tr_TR.UTF-8 locale is not installed";
    setenv("LC_ALL", "tr_TR.UTF-8", 1);
    // These are EXPECT and not ASSERT so that a failure still reaches the lines that put the
    // locale back.
    EXPECT_EQ(text::lowercased(u"I"), u"i");
    EXPECT_EQ(text::uppercased(u"i"), u"I");
    EXPECT_EQ(text::uppercased(u"straße"), u"STRASSE");  // full mapping
    std::setlocale(LC_ALL, saved.c_str());
    unsetenv("LC_ALL");
}

TEST(Text, CanonicalEquivalence) {
    std::u16string composed = u"Jos\u00e9", decomposed = u"Jose\u0301";
    EXPECT_NE(composed, decomposed);
    EXPECT_TRUE(text::canonicallyEqual(composed, decomposed));
    // Strings that compare equal must hash equal, or a hashed container would miss the other
    // spelling.
    EXPECT_EQ(text::canonicalHash(composed), text::canonicalHash(decomposed));
    EXPECT_EQ(text::nfc(decomposed), composed);
    EXPECT_EQ(text::nfkc(u"\ufb01"), u"fi");
}

TEST(Text, UTF8Conversions) {
    EXPECT_EQ(text::utf8(u"Zo\u00eb \U0001F600"), "Zo\xc3\xab \xf0\x9f\x98\x80");
    // The literal is split because b is a hex digit and would be read as part of \xff. The lenient
    // decoder replaces the bad byte, while the strict one below rejects the whole input.
    EXPECT_EQ(text::fromUTF8("a\xff" "b"), u"a\ufffdb");
    EXPECT_FALSE(text::fromUTF8Strict("a\xc3").has_value());
    EXPECT_EQ(text::fromUTF8Strict("\xc3\xa9").value(), u"\u00e9");
    std::u16string lone(1, char16_t(0xD800));
    EXPECT_EQ(text::utf8(lone), "\xef\xbf\xbd");
}

TEST(Text, Graphemes) {
    // The family is three emoji held together by two joiners, 8 units but one character. The four
    // regional indicators pair up into two flags.
    struct Case { std::u16string s; std::size_t count; } cases[] = {
        {u"", 0}, {u"abc", 3}, {u"\r\n", 1}, {u"e\u0301", 1},
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1}, {u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(text::graphemeCount(c.s), c.count) << text::utf8(c.s);
    // Boundaries include 0 and the end. The emoji spans units 1 to 3, so 2 is not among them.
    EXPECT_EQ(text::graphemeBoundaries(u"a\U0001F600b"), (std::vector<std::size_t>{0, 1, 3, 4}));
}

TEST(Text, CharacterPropertiesAndTrim) {
    EXPECT_TRUE(text::characterIsLetter(u"\u00e9"));
    EXPECT_TRUE(text::characterIsLetter(u"e\u0301"));
    EXPECT_FALSE(text::characterIsLetter(u"1"));
    EXPECT_TRUE(text::characterIsUppercase(u"\u00c9"));
    EXPECT_FALSE(text::characterIsUppercase(u"x"));
    EXPECT_TRUE(text::characterIsNumber(u"\u0663"));
    EXPECT_TRUE(text::characterIsWhitespace(u"\u00a0"));
    EXPECT_EQ(text::trimmed(u"\u00a0 \t Ann\n\u2003"), u"Ann");
    EXPECT_EQ(text::trimmed(u" \n "), u"");
}

TEST(Regex, RangesAreUTF16Offsets) {
    static const regex::Pattern word(u"\\p{L}+", regex::none, "tests");
    auto ms = word.matches(u"\U0001F600 Ann");
    ASSERT_EQ(ms.size(), 1u);
    // The emoji fills units 0 and 1 and the space unit 2, so Ann starts at 3.
    EXPECT_EQ(ms[0].range, (Range{3, 6}));
}

TEST(Regex, GroupsLookBehindAndCaseOptions) {
    regex::Pattern p(u"(?<![0-9])(\\d{3})-(x)?(\\d{4})", regex::none, "tests");
    auto m = p.firstMatch(u"call 555-0100 now");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->range, (Range{5, 13}));
    EXPECT_EQ(m->group(1), (Range{5, 8}));
    // An optional group that took no part has no range at all, which differs from an empty one.
    EXPECT_FALSE(m->group(2).has_value());
    auto ci = regex::Pattern::compile(u"ann", regex::caseInsensitive);
    ASSERT_TRUE(ci);
    EXPECT_EQ(ci->matches(u"ANN and Ann").size(), 2u);
    EXPECT_FALSE(regex::Pattern::compile(u"(unclosed").has_value());
    EXPECT_TRUE(p.matchesWhole(u"555-0100"));
    EXPECT_FALSE(p.matchesWhole(u"555-0100 "));
}

TEST(Regex, WithinLimitsTheSearch) {
    regex::Pattern p(u"a+", regex::none, "tests");
    auto ms = p.matches(u"aa baa aaa", Range{3, 10});
    ASSERT_EQ(ms.size(), 2u);
    // The bounds 3 and 10 leave out the first "aa", yet offsets still count from the start of the
    // full text: 4 to 6 and not 1 to 3.
    EXPECT_EQ(ms[0].range, (Range{4, 6}));
}

// Matchers are reused between searches: a search inside another's callback, a region after a
// whole-text search, and short-lived patterns compiled again and again all see their own text.
TEST(Regex, ReusedMatchersKeepSearchesApart) {
    static const regex::Pattern digits(u"\\d+", regex::none, "tests");
    const std::u16string outer = u"12 and 345", inner = u"6789";
    std::vector<Range> seen;
    // The inner search uses the same pattern while the outer one is still running. Returning true
    // lets the outer search go on to 345.
    digits.enumerate(outer, [&](const regex::Match& m) {
        seen.push_back(m.range);
        EXPECT_EQ(digits.matches(inner).at(0).range, (Range{0, 4}));
        return true;
    });
    EXPECT_EQ(seen, (std::vector<Range>{{0, 2}, {7, 10}}));
    EXPECT_EQ(digits.matches(outer, Range{3, 10}).size(), 1u);
    EXPECT_TRUE(digits.matchesWhole(inner));
    EXPECT_FALSE(digits.matchesWhole(outer));
    for (int i = 0; i < 200; ++i) {
        // The 26 words come round about eight times, and each stands exactly once in the text, so
        // a matcher left over from another pattern would look for the wrong word.
        const std::u16string word = u"w" + std::u16string(1, char16_t(u'a' + i % 26));
        auto p = regex::Pattern::compile(word);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->matches(u"wa wb wc wd we wf wg wh wi wj wk wl wm wn wo wp wq wr ws wt wu wv ww wx wy wz").size(), 1u)
            << i;
        // Whatever the pattern holds must move with it: the new owner still has to match after the
        // source is given up.
        regex::Pattern moved = std::move(*p);
        EXPECT_TRUE(moved.matchesWhole(word));
    }
}

TEST(Regex, EscapedPatternMatchesLiterally) {
    // The space is escaped as well as the metacharacters.
    EXPECT_EQ(regex::escapedPattern(u"a.b (c)"), u"a\\.b\\ \\(c\\)");
    const std::u16string literal = u"O'Brien+Co. [x] $1 \\ ^é";
    auto p = regex::Pattern::compile(regex::escapedPattern(literal));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->matchesWhole(literal));
}

// Keys shorter than, as long as and longer than a block, against OpenSSL's own HMAC.
TEST(Crypto, HMACGivesWhatOpenSSLHMACGives) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    auto bytes = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(byte(rng)));
        return s;
    };
    // SHA-256 works on 64-byte blocks, and HMAC hashes a longer key first, so 63, 64 and 65
    // straddle the point where the handling changes.
    for (std::size_t keyLength : {0, 1, 32, 63, 64, 65, 100, 200}) {
        std::string key = bytes(keyLength);
        crypto::HMACSHA256 mac(key);
        // The step grows with the length: 0 to 8 one by one, then 10, 12, 14, 16, 19 and so on
        // below 300. One mac object serves these messages, so state left from one would spoil the
        // next.
        for (std::size_t n = 0; n < 300; n += 1 + n / 8) {
            std::string message = bytes(n);
            crypto::Digest expected{};
            std::size_t written = 0;
            ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(),
                                reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                expected.data(), expected.size(), &written),
                      nullptr);
            EXPECT_EQ(mac.mac(message), expected) << keyLength << " " << n;
        }
    }
}

TEST(Crypto, HMACMatchesOpenSSLCommandLine) {
    // printf 'firstName|maria|0|' | openssl dgst -sha256 -mac HMAC -macopt hexkey:000102…1f
    std::string key;
    for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(i));
    crypto::HMACSHA256 h(key);
    EXPECT_EQ(crypto::hex(h.mac("firstName|maria|0|")),
              "3c0bef67be95d168773aa1d4e5128b2fd9c30797142ad1dc8160162aeeaada21");
    // The keyed context is reused: a second message gives its own result.
    EXPECT_EQ(crypto::hex(crypto::hmacSHA256("secret", "hello")),
              "88aab3ede8d3adf94d26ab90d3bafd4a2083070c3bcce9c014ee04a443847c0b");
    EXPECT_EQ(crypto::hex(h.mac("firstName|maria|0|")),
              "3c0bef67be95d168773aa1d4e5128b2fd9c30797142ad1dc8160162aeeaada21");
}

TEST(Crypto, SHA256GivesTheStandardDigests) {
    EXPECT_EQ(crypto::hex(crypto::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(crypto::hex(crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, PBKDF2MatchesOpenSSLCommandLine) {
    // openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:'correct horse'
    //   -kdfopt hexsalt:0102…10 -kdfopt iter:1000 PBKDF2
    std::string salt;
    for (int i = 1; i <= 16; ++i) salt.push_back(static_cast<char>(i));
    auto k = crypto::pbkdf2SHA256("correct horse", salt, 1000, 32);
    EXPECT_EQ(crypto::hex(k.bytes()), "63029f34cae71cb733eb39646121c236d84c994566464a6566dc4274066057c3");
    EXPECT_THROW(crypto::pbkdf2SHA256("x", salt, 0, 32), Failure);
}

TEST(Crypto, AESGCMSealsAndRefusesTampering) {
    std::string key = crypto::randomBytes(32);
    std::string box = crypto::aesGCMSeal(key, "the real names", "header");
    // GCM does not pad: a 12-byte nonce, the 14 bytes of text and a 16-byte tag make 42.
    EXPECT_EQ(box.size(), 12u + 14u + 16u);
    auto opened = crypto::aesGCMOpen(key, box, "header");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->bytes(), "the real names");
    EXPECT_FALSE(crypto::aesGCMOpen(key, box, "other header"));
    // Flips one bit in a fresh copy each time, at the first byte, at byte 13 and at the last.
    for (std::size_t i : {std::size_t{0}, std::size_t{13}, box.size() - 1}) {
        std::string bad = box;
        bad[i] ^= 1;
        EXPECT_FALSE(crypto::aesGCMOpen(key, bad, "header")) << i;
    }
    // Twenty bytes are fewer than the 28 that nonce and tag need. Like the 16-byte key below, this
    // gives an empty result on opening, whereas sealing with such a key throws.
    EXPECT_FALSE(crypto::aesGCMOpen(key, box.substr(0, 20), "header"));
    EXPECT_FALSE(crypto::aesGCMOpen(key.substr(0, 16), box, "header"));
    EXPECT_NE(crypto::randomBytes(32), crypto::randomBytes(32));
}
