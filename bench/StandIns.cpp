// Draws stand-ins for 10,000 distinct first names, last names and towns into one key and
// prints the time and the HMAC draws per value. The pools hold far fewer names than that,
// so this measures the draw once its plain candidates are used up.
#include "TavrelKit/key/ProjectKey.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

// A distinct capitalised word per index: prefix followed by base-26 letters.
std::u16string word(char16_t first, int index) {
    std::u16string w(1, first);
    for (int i = 0; i < 4; ++i) {
        w.push_back(static_cast<char16_t>(u'a' + index % 26));
        index /= 26;
    }
    return w;
}

}  // namespace

int main() {
    constexpr int perKind = 10000;
    ProjectKey key = bench::benchKey();
    Reserved reserved;
    struct Run {
        const char* label;
        EntryKind kind;
        char16_t initial;
    } runs[] = {{"first names", EntryKind::firstName, u'F'},
                {"last names", EntryKind::lastName, u'L'},
                {"towns", EntryKind::city, u'T'}};
    double totalSeconds = 0;
    for (const auto& run : runs) {
        std::vector<std::u16string> reals;
        for (int i = 0; i < perKind; ++i) reals.push_back(word(run.initial, i));
        uint64_t drawsBefore = key.drawsMade();
        auto start = bench::Clock::now();
        for (const auto& real : reals) key.standIn(real, run.kind, reserved);
        double seconds = bench::secondsSince(start);
        totalSeconds += seconds;
        std::printf("%-12s %6d values  %8.3f s  %8.1f µs/value  %8.1f draws/value\n", run.label, perKind, seconds,
                    seconds * 1e6 / perKind, double(key.drawsMade() - drawsBefore) / perKind);
    }
    // Ten-digit phones outnumbering the 11,800 stand-ins of the common area codes.
    {
        constexpr int phones = 20000;
        uint64_t drawsBefore = key.drawsMade();
        auto start = bench::Clock::now();
        for (int i = 0; i < phones; ++i) {
            std::string digits = std::to_string(6120000000ll + 7919ll * i);
            key.standIn(std::u16string(digits.begin(), digits.end()), EntryKind::phone, reserved);
        }
        double seconds = bench::secondsSince(start);
        totalSeconds += seconds;
        std::printf("%-12s %6d values  %8.3f s  %8.1f µs/value  %8.1f draws/value\n", "phones", phones, seconds,
                    seconds * 1e6 / phones, double(key.drawsMade() - drawsBefore) / phones);
    }
    std::printf("all          %6zu entries %8.3f s\n", key.count(), totalSeconds);
    return 0;
}
