// Scans long tokens without "@" for e-mail addresses: the time must grow linearly.
#include "TavrelKit/core/Kinds.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <string>

namespace {
// Returns the mean time of five scans, but `found` is the sum over all five, not the count of one.
double millisecondsPerScan(const std::u16string& text, std::size_t& found) {
    found = 0;
    return bench::seconds([&] {
               for (int r = 0; r < 5; ++r) found += tavrel::emailMatches(text).size();
           }) * 1e3 / 5;
}
}  // namespace

int main() {
    double previous = 0;
    // Four lengths, 200000 to 1600000: a ratio near 2 between neighbours means linear time, near 4
    // quadratic.
    for (std::size_t n = 200000; n <= 1600000; n *= 2) {
        std::u16string token(n, u'a');
        // Dots at 7, 18, 29 and so on leave runs of ten letters between them.
        for (std::size_t i = 7; i < n; i += 11) token[i] = u'.';
        std::size_t found = 0;
        double ms = millisecondsPerScan(token, found);
        std::printf("%8zu characters without \"@\": %8.3f ms per scan, %zu matches", n, ms, found);
        if (previous > 0) std::printf(" (x%.2f for twice the length)", ms / previous);
        std::printf("\n");
        previous = ms;
    }
    // Long local parts whose hosts fail, one after another.
    std::u16string hostile;
    // Each round adds 202 characters, 202000 in all, and every "@" is followed by a hyphen.
    for (int i = 0; i < 1000; ++i) hostile += std::u16string(200, u'b') + u"@-";
    std::size_t found = 0;
    double ms = millisecondsPerScan(hostile, found);
    std::printf("%8zu characters of failing addresses: %.3f ms per scan, %zu matches\n", hostile.size(), ms, found);
}
