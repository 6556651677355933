/*
 * Seals a project key into a JSON record and opens it again. seal() encrypts the encoded key and
 * binds the record's plain fields to it through associatedData(); data() writes the record and
 * read() rebuilds it without opening the box. open() computes the associated data anew from the
 * fields it holds, so decryption succeeds only if they match those at sealing. For passphrase
 * protection, derive() makes the secret from the salt and rounds kept in the record.
 */
#include "TavrelKit/key/KeyFile.hpp"

#include "TavrelKit/text/Text.hpp"

#include <nlohmann/json.hpp>
#include <unicode/unorm2.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace tavrel {
namespace {

using Reason = KeyFile::Failure::Reason;

[[noreturn]] void fail(Reason reason) { throw KeyFile::Failure(reason); }

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) fail(KeyFile::Failure::damaged);
    return *it;
}

const std::string& stringMember(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    if (!value.is_string()) fail(KeyFile::Failure::damaged);
    return value.get_ref<const std::string&>();
}

int64_t integerMember(const nlohmann::json& object, const char* key) {
    const auto& value = member(object, key);
    // The JSON parser stores non-negative integers as unsigned, so they are compared with the
    // int64_t maximum first; a larger one would turn negative in the cast. Fractions such as 1.5
    // are neither kind and end as damaged.
    if (value.is_number_unsigned()) {
        auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) fail(KeyFile::Failure::damaged);
        return static_cast<int64_t>(v);
    }
    if (!value.is_number_integer()) fail(KeyFile::Failure::damaged);
    return value.get<int64_t>();
}

std::string base64Member(const nlohmann::json& object, const char* key) {
    auto bytes = codec::decodeBase64(stringMember(object, key));
    if (!bytes) fail(KeyFile::Failure::damaged);
    return std::move(*bytes);
}

bool roundsInRange(int64_t rounds) { return rounds >= KeyFile::minRounds && rounds <= KeyFile::maxRounds; }

// The units are overwritten before clear(), which only resets the length and would leave the text
// in the buffer.
void wipe(std::u16string& s) {
    crypto::wipe(s.data(), s.size() * sizeof(char16_t));
    s.clear();
}

// The passphrase's bytes for the derivation: its NFC form in UTF-8 (a lone surrogate as
// U+FFFD). Every buffer is sized up front and wiped, so no copy of it is freed as it grows.
std::string passphraseBytes(std::u16string_view passphrase) {
    // A quarter of the int32_t maximum is 536870911 units, and three times that plus 16 is
    // 1610612749, so both lengths passed to ICU below still fit its int32_t parameters.
    if (passphrase.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4))
        fail(KeyFile::Failure::damaged);
    // NFC is at most three times as long as its source, and ICU composes in the output.
    std::vector<char16_t> composed(3 * passphrase.size() + 16);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    int32_t length = 0;
    if (U_SUCCESS(status))
        length = unorm2_normalize(nfc, passphrase.data(), static_cast<int32_t>(passphrase.size()), composed.data(),
                                  static_cast<int32_t>(composed.size()), &status);
    std::u16string_view source = passphrase;
    // If ICU reports an error, the passphrase is encoded as it was given, without normalization.
    if (U_SUCCESS(status)) source = std::u16string_view(composed.data(), static_cast<std::size_t>(length));
    std::string out;
    // One UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units),
    // so appending never outgrows this reservation.
    out.reserve(3 * source.size());
    text::appendUTF8(out, source);
    crypto::wipe(composed.data(), composed.size() * sizeof(char16_t));
    return out;
}

}  // namespace

KeyFile::Failure::Failure(Reason reason) : tavrel::Failure(errorDescription(reason)), reason_(reason) {}

std::string KeyFile::Failure::errorDescription(Reason reason) {
    switch (reason) {
    case wrongPassphrase: return "That passphrase doesn’t open this key.";
    case damaged: return "The key file is damaged or isn’t a Corvane key.";
    case newerFormat: return "This key was saved by a newer version of Corvane.";
    case roundsOutOfRange: return "The passphrase protection’s round count is out of range.";
    }
    return "The key file is damaged or isn’t a Corvane key.";
}

// Sealing and opening must produce the same bytes here, so any change to the layout makes existing
// boxes fail to open. A passphrase record reads like 1|ID|1700000000|passphrase|salt|600000, with
// the salt in Base64, which contains no "|". After setFormat() or setProtection() with a different
// value the old box no longer opens, whereas setName() leaves it valid.
std::string KeyFile::associatedData() const {
    std::string ad = std::to_string(format_);
    ad += '|';
    ad += id_.string();
    ad += '|';
    ad += std::to_string(codec::unixSeconds(created_));
    ad += '|';
    if (protection_.isPassphrase()) {
        ad += "passphrase|";
        ad += codec::base64(protection_.salt);
        ad += '|';
        ad += std::to_string(protection_.rounds);
    } else {
        ad += Protection::storedKeyringWord;
    }
    return ad;
}

// The secret must already belong to the protection: for a passphrase, derive() with the same salt
// and rounds. That match is not checked here, and a mismatch would only show when the file is
// opened.
KeyFile KeyFile::seal(const ProjectKey& key, const Protection& protection, const crypto::SecretBytes& secret) {
    // A file whose rounds the reader refuses could never be opened again.
    if (protection.isPassphrase() && !roundsInRange(protection.rounds))
        fail(Failure::roundsOutOfRange);
    crypto::SecretBytes plaintext = key.encoded();
    KeyFile file;
    file.format_ = currentFormat;
    file.id_ = key.id();
    file.name_ = key.name();
    file.created_ = key.created();
    file.protection_ = protection;
    // associatedData() reads the format, id, creation time and protection, so these must be set
    // before this call.
    file.box_ = crypto::aesGCMSeal(secret.bytes(), plaintext.bytes(), file.associatedData());
    return file;
}

ProjectKey KeyFile::open(const crypto::SecretBytes& secret) const {
    if (format_ > currentFormat) fail(Failure::newerFormat);
    // Nothing from the box is parsed before its tag has verified.
    auto plaintext = crypto::aesGCMOpen(secret.bytes(), box_, associatedData());
    // A failed tag does not tell a wrong secret from altered bytes, so a damaged passphrase file
    // is also reported as wrongPassphrase. A keyring secret is not typed by anyone, hence damaged
    // there.
    if (!plaintext) fail(protection_.isPassphrase() ? Failure::wrongPassphrase : Failure::damaged);
    std::optional<ProjectKey> key;
    try {
        key.emplace(ProjectKey::decode(plaintext->bytes()));
    } catch (const DecodingError&) {
        fail(Failure::damaged);
    } catch (const nlohmann::json::exception&) {
        fail(Failure::damaged);
    }
    // The tag binds the outer id to the box but says nothing about the id inside the sealed JSON,
    // so the two are compared.
    if (key->id() != id_) fail(Failure::damaged);
    return std::move(*key);
}

ProjectKey KeyFile::open(std::u16string_view passphrase) const {
    if (!protection_.isPassphrase()) fail(Failure::damaged);
    // Checked here as well as in the overload called below, so that a newer format is refused
    // before the slow derivation runs.
    if (format_ > currentFormat) fail(Failure::newerFormat);
    crypto::SecretBytes secret = derive(passphrase, protection_.salt, protection_.rounds);
    return open(secret);
}

crypto::SecretBytes KeyFile::derive(std::u16string_view passphrase, std::string_view salt, int64_t rounds) {
    if (!roundsInRange(rounds)) fail(Failure::damaged);
    std::string password = passphraseBytes(passphrase);
    // The password bytes are wiped on success and on a crypto failure alike, and that failure
    // reaches the caller as damaged. The cast to uint32_t loses nothing, as the rounds were
    // limited to maxRounds above.
    try {
        crypto::SecretBytes key = crypto::pbkdf2SHA256(password, salt, static_cast<uint32_t>(rounds), secretLength);
        crypto::wipe(password);
        return key;
    } catch (const tavrel::Failure&) {
        crypto::wipe(password);
        fail(Failure::damaged);
    }
}

std::string KeyFile::data() const {
    nlohmann::json protection;
    if (protection_.isPassphrase())
        protection["passphrase"] = {{"rounds", protection_.rounds}, {"salt", codec::base64(protection_.salt)}};
    else
        protection[std::string(Protection::storedKeyringWord)] = nlohmann::json::object();
    nlohmann::json record{{"box", codec::base64(box_)},
                          {"created", codec::iso8601(created_)},
                          {"format", format_},
                          {"id", id_.string()},
                          {"name", text::utf8(name_)},
                          {"protection", std::move(protection)}};
    return codec::jsonText(record);
}

KeyFile KeyFile::read(std::string_view bytes) {
    // With exceptions switched off, malformed text yields a discarded value instead of a throw.
    nlohmann::json json = nlohmann::json::parse(bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) fail(Failure::damaged);

    // The format first: a newer version may have changed everything else.
    KeyFile file;
    const auto& format = member(json, "format");
    // A format beyond the int64_t range, such as 9223372036854775808, is caught here as
    // newerFormat; integerMember() would call it damaged.
    if (format.is_number_unsigned() && format.get<uint64_t>() > static_cast<uint64_t>(currentFormat))
        fail(Failure::newerFormat);
    file.format_ = integerMember(json, "format");
    if (file.format_ > currentFormat) fail(Failure::newerFormat);

    auto id = UUID::parse(std::string_view(stringMember(json, "id")));
    if (!id) fail(Failure::damaged);
    file.id_ = *id;
    auto name = text::fromUTF8Strict(stringMember(json, "name"));
    if (!name) fail(Failure::damaged);
    file.name_ = std::move(*name);
    auto created = codec::parseISO8601(stringMember(json, "created"));
    if (!created) fail(Failure::damaged);
    file.created_ = *created;

    const auto& protection = member(json, "protection");
    if (!protection.is_object()) fail(Failure::damaged);
    auto passphrase = protection.find("passphrase");
    auto keyring = protection.find(Protection::storedKeyringWord);
    // Exactly one of the two; anything else beside it is ignored.
    if ((passphrase == protection.end()) == (keyring == protection.end())) fail(Failure::damaged);
    if (passphrase != protection.end()) {
        if (!passphrase->is_object()) fail(Failure::damaged);
        std::string salt = base64Member(*passphrase, "salt");
        int64_t rounds = integerMember(*passphrase, "rounds");
        if (!roundsInRange(rounds)) fail(Failure::damaged);
        file.protection_ = Protection::passphrase(std::move(salt), rounds);
    } else {
        if (!keyring->is_object()) fail(Failure::damaged);
        file.protection_ = Protection::keyring();
    }

    // Only the Base64 is checked at this point; whether the box opens is found out by open().
    file.box_ = base64Member(json, "box");
    return file;
}

// Returns raw bytes, the form that derive() and Protection::passphrase() take; data() does the
// Base64 encoding.
std::string KeyFile::newSalt() { return crypto::randomBytes(saltLength); }

std::optional<std::u16string> KeyFile::passphraseProblem(std::u16string_view passphrase) {
    auto bounds = text::graphemeBoundaries(passphrase);
    // Boundaries include both ends, so n characters have n + 1 of them. A letter with a combining
    // accent counts once.
    std::size_t count = bounds.size() - 1;
    if (count <= 7) return u"Use at least 8 characters.";
    // Characters count as equal under canonical equivalence.
    std::vector<std::u16string> characters;
    for (std::size_t i = 0; i < count; ++i)
        characters.push_back(text::nfc(passphrase.substr(bounds[i], bounds[i + 1] - bounds[i])));
    std::sort(characters.begin(), characters.end());
    // Sorting first matters because std::unique drops only neighbouring duplicates. "aabbccaa" has
    // three different characters and is refused, "aabbccdd" has four and passes.
    bool tooUniform = std::unique(characters.begin(), characters.end()) - characters.begin() < 4;
    // These copies hold the passphrase's text, so they are wiped before either return.
    for (auto& c : characters) wipe(c);
    if (tooUniform) return u"Use a passphrase with more variety.";
    return std::nullopt;
}

}  // namespace tavrel
