// Times one passphrase derivation at the default round count, and sealing, writing, reading
// and opening a key file with a thousand entries.
#include "TavrelKit/key/KeyFile.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <string>

using namespace tavrel;

namespace {

}  // namespace

int main() {
    std::string salt = KeyFile::newSalt();
    crypto::SecretBytes derived;
    double derive =
        bench::seconds([&] { derived = KeyFile::derive(u"correct horse battery staple", salt, KeyFile::defaultRounds); });
    std::printf("derive   %d rounds      %8.3f s\n", static_cast<int>(KeyFile::defaultRounds), derive);

    ProjectKey key = bench::benchKey();
    Reserved reserved;
    for (int i = 0; i < 1000; ++i) {
        std::u16string name = u"Person";
        // Three base-26 digits, lowest first, keep the names distinct for up to 17,576 entries: i
        // = 27 gives Personbba.
        for (int n = i, k = 0; k < 3; ++k, n /= 26) name.push_back(static_cast<char16_t>(u'a' + n % 26));
        key.standIn(name, EntryKind::lastName, reserved);
    }
    // Built from the same salt and round count as derived, so the parameters and the key passed to
    // seal belong together. The slow derivation stays outside the timed loops.
    auto protection = KeyFile::Protection::passphrase(salt, KeyFile::defaultRounds);
    constexpr int repeats = 200;
    std::string bytes;
    double seal = bench::seconds([&] {
        for (int i = 0; i < repeats; ++i) bytes = KeyFile::seal(key, protection, derived).data();
    });
    std::size_t opened = 0;
    double open = bench::seconds([&] {
        // Reads the bytes left by the last seal, so sealing has to run first. The entry counts of
        // the 200 reads are added up, which is why opened is divided by repeats when printed.
        for (int i = 0; i < repeats; ++i) opened += KeyFile::read(bytes).open(derived).count();
    });
    std::printf("seal+write %zu entries  %8.3f ms  (%zu bytes)\n", key.count(), seal * 1e3 / repeats, bytes.size());
    std::printf("read+open  %zu entries  %8.3f ms\n", opened / repeats, open * 1e3 / repeats);
    return 0;
}
