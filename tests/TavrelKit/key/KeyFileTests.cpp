/*
 * Pins how a project key is sealed into JSON text and opened again, from the derivation of the
 * secret to the exact bytes of the file and the failure a caller sees. The sealing tests build a
 * key, seal it under a passphrase-derived or a keyring secret, often edit the JSON text, then read
 * and open the result. Reading reports faults of structure and newer formats, opening reports a
 * wrong secret or an altered bound field, so the step at which a failure appears is checked too.
 * The salt, passphrase and sample key are fixed so that file text and associated data can be
 * compared literally.
 */
#include "TavrelKit/key/KeyFile.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/TestSupport.hpp"
#include "support/TestKey.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace tavrel;
using text::u16;
using text::utf8;

namespace {

// Few rounds keep the tests quick; the derivation itself is pinned by a vector below.
constexpr int64_t testRounds = 1000;
// The length is given because the first byte is zero: without it the constructor would stop there
// and leave an empty salt. In Base64 these sixteen bytes are the AAECAwQF… text the file test
// expects.
const std::string salt("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
const std::u16string passphrase = u"Correct horse \u00e9";  // composed é

// These sentences are compared byte for byte, curly apostrophe included, so rewording a message in
// the library means rewording it here.
const std::string wrongPassphraseText = "That passphrase doesn’t open this key.";
const std::string damagedText = "The key file is damaged or isn’t a Corvane key.";
const std::string newerFormatText = "This key was saved by a newer version of Corvane.";

// Tests below rely on the id and creation time this key starts with. The slash in the name makes
// the file text show its escape, and the two entries and one file give the round trip something to
// lose.
ProjectKey sampleKey() {
    ProjectKey key = corvane::test::testKey(u"Q1 / customers");
    key.add({EntryKind::firstName, u"Maria", u"Ayla"});
    key.add({EntryKind::email, u"maria@corp.io", u"ayla.obi@example.net"});
    key.files().push_back(u"customers.csv");
    return key;
}

// The default fill is the right secret, and another fill gives a wrong one of the same length, so
// a failure then comes from the tag and not from a length check.
crypto::SecretBytes keyringSecret(char fill = 'k') { return crypto::SecretBytes(std::string(32, fill)); }

// The salt and rounds go in twice, once into the record and once into the derivation. They have to
// agree, because opening derives the secret again from what the record says.
KeyFile sealedWithPassphrase(const ProjectKey& key = sampleKey()) {
    auto protection = KeyFile::Protection::passphrase(salt, testRounds);
    return KeyFile::seal(key, protection, KeyFile::derive(passphrase, salt, testRounds));
}

// Expects `body` to throw KeyFile::Failure with this reason and its exact sentence.
void expectFailure(const std::function<void()>& body, KeyFile::Failure::Reason reason, const std::string& message,
                   const std::string& what) {
    // A missing failure is recorded without ending the test, so later cases still run. An
    // exception of another type is not caught here and fails the whole test, which is how a leaked
    // JSON or cipher error would show.
    try {
        body();
        ADD_FAILURE() << what << ": no failure";
    } catch (const KeyFile::Failure& f) {
        EXPECT_EQ(f.code(), reason) << what;
        EXPECT_EQ(std::string(f.what()), message) << what;
    }
}

// The parsed copy is changed and written back, so one sealed file can serve many cases. The dump
// leaves slashes unescaped, unlike the file's own text, so reading has to accept both spellings.
std::string edited(const std::string& data, const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json j = nlohmann::json::parse(data);
    change(j);
    return j.dump();
}

// Entries are compared in order as well as in content. The secrets go through EXPECT_TRUE, so a
// mismatch prints the expression and not the secret bytes.
void expectSameKey(const ProjectKey& a, const ProjectKey& b) {
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.created(), b.created());
    EXPECT_TRUE(a.secret() == b.secret());
    EXPECT_EQ(a.entries(), b.entries());
    EXPECT_EQ(a.files(), b.files());
}

}  // namespace

// Fixed vectors hold the derivation still: a change of hash, output length, text encoding or
// normalisation fails here rather than as existing files that no longer open.
TEST(KeyFile, DerivationMatchesOpenSSL) {
    // openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:'Correct horse é'
    //   -kdfopt hexsalt:000102030405060708090a0b0c0d0e0f -kdfopt iter:1000 PBKDF2
    const std::string expected = "088510923e43e386505b82d12ab63a67a4f4f8e86cb3b78e50670e6c80254712";
    EXPECT_EQ(crypto::hex(KeyFile::derive(passphrase, salt, 1000).bytes()), expected);
    // The decomposed spelling derives the same key.
    EXPECT_EQ(crypto::hex(KeyFile::derive(u"Correct horse e\u0301", salt, 1000).bytes()), expected);
    // An empty passphrase is an empty password (… -kdfopt pass:'' … iter:2).
    EXPECT_EQ(crypto::hex(KeyFile::derive(u"", salt, 2).bytes()),
              "b01769faf6a2ed2eb6258f32dca850daa77c443f81273b0efb782e1023abdb25");
}

// Repeats the comparison against the installed tool with a fresh salt on each run, so agreement
// does not hang on one vector.
TEST(KeyFile, DerivationMatchesOpenSSLCommandLine) {
    CORVANE_REQUIRE_TOOL("openssl");
    std::string otherSalt = KeyFile::newSalt();
    // The tool gets the passphrase as UTF-8 bytes: c3 ab is ë and f0 9f 94 91 is U+1F511. The
    // derivation below takes the same text as UTF-16, so it has to convert to UTF-8 before
    // hashing.
    auto result = corvane::test::run({"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
                                      "pass:Zo\xc3\xab \xf0\x9f\x94\x91 key", "-kdfopt", "hexsalt:" + crypto::hex(otherSalt),
                                      "-kdfopt", "iter:77", "PBKDF2"});
    ASSERT_EQ(result.status, 0) << result.output;
    // The tool separates bytes with colons and may write capitals, so just the hex digits are
    // kept, in lower case: 0A:1F becomes 0a1f. Other text in the output would add stray digits and
    // fail the comparison.
    std::string hex;
    for (char c : result.output)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(static_cast<char>(std::tolower(c)));
    EXPECT_EQ(crypto::hex(KeyFile::derive(u"Zo\u00eb \U0001F511 key", otherSalt, 77).bytes()), hex);
}

// Both files go through their text before opening, so whatever opening needs must have survived in
// the JSON. The decomposed spelling opens the same file as the composed one.
TEST(KeyFile, RoundTripsWithBothProtections) {
    ProjectKey key = sampleKey();
    KeyFile byPassphrase = KeyFile::read(sealedWithPassphrase(key).data());
    expectSameKey(byPassphrase.open(passphrase), key);
    expectSameKey(byPassphrase.open(u"Correct horse e\u0301"), key);

    KeyFile byKeyring = KeyFile::read(KeyFile::seal(key, KeyFile::Protection::keyring(), keyringSecret()).data());
    expectSameKey(byKeyring.open(keyringSecret()), key);
    // These fields are read from the record itself, with no secret involved.
    EXPECT_EQ(byKeyring.id(), key.id());
    EXPECT_EQ(byKeyring.name(), key.name());
    EXPECT_EQ(byKeyring.created(), key.created());
    EXPECT_EQ(byKeyring.protection(), KeyFile::Protection::keyring());
    EXPECT_EQ(byPassphrase.protection(), KeyFile::Protection::passphrase(salt, testRounds));
}

// The file's date has whole seconds, and the creation time is part of the associated data. Sealing
// with a fraction that reading cannot restore would make the tag fail, so both sides must settle
// on the same second.
TEST(KeyFile, CreationTimeWithAFractionStillOpens) {
    ProjectKey key(u"K", UUID::random(), std::chrono::system_clock::now() + std::chrono::milliseconds(500));
    KeyFile file = KeyFile::read(KeyFile::seal(key, KeyFile::Protection::keyring(), keyringSecret()).data());
    EXPECT_EQ(file.open(keyringSecret()).created(), key.created());
}

// The protection named in the record picks the reason, not the kind of secret offered: a keyring
// secret on a passphrase file still says wrong passphrase, and a passphrase on a keyring file says
// damaged.
TEST(KeyFile, WrongSecretsFailByProtection) {
    KeyFile byPassphrase = sealedWithPassphrase();
    expectFailure([&] { byPassphrase.open(u"Correct horse e"); }, KeyFile::Failure::wrongPassphrase,
                  wrongPassphraseText, "wrong passphrase");
    expectFailure([&] { byPassphrase.open(keyringSecret()); }, KeyFile::Failure::wrongPassphrase, wrongPassphraseText,
                  "wrong secret, passphrase protection");
    KeyFile byKeyring = KeyFile::seal(sampleKey(), KeyFile::Protection::keyring(), keyringSecret());
    expectFailure([&] { byKeyring.open(keyringSecret('x')); }, KeyFile::Failure::damaged, damagedText,
                  "wrong keyring secret");
    // Sixteen bytes would be a valid AES-128 key, so the short secret must end in the same failure
    // as a wrong one and not be taken as a weaker cipher's key.
    expectFailure([&] { byKeyring.open(crypto::SecretBytes(std::string(16, 'k'))); }, KeyFile::Failure::damaged,
                  damagedText, "short keyring secret");
    expectFailure([&] { byKeyring.open(passphrase); }, KeyFile::Failure::damaged, damagedText,
                  "passphrase on a keyring key");
}

// Format, id, creation time and protection are part of the associated data, so altering one breaks
// the tag. The name is not, so a file can be renamed without its secret.
TEST(KeyFile, BoundFieldsCannotBeChangedButTheNameCan) {
    std::string passphraseFile = sealedWithPassphrase().data();
    std::string keyringFile = KeyFile::seal(sampleKey(), KeyFile::Protection::keyring(), keyringSecret()).data();

    KeyFile renamed = KeyFile::read(edited(passphraseFile, [](auto& j) { j["name"] = "Renamed"; }));
    EXPECT_EQ(renamed.name(), u"Renamed");
    EXPECT_EQ(renamed.open(passphrase).id(), sampleKey().id());
    // The id's letter case is not part of its value.
    EXPECT_NO_THROW(KeyFile::read(edited(keyringFile, [](auto& j) { j["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e"; }))
                        .open(keyringSecret()));

    // Each change leaves a file that still reads, and the fault appears on opening. Formats 0 and
    // -1 are not newer than the current one, so they pass the format check and fail through the
    // associated data.
    struct Case { const char* what; std::function<void(nlohmann::json&)> change; } cases[] = {
        {"created one second later", [](auto& j) { j["created"] = "2025-03-01T10:20:31Z"; }},
        {"another id", [](auto& j) { j["id"] = "0F8FAD5B-D9CB-469F-A165-70867728950F"; }},
        {"format 0", [](auto& j) { j["format"] = 0; }},
        {"format -1", [](auto& j) { j["format"] = -1; }},
        {"box one bit flipped", [](auto& j) {
             // The box of a sealed file is valid Base64, so the result can be dereferenced
             // directly. The word template is needed because j has a deduced type inside a generic
             // lambda.
             std::string box = *codec::decodeBase64(j["box"].template get<std::string>());
             // Flips the lowest bit of one byte. One bit is enough, since GCM authenticates the
             // whole message.
             box[20] = static_cast<char>(box[20] ^ 1);
             j["box"] = codec::base64(box);
         }},
        {"box of 27 bytes", [](auto& j) { j["box"] = codec::base64(std::string(27, 'b')); }},
        {"empty box", [](auto& j) { j["box"] = ""; }},
    };
    // Both files get the same change, and the reason again follows the protection: wrong
    // passphrase for one, damaged for the other.
    for (const auto& c : cases) {
        KeyFile p = KeyFile::read(edited(passphraseFile, c.change));
        expectFailure([&] { p.open(passphrase); }, KeyFile::Failure::wrongPassphrase, wrongPassphraseText, c.what);
        KeyFile k = KeyFile::read(edited(keyringFile, c.change));
        expectFailure([&] { k.open(keyringSecret()); }, KeyFile::Failure::damaged, damagedText, c.what);
    }
    // Rounds and salt exist just in passphrase files, so these cases stand apart. Both new values
    // are well formed; they alter the derived secret as well as the associated data.
    struct PassphraseCase { const char* what; std::function<void(nlohmann::json&)> change; } passphraseCases[] = {
        {"rounds", [](auto& j) { j["protection"]["passphrase"]["rounds"] = testRounds + 1; }},
        {"salt", [](auto& j) { j["protection"]["passphrase"]["salt"] = codec::base64(std::string(16, 's')); }},
    };
    for (const auto& c : passphraseCases) {
        KeyFile p = KeyFile::read(edited(passphraseFile, c.change));
        expectFailure([&] { p.open(passphrase); }, KeyFile::Failure::wrongPassphrase, wrongPassphraseText, c.what);
    }
}

TEST(KeyFile, NewerFormatIsRefusedFirst) {
    std::string file = KeyFile::seal(sampleKey(), KeyFile::Protection::keyring(), keyringSecret()).data();
    expectFailure([&] { KeyFile::read(edited(file, [](auto& j) { j["format"] = 2; })); }, KeyFile::Failure::newerFormat,
                  newerFormatText, "format 2");
    // A newer version may have changed the rest of the record.
    expectFailure([] { KeyFile::read(R"({"format":3,"payload":[1,2]})"); }, KeyFile::Failure::newerFormat,
                  newerFormatText, "format 3 with another structure");
    // This is the largest unsigned 64-bit number. Squeezed into a signed one it would turn into -1
    // and look like an old format instead of a newer one.
    expectFailure([] { KeyFile::read(R"({"format":18446744073709551615})"); }, KeyFile::Failure::newerFormat,
                  newerFormatText, "huge format");
    // Opening checks the format again, because it can be set after reading. The check must come
    // before the box is tried: the changed format also breaks the associated data and would
    // otherwise be reported as damage.
    KeyFile record = KeyFile::read(file);
    record.setFormat(2);
    expectFailure([&] { record.open(keyringSecret()); }, KeyFile::Failure::newerFormat, newerFormatText, "opened");
    KeyFile byPassphrase = sealedWithPassphrase();
    byPassphrase.setFormat(2);
    expectFailure([&] { byPassphrase.open(passphrase); }, KeyFile::Failure::newerFormat, newerFormatText,
                  "opened with a passphrase");
}

TEST(KeyFile, MalformedFilesAreDamaged) {
    std::string file = sealedWithPassphrase().data();
    // Reading itself refuses these, and as damaged even though the file has a passphrase, since no
    // secret has been tried yet. The last case is 2^32 + 1, which cut to 32 bits would become 1
    // and pass as a valid count.
    struct Case { const char* what; std::function<void(nlohmann::json&)> change; } cases[] = {
        {"no box", [](auto& j) { j.erase("box"); }},
        {"no name", [](auto& j) { j.erase("name"); }},
        {"no format", [](auto& j) { j.erase("format"); }},
        {"format as text", [](auto& j) { j["format"] = "1"; }},
        {"format with a fraction", [](auto& j) { j["format"] = 1.5; }},
        {"bad Base64 box", [](auto& j) { j["box"] = "abc"; }},
        {"bad date", [](auto& j) { j["created"] = "2025-03-01 10:20:30"; }},
        {"bad id", [](auto& j) { j["id"] = "not-a-uuid"; }},
        {"both protections", [](auto& j) { j["protection"]["keychain"] = nlohmann::json::object(); }},
        {"neither protection", [](auto& j) { j["protection"] = {{"other", 1}}; }},
        {"empty protection", [](auto& j) { j["protection"] = nlohmann::json::object(); }},
        {"protection not an object", [](auto& j) { j["protection"] = "keychain"; }},
        {"no salt", [](auto& j) { j["protection"]["passphrase"].erase("salt"); }},
        {"no rounds", [](auto& j) { j["protection"]["passphrase"].erase("rounds"); }},
        {"zero rounds", [](auto& j) { j["protection"]["passphrase"]["rounds"] = 0; }},
        {"negative rounds", [](auto& j) { j["protection"]["passphrase"]["rounds"] = -600000; }},
        {"rounds above ten million", [](auto& j) { j["protection"]["passphrase"]["rounds"] = 10'000'001; }},
        {"rounds beyond 32 bits", [](auto& j) { j["protection"]["passphrase"]["rounds"] = 4'294'967'297ll; }},
    };
    for (const auto& c : cases)
        expectFailure([&] { KeyFile::read(edited(file, c.change)); }, KeyFile::Failure::damaged, damagedText, c.what);
    // Covers empty text, text that is no JSON, JSON of another shape, a record cut short and bytes
    // that are not UTF-8. The cut record names format 1 but never parses.
    for (const char* text : {"", "not json", "[]", "null", "{\"format\":1", "\xff\xfe{}"})
        expectFailure([&] { KeyFile::read(text); }, KeyFile::Failure::damaged, damagedText, text);
    // Another key beside exactly one protection, and keys the format does not list, are ignored.
    KeyFile extra = KeyFile::read(edited(file, [](auto& j) {
        // An unknown name beside the passphrase is harmless, while a second known protection was
        // refused above. Neither addition enters the associated data, so the box still opens.
        j["protection"]["note"] = 1;
        j["comment"] = "x";
    }));
    EXPECT_EQ(extra.open(passphrase).id(), sampleKey().id());
    // A record whose rounds were set out of range is refused before any derivation.
    KeyFile record = KeyFile::read(file);
    // The setter takes the value as it is, so opening has to repeat the range check that reading
    // makes.
    record.setProtection(KeyFile::Protection::passphrase(salt, 1'000'000'000));
    expectFailure([&] { record.open(passphrase); }, KeyFile::Failure::damaged, damagedText, "rounds set in memory");
    // Nor is a key sealed under rounds its file could never be opened with.
    for (int64_t rounds : {int64_t(0), KeyFile::maxRounds + 1})
        expectFailure([&] { KeyFile::seal(sampleKey(), KeyFile::Protection::passphrase(salt, rounds), keyringSecret()); },
                      KeyFile::Failure::roundsOutOfRange, "The passphrase protection’s round count is out of range.",
                      "sealed with " + std::to_string(rounds) + " rounds");
}

TEST(KeyFile, BoxContentMustBeThisKey) {
    // Boxes sealed by hand under the record's associated data, so the tag verifies.
    std::string file = KeyFile::seal(sampleKey(), KeyFile::Protection::keyring(), keyringSecret()).data();
    // The fields are format, id, creation time in Unix seconds and protection:
    // 2025-03-01T10:20:30Z is 1740824430. The comparison below comes first because with other
    // associated data the boxes would fail on their tag and the cases would prove nothing.
    const std::string ad = "1|0F8FAD5B-D9CB-469F-A165-70867728950E|1740824430|keychain";
    EXPECT_EQ(KeyFile::read(file).associatedData(), ad);
    ProjectKey other(u"Other", UUID::random(), std::chrono::system_clock::now(), keyringSecret());
    std::string otherJSON = other.encoded().bytes();
    // The three texts fail at successive stages: the first is no JSON, the second lacks a key's
    // fields, and the third is a complete key whose id is not the record's.
    for (const std::string& plaintext : {std::string("not a key"), std::string("{}"), otherJSON}) {
        std::string box = crypto::aesGCMSeal(keyringSecret().bytes(), plaintext, ad);
        KeyFile forged = KeyFile::read(edited(file, [&](auto& j) { j["box"] = codec::base64(box); }));
        expectFailure([&] { forged.open(keyringSecret()); }, KeyFile::Failure::damaged, damagedText, plaintext);
    }
}

TEST(KeyFile, FileTextIsCompactSortedAndStable) {
    KeyFile sealed = sealedWithPassphrase();
    std::string data = sealed.data();
    EXPECT_EQ(data, sealed.data());
    nlohmann::json j = nlohmann::json::parse(data);
    // The box differs from run to run, so it is taken from the file. Parsing removed the escapes,
    // so each slash is written back as in the file: ab/c becomes ab\/c.
    std::string box;
    for (char c : j["box"].get<std::string>()) box += c == '/' ? std::string("\\/") : std::string(1, c);
    std::string expected = R"({"box":")" + box +
                           R"(","created":"2025-03-01T10:20:30Z","format":1,"id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                           R"("name":"Q1 \/ customers","protection":{"passphrase":{"rounds":1000,"salt":"AAECAwQFBgcICQoLDA0ODw=="}}})";
    EXPECT_EQ(data, expected);
    // Reading and writing again changes nothing, so a file that is loaded and saved stays byte for
    // byte the same.
    EXPECT_EQ(KeyFile::read(data).data(), data);
    EXPECT_EQ(sealed.associatedData(),
              "1|0F8FAD5B-D9CB-469F-A165-70867728950E|1740824430|passphrase|AAECAwQFBgcICQoLDA0ODw==|1000");
    // A fresh nonce per seal.
    EXPECT_NE(nlohmann::json::parse(sealedWithPassphrase().data())["box"], j["box"]);
    std::string keyring = KeyFile::seal(sampleKey(), KeyFile::Protection::keyring(), keyringSecret()).data();
    EXPECT_NE(keyring.find(R"("protection":{"keychain":{}}})"), std::string::npos) << keyring;
}

TEST(KeyFile, PassphraseProblems) {
    const std::u16string few = u"Use at least 8 characters.";
    const std::u16string plain = u"Use a passphrase with more variety.";
    // Length is judged first, in user-perceived characters, then variety: three different
    // characters are too few and four are enough. The four accented letters followed by abab make
    // eight characters but three different ones; if the two spellings counted apart there would be
    // four, and the text would pass.
    struct Case { std::u16string passphrase; std::optional<std::u16string> problem; } cases[] = {
        {u"", few},
        {u"abcdefg", few},
        {u"aaaaaaaa", plain},
        {u"abababab", plain},
        {u"abcdabcd", std::nullopt},
        // Seven user-perceived characters, though more code units.
        {u"e\u0301e\u0301e\u0301abcd", few},
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467abcdef", few},
        {u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7abcde", few},
        // An accented letter counts once whether composed or decomposed.
        {u"\u00e9e\u0301\u00e9e\u0301abab", plain},
        {u"\u00e9e\u0301\u00e9e\u0301abcd", std::nullopt},
        {u"\U0001F511\U0001F511\U0001F511\U0001F511xyzw", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyFile::passphraseProblem(c.passphrase), c.problem) << utf8(c.passphrase);
}

TEST(KeyFile, ConstantsAndSalts) {
    EXPECT_EQ(KeyFile::fileExtension, u"tavrelkey");
    EXPECT_EQ(KeyFile::defaultRounds, 600000);
    std::string a = KeyFile::newSalt(), b = KeyFile::newSalt();
    EXPECT_EQ(a.size(), 16u);
    EXPECT_NE(a, b);
    // Protections differ if either the salt or the rounds differ, which the round trip's
    // comparison of protections depends on.
    EXPECT_NE(KeyFile::Protection::passphrase(a, 5), KeyFile::Protection::passphrase(b, 5));
    EXPECT_NE(KeyFile::Protection::passphrase(a, 5), KeyFile::Protection::passphrase(a, 6));
}
