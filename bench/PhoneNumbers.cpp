// Runs phone::matches (seven-digit minimum, as the detector calls it) over cells shaped like a
// customer list's: a phone column in the usual US layouts, an order-date column, ZIP codes and
// free-text notes that mention phones, dates and ZIP+4 codes. Prints cells per second per shape.

#include "TavrelKit/text/PhoneNumbers.hpp"
#include "TavrelKit/text/Text.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

// Builds each number one digit at a time and returns it as text, so leading zeros survive. With
// leadingTwoToNine the first digit is 2 + (0 to 7), since US area codes and exchanges never begin
// with 0 or 1.
std::string digits(std::mt19937& rng, int n, bool leadingTwoToNine = false) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + (i == 0 && leadingTwoToNine ? 2 + rng() % 8 : rng() % 10));
    return s;
}

std::string phone(std::mt19937& rng) {
    std::string a = digits(rng, 3, true), b = digits(rng, 3, true), c = digits(rng, 4);
    // One draw in three gives no extension, the others " x" and three to five digits. It is drawn
    // before the layout is chosen, and the last two layouts leave it out, so about 4/6 × 2/3 = 4/9
    // of the numbers carry one.
    std::string ext = rng() % 3 == 0 ? "" : " x" + digits(rng, 3 + rng() % 3);
    switch (rng() % 6) {
        case 0: return "(" + a + ") " + b + "-" + c + ext;
        case 1: return a + "." + b + "." + c + ext;
        case 2: return a + "-" + b + "-" + c + ext;
        case 3: return "1-" + a + "-" + b + "-" + c + ext;
        case 4: return "+1-" + a + "-" + b + "-" + c;
        default: return "(" + a + ") " + b + "-" + c;
    }
}

std::vector<std::u16string> phoneCells(std::size_t n) {
    // The fixed seed makes repeated runs of one build time the same cells, so their figures can be
    // compared.
    std::mt19937 rng(3);
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(text::fromUTF8(phone(rng)));
    return out;
}

// Cells without a phone number that still hold eight digits, as in 2023-07-14. They pass the
// seven-digit minimum on count alone, so the matcher has to look at their shape.
std::vector<std::u16string> dateCells(std::size_t n) {
    std::mt19937 rng(5);
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < n; ++i) {
        char d[16];
        std::snprintf(d, sizeof d, "202%u-%02u-%02u", static_cast<unsigned>(rng() % 5), static_cast<unsigned>(1 + rng() % 12),
                      static_cast<unsigned>(1 + rng() % 28));
        out.push_back(text::fromUTF8(d));
    }
    return out;
}

std::vector<std::u16string> noteCells(std::size_t n) {
    std::mt19937 rng(7);
    const char* names[] = {"Madelyn", "Kavon", "Zoë", "Nigel", "Cristina", "Laron"};
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < n; ++i) {
        std::string s;
        // Drawn for every row, though only the first three sentences use it.
        const char* name = names[rng() % std::size(names)];
        switch (rng() % 6) {
            case 0: s = "Call " + phone(rng) + " after 5pm and ask for " + name + "."; break;
            case 1: s = "Her assistant " + std::string(name) + " can be reached at " + phone(rng) + "."; break;
            case 2: s = "Spoke with " + std::string(name) + " about the Small Granite Shirt; follow up on 2024-06-" +
                        digits(rng, 1) + std::to_string(1 + rng() % 9) + ".";
                break;
            // ZIP+4 has nine digits, again above the minimum. The plain ZIP in the next case has
            // five and stays below it.
            case 3: s = "Ship to 12 Main St, Springfield, IL " + digits(rng, 5) + "-" + digits(rng, 4) + " instead."; break;
            case 4: s = "Ship to " + digits(rng, 3) + " Oak Avenue, Austin, TX " + digits(rng, 5) + " instead."; break;
            default: s = "Wants the Sleek Gold Mouse in a different colour."; break;
        }
        out.push_back(text::fromUTF8(s));
    }
    return out;
}

void run(const std::vector<std::u16string>& cells, const char* label) {
    std::size_t found = 0;
    const double best = bench::bestSeconds(3, [&] {
        // Reset at the start of each pass, so the printed count is that of one pass and not the
        // sum of several. Printing it also keeps the matching from being optimised away as unused
        // work.
        found = 0;
        for (const std::u16string& c : cells) found += phone::matches(c, 7).size();
        return 0;
    });
    std::printf("%-14s %9.0f cells/s  (%zu cells, %zu numbers, best of 3: %.3f s)\n", label,
                static_cast<double>(cells.size()) / best, cells.size(), found, best);
}

}  // namespace

int main() {
    // The cells are built as an argument, before run starts its clock, so generating and
    // converting them is not in the figure.
    run(phoneCells(20000), "phone column");
    run(dateCells(20000), "order dates");
    run(noteCells(20000), "notes");
    return 0;
}
