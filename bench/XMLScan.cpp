// Times the XML byte scanner on parts built to defeat a naive close-tag search: many text
// elements that never close, many unterminated comments, and an ordinary sheet for contrast.
// Twice the input should take about twice the time.

#include "TavrelKit/office/XML.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <string>

using namespace tavrel;

namespace {

std::string repeated(std::string_view unit, std::size_t bytes) {
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() < bytes) s += unit;
    return s;
}

void time(const char* what, const std::string& part) {
    std::size_t tags = 0;
    const auto start = bench::Clock::now();
    scanXML(part, std::nullopt, {},
            [&](const std::u16string&, const XMLAttributes&, std::size_t, std::size_t, const std::optional<XMLBody>&) {
                ++tags;
            });
    const double seconds = bench::secondsSince(start);
    std::printf("%-34s %6.1f MB  %9zu tags  %7.3f s  %7.1f MB/s\n", what, part.size() / 1e6, tags, seconds,
                part.size() / 1e6 / seconds);
}

}  // namespace

int main() {
    const std::size_t mb = 1000 * 1000;
    for (std::size_t size : {25 * mb, 50 * mb}) {
        time("unclosed <t> elements", repeated("<t>x", size));
        time("unclosed prefixed <a:t> elements", repeated("<a:t>x", size));
        time("unterminated comments", repeated("<!--<v/>", size));
        time("sheet cells", repeated("<c r=\"A1\" t=\"s\"><v>12</v></c>", size));
    }
}
