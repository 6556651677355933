// Key files and the project key's JSON: the strict record reader, the sealed box (opened with
// the fixed secret the seeds were sealed under) and the key decoder. What reads must write
// and read again to the same thing.
#include "FuzzSupport.hpp"
#include "TavrelKit/key/KeyFile.hpp"
#include "TavrelKit/key/ProjectKey.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tavrel;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void compareKeys(const ProjectKey& a, const ProjectKey& b) {
    check(a.id() == b.id() && a.name() == b.name() && a.created() == b.created());
    check(a.secret() == b.secret() && a.entries() == b.entries() && a.files() == b.files());
}

const crypto::SecretBytes& sealingSecret() {
    static const crypto::SecretBytes secret(std::string(KeyFile::secretLength, fuzz::sealingByte));
    return secret;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);

    try {
        const KeyFile file = KeyFile::read(data);
        const KeyFile again = KeyFile::read(file.data());
        check(again.data() == file.data() && again.associatedData() == file.associatedData());
        try {
            const ProjectKey key = file.open(sealingSecret());
            compareKeys(key, ProjectKey::decode(std::string_view(key.encoded().bytes())));
        } catch (const KeyFile::Failure&) {
        }
    } catch (const KeyFile::Failure&) {
    }

    try {
        const ProjectKey key = ProjectKey::decode(data);
        compareKeys(key, ProjectKey::decode(std::string_view(key.encoded().bytes())));
    } catch (const DecodingError&) {
    }
    return 0;
}
