// The engine end to end on realistic files: opens, scans, swaps and restores the CSV, workbook
// and Word document that bench/data/generate.mjs writes, and measures, per file, the time of
// each step, the peak memory, the share of personal values the swap left in place (by kind,
// typed columns and free text apart) and whether the restore gives back the original texts.
//
// Usage: bench_EndToEnd DATA_DIR [OUT_DIR [FILE…]]
//   DATA_DIR holds customers.csv, letters.json and their .truth.json files; the workbook and the
//   Word document are built from them on first use. The swapped and restored copies go to
//   OUT_DIR (default DATA_DIR/out). scripts/bench-e2e.sh generates the data and runs this.
//
// Every file is measured in a child process of its own, so each peak is that file's alone.
// (CORVANE_BENCH_INLINE=1 keeps them in one process, for heaptrack.) The program runs as an
// application built on the engine would: with the heap on huge pages where the system offers
// them (GLIBC_TUNABLES=glibc.malloc.hugetlb=0 measures with small pages).

#include "BenchSupport.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/document/SampleDocuments.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/system/Memory.hpp"
#include "TavrelKit/text/Text.hpp"

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

using bench::heldMB;
using bench::peakMB;
using bench::readFile;
using bench::resetPeak;
using bench::seconds;
using bench::writeFile;

// ---- Building the office files from the generated data ----

void makeWorkbook(const fs::path& csv, const fs::path& xlsx) {
    CSVDocument table(readFile(csv));
    writeFile(xlsx, SampleWorkbook::make(u"Orders", table.grid(), std::nullopt));
}

void makeWordDocument(const fs::path& json, const fs::path& docx) {
    const auto doc = nlohmann::json::parse(readFile(json));
    std::vector<SampleDocument::Paragraph> paragraphs;
    for (const auto& p : doc.at("paragraphs")) paragraphs.push_back({{text::fromUTF8(p.get<std::string>()), false}});
    std::vector<std::vector<std::u16string>> table;
    for (const auto& row : doc.at("table")) {
        table.emplace_back();
        for (const auto& cell : row) table.back().push_back(text::fromUTF8(cell.get<std::string>()));
    }
    const std::u16string header = text::fromUTF8(doc.at("header").get<std::string>());
    writeFile(docx, SampleDocument::make(paragraphs, table, header, std::nullopt, std::nullopt));
}

// ---- Ground truth ----

enum Kind { kName, kEmail, kPhone, kStreet, kCity, kZip, kindCount };
constexpr std::array<const char*, kindCount> kindNames = {"name", "email", "phone", "street", "city", "zip"};

std::optional<Kind> kindNamed(const std::string& s) {
    for (int k = 0; k < kindCount; ++k)
        if (s == kindNames[k]) return Kind(k);
    return std::nullopt;
}

struct Value {
    Kind kind;
    std::u16string text;
    std::vector<std::u16string> words;  // for names: the words that must all be gone
};

struct Truth {
    std::unordered_map<std::u16string, Kind> columns;  // header text → kind of every cell below
    std::unordered_map<std::u16string, std::vector<Value>> units;  // free text → its values
};

Truth loadTruth(const fs::path& path) {
    const auto json = nlohmann::json::parse(readFile(path));
    Truth truth;
    for (const auto& [header, kind] : json.at("columns").items())
        if (auto k = kindNamed(kind.get<std::string>())) truth.columns[text::fromUTF8(header)] = *k;
    for (const auto& unit : json.at("units")) {
        std::vector<Value> values;
        for (const auto& v : unit.at("values")) {
            auto k = kindNamed(v.at("kind").get<std::string>());
            if (!k) continue;
            Value value{*k, text::fromUTF8(v.at("text").get<std::string>()), {}};
            if (v.contains("words"))
                for (const auto& w : v.at("words")) value.words.push_back(text::fromUTF8(w.get<std::string>()));
            values.push_back(std::move(value));
        }
        truth.units[text::fromUTF8(unit.at("text").get<std::string>())] = std::move(values);
    }
    return truth;
}

bool isWordChar(char16_t c) {
    if (c < 128) return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return text::isAlphabetic(c) || text::isNumeric(c);
}

// Whether `needle` stands in `hay` with no letter or digit glued to either end.
bool containsWord(std::u16string_view hay, std::u16string_view needle) {
    if (needle.empty()) return false;
    for (std::size_t at = hay.find(needle); at != std::u16string_view::npos; at = hay.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        if ((at == 0 || !isWordChar(hay[at - 1])) && (end == hay.size() || !isWordChar(hay[end]))) return true;
    }
    return false;
}

// A value is left when its text survives, or, for a name, when any of its words does.
bool isLeft(const Value& v, std::u16string_view swapped) {
    if (containsWord(swapped, v.text)) return true;
    for (const auto& w : v.words)
        if (containsWord(swapped, w)) return true;
    return false;
}

// The words of a name cell a swap must remove: every word but titles, suffixes and initials.
std::vector<std::u16string> nameWords(std::u16string_view name) {
    static const std::unordered_set<std::u16string> ignored = {u"Dr", u"Mr", u"Ms", u"Mrs", u"Jr", u"Sr", u"II", u"III"};
    std::vector<std::u16string> words;
    for (auto& token : wordTokens(name))
        if (token.text.size() > 1 && !ignored.count(token.text)) words.push_back(std::move(token.text));
    return words;
}

struct Tally {
    std::array<std::array<int64_t, 2>, kindCount> values{}, left{};  // [kind][0 column, 1 free text]
    int64_t unitsMissing = 0;  // truth units found in no cell (the generator and the file disagree)
    std::u16string firstLeft[kindCount][2];
};

void count(Tally& t, const Value& v, int place, std::u16string_view swapped) {
    ++t.values[v.kind][place];
    if (isLeft(v, swapped)) {
        if (t.left[v.kind][place]++ == 0) t.firstLeft[v.kind][place] = std::u16string(swapped);
    }
}

std::vector<Grid> grids(const Spreadsheet& doc) {
    std::vector<Grid> out;
    const std::size_t n = doc.sheetNames().size();
    for (std::size_t s = 0; s < n; ++s) out.push_back(doc.grid(s));
    return out;
}

const GridCell* cellAt(const std::vector<Grid>& g, std::size_t s, std::size_t r, std::size_t c) {
    if (s >= g.size() || r >= g[s].size() || c >= g[s][r].size()) return nullptr;
    return &g[s][r][c];
}

Tally tally(const Truth& truth, const std::vector<Grid>& original, const std::vector<Grid>& swapped) {
    Tally t;
    std::unordered_set<std::u16string> seen;
    for (std::size_t s = 0; s < original.size(); ++s) {
        const Grid& grid = original[s];
        // Typed columns by the header row's text; free text by the cell's whole text.
        std::unordered_map<std::size_t, Kind> typed;
        std::size_t header = grid.size();
        if (!truth.columns.empty()) {
            for (std::size_t r = 0; r < grid.size() && header == grid.size(); ++r)
                for (const auto& cell : grid[r])
                    if (!cell.text.empty()) header = r;
            if (header < grid.size())
                for (std::size_t c = 0; c < grid[header].size(); ++c)
                    if (auto it = truth.columns.find(grid[header][c].text); it != truth.columns.end())
                        typed[c] = it->second;
        }
        for (std::size_t r = 0; r < grid.size(); ++r) {
            for (std::size_t c = 0; c < grid[r].size(); ++c) {
                const std::u16string& text = grid[r][c].text;
                if (text.empty()) continue;
                const GridCell* after = cellAt(swapped, s, r, c);
                const std::u16string_view now = after ? std::u16string_view(after->text) : std::u16string_view();
                if (r > header && typed.count(c)) {
                    Kind k = typed[c];
                    count(t, Value{k, text, k == kName ? nameWords(text) : std::vector<std::u16string>{}}, 0, now);
                } else if (auto it = truth.units.find(text); it != truth.units.end()) {
                    seen.insert(text);
                    for (const auto& v : it->second) count(t, v, 1, now);
                }
            }
        }
    }
    t.unitsMissing = int64_t(truth.units.size() - seen.size());
    return t;
}

// Cells whose text differs between two documents of the same shape, with the first of them.
struct Difference {
    int64_t cells = 0;     // that differ
    int64_t compared = 0;  // that hold text on either side
    std::u16string before, after;
    // The share of the cells or paragraphs given back exactly.
    std::string exactShare() const {
        char out[32];
        std::snprintf(out, sizeof out, "%.2f%%", compared == 0 ? 100.0 : 100.0 * double(compared - cells) / double(compared));
        return out;
    }
};

Difference compare(const std::vector<Grid>& a, const std::vector<Grid>& b) {
    Difference d;
    auto note = [&](std::u16string_view x, std::u16string_view y) {
        if (d.cells++ == 0) d.before = x, d.after = y;
    };
    for (std::size_t s = 0; s < std::max(a.size(), b.size()); ++s) {
        const std::size_t rows = std::max(s < a.size() ? a[s].size() : 0, s < b.size() ? b[s].size() : 0);
        for (std::size_t r = 0; r < rows; ++r) {
            std::size_t cols = 0;
            if (s < a.size() && r < a[s].size()) cols = a[s][r].size();
            if (s < b.size() && r < b[s].size()) cols = std::max(cols, b[s][r].size());
            for (std::size_t c = 0; c < cols; ++c) {
                const GridCell* x = cellAt(a, s, r, c);
                const GridCell* y = cellAt(b, s, r, c);
                std::u16string_view tx = x ? std::u16string_view(x->text) : u"";
                std::u16string_view ty = y ? std::u16string_view(y->text) : u"";
                if (!tx.empty() || !ty.empty()) ++d.compared;
                if (tx != ty) note(tx, ty);
            }
        }
    }
    return d;
}

std::string shortUTF8(std::u16string_view s) {
    std::string u = text::utf8(s.substr(0, 110));
    return s.size() > 110 ? u + "…" : u;
}

std::string percent(int64_t part, int64_t whole) {
    if (whole == 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f%%", 100.0 * double(part) / double(whole));
    return buf;
}

// ---- The scan and the key written out, to compare two builds or two thread counts ----

// Writes everything a scan decided and the key the swap left, as UTF-8 lines in a stable order.
void dumpScan(const fs::path& path, const Scan& scan, const ProjectKey& key) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u = [](std::u16string_view s) { return text::utf8(s); };
    out << "items " << scan.items.size() << "\n";
    for (const auto& i : scan.items) {
        out << u(i.id) << '\t' << rawValue(i.kind) << '\t' << u(i.text) << '\t' << u(i.standIn) << '\t' << i.count
            << '\t' << i.inFreeText << '\t' << i.alreadyInKey;
        if (i.firstCell) out << '\t' << i.firstCell->sheet << ':' << i.firstCell->row << ':' << i.firstCell->column;
        out << "\n";
    }
    std::vector<std::pair<ColumnID, ColumnKind>> columns(scan.columns.begin(), scan.columns.end());
    std::sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first.sheet, a.first.column) < std::pair(b.first.sheet, b.first.column);
    });
    for (const auto& [id, kind] : columns)
        out << "column " << id.sheet << ':' << id.column << ' ' << rawValue(kind) << ' ' << scan.guessed.count(id)
            << ' ' << u(scan.headers.count(id) ? scan.headers.at(id) : std::u16string()) << "\n";
    for (const auto& w : scan.warnings) out << "warning " << u(w) << "\n";
    for (const auto& c : scan.conflicts) out << "conflict " << u(c) << "\n";
    out << "rows " << scan.dataRows << " free " << scan.freeTextCells << "\n";
    auto list = [&](const Scan::PlannedList& l) {
        for (const auto& p : l)
            out << '\t' << p.range.lower << '-' << p.range.upper << ' ' << u(p.item.str()) << " > " << u(p.text.str())
                << " < " << u(p.original.str());
        out << "\n";
    };
    for (const auto& [cell, l] : scan.planned) {
        out << cell.sheet << ':' << cell.row << ':' << cell.column;
        list(l);
    }
    std::vector<const std::u16string*> loose;
    for (const auto& [s, l] : scan.loosePlanned) loose.push_back(&s);
    std::sort(loose.begin(), loose.end(), [](auto* a, auto* b) { return *a < *b; });
    for (const auto* s : loose) {
        out << "loose " << u(*s);
        list(scan.loosePlanned.find(*s)->second);
    }
    out << "key " << key.count() << "\n";
    for (const auto& e : key.entries()) out << rawValue(e.kind) << '\t' << u(e.real) << '\t' << u(e.standIn) << "\n";
}

// ---- Where the scan's time goes ----

// The phases of the scan being watched, as "name seconds" pairs; none while nothing is watched.
std::string* watchedPhases = nullptr;

void notePhase(std::string_view phase, double s) {
    if (!watchedPhases) return;
    char figure[32];
    std::snprintf(figure, sizeof figure, " %.2f s", s);
    *watchedPhases += (watchedPhases->empty() ? "" : ", ") + std::string(phase) + figure;
}

// ---- One file ----

std::string copyName(const fs::path& file, const char* suffix) {
    return file.stem().string() + " (" + suffix + ")" + file.extension().string();
}

// Measures one file and returns its summary row.
std::string measure(const fs::path& file, const fs::path& truthFile, const fs::path& outDir) {
    // The document takes the bytes, as the application hands them over: a copy kept here would
    // count in the peaks. The check at the end reads the file again.
    std::string bytes = readFile(file);
    const double sizeMB = double(bytes.size()) / 1e6;
    const std::u16string name = text::fromUTF8(file.filename().string());
    // CORVANE_BENCH_FIXED_SECRET=1 draws the stand-ins from one secret in every run, so that two
    // builds' copies can be compared byte for byte.
    auto makeKey = [] {
        std::optional<crypto::SecretBytes> secret;
        if (const char* fixed = std::getenv("CORVANE_BENCH_FIXED_SECRET"); fixed && std::string_view(fixed) == "1")
            secret = crypto::SecretBytes(std::string(ProjectKey::secretLength, '\x5a'));
        return ProjectKey(u"Bench", UUID::random(), std::chrono::system_clock::now(), std::move(secret));
    };
    ProjectKey key = makeKey();

    std::optional<Spreadsheet> doc;
    const double openS = seconds([&] { doc.emplace(std::move(bytes), name); });
    const double heldOpen = heldMB(), peakOpen = peakMB();
    std::optional<Scan> scan;
    Scrubber::observePhases(notePhase);
    std::string scanPhases, memoPhases;
    watchedPhases = &scanPhases;
    const double scanS = seconds([&] { scan.emplace(Scrubber::scan(*doc, key, ScanOptions{})); });
    watchedPhases = nullptr;
    // The stand-in draws' HMACs, counted by the key the scan planned with.
    const unsigned long long drawsMade = scan->plannedKey ? scan->plannedKey->drawsMade() : 0;
    const double heldScan = heldMB(), peakScan = peakMB();
    Scrubber::Written swapped;
    const double swapS = seconds([&] { swapped = Scrubber::apply(*scan, *doc, {}, key); });
    const double peakSwap = peakMB(), heldSwap = heldMB();
    // The user changes one column's kind and the scan runs again, as the review does: the
    // first column the scan read as free text becomes a skipped one (the last column when none is).
    ScanOptions changed;
    {
        ColumnID column{0, 0};
        bool found = false;
        for (const auto& [id, kind] : scan->columns)
            if (kind == ColumnKind::autoDetect && (!found || std::pair(id.sheet, id.column) < std::pair(column.sheet, column.column)))
                column = id, found = true;
        if (!found)
            for (const auto& [id, kind] : scan->columns)
                if (std::pair(id.sheet, id.column) > std::pair(column.sheet, column.column)) column = id;
        changed.columnKinds[column] = ColumnKind::skip;
    }
    // The swap has filled the key: the rescans get an empty one, as the review before the swap
    // has. Once on its own, and once with a memo of what a first scan found.
    const ProjectKey before = makeKey();
    const double rescanS = seconds([&] { Scan again = Scrubber::scan(*doc, before, changed); });
    ScanMemo memo;
    const double memoScanS = seconds([&] { Scan first = Scrubber::scan(*doc, before, ScanOptions{}, {}, nullptr, &memo); });
    watchedPhases = &memoPhases;
    std::optional<Scan> again;
    double memoRescanS = seconds([&] { again.emplace(Scrubber::scan(*doc, before, changed, {}, nullptr, &memo)); });
    watchedPhases = nullptr;
    // What the memo holds beside the result the review keeps (the memo's last plan shares the
    // planned key with it); the restore below runs in a process that never scanned.
    const std::size_t memoTexts = memo.size();
    const double heldMemo = [&] {
        const double before = heldMB();
        memo.clear();
        return before - heldMB();
    }();
    // Letting the result go is counted with the rescan, as before.
    memoRescanS += seconds([&] { again.reset(); });
    // CORVANE_BENCH_DUMP=1 writes the scan and the key out beside the copies (not measured).
    if (const char* dump = std::getenv("CORVANE_BENCH_DUMP"); dump && std::string_view(dump) == "1")
        dumpScan(outDir / (file.filename().string() + ".scan.txt"), *scan, key);

    // The copy is written out and its bytes handed on, as when it comes back as another file.
    writeFile(outDir / copyName(file, "stand-ins"), swapped.data);
    const double copyMB = double(swapped.data.capacity()) / 1e6;
    const std::size_t replaced = swapped.replaced, itemCount = scan->items.size();
    const long long dataRows = static_cast<long long>(doc->dataRowCount());

    // What the swap held, by part: each is let go in turn and the heap in use falls by its size
    // (new, empty values are assigned, as clearing would keep the room). The key stays, as the
    // restore needs it, and so do the copy's bytes, which are counted apart.
    auto release = [](auto&& part) {
        const double before = heldMB();
        part();
        return before - heldMB();
    };
    const double heldPlanned = release([&] {
        scan->planned = Scan::CellLists();
        scan->loosePlanned = decltype(scan->loosePlanned)();
    });
    const double heldEntries = release([&] { scan->entriesByItem = PlannedEntries(); });
    const double heldItems = release([&] { scan->items = std::vector<ReviewItem>(); });
    const double heldScanRest = release([&] { scan.reset(); });
    const double heldDocument = release([&] { doc.reset(); });
    const double heldKey = heldMB() - copyMB;

    // The copy comes back later, to a process that holds the key but neither the scan nor the
    // original: the restore's peak is its own, counted from what the key holds.
    memory::releaseFreePages();
    const bool restorePeakOwn = resetPeak();
    std::optional<Spreadsheet> returned;
    const double reopenS = seconds([&] { returned.emplace(std::move(swapped.data), name); });
    Restorer::RestoredDocument restored;
    const double restoreS = seconds([&] { restored = Restorer(key).restore(*returned); });
    const double heldRestore = heldMB();
    const double peakRestore = peakMB();

    writeFile(outDir / copyName(file, "restored"), restored.data);

    // Checking the result is not part of the measured run.
    const std::vector<Grid> original = grids(Spreadsheet(readFile(file), name));
    const std::vector<Grid> after = grids(*returned);
    const Spreadsheet back(restored.data, name);
    const Difference restoreDiff = compare(original, grids(back));
    const Tally t = tally(loadTruth(truthFile), original, after);

    std::printf("\n== %s  (%.1f MB, %lld data rows)\n", file.filename().c_str(), sizeMB, dataRows);
    std::printf("open %.2f s   scan %.2f s   swap %.2f s   reopen %.2f s   restore %.2f s\n", openS, scanS, swapS,
                reopenS, restoreS);
    std::printf("the scan's phases: %s; %llu HMAC draws\n", scanPhases.c_str(), drawsMade);
    std::printf("rescan after one column's kind changed %.2f s; with a memo %.2f s (the scan that filled it %.2f s; "
                "it held %zu texts and the last plan in %.0f MB beside the result)\n",
                rescanS, memoRescanS, memoScanS, memoTexts, heldMemo);
    std::printf("the memo rescan's phases: %s\n", memoPhases.c_str());
    std::printf("peak %.0f MB up to the swap (%.1f x the file), %.0f MB in the reopen and restore%s\n", peakSwap,
                peakSwap / std::max(sizeMB, 1e-9), peakRestore, restorePeakOwn ? "" : " (peak not reset: in all)");
    std::printf("memory held (peak) after open %.0f (%.0f) MB, scan %.0f (%.0f) MB, swap %.0f (%.0f) MB, restore %.0f MB\n",
                heldOpen, peakOpen, heldScan, peakScan, heldSwap, peakSwap, heldRestore);
    std::printf("held at the swap, by part: document %.0f MB, review items %.0f MB, planned replacements %.0f MB, "
                "planned entries %.0f MB, rest of the scan %.0f MB, key and the rest %.0f MB, the copy %.0f MB\n",
                heldDocument, heldItems, heldPlanned, heldEntries, heldScanRest, heldKey, copyMB);
    std::printf("%zu review items, %lld replacements, %zu key entries; restore put back %lld values\n", itemCount,
                static_cast<long long>(replaced), key.count(), static_cast<long long>(restored.count));
    if (restoreDiff.cells == 0)
        std::printf("restore gives back the original texts%s\n",
                    restored.data == readFile(file) ? ", byte for byte" : "");
    else
        std::printf("restore gives back %s of %lld cells or paragraphs exactly; it differs in %lld, first:\n  was:  %s\n  now:  %s\n",
                    restoreDiff.exactShare().c_str(), static_cast<long long>(restoreDiff.compared),
                    static_cast<long long>(restoreDiff.cells), shortUTF8(restoreDiff.before).c_str(),
                    shortUTF8(restoreDiff.after).c_str());
    if (t.unitsMissing > 0)
        std::printf("(%lld ground-truth texts were not found in the file)\n", static_cast<long long>(t.unitsMissing));
    std::printf("%-7s %-10s %9s %8s %8s\n", "kind", "where", "values", "left", "share");
    for (int k = 0; k < kindCount; ++k)
        for (int p = 0; p < 2; ++p) {
            if (t.values[k][p] == 0) continue;
            std::printf("%-7s %-10s %9lld %8lld %8s\n", kindNames[k], p == 0 ? "column" : "free text",
                        static_cast<long long>(t.values[k][p]), static_cast<long long>(t.left[k][p]),
                        percent(t.left[k][p], t.values[k][p]).c_str());
        }
    for (int k = 0; k < kindCount; ++k)
        for (int p = 0; p < 2; ++p)
            if (t.left[k][p] > 0)
                std::printf("  first %s left in %s: %s\n", kindNames[k], p == 0 ? "a column" : "free text",
                            shortUTF8(t.firstLeft[k][p]).c_str());
    std::fflush(stdout);

    auto share = [&](Kind k, int p) { return percent(t.left[k][p], t.values[k][p]); };
    char row[512];
    std::snprintf(row, sizeof row, "| %s | %.1f MB | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f MB (%.1fx) / %.0f MB | %s | %s | %s | %s |\n",
                  file.filename().c_str(), sizeMB, openS, scanS, swapS, reopenS + restoreS, openS + scanS + swapS, peakSwap,
                  peakSwap / std::max(sizeMB, 1e-9), peakRestore, restoreDiff.exactShare().c_str(),
                  (share(kEmail, 1) + " / " + share(kPhone, 1)).c_str(), share(kName, 1).c_str(),
                  (share(kName, 0) + " / " + share(kEmail, 0) + " / " + share(kPhone, 0) + " / " + share(kStreet, 0))
                      .c_str());
    return row;
}

// Runs `work` in a child process and returns what it wrote to the pipe; empty when it failed.
template <typename F>
std::string inChild(F&& work) {
    // CORVANE_BENCH_INLINE=1 runs in this process, for memory profilers that follow no fork.
    if (const char* inline_ = std::getenv("CORVANE_BENCH_INLINE"); inline_ && std::string_view(inline_) == "1")
        return work();
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        int status = 0;
        try {
            const std::string out = work();
            if (write(fds[1], out.data(), out.size()) != ssize_t(out.size())) status = 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failed: %s\n", e.what());
            status = 1;
        }
        std::fflush(stdout);
        _exit(status);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    memory::restartWithHugePages(argv);
    if (argc < 2) {
        std::printf("bench_EndToEnd needs generated data: run scripts/bench-e2e.sh\n");
        return 0;
    }
    const fs::path data = argv[1];
    const fs::path out = argc > 2 ? fs::path(argv[2]) : data / "out";
    fs::create_directories(out);

    const std::string made = inChild([&] {
        if (!fs::exists(data / "customers.xlsx")) makeWorkbook(data / "customers.csv", data / "customers.xlsx");
        if (!fs::exists(data / "letters.docx")) makeWordDocument(data / "letters.json", data / "letters.docx");
        return std::string("ok");
    });
    if (made.empty()) return 1;

    const std::pair<const char*, const char*> files[] = {{"customers.csv", "customers.truth.json"},
                                                        {"customers.xlsx", "customers.truth.json"},
                                                        {"letters.docx", "letters.truth.json"}};
    std::string table =
        "| file | size | open s | scan s | swap s | restore s | open+scan+swap s | peak memory: up to the swap / restore | restored exactly | "
        "left in free text: email / phone | names left in free text | left in typed columns: name / email / phone / "
        "street |\n|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    bool failed = false;
    for (const auto& [file, truth] : files) {
        if (argc > 3 && std::find(argv + 3, argv + argc, std::string_view(file)) == argv + argc) continue;
        const std::string row = inChild([&] { return measure(data / file, data / truth, out); });
        if (row.empty()) {
            failed = true;
            table += std::string("| ") + file + " | failed |\n";
        } else {
            table += row;
        }
    }
    std::printf("\n%s", table.c_str());
    return failed ? 1 : 0;
}
