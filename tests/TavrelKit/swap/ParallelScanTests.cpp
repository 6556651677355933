// The scan finds values on several threads: what it decides, the copy written from it and the
// restore of that copy must be the same, byte for byte, as with one thread; and scans and
// restores running at once on copies of one key must not disturb one another.

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/document/SampleDocuments.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/system/Crypto.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/TestKey.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;
using text::u16;

namespace {

// A customer table of orders: typed columns that repeat their texts, and notes in free text
// that mention people, phones and addresses, some more than once.
std::vector<std::vector<std::u16string>> customerRows(std::size_t rows) {
    static const std::array<const char*, 12> firsts = {"Maria", "James", "Aiyana", "Chen", "Oluwaseun", "Ines",
                                                       "Tomás", "Priya", "Noah", "Zoë", "Kwame", "Hannah"};
    static const std::array<const char*, 12> lasts = {"Okafor", "Smith", "Nakamura", "García", "O'Hara", "Lindqvist",
                                                      "Dubois", "Patel", "Kowalski", "MacLeod", "Rossi", "Nguyen"};
    static const std::array<const char*, 6> streets = {"Poplar Street", "Avenue Road", "Von Well", "Main St.",
                                                       "Cedar Lane", "Harbor Blvd"};
    static const std::array<const char*, 6> cities = {"Springfield", "North Jeremy", "Tabithaburgh", "Riverton",
                                                      "Lakeside", "Zacharyborough"};
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&](uint64_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % n;
    };
    std::vector<std::vector<std::u16string>> out;
    out.push_back({u"Customer", u"Email", u"Phone", u"Street Address", u"City", u"ZIP", u"Product", u"Notes"});
    const std::size_t customers = rows / 3 + 1;
    for (std::size_t r = 0; r < rows; ++r) {
        // A customer is one of a smaller set, so that typed texts repeat down their columns.
        const uint64_t c = next(customers);
        const std::string first = firsts[c % firsts.size()], last = lasts[(c / firsts.size()) % lasts.size()];
        const std::string number = std::to_string(c);
        const std::string phone = "(" + std::to_string(200 + c % 700) + ") " + std::to_string(300 + c % 600) + "-" +
                                  std::to_string(1000 + c % 9000);
        const std::string street = std::to_string(10 + c % 9000) + " " + streets[c % streets.size()];
        std::string note;
        switch (next(5)) {
        case 0: note = "Call " + first + " " + last + " at " + phone + " before noon."; break;
        case 1:
            note = "Ship the replacement to " + std::to_string(100 + next(900)) + " " + streets[next(streets.size())] +
                   ", " + cities[next(cities.size())] + ", NJ " + std::to_string(10000 + next(89999)) + " instead.";
            break;
        case 2: note = "Wants the blue one in a different colour."; break;
        case 3: note = "Her assistant " + std::string(firsts[next(firsts.size())]) + " " + lasts[next(lasts.size())] +
                       " can be reached at " + first + "." + last + "@example.org today."; break;
        default: note = ""; break;
        }
        out.push_back({u16(first + " " + last), u16(first + "." + number + "@mail.example.net"), u16(phone), u16(street),
                       u16(cities[c % cities.size()]), u16(std::to_string(10000 + c * 7 % 89999)),
                       u16("Product " + std::to_string(next(40))), u16(note)});
    }
    return out;
}

std::string csvBytes(const std::vector<std::vector<std::u16string>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) out += ',';
            std::string cell = text::utf8(row[c]);
            if (cell.find_first_of(",\"\n") != std::string::npos) {
                std::string quoted = "\"";
                for (char ch : cell) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                cell = quoted + "\"";
            }
            out += cell;
        }
        out += "\r\n";
    }
    return out;
}

std::string letters(std::size_t paragraphs) {
    const auto rows = customerRows(paragraphs);
    std::vector<SampleDocument::Paragraph> body;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        body.push_back({{u"Dear " + rows[i][0] + u",", false}});
        body.push_back({{rows[i][7].empty() ? u"Thank you for your order of " + rows[i][6] + u"." : rows[i][7], false}});
    }
    std::vector<std::vector<std::u16string>> table(rows.begin(), rows.begin() + std::min<std::size_t>(rows.size(), 40));
    return SampleDocument::make(body, table, u"Orders", std::nullopt, std::nullopt);
}

struct Outcome {
    Scan scan;
    std::vector<ProjectKey::Entry> entries;  // the key after the swap
    std::string copy;
    std::string restored;
};

Outcome swapAndRestore(const std::string& bytes, const std::u16string& name, const ProjectKey& start,
                       const ScanOptions& options = {}) {
    const Spreadsheet document(bytes, name);
    ProjectKey key = start;
    Outcome out{Scrubber::scan(document, key, options), {}, {}, {}};
    out.copy = Scrubber::apply(out.scan, document, {}, key).data;
    out.entries = key.entries();
    out.restored = Restorer(key).restore(Spreadsheet(out.copy, name)).data;
    return out;
}

void expectSame(const Outcome& a, const Outcome& b, const std::string& what) {
    EXPECT_EQ(a.scan.items, b.scan.items) << what;
    EXPECT_TRUE(a.scan.planned == b.scan.planned) << what;
    EXPECT_EQ(a.scan.loosePlanned, b.scan.loosePlanned) << what;
    EXPECT_EQ(a.scan.columns, b.scan.columns) << what;
    EXPECT_EQ(a.scan.guessed, b.scan.guessed) << what;
    EXPECT_EQ(a.scan.headers, b.scan.headers) << what;
    EXPECT_EQ(a.scan.warnings, b.scan.warnings) << what;
    EXPECT_EQ(a.scan.conflicts, b.scan.conflicts) << what;
    EXPECT_EQ(a.scan.dataRows, b.scan.dataRows) << what;
    EXPECT_EQ(a.scan.freeTextCells, b.scan.freeTextCells) << what;
    ASSERT_EQ(a.entries.size(), b.entries.size()) << what;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(a.entries[i].kind, b.entries[i].kind) << what << " entry " << i;
        EXPECT_EQ(a.entries[i].real, b.entries[i].real) << what << " entry " << i;
        EXPECT_EQ(a.entries[i].standIn, b.entries[i].standIn) << what << " entry " << i;
    }
    EXPECT_TRUE(a.copy == b.copy) << what << ": the swapped copies differ";
    EXPECT_TRUE(a.restored == b.restored) << what << ": the restored files differ";
}

struct Threads {
    explicit Threads(std::size_t n) { parallel::setWorkerCount(n); }
    ~Threads() { parallel::setWorkerCount(0); }
};

struct GeneratedFile {
    const char* name;
    std::string (*make)();
};

// Large enough that a sheet is read in several batches.
const GeneratedFile generatedFiles[] = {
    {"customers.csv", [] { return csvBytes(customerRows(6000)); }},
    {"customers.xlsx", [] { return SampleWorkbook::make(u"Orders", customerRows(6000), std::nullopt); }},
    {"letters.docx", [] { return letters(600); }},
};

class ParallelScan : public testing::TestWithParam<GeneratedFile> {};

TEST_P(ParallelScan, EqualsTheOneThreadScanByteForByte) {
    const std::string bytes = GetParam().make();
    const std::u16string name = u16(GetParam().name);
    const ProjectKey key = corvane::test::testKey();
    Outcome one = [&] {
        Threads t(1);
        return swapAndRestore(bytes, name, key);
    }();
    ASSERT_GT(one.scan.items.size(), 100u);
    for (std::size_t threads : {2, 5, 8}) {
        Threads t(threads);
        expectSame(one, swapAndRestore(bytes, name, key), std::string(GetParam().name) + " on " +
                                                              std::to_string(threads) + " threads");
    }
}

INSTANTIATE_TEST_SUITE_P(GeneratedFiles, ParallelScan, testing::ValuesIn(generatedFiles),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

// Everything a swap decides and writes, as one digest: the items, the planned lists, the key's
// entries, the copy and the restored file.
std::string digestOf(const Outcome& o) {
    std::string all;
    auto text = [&](std::u16string_view s) {
        all += text::utf8(s);
        all += '\x1f';
    };
    auto number = [&](int64_t v) {
        all += std::to_string(v);
        all += '\x1f';
    };
    for (const auto& i : o.scan.items) {
        text(i.id), number(static_cast<int64_t>(i.kind)), text(i.text), text(i.standIn), number(i.count);
        number(i.inFreeText), number(i.alreadyInKey);
        if (i.firstCell) number(i.firstCell->sheet), number(i.firstCell->row), number(i.firstCell->column);
        all += '\n';
    }
    for (const auto& [cell, list] : o.scan.planned) {
        number(cell.sheet), number(cell.row), number(cell.column);
        for (const auto& p : list) {
            number(static_cast<int64_t>(p.range.lower)), number(static_cast<int64_t>(p.range.upper));
            text(p.item.str()), text(p.text.str()), text(p.original.str());
        }
        all += '\n';
    }
    for (const auto& e : o.entries) number(static_cast<int64_t>(e.kind)), text(e.real), text(e.standIn);
    all += o.copy;
    all += o.restored;
    const crypto::Digest d = crypto::hmacSHA256("outcome", all);
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// The stand-ins, scans, copies and restored files of the generated files stay what they were:
// work on the scan's speed must not change a byte of them.
TEST(PinnedOutcome, GeneratedFilesSwapAsTheyAlwaysHave) {
    const std::pair<const char*, const char*> pinned[] = {
        {"customers.csv", "3c38b6db5c846aef"}, {"customers.xlsx", "399a4e70a9cbc237"}, {"letters.docx", "e3ab5c385f840250"}};
    const ProjectKey key = corvane::test::testKey();
    for (const auto& file : generatedFiles) {
        for (const auto& [name, digest] : pinned) {
            if (std::string_view(name) == file.name) {
                EXPECT_EQ(digestOf(swapAndRestore(file.make(), u16(file.name), key)), digest) << file.name;
            }
        }
    }
}

// Texts met again (down a column, across free-text columns, in later batches) share what their
// first cell found, except in cells with names marked by the user: those are searched alone.
// Two typed columns of one kind, marked cells among repeated notes and a typed cell with a
// marked name keep the outcome they always had, on one thread and on several.
TEST(PinnedOutcome, MarkedCellsAmongRepeatedTextsSwapAsTheyAlwaysHave) {
    const std::string bytes = csvBytes(customerRows(6000));
    ScanOptions options;
    options.columnKinds[ColumnID{0, 6}] = ColumnKind::fullName;    // products read as names, beside the customers
    options.columnKinds[ColumnID{0, 5}] = ColumnKind::autoDetect;  // ZIPs as free text, beside the notes
    for (int64_t row = 2; row < 40; row += 3) options.cellNames[CellRef{0, row, 7}] = {u"blue", u"Hannah"};
    options.cellNames[CellRef{0, 4500, 7}] = {u"replacement"};     // in a later batch
    options.cellNames[CellRef{0, 12, 0}] = {u"Okafor"};
    const ProjectKey key = corvane::test::testKey();
    Outcome one = [&] {
        Threads t(1);
        return swapAndRestore(bytes, u"customers.csv", key, options);
    }();
    EXPECT_EQ(digestOf(one), "c446284ba31953e0");
    Threads t(8);
    expectSame(one, swapAndRestore(bytes, u"customers.csv", key, options), "marked cells on 8 threads");
}

// A kind that runs out of stand-ins stops the scan with that kind's failure, however many
// threads planned the kinds: here a key holding every stand-in phone number, and a table of
// names, e-mail addresses, phone numbers and addresses.
TEST(ParallelScan, AKindOutOfStandInsFailsTheScanAsOnOneThread) {
    ProjectKey key = corvane::test::testKey();
    std::size_t added = 0;
    for (int area = 200; area < 1000; ++area)
        for (int line = 0; line < 100; ++line)
            key.add({EntryKind::phone, u16("+44 20 7946 " + std::to_string(100000 + added++)),
                     u16(std::to_string(area) + "55501" + std::to_string(100 + line).substr(1))});
    const Spreadsheet document(csvBytes(customerRows(60)), u"customers.csv");
    for (const std::size_t threads : {std::size_t(1), std::size_t(8)}) {
        Threads t(threads);
        try {
            Scrubber::scan(document, key, {});
            ADD_FAILURE() << threads << " threads: a scan planned phone numbers with none left";
        } catch (const ProjectKey::Exhausted& e) {
            EXPECT_EQ(e.kind(), EntryKind::phone) << threads << " threads";
        }
    }
}

// Two scans and a restore at once, each on its own copy of one key, each on several threads:
// every one gives what it gives alone. The ThreadSanitizer build runs this too.
TEST(ConcurrentScans, TwoScansAndARestoreAtOnceOnCopiesOfOneKey) {
    Threads t(3);
    const std::string bytes = csvBytes(customerRows(1500));
    const std::u16string name = u"customers.csv";
    const ProjectKey key = corvane::test::testKey();
    const Outcome alone = swapAndRestore(bytes, name, key);

    Outcome first, second;
    std::string restoredAtOnce;
    {
        std::jthread a([&] { first = swapAndRestore(bytes, name, key); });
        std::jthread b([&] { second = swapAndRestore(bytes, name, key); });
        std::jthread c([&] {
            ProjectKey mine = key;
            ProjectKey swapped = mine;
            Scrubber::apply(alone.scan, Spreadsheet(bytes, name), {}, swapped);
            restoredAtOnce = Restorer(swapped).restore(Spreadsheet(alone.copy, name)).data;
        });
    }
    expectSame(alone, first, "first scan");
    expectSame(alone, second, "second scan");
    EXPECT_TRUE(restoredAtOnce == alone.restored);
}

// What a scan decides, compared with what another decided.
void expectSameScan(const Scan& fresh, const Scan& remembered, const std::string& what) {
    EXPECT_EQ(fresh.items, remembered.items) << what;
    EXPECT_TRUE(fresh.planned == remembered.planned) << what;
    EXPECT_EQ(fresh.loosePlanned, remembered.loosePlanned) << what;
    EXPECT_EQ(fresh.columns, remembered.columns) << what;
    EXPECT_EQ(fresh.guessed, remembered.guessed) << what;
    EXPECT_EQ(fresh.headers, remembered.headers) << what;
    EXPECT_EQ(fresh.warnings, remembered.warnings) << what;
    EXPECT_EQ(fresh.conflicts, remembered.conflicts) << what;
    EXPECT_EQ(fresh.dataRows, remembered.dataRows) << what;
    EXPECT_EQ(fresh.freeTextCells, remembered.freeTextCells) << what;
    EXPECT_EQ(fresh.keyRevision, remembered.keyRevision) << what;
    EXPECT_TRUE(fresh.plannedKey->entries() == remembered.plannedKey->entries()) << what;
}

// A rescan that reuses what earlier scans of the document found decides exactly what a fresh
// scan decides, whatever changed in between: a column's kind, the header row, the extra terms,
// the names marked in cells. The table takes two batches of cells, and the key has a stand-in
// that the notes use as a word.
TEST(ScanMemo, RescansEqualFreshScansAfterEachChange) {
    const std::string bytes = csvBytes(customerRows(4500));
    const Spreadsheet document(bytes, u"customers.csv");
    ProjectKey key = corvane::test::testKey();
    key.add({EntryKind::firstName, u"Quinn", u"Colour"});
    ScanMemo memo;
    std::vector<ScanOptions> changes(8);
    changes[1].columnKinds[ColumnID{0, 7}] = ColumnKind::skip;           // the notes left alone
    changes[2].columnKinds[ColumnID{0, 6}] = ColumnKind::fullName;       // products read as names
    changes[2].columnKinds[ColumnID{0, 7}] = ColumnKind::skip;
    changes[3].headerRow = false;                                        // the header row is data
    changes[4].extraTerms.push_back(ExtraTerm{u"Product 7", ValueKind::name});  // a term of the user's
    changes[5].cellNames[CellRef{0, 3, 7}] = {u"blue"};                  // names marked in cells,
    changes[5].cellNames[CellRef{0, 4000, 0}] = {u"Okafor"};             // the terms gone again
    changes[6] = changes[5];                                             // then the customers as free text
    changes[6].columnKinds[ColumnID{0, 0}] = ColumnKind::autoDetect;
    changes[7].columnKinds[ColumnID{0, 5}] = ColumnKind::phone;          // and ZIPs read as phones
    auto expectEqual = [](const Scan& fresh, const Scan& remembered, std::size_t change) {
        expectSameScan(fresh, remembered, "change " + std::to_string(change));
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Scan fresh = Scrubber::scan(document, key, changes[i]);
        const Scan remembered = Scrubber::scan(document, key, changes[i], {}, nullptr, &memo);
        expectEqual(fresh, remembered, i);
        EXPECT_GT(memo.size(), 0u);
    }
    EXPECT_EQ(Scrubber::scan(document, key, changes[1]).conflicts, std::vector<std::u16string>{u"Colour"});
    // The same options again find everything in the memo, and decide the same.
    const std::size_t remembered = memo.size();
    expectEqual(Scrubber::scan(document, key, changes.back()),
                Scrubber::scan(document, key, changes.back(), {}, nullptr, &memo), changes.size() - 1);
    EXPECT_EQ(memo.size(), remembered);
    // A scan with a tagger of its own neither reads nor fills it.
    memo.clear();
    Scrubber::scan(document, key, changes[0], {}, std::make_unique<NoNameTagger>(), &memo);
    EXPECT_EQ(memo.size(), 0u);
}

// The memo keeps the last plan, and a rescan takes it (sharing its planned key) exactly when
// the plan would come out the same: the same findings met in the same order, the same key and
// the same reserved words. A word added in a skipped cell changes no finding but refuses the
// stand-in it spells; a swapped copy of such a scan restores to the document.
TEST(ScanMemo, ARescanTakesTheLastPlanOnlyWhenMadeFromTheSameInput) {
    auto rows = customerRows(1500);
    const std::string bytes = csvBytes(rows);
    const Spreadsheet document(bytes, u"customers.csv");
    const ProjectKey key = corvane::test::testKey();
    ScanOptions productsSkipped, notesSkipped;
    productsSkipped.columnKinds[ColumnID{0, 6}] = ColumnKind::skip;  // holds no finding
    notesSkipped.columnKinds[ColumnID{0, 7}] = ColumnKind::skip;
    ScanMemo memo;
    const Scan first = Scrubber::scan(document, key, {}, {}, nullptr, &memo);
    struct Step {
        const char* what;
        const Spreadsheet* document;
        const ProjectKey* key;
        const ScanOptions* options;
        bool takesLastPlan;
    };
    ProjectKey grown = key;
    grown.add({EntryKind::firstName, u"Quinn", u"Colour"});
    const Step steps[] = {
        {"a column without findings skipped", &document, &key, &productsSkipped, true},
        {"the same options again", &document, &key, &productsSkipped, true},
        {"the notes skipped", &document, &key, &notesSkipped, false},
        {"back to the notes", &document, &key, &productsSkipped, false},
        {"a key grown since", &document, &grown, &productsSkipped, false},
        {"the grown key again", &document, &grown, &productsSkipped, true},
    };
    const Scan* last = &first;
    std::vector<Scan> scans;
    scans.reserve(std::size(steps));
    for (const Step& step : steps) {
        const Scan& remembered = scans.emplace_back(Scrubber::scan(*step.document, *step.key, *step.options, {}, nullptr, &memo));
        expectSameScan(Scrubber::scan(*step.document, *step.key, *step.options), remembered, step.what);
        EXPECT_EQ(remembered.plannedKey == last->plannedKey, step.takesLastPlan) << step.what;
        last = &remembered;
    }

    // The first name the plan drew first, written into a skipped product cell.
    const auto& entries = last->plannedKey->entries();
    const auto drawn = std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(grown.count()), entries.end(),
                                    [](const ProjectKey::Entry& e) { return e.kind == EntryKind::firstName; });
    ASSERT_NE(drawn, entries.end());
    rows[1][6] = drawn->standIn;
    const std::string withWord = csvBytes(rows);
    const Spreadsheet other(withWord, u"customers.csv");
    const Scan fresh = Scrubber::scan(other, grown, productsSkipped);
    const Scan remembered = Scrubber::scan(other, grown, productsSkipped, {}, nullptr, &memo);
    expectSameScan(fresh, remembered, "a word added in a skipped cell");
    EXPECT_NE(remembered.plannedKey, last->plannedKey);
    EXPECT_NE(remembered.plannedKey->standIn(drawn->real, EntryKind::firstName), drawn->standIn);
    ProjectKey swapped = grown;
    const std::string copy = Scrubber::apply(remembered, other, {}, swapped).data;
    const Spreadsheet restored(Restorer(swapped).restore(Spreadsheet(copy, u"customers.csv")).data, u"customers.csv");
    EXPECT_EQ(restored.gridView(0)[1][6].text, drawn->standIn);
}

// A rescan reserves the words of the texts the memo answers for, typed or free, as a fresh scan
// does: a stand-in used as a word only there is still a conflict, and long notes still count.
TEST(ScanMemo, RescansReserveTheWordsOfRememberedTexts) {
    ProjectKey key = corvane::test::testKey();
    key.add({EntryKind::firstName, u"Quinn", u"Colour"});
    const struct {
        const char16_t* phone;
        const char16_t* note;
    } cases[] = {
        {u"COLOUR desk (555) 301-2211", u"Call back before noon today"},  // the word in a typed cell
        {u"(555) 301-2211", u"Ask the Colour desk before noon"},          // in free text
    };
    for (const auto& c : cases) {
        std::vector<std::vector<std::u16string>> rows{{u"Phone", u"Notes"}};
        for (int r = 0; r < 3; ++r) rows.push_back({c.phone, c.note});
        rows.push_back({u"(555) 301-2299", u"Nothing more to add here"});
        const Spreadsheet document(csvBytes(rows), u"desk.csv");
        ScanOptions options;
        options.columnKinds[ColumnID{0, 0}] = ColumnKind::phone;
        const Scan fresh = Scrubber::scan(document, key, options);
        EXPECT_EQ(fresh.conflicts, std::vector<std::u16string>{u"Colour"});
        ScanMemo memo;
        Scrubber::scan(document, key, options, {}, nullptr, &memo);
        const std::size_t remembered = memo.size();
        const Scan again = Scrubber::scan(document, key, options, {}, nullptr, &memo);
        EXPECT_EQ(memo.size(), remembered);
        EXPECT_EQ(again.conflicts, fresh.conflicts) << text::utf8(c.phone);
        EXPECT_EQ(again.freeTextCells, fresh.freeTextCells) << text::utf8(c.phone);
        EXPECT_EQ(again.items, fresh.items) << text::utf8(c.phone);
    }
}

// A piece that throws stops the loop and its exception reaches the caller; every piece of a
// loop that does not throw runs once.
TEST(ParallelLoop, RunsEveryPieceOnceAndPassesOnAFailure) {
    Threads t(4);
    std::vector<int> seen(1000);
    parallel::forEach(seen.size(), 7, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) ++seen[i];
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 1000);
    EXPECT_THROW(parallel::forEach(100, 1,
                                   [](std::size_t begin, std::size_t) {
                                       if (begin == 37) throw std::runtime_error("piece 37");
                                   }),
                 std::runtime_error);
}

}  // namespace
