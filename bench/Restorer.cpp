// Restores a text of about 5 MB holding 50,000 stand-ins (names, e-mails, phones, streets,
// towns and ZIP codes drawn into one key) and prints the time. The restored text is compared
// with the text the stand-ins were written over.
//
// Usage: bench_Restorer [FILE CACHE_DIR [REPEAT]]
//   With a file (a CSV, workbook or Word document), times the restore of its swapped copy
//   alone. The first run scans and swaps it and keeps the swapped copy and the key's entries
//   (not its secret) in CACHE_DIR; later runs load them, so that a profile holds the restore
//   only. The restored bytes go to CACHE_DIR too, to compare the output of two builds.
#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/text/Text.hpp"
#include "BenchSupport.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

// A distinct capitalised word per index: an initial followed by base-26 letters.
std::u16string word(char16_t first, unsigned index) {
    std::u16string w(1, first);
    for (int i = 0; i < 4; ++i) {
        w.push_back(static_cast<char16_t>(u'a' + index % 26));
        index /= 26;
    }
    return w;
}

std::u16string decimal(unsigned v, int width) {
    std::u16string s = text::u16(std::to_string(v));
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
    return s;
}

struct Pair {
    std::u16string real, standIn;
};

int restoreFile(const std::filesystem::path& file, const std::filesystem::path& cache, int repeat) {
    namespace fs = std::filesystem;
    fs::create_directories(cache);
    const std::string original = bench::readFile(file);
    const std::u16string name = text::fromUTF8(file.filename().string());
    const fs::path keyPath = cache / (file.filename().string() + ".key.json");
    const fs::path swappedPath = cache / (file.filename().string() + ".swapped");
    if (!fs::exists(keyPath) || !fs::exists(swappedPath)) {
        std::printf("scanning and swapping %s once...\n", file.c_str());
        ProjectKey key = bench::benchKey();
        Spreadsheet doc(original, name);
        Scan scan = Scrubber::scan(doc, key, ScanOptions{});
        Scrubber::Written swapped = Scrubber::apply(scan, doc, {}, key);
        bench::writeFile(swappedPath, swapped.data);
        // The entries only: the key's secret is not needed to restore and is not written out.
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& e : key.entries())
            entries.push_back({std::string(rawValue(e.kind)), text::utf8(e.real), text::utf8(e.standIn)});
        bench::writeFile(keyPath, entries.dump());
    }
    ProjectKey key = bench::benchKey();
    for (const auto& e : nlohmann::json::parse(bench::readFile(keyPath)))
        key.add({*entryKindFromRaw(e[0].get<std::string>()), text::fromUTF8(e[1].get<std::string>()),
                 text::fromUTF8(e[2].get<std::string>())});
    auto t0 = bench::Clock::now();
    const Spreadsheet returned(bench::readFile(swappedPath), name);
    const double openS = bench::secondsSince(t0);
    // The writer alone, every text left as it is: the part of a restore that is not the restorer's.
    t0 = bench::Clock::now();
    std::vector<std::u16string> texts;
    std::size_t units = 0;
    returned.rewritten([&](const std::optional<CellRef>&, const std::u16string& text) {
        texts.push_back(text);
        units += text.size();
        return std::optional<std::u16string>();
    });
    const double writerS = bench::secondsSince(t0);
    {
        // The restorer's own share: the same texts restored one by one, without a writer.
        Restorer restorer(key);
        t0 = bench::Clock::now();
        int64_t count = 0;
        for (const auto& text : texts) count += restorer.restore(text).count;
        std::printf("  the writer offers %zu texts, %zu UTF-16 units in all; restored one by one in %.3f s (%lld values)\n",
                    texts.size(), units, bench::secondsSince(t0), static_cast<long long>(count));
    }
    Restorer::RestoredDocument restored;
    double best = 1e9, bestCPU = 1e9, copied = 1e9, made = 1e9, restoring = 1e9, dropped = 1e9;
    for (int i = 0; i < repeat; ++i) {
        t0 = bench::Clock::now();
        { ProjectKey copy(key); }
        copied = std::min(copied, bench::secondsSince(t0));
        // As a caller with a key of its own does it: the restorer copies the key and is gone after.
        t0 = bench::Clock::now();
        double c0 = bench::cpuNow();
        auto restorer = std::make_unique<Restorer>(key);
        made = std::min(made, bench::secondsSince(t0));
        auto t1 = bench::Clock::now();
        restored = restorer->restore(returned);
        restoring = std::min(restoring, bench::secondsSince(t1));
        t1 = bench::Clock::now();
        restorer.reset();
        dropped = std::min(dropped, bench::secondsSince(t1));
        best = std::min(best, bench::secondsSince(t0));
        bestCPU = std::min(bestCPU, bench::cpuNow() - c0);
    }
    bench::writeFile(cache / (file.filename().string() + ".restored"), restored.data);
    std::printf("%s: key %zu entries (copied and dropped in %.3f s); open swapped %.3f s\n"
                "  restore %.3f s, %.3f s processor time (best of %d): restorer made %.3f s, document restored %.3f s, "
                "restorer dropped %.3f s (each the best); the writer alone %.3f s\n  %lld values put back; %s\n",
                file.filename().c_str(), key.count(), copied, openS, best, bestCPU, repeat, made, restoring, dropped, writerS,
                static_cast<long long>(restored.count),
                restored.data == original ? "byte for byte the original" : "differs from the original");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3) return restoreFile(argv[1], argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 1);

    constexpr std::size_t records = 50000 / 8;  // eight stand-ins per record
    constexpr std::size_t distinct = 2500;     // values of each kind; each appears in several records
    constexpr std::size_t targetChars = 5'000'000;

    ProjectKey key = bench::benchKey();
    Reserved reserved;
    auto draw = [&](EntryKind kind, std::u16string real) {
        std::u16string s = key.standIn(real, kind, reserved);
        return Pair{std::move(real), std::move(s)};
    };
    std::vector<Pair> first, last, email, phone, street, city, zip;
    auto started = bench::Clock::now();
    for (unsigned i = 0; i < distinct; ++i) {
        first.push_back(draw(EntryKind::firstName, word(u'F', i)));
        last.push_back(draw(EntryKind::lastName, word(u'L', i)));
        email.push_back(draw(EntryKind::email, text::lowercased(word(u'm', i)) + u".box@mailhost.example.com"));
        std::u16string p = u"(415) " + decimal(200 + i % 700, 3) + u"-" + decimal(i, 4);
        Pair ph = draw(EntryKind::phone, p);
        ph.standIn = *layoutDigits(ph.standIn, p);  // written in the real number's layout
        phone.push_back(std::move(ph));
        street.push_back(draw(EntryKind::street, decimal(10 + i, 1) + u" " + word(u'S', i) + u" Street"));
        city.push_back(draw(EntryKind::city, word(u'T', i)));
        zip.push_back(draw(EntryKind::zip, decimal(10000 + i * 7, 5)));
    }
    double keySeconds = bench::secondsSince(started);

    // Lower-case filler so that no word of it is mistaken for a stand-in.
    const char16_t* filler[] = {u"the quarterly notes say that ", u"after the meeting we agreed to follow up; ",
                                u"numbers 42 and 7 were checked twice, ", u"please keep this between us. ",
                                u"no change since last week, ", u"see the attached summary for details. "};
    std::mt19937 rng(11);
    std::u16string original, swapped;
    original.reserve(targetChars + 4096);
    swapped.reserve(targetChars + 4096);
    std::size_t perRecord = targetChars / records;
    for (std::size_t r = 0; r < records; ++r) {
        std::size_t start = swapped.size();
        auto pick = [&](const std::vector<Pair>& v) -> const Pair& { return v[rng() % v.size()]; };
        const Pair* parts[] = {&pick(first), &pick(last), &pick(email), &pick(phone),
                               &pick(street), &pick(city), &pick(zip), &pick(first)};
        const char16_t* glue[] = {u"Dear ", u" ", u", write to ", u" or call ", u"; the parcel went to ", u", ",
                                  u", IL ", u". Ask ", u"\u2019s desk. "};
        for (std::size_t k = 0; k < 8; ++k) {
            original += glue[k];
            swapped += glue[k];
            original += parts[k]->real;
            swapped += parts[k]->standIn;
        }
        original += glue[8];
        swapped += glue[8];
        while (swapped.size() - start < perRecord) {
            const char16_t* f = filler[rng() % std::size(filler)];
            original += f;
            swapped += f;
        }
    }

    Restorer restorer(key);
    auto t0 = bench::Clock::now();
    auto restored = restorer.restore(swapped);
    double seconds = bench::secondsSince(t0);

    std::printf("key: %zu entries drawn in %.2f s\n", key.count(), keySeconds);
    std::printf("restore: %.2f MB (%zu UTF-16 units), %zu stand-ins, %zu replaced in %.3f s (%.1f MB/s)\n",
                swapped.size() / 1e6, swapped.size(), records * 8, restored.count, seconds,
                swapped.size() / 1e6 / seconds);
    std::printf("restored text equals the original: %s\n", restored.text == original ? "yes" : "NO");
    if (restored.text != original) {
        std::size_t i = 0;
        while (i < original.size() && i < restored.text.size() && original[i] == restored.text[i]) ++i;
        std::size_t from = i > 80 ? i - 80 : 0;
        std::printf("first difference:\n  %s\n  %s\n", text::utf8(original.substr(from, 160)).c_str(),
                    text::utf8(restored.text.substr(from, 160)).c_str());
    }
    return restored.text == original && restored.count == records * 8 ? 0 : 1;
}
