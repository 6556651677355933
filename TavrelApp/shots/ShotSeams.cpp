/*
 * Fills a temporary key store with sealed keys and builds a model over it; callers add keys and
 * settings first, then call make().
 */
#include "TavrelApp/shots/ShotSeams.hpp"

#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/key/KeyFile.hpp"

namespace corvane::shots {

// Day 1 gives 1704067200 + 86400 = 1704153600, 2 January; the 64-bit product can't overflow an
// int.
tavrel::Date ModelWorld::day(int n) { return tavrel::codec::dateFromUnixSeconds(1704067200 + int64_t{n} * 86400); }

tavrel::UUID ModelWorld::keyringKey(const std::u16string& name, int dayNumber, int values,
                                    std::vector<std::u16string> files) {
    tavrel::ProjectKey key(name, tavrel::UUID::random(), day(dayNumber));
    tavrel::Reserved none;
    for (int i = 0; i < values; ++i) {
        // Plain ASCII, so copying it char by char into UTF-16 below is exact.
        const std::string email = "person" + std::to_string(i) + "@example.com";
        key.standIn(std::u16string(email.begin(), email.end()), tavrel::EntryKind::email, none);
    }
    key.files() = std::move(files);
    // The same 32 bytes seal the file and go to the keyring; otherwise the key couldn't be opened.
    const tavrel::crypto::SecretBytes secret(tavrel::crypto::randomBytes(32));
    store.saveKeyFile(tavrel::KeyFile::seal(key, tavrel::KeyFile::Protection::keyring(), secret));
    store.storeKeySecret(secret, key.id(), key.name());
    return key.id();
}

tavrel::UUID ModelWorld::passphraseKey(const std::u16string& name, int dayNumber) {
    tavrel::ProjectKey key(name, tavrel::UUID::random(), day(dayNumber));
    // Sealing and derivation must share this salt and the 2.
    const std::string salt = tavrel::KeyFile::newSalt();
    store.saveKeyFile(tavrel::KeyFile::seal(key, tavrel::KeyFile::Protection::passphrase(salt, 2),
                                            tavrel::KeyFile::derive(u"correct horse", salt, 2)));
    return key.id();
}

AppModel& ModelWorld::make() {
    // Destroys any earlier model, so references to that one end here.
    model = std::make_unique<AppModel>(store, settings, files, clipboard);
    return *model;
}

}  // namespace corvane::shots
