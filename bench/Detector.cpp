// Runs the detector over 100,000 generated free-text cells (names, e-mails, phone numbers
// and street addresses among ordinary words) and prints cells per second, then the same for
// name, phone and address columns. Optional arguments: the number of cells, and one column
// kind ("auto", "fullName", "phone", "phoneLayouts", "address") to run alone, e.g. under callgrind.

#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/text/Text.hpp"
#include "BenchSupport.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

// Each cell is a run of pieces joined by spaces, drawn from a fixed seed so that repeated runs of
// one build search the same text. Text is put together in UTF-8 and converted at the end, since
// the detector takes UTF-16.
std::vector<std::u16string> makeCells(std::size_t count) {
    const char* first[] = {"John", "Mary", "Zoë", "Ulrich", "Priya", "Jane", "Kofi", "Renée", "Liam", "Ana"};
    const char* last[] = {"Smith", "O'Brien", "Okafor", "García", "Lindqvist", "Nguyen", "Jones-Lee", "Nowak"};
    const char* words[] = {"the",   "order", "shipped", "late", "please", "check", "invoice", "again",
                           "before", "Monday", "refund", "was", "approved", "and", "box",   "damaged",
                           "Thanks", "for",  "waiting", "on",  "hold",    "today", "we",    "will",
                           "follow", "up",   "next",  "week", "about",   "the",   "Acme", "account"};
    const char* streets[] = {"Main St", "Magnolia Terrace", "Oak Avenue", "W 42nd St", "Pine Rd", "Elm Way"};
    const char* cities[] = {"Springfield, IL 62704", "Austin, TX 78701", "New York, NY 10036", "Portland, OR 97205"};
    std::mt19937 rng(11);
    // Takes the list by reference to keep its array type; std::size would not compile on a plain
    // pointer.
    auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
    std::vector<std::u16string> cells;
    cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string s;
        // Between 6 and 19 pieces; a name or an address counts as one piece although it has
        // several words.
        int n = 6 + static_cast<int>(rng() % 14);
        for (int w = 0; w < n; ++w) {
            if (!s.empty()) s += ' ';
            // Five of the sixteen outcomes give a name, e-mail, phone number, address or bare
            // number; the other eleven give an ordinary word, so about two thirds of the pieces
            // are filler.
            switch (rng() % 16) {
                case 0:
                    s += std::string(pick(first)) + " " + pick(last);
                    break;
                case 1: {
                    char mail[96];
                    std::snprintf(mail, sizeof mail, "%s.%u@example.com", pick(first), static_cast<unsigned>(rng() % 1000));
                    s += mail;
                    break;
                }
                case 2: {
                    char phone[32];
                    // The comma belongs to the piece, so punctuation directly follows the last
                    // digit. Padding to four digits keeps the shape the same: 7 becomes (555)
                    // 010-0007.
                    std::snprintf(phone, sizeof phone, "(555) 010-%04u,", static_cast<unsigned>(rng() % 10000));
                    s += phone;
                    break;
                }
                case 3: {
                    char address[128];
                    std::snprintf(address, sizeof address, "%u %s, %s.", static_cast<unsigned>(rng() % 9000 + 1),
                                  pick(streets), pick(cities));
                    s += address;
                    break;
                }
                case 4:
                    s += std::to_string(rng() % 100000);
                    break;
                default:
                    s += pick(words);
            }
        }
        cells.push_back(text::fromUTF8(s));
    }
    return cells;
}

// A phone column in the usual US layouts, most numbers distinct.
std::vector<std::u16string> makePhoneCells(std::size_t count) {
    std::mt19937 rng(13);
    auto digits = [&](int n) {
        // The first digit is 2 to 9, so a group never starts with 0 or 1. The loop then adds
        // digits up to n, which may include 0 and 1.
        std::string s = std::to_string(2 + rng() % 8);
        while (static_cast<int>(s.size()) < n) s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    std::vector<std::u16string> cells;
    cells.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string a = digits(3), b = digits(3), c = digits(4);
        // Half the draws have an extension of three to five digits. Four of the six layouts use
        // it, so about a third of the cells end in one, as in "234.567.8901 x4321".
        std::string ext = rng() % 2 ? "" : " x" + digits(3 + static_cast<int>(rng() % 3));
        const std::string layouts[] = {"(" + a + ") " + b + "-" + c, a + "." + b + "." + c + ext, a + "-" + b + "-" + c + ext,
                                       "1-" + a + "-" + b + "-" + c + ext, "+1-" + a + "-" + b + "-" + c,
                                       "(" + a + ") " + b + "-" + c + ext};
        cells.push_back(text::fromUTF8(layouts[rng() % std::size(layouts)]));
    }
    return cells;
}

// Searches all cells in three rounds and prints the speed of the fastest. The number of findings
// is printed too, so a change in speed that comes from finding more or less can be seen.
void run(Detector& d, const std::vector<std::u16string>& cells, ColumnKind column, const char* label) {
    std::size_t findings = 0;
    const double best = bench::bestSeconds(3, [&] {
        // Reset for each round; otherwise the printed count would be the sum of three rounds.
        findings = 0;
        for (const std::u16string& c : cells) findings += d.find(c, column).size();
        // bestSeconds stores what the call returns, so the lambda has to return a value.
        return 0;
    });
    std::printf("%-22s %8.0f cells/s  (%zu cells, %zu findings, best of 3: %.3f s)\n", label,
                static_cast<double>(cells.size()) / best, cells.size(), findings, best);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0, which the calls below turn into 100,000. Parsing stops at
    // the first character that is not a digit, so "1e6" means one cell.
    std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const char* only = argc > 2 ? argv[2] : nullptr;
    std::vector<std::u16string> cells = makeCells(count == 0 ? 100000 : count);
    // "Acme" is also among the filler words of makeCells, so this listed name does occur in the
    // cells.
    Detector d({{u"Acme", ValueKind::name}});
    // Without a second argument every kind runs. An unknown kind matches none, so the program
    // prints nothing and still returns 0.
    auto wanted = [&](const char* kind) { return !only || std::strcmp(only, kind) == 0; };
    if (wanted("auto")) run(d, cells, ColumnKind::autoDetect, "free text (auto)");
    // The same free-text cells serve again here; only the column kind changes, so the difference
    // from the first figure comes from how the detector treats that kind.
    if (wanted("fullName")) run(d, cells, ColumnKind::fullName, "full-name column");
    if (wanted("phone")) run(d, cells, ColumnKind::phone, "phone column");
    // The one run on cells that are phone numbers throughout; "phone" above searches the mixed
    // text. These cells are made before run starts its clock, so making them is not timed.
    if (wanted("phoneLayouts")) run(d, makePhoneCells(count == 0 ? 100000 : count), ColumnKind::phone, "phone column (layouts)");
    if (wanted("address")) run(d, cells, ColumnKind::address, "address column");
    return 0;
}
