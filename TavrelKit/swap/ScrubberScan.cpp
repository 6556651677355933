// The scan: every sheet or part of a document read into review items with planned replacements,
// column kinds, headers, warnings and conflicts with the key. Nothing outside the result changes.

#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/swap/ScrubberSupport.hpp"
#include "TavrelKit/swap/detail/KnownNames.hpp"
#include "TavrelKit/swap/detail/LetGo.hpp"
#include "TavrelKit/swap/detail/PlanMemo.hpp"
#include "TavrelKit/swap/detail/Reserve.hpp"
#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/system/Memory.hpp"
#include "TavrelKit/text/NumberFormat.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <limits>
#include <map>
#include <mutex>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

namespace tavrel {
using namespace scrubber;
using detail::release;
using detail::reserveMore;

// The findings of texts by column kind, for the extra terms they were found with. Each kind's
// texts are kept in parts by their tags (SlotIndex::textTag, top four bits), as the scan looks
// its texts up: the parts are filled on several cores at once, and a look-up reads one slot
// and one entry of one part. Beside its findings a text keeps what else the scan works out
// from it alone: its lower-cased words and, under a typed kind, its findings' planTags.
struct ScanMemo::Table {
    static constexpr std::size_t parts = 16;
    static std::size_t partOf(uint32_t tag) { return tag >> 28; }

    struct Part {
        // One text: where it stands in `chars`, followed there by its lower-cased words, each
        // with a NUL after it (as newLowerCasedWords lists them); its findings' planTags in `tags`.
        struct Entry {
            std::size_t at;
            std::size_t tagsAt;
            uint32_t size;       // the text's length
            uint32_t wordsSize;  // the length of its words with their NULs
            uint32_t words;      // how many words it has
        };
        detail::SlotIndex index;
        std::u16string chars;
        std::vector<Entry> entries;
        std::vector<uint32_t> tags;
        std::vector<std::vector<Finding>> findings;  // by text

        std::u16string_view text(const Entry& e) const { return std::u16string_view(chars).substr(e.at, e.size); }
        std::u16string_view words(const Entry& e) const {
            return std::u16string_view(chars).substr(e.at + e.size, e.wordsSize);
        }
        bool holds(std::size_t i, std::u16string_view t) const {
            const Entry& e = entries[i];
            return e.size == t.size() && std::memcmp(chars.data() + e.at, t.data(), t.size() * sizeof(char16_t)) == 0;
        }
        // The number of the text of this tag, or none.
        uint32_t find(uint32_t tag, std::u16string_view t) const {
            if (index.empty()) return none;
            const auto& slot = index.locate(tag, [&](std::size_t i) { return holds(i, t); });
            return slot.entry == 0 ? none : slot.entry - 1;
        }
        // Look-ups wait on memory: the slot of a later text, then its entry, then the entry's
        // text and findings are asked for ahead, each once the one before has come in.
        void prefetchSlot(uint32_t tag) const { index.prefetch(tag); }
        void prefetchEntry(uint32_t tag) const {
            if (const uint32_t i = first(tag); i != none) {
                __builtin_prefetch(&entries[i]);
                __builtin_prefetch(&findings[i]);
            }
        }
        void prefetchText(uint32_t tag) const {
            if (const uint32_t i = first(tag); i != none) {
                __builtin_prefetch(chars.data() + entries[i].at);
                __builtin_prefetch(findings[i].data());
            }
        }
        // Keeps a copy of the text's findings, words and tags unless the text is held; whether
        // it was kept. A text or words too long for an entry are not kept.
        bool add(uint32_t tag, std::u16string_view t, std::u16string_view words, uint32_t wordCount,
                 const std::vector<Finding>& found, const uint32_t* foundTags) {
            if (t.size() > UINT32_MAX || words.size() > UINT32_MAX) return false;
            index.makeRoom(entries.size());
            auto& slot = index.locate(tag, [&](std::size_t i) { return holds(i, t); });
            if (slot.entry != 0) return false;
            entries.push_back(Entry{chars.size(), tags.size(), static_cast<uint32_t>(t.size()),
                                    static_cast<uint32_t>(words.size()), wordCount});
            chars.append(t);
            chars.append(words);
            if (foundTags) tags.insert(tags.end(), foundTags, foundTags + found.size());
            findings.push_back(found);
            detail::SlotIndex::fill(slot, entries.size() - 1, tag);
            return true;
        }
        static constexpr uint32_t none = UINT32_MAX;

    private:
        // The first entry filed under the tag, whatever its text.
        uint32_t first(uint32_t tag) const {
            if (index.empty()) return none;
            const auto& slot = index.locate(tag, [](std::size_t) { return true; });
            return slot.entry == 0 ? none : slot.entry - 1;
        }
    };

    std::mutex inUse;  // held by the scan that reads and fills it
    std::vector<ExtraTerm> extraTerms;
    std::array<std::array<Part, parts>, allColumnKinds.size()> byKind;
    std::atomic<std::size_t> size{0};
    detail::PlanMemo plan;  // what the last scan planned
    // Past this many texts a document is remembered no further: the memo's room stays bounded
    // (a text's words take about as much again as the text).
    static constexpr std::size_t capacity = 4'000'000;

    Part& part(ColumnKind kind, uint32_t tag) { return byKind[static_cast<std::size_t>(kind)][partOf(tag)]; }
    const Part& part(ColumnKind kind, uint32_t tag) const {
        return byKind[static_cast<std::size_t>(kind)][partOf(tag)];
    }
    void clear() {
        for (auto& kind : byKind)
            for (auto& p : kind) release(p);
        size.store(0, std::memory_order_relaxed);
        release(plan);
    }
};

ScanMemo::ScanMemo() : table_(std::make_unique<Table>()) {}
ScanMemo::~ScanMemo() = default;

std::size_t ScanMemo::size() const {
    std::lock_guard lock(table_->inUse);
    return table_->size.load(std::memory_order_relaxed);
}

void ScanMemo::clear() {
    std::lock_guard lock(table_->inUse);
    table_->clear();
    table_->extraTerms.clear();
}

namespace {

std::atomic<Scrubber::PhaseObserver> phaseObserver{nullptr};

// Tells the observer, if any, how long each phase took.
class PhaseClock {
public:
    PhaseClock() : observer_(phaseObserver.load(std::memory_order_relaxed)) {
        if (observer_) last_ = std::chrono::steady_clock::now();
    }
    void done(std::string_view phase) {
        if (!observer_) return;
        const auto now = std::chrono::steady_clock::now();
        observer_(phase, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }

private:
    Scrubber::PhaseObserver observer_;
    std::chrono::steady_clock::time_point last_;
};

constexpr std::size_t sampleSize = 60;
constexpr std::size_t freeTextWords = 4;

// Where a scanned text stands: a cell, or a loose string of a workbook (no cell). This is all
// that planning reads of a unit. A large table has a unit for most of its cells, so sheet, row
// and column take 32 bits each: a grid that reached past them would need more memory for its
// rows than any machine has. The text itself is read again where it stands, in the rare case
// that it is needed after collecting.
struct Place {
    std::optional<CellRef> cell() const {
        if (!inCell) return std::nullopt;
        return CellRef{sheet, row, column};
    }

    uint32_t sheet = 0;
    uint32_t row = 0;  // for a loose string, its place among the loose strings
    uint32_t column = 0;
    bool freeText = false;
    bool inCell = false;
};

// One scanned text. Free text is kept for the known-name pass, other cells only when they hold
// a finding.
struct Unit : Place {
    Unit(const std::optional<CellRef>& cell, uint32_t loose, bool freeText, uint32_t words)
        : Place{0, loose, 0, freeText, cell.has_value()}, words(words) {
        if (cell) {
            sheet = static_cast<uint32_t>(cell->sheet);
            row = static_cast<uint32_t>(cell->row);
            column = static_cast<uint32_t>(cell->column);
        }
    }

    uint32_t words = 0;
    // Typed cells: their occurrences, interned at once. Free text: the findings of its text,
    // shared by every unit of the same text, wait in `pending` until the known-name pass has
    // added its own.
    uint32_t first = 0, count = 0;
    uint32_t pending = UINT32_MAX;
};

// One finding in one text: which unit, which distinct finding (findings that plan alike are
// kept once), and where. The range takes 31 bits a side, and a bit says whether it holds other
// than the finding's text (almost never): the planned lists then need the text again.
struct Occurrence {
    static constexpr uint32_t differsBit = 0x8000'0000u;

    // Throws std::length_error for a range past 2^31 − 1 units (a text of 4 GB).
    Occurrence(uint32_t unit, uint32_t finding, Range range, std::u16string_view text, std::u16string_view findingText)
        : unit(unit), finding(finding) {
        if (range.lower >= differsBit || range.upper >= differsBit) throw std::length_error("text too long to scan");
        lower = static_cast<uint32_t>(range.lower);
        upper = static_cast<uint32_t>(range.upper);
        // As the planned lists take it: a range that does not fit its text holds the finding's.
        const bool fits = range.lower <= range.upper && range.upper <= text.size();
        if (fits && text.substr(range.lower, range.length()) != findingText) upper |= differsBit;
    }
    Occurrence() = default;
    Range range() const { return Range{lower, upper & ~differsBit}; }
    bool differs() const { return (upper & differsBit) != 0; }

    uint32_t unit = 0;
    uint32_t finding = 0;
    uint32_t lower = 0, upper = 0;
};

// What makes two findings plan alike: kind, text, and the name parts or address components
// planning reads (not where the finding stands). Equal findings of this kind get equal
// stand-ins, since key entries never change once made.
bool plansAlike(ValueKind kind, std::u16string_view text, const std::vector<NamePart>& parts,
                const AddressParts* address, const Finding& b) {
    if (kind != b.kind || text != b.text || parts.size() != b.nameParts.size() ||
        (address != nullptr) != b.address.has_value())
        return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const NamePart &x = parts[i], &y = b.nameParts[i];
        if (x.range != y.range || x.role != y.role || x.word != y.word) return false;
    }
    return !address || *address == *b.address;
}

uint64_t planHash(const Finding& f) {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    auto feed = [&h](uint64_t v) { h = (h ^ v) * 0xff51afd7ed558ccdull + 0x632be59bd9b4e5b9ull; };
    auto text = [](std::u16string_view s) { return std::hash<std::u16string_view>{}(s); };
    feed(static_cast<uint64_t>(f.kind));
    feed(text(f.text));
    for (const auto& part : f.nameParts) {
        feed(part.range.lower);
        feed(part.range.upper);
        feed(static_cast<uint64_t>(part.role));
        feed(text(part.word));
    }
    if (f.address)
        for (const auto* piece : {&f.address->street, &f.address->city, &f.address->state, &f.address->zip})
            feed(*piece ? text(**piece) + 1 : 0);
    return h ^ (h >> 29);
}

// The tag DistinctFindings files a finding under.
uint32_t planTag(const Finding& f) { return static_cast<uint32_t>(planHash(f) >> 32); }

// Findings that plan alike, kept once each, in the order first met. A large table has one
// for most of its e-mails and phones: names keep their parts and addresses their components
// apart, so that the others do not carry the room for them. Where a finding stands is no part
// of it (twins stand anywhere), and planning never reads it. Those interned one by one and
// those added at once after them are kept in tables of their own: adding moves none of the
// others.
class DistinctFindings {
public:
    uint32_t intern(Finding&& f) { return intern(std::move(f), planTag(f)); }
    // The same with the finding's planTag worked out before.
    uint32_t intern(Finding&& f, uint32_t tag) {
        index_.makeRoom(kinds_.size());
        auto& slot = index_.locate(tag, [&](std::size_t i) {
            const auto f2 = static_cast<uint32_t>(i);
            return plansAlike(kind(f2), text(f2), nameParts(f2), address(f2), f);
        });
        if (slot.entry != 0) return slot.entry - 1;
        const uint32_t i = store(std::move(f));
        detail::SlotIndex::fill(slot, i, tag);
        return i;
    }
    // The finding interned that plans as `f` does (of this planTag), or none; safe on several
    // threads while nothing is interned.
    uint32_t find(const Finding& f, uint32_t tag) const {
        if (index_.empty()) return none;
        const auto& slot = index_.locate(tag, [&](std::size_t i) {
            const auto f2 = static_cast<uint32_t>(i);
            return plansAlike(kind(f2), text(f2), nameParts(f2), address(f2), f);
        });
        return slot.entry == 0 ? none : slot.entry - 1;
    }
    // What adding findings takes of the tables: findings, and those with name parts or an
    // address.
    struct Counts {
        uint64_t findings = 0, parts = 0, addresses = 0;
        void count(const Finding& f) {
            ++findings;
            parts += !f.nameParts.empty();
            addresses += f.address.has_value();
        }
        Counts& operator+=(const Counts& c) {
            findings += c.findings;
            parts += c.parts;
            addresses += c.addresses;
            return *this;
        }
    };
    // Room for findings known to plan as none before, added at once after those held, once
    // interning is done and only once: `more` counts them.
    void beginAdding(const Counts& more) {
        if (!index_.empty() || added_.findings.size() > 0) throw std::logic_error("a finding added while interning");
        if (kinds_.size() + more.findings >= none) throw std::length_error("too many findings");
        interned_ = static_cast<uint32_t>(kinds_.size());
        kinds_.reserve(kinds_.size() + more.findings);
        kinds_.resize(kinds_.size() + more.findings);
        added_.findings.resize(more.findings);
        added_.nameParts.resize(more.parts);
        added_.addresses.resize(more.addresses);
    }
    // Keeps a finding where beginAdding made room, `at` counting those added before it; its
    // number. Safe on several threads for different places.
    uint32_t addAt(const Counts& at, Finding&& f) {
        Stored& stored = added_.findings[at.findings];
        stored.text = std::move(f.text);
        if (f.address) {
            stored.address = static_cast<uint32_t>(at.addresses);
            added_.addresses[at.addresses] = std::move(*f.address);
        }
        if (!f.nameParts.empty()) {
            stored.parts = static_cast<uint32_t>(at.parts);
            added_.nameParts[at.parts] = std::move(f.nameParts);
        }
        const auto i = static_cast<uint32_t>(interned_ + at.findings);
        kinds_[i] = static_cast<uint8_t>(f.kind);
        return i;
    }
    uint32_t size() const { return static_cast<uint32_t>(kinds_.size()); }
    // Asks for what interning a finding of this tag reads first, a few findings ahead.
    void prefetch(uint32_t tag) const { index_.prefetch(tag); }
    ValueKind kind(uint32_t i) const { return static_cast<ValueKind>(kinds_[i]); }
    const std::u16string& text(uint32_t i) const {
        const auto [table, at] = where(i);
        return table.findings[at].text;
    }
    const std::vector<NamePart>& nameParts(uint32_t i) const {
        static const std::vector<NamePart> noParts;
        const auto [table, at] = where(i);
        const uint32_t p = table.findings[at].parts;
        return p == none ? noParts : table.nameParts[p];
    }
    const AddressParts* address(uint32_t i) const {
        const auto [table, at] = where(i);
        const uint32_t a = table.findings[at].address;
        return a == none ? nullptr : &table.addresses[a];
    }
    // The finding whole, for planning it, once: planning is the last to read its text, name
    // parts and address, so they move into the copy and go with it, and once every finding has
    // been planned the tables go too, before planning's peak. Only the kinds are read after.
    // Safe on several threads for different findings.
    Finding lend(uint32_t i) {
        auto [constTable, at] = where(i);
        Table& table = const_cast<Table&>(constTable);
        if (at >= table.findings.size()) throw std::logic_error("a finding planned twice");
        Stored& s = table.findings[at];
        Finding f{kind(i), Range{}, std::move(s.text), {}, std::nullopt};
        if (s.parts != none) f.nameParts = std::move(table.nameParts[s.parts]);
        if (s.address != none) f.address = std::move(table.addresses[s.address]);
        s.parts = s.address = none;
        // The last to be lent waits for the others' reads (acquire) and lets the tables go.
        if (lent_.fetch_add(1, std::memory_order_acq_rel) + 1 == kinds_.size()) {
            release(held_);
            release(added_);
        }
        return f;
    }
    void donePlanning(uint32_t, Finding&& f) { Finding gone = std::move(f); }
    // The index is needed only while interning.
    void doneInterning() { release(index_); }
    // Lets every table go.
    void dropAll() {
        release(kinds_);
        dropFindings();
    }
    // Lets every table but the kinds go, when no finding is to be planned.
    void dropFindings() {
        release(held_);
        release(added_);
        release(index_);
    }
    // The tables of the findings interned grow no more: the room they grew into goes. Safe
    // while findings are added, as long as none is read.
    void shrinkInterned() {
        held_.findings.shrink_to_fit();
        held_.nameParts.shrink_to_fit();
        held_.addresses.shrink_to_fit();
    }
    // The tables grow no more.
    void doneAdding() { kinds_.shrink_to_fit(); }

    static constexpr uint32_t none = UINT32_MAX;

private:
    struct Stored {
        std::u16string text;
        uint32_t parts = none;    // names: a place in the table's nameParts
        uint32_t address = none;  // addresses: a place in the table's addresses
    };
    struct Table {
        std::vector<Stored> findings;
        std::vector<std::vector<NamePart>> nameParts;
        std::vector<AddressParts> addresses;
    };
    // The table of finding i and its place there.
    std::pair<const Table&, uint32_t> where(uint32_t i) const {
        if (i < interned_) return {held_, i};
        return {added_, i - interned_};
    }
    // Keeps a finding as the next one interned, its name parts and address apart.
    uint32_t store(Finding&& f) {
        if (kinds_.size() >= none) throw std::length_error("too many findings");
        Stored stored{std::move(f.text), none, none};
        if (f.address) {
            stored.address = static_cast<uint32_t>(held_.addresses.size());
            held_.addresses.push_back(std::move(*f.address));
        }
        if (!f.nameParts.empty()) {
            stored.parts = static_cast<uint32_t>(held_.nameParts.size());
            held_.nameParts.push_back(std::move(f.nameParts));
        }
        kinds_.push_back(static_cast<uint8_t>(f.kind));
        held_.findings.push_back(std::move(stored));
        return static_cast<uint32_t>(kinds_.size() - 1);
    }
    std::vector<uint8_t> kinds_;  // by finding, apart: read after the rest has gone
    Table held_;                  // the findings interned, numbered from 0
    Table added_;                 // those added at once after them, numbered from interned_
    uint32_t interned_ = none;    // until findings are added, every finding is interned
    detail::SlotIndex index_;
    std::atomic<std::size_t> lent_{0};
};

NameRole roleOf(EntryKind kind) { return kind == EntryKind::firstName ? NameRole::first : NameRole::last; }

// Adds the text's lower-cased words to `words` and counts them; `ranges` and `word` are
// buffers reused from call to call.
std::size_t addLowerCasedWords(std::u16string_view text, CanonicalSet& words, std::vector<Range>& ranges,
                               std::u16string& word) {
    ranges.clear();
    appendWordRanges(text, ranges);
    for (Range r : ranges) {
        lowerInto(word, text.substr(r.lower, r.length()));
        words.insert(word);
    }
    return ranges.size();
}

// The text's lower-cased words that `known` lacks, each appended to `out` with a NUL after it
// (no word holds one); the text's word count. Every word is appended to `all`, if given, the
// same way. Safe on several threads while `known` stays.
uint32_t newLowerCasedWords(std::u16string_view text, const CanonicalSet& known, std::u16string& out,
                            std::u16string* all = nullptr) {
    thread_local std::vector<Range> ranges;  // buffers reused from text to text
    thread_local std::u16string word;
    ranges.clear();
    appendWordRanges(text, ranges);
    for (Range r : ranges) {
        lowerInto(word, text.substr(r.lower, r.length()));
        if (all) {
            *all += word;
            all->push_back(u'\0');
        }
        if (known.contains(word)) continue;
        out += word;
        out.push_back(u'\0');
    }
    return static_cast<uint32_t>(ranges.size());
}

// The same for words listed as newLowerCasedWords lists them.
void newOfWords(std::u16string_view words, const CanonicalSet& known, std::u16string& out) {
    for (std::size_t at = 0; at < words.size();) {
        const std::size_t end = words.find(u'\0', at);
        const std::u16string_view word = words.substr(at, end - at);
        if (!known.contains(word)) {
            out += word;
            out.push_back(u'\0');
        }
        at = end + 1;
    }
}

// Column kinds and header texts of one sheet, and the row the headers were read from.
struct SheetColumns {
    std::optional<std::size_t> headerRow;
    std::vector<ColumnKind> kinds;
    std::vector<std::u16string> headers;
};

// The first rows (header row left out) of each column to be guessed, up to the sample size of
// non-blank texts, read in one pass over the grid.
template <typename Cells>
std::vector<std::vector<std::u16string>> columnSamples(const Cells& grid, std::optional<std::size_t> headerRow,
                                                       const std::vector<bool>& guess) {
    std::vector<std::vector<std::u16string>> samples(guess.size());
    std::size_t open = std::count(guess.begin(), guess.end(), true);
    for (std::size_t r = 0; r < grid.size() && open > 0; ++r) {
        if (headerRow && r == *headerRow) continue;
        const auto& row = grid[r];
        for (std::size_t c = 0; c < row.size() && c < guess.size(); ++c) {
            if (!guess[c] || samples[c].size() == sampleSize || isBlankOnOneLine(row[c].text)) continue;
            samples[c].emplace_back(row[c].text);
            if (samples[c].size() == sampleSize) --open;
        }
    }
    return samples;
}

std::u16string phoneWarning(int64_t count, std::u16string_view label, std::string_view locale) {
    std::u16string w = text::formatWholeNumber(count, locale);
    w += u" phone numbers in \u201C";
    w += label;
    w += u"\u201D are stored as numbers, which aren\u2019t changed. In Excel, format that column as Text and type "
         u"them again, or save the sheet as CSV.";
    return w;
}

}  // namespace

// ---- Scan queries ----

int64_t Scan::count() const {
    int64_t total = 0;
    for (const auto& item : items) total += item.count;
    return total;
}

std::vector<ReviewItem> Scan::itemsOf(ValueKind kind) const {
    std::vector<ReviewItem> out;
    for (const auto& item : items)
        if (item.kind == kind) out.push_back(item);
    return out;
}

const Scan::PlannedList* Scan::plannedFor(const CellRef& cell) const {
    auto it = planned.find(cell);
    return it == planned.end() ? nullptr : &it->second;
}

const Scan::PlannedList* Scan::plannedFor(std::u16string_view looseString) const {
    auto it = loosePlanned.find(looseString);
    return it == loosePlanned.end() ? nullptr : &it->second;
}

std::optional<std::u16string> Scan::preview(const CellRef& cell, std::u16string_view text,
                                            const ItemIDSet& excluding) const {
    return Scrubber::applyPlanned(plannedFor(cell), text, excluding).text;
}

std::vector<std::u16string> Scan::itemIDs(const CellRef& cell) const {
    std::vector<std::u16string> out;
    if (const auto* list = plannedFor(cell))
        for (const auto& p : *list) out.emplace_back(p.item.str());
    return out;
}

std::vector<std::pair<Range, ValueKind>> Scan::found(const CellRef& cell) const {
    std::vector<std::pair<Range, ValueKind>> out;
    if (const auto* list = plannedFor(cell))
        for (const auto& p : *list) {
            std::u16string_view id = p.item.str();
            std::string prefix = text::utf8(id.substr(0, std::min(id.find(u'|'), id.size())));
            if (auto kind = valueKindFromRaw(prefix)) out.emplace_back(p.range, *kind);
        }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first.lower < b.first.lower; });
    return out;
}

bool operator==(const ScanOptions& a, const ScanOptions& b) {
    if (a.headerRow != b.headerRow || a.columnKinds != b.columnKinds) return false;
    if (a.extraTerms.size() != b.extraTerms.size() || a.cellNames.size() != b.cellNames.size()) return false;
    for (std::size_t i = 0; i < a.extraTerms.size(); ++i)
        if (a.extraTerms[i].kind != b.extraTerms[i].kind ||
            !text::canonicallyEqual(a.extraTerms[i].text, b.extraTerms[i].text))
            return false;
    for (const auto& [cell, names] : a.cellNames) {
        auto other = b.cellNames.find(cell);
        if (other == b.cellNames.end() || other->second.size() != names.size()) return false;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (!text::canonicallyEqual(names[i], other->second[i])) return false;
    }
    return true;
}

// ---- Applying planned replacements ----

Scrubber::Replaced Scrubber::applyPlanned(const Scan::PlannedList* planned, std::u16string_view text,
                                          const ItemIDSet& excluding) {
    if (!planned || planned->empty()) return {};
    if (planned->size() == 1) {
        // Most cells have one: the same steps without the lists.
        const Scan::Planned& p = (*planned)[0];
        if (!excluding.empty() && excluding.contains(p.item.str())) return {};
        if (p.range.lower > p.range.upper || p.range.upper > text.size()) return {};
        if (text.substr(p.range.lower, p.range.length()) != p.original.str()) return {};
        std::u16string out;
        out.reserve(text.size() - p.range.length() + p.text.size());
        out.append(text.substr(0, p.range.lower)).append(p.text.str()).append(text.substr(p.range.upper));
        return {std::move(out), 1};
    }
    std::vector<const Scan::Planned*> order;
    order.reserve(planned->size());
    for (const auto& p : *planned) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(),
                     [](const Scan::Planned* a, const Scan::Planned* b) { return a->range.lower > b->range.lower; });
    // From the end towards the start; a replacement whose range no longer holds the text it
    // was planned for, or reaches into one already made, is left out.
    std::vector<const Scan::Planned*> accepted;
    std::size_t frontier = text.size();
    for (const auto* p : order) {
        if (!excluding.empty() && excluding.contains(p->item.str())) continue;
        if (p->range.lower > p->range.upper || p->range.upper > frontier) continue;
        if (text.substr(p->range.lower, p->range.length()) != p->original.str()) continue;
        accepted.push_back(p);
        frontier = p->range.lower;
    }
    if (accepted.empty()) return {};
    std::u16string out;
    std::size_t position = 0;
    for (auto it = accepted.rbegin(); it != accepted.rend(); ++it) {
        out.append(text.substr(position, (*it)->range.lower - position));
        out.append((*it)->text.str());
        position = (*it)->range.upper;
    }
    out.append(text.substr(position));
    return {std::move(out), static_cast<int64_t>(accepted.size())};
}

// ---- The scan ----

namespace {

// A finding planned before plans alike again: its item and stand-in are reused.
using Planning = detail::PlannedFinding;

// Counts by item position, kept apart from the items so that counting reads a small table.
struct Tally {
    uint32_t count = 0;  // occurrences are counted in 32 bits throughout
    bool inFreeText = false;
};

// What an item takes from its first occurrence. The items themselves are written out only
// once the planning tables are gone, into the room those leave: the peak is planning's, and
// there are as many of these as items, so the cell takes 32 bits a part, as a Place does.
struct FirstOccurrence {
    FirstOccurrence(SharedText text, SharedText standIn, const std::optional<CellRef>& cell, ValueKind kind,
                    bool alreadyInKey)
        : text(std::move(text)), standIn(std::move(standIn)), kind(kind), alreadyInKey(alreadyInKey),
          inCell(cell.has_value()) {
        if (cell) {
            sheet = static_cast<uint32_t>(cell->sheet);
            row = static_cast<uint32_t>(cell->row);
            column = static_cast<uint32_t>(cell->column);
        }
    }
    std::optional<CellRef> cell() const {
        if (!inCell) return std::nullopt;
        return CellRef{sheet, row, column};
    }

    SharedText text;
    SharedText standIn;
    uint32_t sheet = 0, row = 0, column = 0;
    ValueKind kind : 8;
    bool alreadyInKey : 1;
    bool inCell : 1;
};
static_assert(sizeof(FirstOccurrence) <= 32);

// One scan, phase by phase: the grids are read and their columns guessed, the texts collected
// into units with their findings, known names found again in free text, every distinct
// finding planned, and the result's lists and items written out. Each table is let go as soon
// as no later phase reads it, so that what the result takes is not held twice.
class ScanRun {
public:
    ScanRun(const Spreadsheet& document, const ProjectKey& key, const ScanOptions& options, std::string_view locale,
            std::unique_ptr<NameTagger> tagger, ScanMemo* memo)
        : document_(document), key_(key), options_(options), locale_(locale),
          memo_(memo && !tagger ? &memo->table() : nullptr), detector_(options.extraTerms, std::move(tagger)),
          textDocument_(isDocument(document.kind())), working_(key) {
        if (memo_) {
            memoLock_ = std::unique_lock(memo_->inUse);
            // Other terms find other values in the same texts.
            if (memo_->extraTerms != options.extraTerms) {
                memo_->clear();
                memo_->extraTerms = options.extraTerms;
            }
        }
    }

    Scan run() {
        PhaseClock clock;
        const std::size_t sheetCount = document_.sheetNames().size();
        grids_.reserve(sheetCount);
        for (std::size_t s = 0; s < sheetCount; ++s) {
            const GridView& grid = grids_.emplace_back(document_.gridView(s));
            const SheetColumns columns = readColumns(grid, static_cast<int64_t>(s));
            clock.done("columns");
            collectSheet(grid, static_cast<int64_t>(s), columns);
            clock.done("collect");
        }
        collectLooseStrings();
        findKnownNames();
        clock.done("known names");
        gatherOccurrences();
        // Tables that no later phase reads are let go on a thread of their own while the next
        // phase runs: freeing hundreds of thousands of blocks is no phase's work. A rescan that
        // meets what the last scan of the document planned takes that plan, and needs none of
        // the values that planning would keep clear of.
        bool planKept = false;
        parallel::alongside([&] { releaseCollecting(); },
                            [&] {
                                planKept = memo_ && keptPlanHolds();
                                if (!planKept) reserveFoundValues();
                            });
        // Conflicts read the user's key, the reserved words and the findings' texts, none of
        // which planning changes: found first, the texts can go as planning is done with them.
        findConflicts();
        clock.done("occurrences");
        plan(planKept);
        clock.done("plan");
        parallel::alongside([&] { releasePlanning(); }, [&] { emitPlannedLists(); });
        // The scan's own tables are gone once the lists are: the pages they held go back to the
        // system while the items are written, instead of staying with the process while the
        // review is open and the copy is written.
        parallel::alongside(
            [&] {
                releaseLists();
                memory::releaseFreePages();
            },
            [&] { emitItems(); });
        emitWarnings();
        rememberPlan();
        clock.done("lists and items");
        clock.done("release");
        return std::move(result_);
    }

private:
    // Column kinds and header texts of one sheet: chosen by the user, guessed from the header,
    // or guessed from a sample of the column's texts.
    SheetColumns readColumns(const GridView& grid, int64_t sheet) {
        SheetColumns columns;
        std::size_t columnCount = 0;
        for (const auto& row : grid) columnCount = std::max(columnCount, row.size());

        if (options_.headerRow && !textDocument_)
            for (std::size_t r = 0; r < grid.size() && !columns.headerRow; ++r)
                if (!grid[r].isBlank()) columns.headerRow = r;
        const auto& headerRow = columns.headerRow;

        std::vector<ColumnKind>& kinds = columns.kinds;
        std::vector<std::u16string>& headers = columns.headers;
        kinds.assign(columnCount, ColumnKind::autoDetect);
        headers.resize(columnCount);
        std::vector<bool> guess(columnCount, false);
        bool anyGuess = false;
        for (std::size_t c = 0; c < columnCount; ++c) {
            ColumnID id{sheet, static_cast<int64_t>(c)};
            if (headerRow && grid[*headerRow].size() > c) headers[c] = grid[*headerRow][c].text;
            result_.headers[id] = headers[c];
            if (auto chosen = options_.columnKinds.find(id); chosen != options_.columnKinds.end()) {
                kinds[c] = chosen->second;
            } else if (!textDocument_) {
                result_.guessed.insert(id);
                if (auto fromHeader = guessColumnKind(headers[c]))
                    kinds[c] = *fromHeader;
                else
                    guess[c] = anyGuess = true;
            }
        }
        if (anyGuess) {
            auto samples = columnSamples(grid, headerRow, guess);
            for (std::size_t c = 0; c < columnCount; ++c)
                if (guess[c]) kinds[c] = Scrubber::guessKind(samples[c], detector_);
        }
        for (std::size_t c = 0; c < columnCount; ++c)
            result_.columns[ColumnID{sheet, static_cast<int64_t>(c)}] = kinds[c];
        return columns;
    }

    // Words listed by newLowerCasedWords join the reserved words.
    void reserveNewWords(std::u16string_view words) {
        for (std::size_t at = 0; at < words.size();) {
            const std::size_t end = words.find(u'\0', at);
            reserved_.words.insert(words.substr(at, end - at));
            at = end + 1;
        }
    }

    // The lower-cased words of a text join the reserved words; their count.
    uint32_t reserveWords(std::u16string_view text) {
        return static_cast<uint32_t>(addLowerCasedWords(text, reserved_.words, wordRanges_, wordBuffer_));
    }

    // A unit of its own text; for free text, the place of the text's findings in `pending_`
    // (none when the text makes no unit), which later units of the same text share.
    // Typed findings may come with their planTags.
    // A loose string gives its place among the loose strings.
    uint32_t addUnit(std::optional<CellRef> cell, std::u16string_view text, bool freeText, uint32_t words,
                     std::vector<Finding> findings, const uint32_t* tags = nullptr, uint32_t loose = 0) {
        // A text without findings matters only as free text that may hold a known name, and
        // names are words.
        if (findings.empty() && (!freeText || words == 0)) return none;
        Unit unit{cell, loose, freeText, words};
        if (freeText) {
            unit.pending = static_cast<uint32_t>(pending_.size());
            pending_.push_back(std::move(findings));
            pendingTexts_.push_back(text);
        } else {
            unit.first = static_cast<uint32_t>(typed_.size());
            unit.count = static_cast<uint32_t>(findings.size());
            for (std::size_t k = 0; k < findings.size(); ++k) {
                Finding& f = findings[k];
                const uint32_t tag = tags ? tags[k] : planTag(f);
                Occurrence o(static_cast<uint32_t>(units_.size()), 0, f.range, text, f.text);
                o.finding = distinct_.intern(std::move(f), tag);
                typed_.push_back(o);
            }
        }
        units_.push_back(unit);
        return unit.pending;
    }

    // A unit for a cell whose free text was met before: it shares that text's findings.
    void addRepeatedFreeText(const CellRef& cell, uint32_t pending, uint32_t words) {
        if (pending == none) return;
        Unit unit{cell, 0, true, words};
        unit.pending = pending;
        units_.push_back(unit);
    }

    // The units of one sheet's cells, with their findings; the words of every cell reserved.
    // The grid is read in batches of rows. Each batch is walked once in order to decide what
    // every cell needs; its texts are looked up among those met before, and the new ones
    // searched, on every core; then the batch's units are made in cell order from the
    // results, exactly as one thread would have made them. Making units is serial: the
    // scanning thread makes them while the next batch is read and searched from another.
    void collectSheet(const GridView& grid, int64_t sheet, const SheetColumns& columns) {
        // A cell gives at most one unit, and mostly at most one occurrence.
        std::size_t cells = 0;
        for (const auto& row : grid) cells += row.size();
        reserveMore(units_, cells);
        reserveMore(typed_, cells);
        SheetWalk walk(columns.kinds);
        SheetWalk::Read ahead;
        std::size_t r = 0;
        // A batch read and waiting for its search.
        bool read = r < grid.size();
        if (read) r = readBatch(grid, sheet, columns, r, ahead);
        // The batch read is looked up and searched while the next one is read: reading
        // touches only the batch it reads, the rows counted and the phones stored as numbers.
        auto search = [&] {
            walk.takeRead(ahead);
            const bool more = r < grid.size();
            auto find = [&] {
                lookUp(walk);
                detect(walk);
            };
            if (more && parallel::workerCount() > 1) {
                parallel::alongside([&] { r = readBatch(grid, sheet, columns, r, ahead); }, find);
            } else {
                find();
                if (more) r = readBatch(grid, sheet, columns, r, ahead);
            }
            read = more;
        };
        bool searched = read;
        if (searched) search();
        while (searched) {
            walk.takeBatch();
            // Units touch none of what reading, looking up and searching do but the runs of
            // the texts met, which only making units reads and writes.
            searched = read;
            // On one core the units come first, as the searches would only hold two batches'
            // findings at once.
            if (parallel::workerCount() == 1) {
                makeUnits(sheet, walk);
                if (searched) search();
                continue;
            }
            parallel::alongside([&] {
                if (searched) search();
            }, [&] { makeUnits(sheet, walk); });
        }
    }

    // What the first walk decided for one scanned cell.
    struct Step {
        std::u16string_view text;
        uint32_t row, column;
        uint32_t job;     // the search whose findings the cell takes; `repeat` when it copies
        uint32_t number;  // the number of its text among those met before (see SheetWalk::Met)
    };
    static constexpr uint32_t repeat = UINT32_MAX;
    static constexpr uint32_t unread = UINT32_MAX - 1;  // not looked up yet
    static constexpr uint32_t none = UINT32_MAX;

    // One search: a text met for the first time and its column kind, or a cell with names
    // marked in it.
    struct Job {
        std::u16string_view text;
        ColumnKind kind;
        const std::vector<std::u16string>* marked;
        uint32_t tag;  // the text's SlotIndex::textTag; none for a marked cell
        std::vector<Finding> findings;
        bool remembered = false;  // the findings came from the memo
        // The text's words are read with its search: their count here, and those not yet
        // reserved when the batch began (see newLowerCasedWords) in the words of its piece of
        // the jobs (SheetWalk::jobWords), reserved once the searches are done.
        uint32_t words = 0;
        // Typed text: the planTag of each finding, from here on in the tags of its piece of
        // the jobs (SheetWalk::jobTags); the first of them, or none, also here: read ahead of
        // interning, where a look into the tags would wait on memory itself. A piece's words
        // and tags share one block each, not one a job: the jobs' blocks were freed on the
        // thread that makes units, which took every worker's allocator lock in turn.
        uint32_t tagsAt = 0;
        uint32_t firstTag = none;
        // With a memo, a text searched anew lists all its words for it in the piece's
        // SheetWalk::jobAllWords: where they start, and how long they are.
        std::size_t allWordsAt = 0, allWordsSize = 0;
    };
    static constexpr std::size_t jobPiece = 256;

    struct SheetWalk {
        // Free text, and each typed column, is looked up in this many parts, by hash, each on
        // a core of its own.
        static constexpr std::size_t freeParts = 16;

        explicit SheetWalk(const std::vector<ColumnKind>& kinds) : kinds(kinds), met(kinds.size() * freeParts) {}
        // A typed column repeats its texts (a customer on many orders), and a text's findings
        // there depend on the text alone: a text met before in the column has its occurrences
        // copied instead of found again. By column, in parts by hash: the texts met, as views
        // of their cells, and by text where its occurrences start in `typed_` and how many
        // there are.
        // Free text repeats too (dates, cities, products), in any of the sheet's free-text
        // columns: a text met before shares its findings, and the known-name pass and the
        // interning meet it once. Its texts are kept in parts by hash, and by text the part
        // keeps its place in `pending_` and its word count.
        struct Met {
            detail::SlotIndex index;
            std::vector<std::u16string_view> texts;
            std::vector<std::pair<uint32_t, uint32_t>> runs;
        };
        const std::vector<ColumnKind>& kinds;
        std::vector<Met> met;
        std::array<Met, freeParts> freeMet;

        // The Met that looks up a step's text: a part of the free text, or of its column.
        std::size_t group(const Step& step, uint32_t tag) const {
            if (kinds[step.column] != ColumnKind::autoDetect) return step.column * freeParts + (tag >> 28);
            return met.size() + (tag >> 28);
        }
        Met& metOf(std::size_t group) { return group < met.size() ? met[group] : freeMet[group - met.size()]; }

        // The batch: its steps (with their texts' hash tags while unread) and its searches.
        std::vector<Step> steps;
        std::vector<uint32_t> tags;
        std::vector<Job> jobs;
        // Texts of the batch that are not searched, whose words are reserved all the same, in
        // cell order; their new words, by piece of them (as newLowerCasedWords lists them).
        std::vector<std::u16string_view> unscanned;
        std::vector<std::u16string> unscannedWords;
        // By piece of the jobs (jobPiece long): the new words and planTags of its jobs.
        std::vector<std::u16string> jobWords;
        std::vector<std::vector<uint32_t>> jobTags;
        std::vector<std::u16string> jobAllWords;  // with a memo
        // The unread steps by group, in cell order; the place of each in byGroup; by place, the
        // number of its text and whether the text is new.
        std::vector<uint32_t> byGroup, groupStarts, places;
        // By stretch of the steps and group: where its next step goes; then its count of new texts.
        std::vector<uint32_t> stretchNext;
        std::vector<std::pair<uint32_t, bool>> found;
        // The batch read ahead, while the one before is looked up and searched.
        struct Read {
            std::vector<Step> steps;
            std::vector<Job> jobs;
            std::vector<std::u16string_view> unscanned;
        };
        void takeRead(Read& read) {
            std::swap(steps, read.steps);
            std::swap(jobs, read.jobs);
            std::swap(unscanned, read.unscanned);
        }
        // The batch searched before, whose units are made while the next one is searched.
        struct Searched {
            std::vector<Step> steps;
            std::vector<uint32_t> tags;
            std::vector<Job> jobs;
            std::vector<std::vector<uint32_t>> jobTags;
        } searched;
        void takeBatch() {
            std::swap(steps, searched.steps);
            std::swap(tags, searched.tags);
            std::swap(jobs, searched.jobs);
            std::swap(jobTags, searched.jobTags);
        }
    };
    static_assert(SheetWalk::freeParts == 16, "a part is picked by the tag's top four bits");

    static constexpr std::size_t batchSteps = 32768;
    static constexpr std::size_t stretchSteps = 2048;

    // The first walk over rows from `r` on, until the batch is full, into `into`; returns the
    // row after it.
    // Everything but the look-ups, searches and units happens here: words of unscanned cells
    // reserved, rows counted, phones stored as numbers tallied, marked cells given their search.
    std::size_t readBatch(const GridView& grid, int64_t sheet, const SheetColumns& columns, std::size_t r,
                          SheetWalk::Read& into) {
        const auto& headerRow = columns.headerRow;
        const auto& kinds = columns.kinds;
        const auto& headers = columns.headers;
        into.steps.clear();
        into.jobs.clear();
        into.unscanned.clear();
        for (; r < grid.size() && into.steps.size() < batchSteps; ++r) {
            const auto& row = grid[r];
            if (headerRow && r == *headerRow) {
                for (const auto& cell : row)
                    if (!cell.text.empty()) into.unscanned.push_back(cell.text);
                continue;
            }
            if (!row.isBlank()) ++result_.dataRows;

            for (std::size_t c = 0; c < row.size(); ++c) {
                const auto& cell = row[c];
                const ColumnKind kind = kinds[c];
                // A cell left unscanned reserves its words with the batch's searches, a scanned one
                // where its text is first met.
                const bool scanned = cell.editable && !cell.text.empty() && kind != ColumnKind::skip;
                if (!scanned && !cell.text.empty()) into.unscanned.push_back(cell.text);
                if (!cell.editable) {
                    if (kind == ColumnKind::phone) {
                        std::size_t digits = digitsOnly(cell.text).size();
                        if (digits >= 7 && digits <= 15) {
                            std::u16string label = headers[c].empty() ? columnLetters(static_cast<int64_t>(c)) : headers[c];
                            auto& entry = storedPhones_[canonicalKey(label)];
                            if (entry.first.empty()) entry.first = label;
                            ++entry.second;
                        }
                    }
                    continue;
                }
                if (!scanned) continue;
                uint32_t job = unread;
                // Marked names belong to one cell: it is searched on its own.
                if (!options_.cellNames.empty()) {
                    const CellRef ref{sheet, static_cast<int64_t>(r), static_cast<int64_t>(c)};
                    if (const auto marked = options_.cellNames.find(ref); marked != options_.cellNames.end()) {
                        job = static_cast<uint32_t>(into.jobs.size());
                        into.jobs.push_back(Job{cell.text, kind, &marked->second, 0, {}});
                    }
                }
                into.steps.push_back(Step{cell.text, static_cast<uint32_t>(r), static_cast<uint32_t>(c), job, none});
            }
        }
        return r;
    }

    // Each unread step's text looked up among those met before: a repeat, or a new text that
    // gets a search. The look-ups of one column, or of one part of the free texts, run in cell
    // order on one core, so each text is numbered where one thread would have met it first.
    void lookUp(SheetWalk& walk) {
        const std::size_t n = walk.steps.size();
        walk.tags.resize(n);
        // The unread steps sorted by group, in cell order within each, a stretch of the steps
        // on each core: each stretch counts its steps by group, and places them after those of
        // the groups before and of the stretches before in the same group.
        const std::size_t groups = walk.met.size() + SheetWalk::freeParts;
        const std::size_t stretches = (n + stretchSteps - 1) / stretchSteps;
        std::vector<uint32_t>& next = walk.stretchNext;
        next.assign(stretches * groups, 0);
        parallel::forEach(stretches, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t x = begin; x < end; ++x) {
                uint32_t* count = next.data() + x * groups;
                for (std::size_t i = x * stretchSteps; i < std::min(n, (x + 1) * stretchSteps); ++i)
                    if (walk.steps[i].job == unread) {
                        walk.tags[i] = detail::SlotIndex::textTag(walk.steps[i].text);
                        ++count[walk.group(walk.steps[i], walk.tags[i])];
                    }
            }
        });
        walk.groupStarts.assign(groups + 1, 0);
        uint32_t placed = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            walk.groupStarts[g] = placed;
            for (std::size_t x = 0; x < stretches; ++x) {
                const uint32_t count = next[x * groups + g];
                next[x * groups + g] = placed;
                placed += count;
            }
        }
        walk.groupStarts[groups] = placed;
        walk.byGroup.resize(placed);
        walk.places.resize(n);
        parallel::forEach(stretches, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t x = begin; x < end; ++x) {
                uint32_t* at = next.data() + x * groups;
                for (std::size_t i = x * stretchSteps; i < std::min(n, (x + 1) * stretchSteps); ++i)
                    if (walk.steps[i].job == unread) {
                        const uint32_t k = at[walk.group(walk.steps[i], walk.tags[i])]++;
                        walk.byGroup[k] = static_cast<uint32_t>(i);
                        walk.places[i] = k;
                    }
            }
        });
        // Each group writes what it finds into its own stretch of `found`, not into the steps:
        // neighbouring steps belong to other groups, and the cores kept taking each other's
        // cache lines.
        walk.found.resize(walk.byGroup.size());
        // Each group also counts its new texts by stretch of the steps, in a row of its own.
        std::vector<uint32_t>& newIn = walk.stretchNext;
        newIn.assign(groups * stretches, 0);
        // The parts of the free text, which gathers the texts of several columns, go first.
        parallel::forEach(groups, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t x = begin; x < end; ++x) {
                const std::size_t g = x < SheetWalk::freeParts ? walk.met.size() + x : x - SheetWalk::freeParts;
                SheetWalk::Met& m = walk.metOf(g);
                uint32_t* newInStretch = newIn.data() + g * stretches;
                constexpr uint32_t ahead = 8;
                const uint32_t last = walk.groupStarts[g + 1];
                for (uint32_t k = walk.groupStarts[g]; k < last; ++k) {
                    // The look-ups wait on memory: a later text's slot, and the text it holds
                    // once that slot has come in, are asked for ahead.
                    if (k + 2 * ahead < last) m.index.prefetch(walk.tags[walk.byGroup[k + 2 * ahead]]);
                    if (k + ahead < last && !m.index.empty()) {
                        const auto& slot = m.index.locate(walk.tags[walk.byGroup[k + ahead]], [](std::size_t) { return true; });
                        if (slot.entry != 0) __builtin_prefetch(m.texts[slot.entry - 1].data());
                    }
                    const std::u16string_view text = walk.steps[walk.byGroup[k]].text;
                    const uint32_t tag = walk.tags[walk.byGroup[k]];
                    // As SlotIndex::numberText, with the texts compared as bytes: most steps
                    // repeat a text, and comparing them unit by unit took as long as the rest.
                    m.index.makeRoom(m.texts.size());
                    auto& slot = m.index.locate(tag, [&](std::size_t i) {
                        const std::u16string_view t = m.texts[i];
                        return t.size() == text.size() &&
                               std::memcmp(t.data(), text.data(), t.size() * sizeof(char16_t)) == 0;
                    });
                    if (slot.entry != 0) {
                        walk.found[k] = {slot.entry - 1, false};
                        continue;
                    }
                    walk.found[k] = {static_cast<uint32_t>(m.texts.size()), true};
                    ++newInStretch[walk.byGroup[k] / stretchSteps];
                    detail::SlotIndex::fill(slot, m.texts.size(), tag);
                    // What the text gives is added to `runs` when its first unit is made.
                    m.texts.push_back(text);
                }
            }
        });
        // The new texts get their searches in cell order, after the marked cells': each
        // stretch numbers its new texts after those of the stretches before.
        std::vector<std::size_t> firstJob(stretches + 1, walk.jobs.size());
        for (std::size_t x = 0; x < stretches; ++x) {
            std::size_t count = 0;
            for (std::size_t g = 0; g < groups; ++g) count += newIn[g * stretches + x];
            firstJob[x + 1] = firstJob[x] + count;
        }
        walk.jobs.resize(firstJob[stretches]);
        parallel::forEach(stretches, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t x = begin; x < end; ++x) {
                std::size_t job = firstJob[x];
                for (std::size_t i = x * stretchSteps; i < std::min(n, (x + 1) * stretchSteps); ++i) {
                    Step& step = walk.steps[i];
                    if (step.job != unread) continue;
                    const auto [number, isNew] = walk.found[walk.places[i]];
                    step.number = number;
                    if (!isNew) {
                        step.job = repeat;
                        continue;
                    }
                    step.job = static_cast<uint32_t>(job);
                    walk.jobs[job++] = Job{step.text, walk.kinds[step.column], nullptr, walk.tags[i], {}};
                }
            }
        });
    }

    // The searches of one piece of the batch's jobs.
    void searchPiece(SheetWalk& walk, std::size_t piece) {
        using Part = ScanMemo::Table::Part;
        std::u16string& words = walk.jobWords[piece];
        std::vector<uint32_t>& tags = walk.jobTags[piece];
        words.clear();
        tags.clear();
        const std::size_t begin = piece * jobPiece, end = std::min(walk.jobs.size(), (piece + 1) * jobPiece);
        // The memo is only read while the searches run, and filled once they are done. Its
        // look-ups come first, each text's a few texts ahead of its own.
        std::array<uint32_t, jobPiece> known;
        known.fill(Part::none);
        if (memo_) {
            walk.jobAllWords[piece].clear();
            auto part = [&](std::size_t j) -> const Part* {
                const Job& job = walk.jobs[j];
                return job.marked ? nullptr : &std::as_const(*memo_).part(job.kind, job.tag);
            };
            constexpr std::size_t ahead = 6;
            for (std::size_t j = begin; j < end; ++j) {
                if (j + 3 * ahead < end)
                    if (const Part* p = part(j + 3 * ahead)) p->prefetchSlot(walk.jobs[j + 3 * ahead].tag);
                if (j + 2 * ahead < end)
                    if (const Part* p = part(j + 2 * ahead)) p->prefetchEntry(walk.jobs[j + 2 * ahead].tag);
                if (j + ahead < end)
                    if (const Part* p = part(j + ahead)) p->prefetchText(walk.jobs[j + ahead].tag);
                if (const Part* p = part(j)) known[j - begin] = p->find(walk.jobs[j].tag, walk.jobs[j].text);
            }
        }
        for (std::size_t j = begin; j < end; ++j) {
            Job& job = walk.jobs[j];
            const bool typed = job.kind != ColumnKind::autoDetect;
            if (const uint32_t i = known[j - begin]; i != Part::none) {
                // The reserved words are only read while the searches run.
                const Part& p = std::as_const(*memo_).part(job.kind, job.tag);
                const Part::Entry& e = p.entries[i];
                job.words = e.words;
                newOfWords(p.words(e), reserved_.words, words);
                job.findings = p.findings[i];
                job.remembered = true;
                if (!typed) continue;
                job.tagsAt = static_cast<uint32_t>(tags.size());
                tags.insert(tags.end(), p.tags.begin() + e.tagsAt, p.tags.begin() + e.tagsAt + job.findings.size());
                if (!job.findings.empty()) job.firstTag = tags[job.tagsAt];
                continue;
            }
            std::u16string* all = memo_ && !job.marked ? &walk.jobAllWords[piece] : nullptr;
            if (all) job.allWordsAt = all->size();
            job.words = newLowerCasedWords(job.text, reserved_.words, words, all);
            if (all) job.allWordsSize = all->size() - job.allWordsAt;
            job.findings = detector_.find(job.text, job.kind);
            if (job.marked) job.findings = detector_.addConfirmedNames(*job.marked, job.text, std::move(job.findings));
            // Typed findings are interned as their units are made: their tags are worked out here.
            if (!typed) continue;
            job.tagsAt = static_cast<uint32_t>(tags.size());
            for (const Finding& f : job.findings) tags.push_back(planTag(f));
            if (!job.findings.empty()) job.firstTag = tags[job.tagsAt];
        }
    }

    // The batch's searches, on every core when the detector allows it.
    void detect(SheetWalk& walk) {
        const std::size_t pieces = (walk.jobs.size() + jobPiece - 1) / jobPiece;
        walk.jobWords.resize(pieces);
        walk.jobTags.resize(pieces);
        if (memo_) walk.jobAllWords.resize(pieces);
        // The words of the texts not searched, a piece of them at a time.
        constexpr std::size_t wordPiece = 1024;
        walk.unscannedWords.resize((walk.unscanned.size() + wordPiece - 1) / wordPiece);
        auto unscannedPiece = [&](std::size_t p) {
            std::u16string& out = walk.unscannedWords[p];
            out.clear();
            for (std::size_t t = p * wordPiece; t < std::min(walk.unscanned.size(), (p + 1) * wordPiece); ++t)
                newLowerCasedWords(walk.unscanned[t], reserved_.words, out);
        };
        // Both on every core at once when the detector allows it, the searches first.
        if (detector_.concurrent()) {
            parallel::forEach(pieces + walk.unscannedWords.size(), 1, [&](std::size_t begin, std::size_t end) {
                for (std::size_t p = begin; p < end; ++p)
                    if (p < pieces)
                        searchPiece(walk, p);
                    else
                        unscannedPiece(p - pieces);
            });
        } else {
            parallel::forEach(walk.unscannedWords.size(), 1, [&](std::size_t begin, std::size_t end) {
                for (std::size_t p = begin; p < end; ++p) unscannedPiece(p);
            });
            for (std::size_t p = 0; p < pieces; ++p) searchPiece(walk, p);
        }
        // Reserved in the order one walk over the cells would have: the texts not searched as
        // they were read, then the searched ones.
        for (const std::u16string& words : walk.unscannedWords) reserveNewWords(words);
        for (const std::u16string& words : walk.jobWords) reserveNewWords(words);
        if (memo_) remember(walk);
    }

    // Texts searched for the first time are remembered, each part of the memo on a core of its
    // own; marked names belong to one cell.
    void remember(const SheetWalk& walk) {
        const std::vector<Job>& jobs = walk.jobs;
        using Table = ScanMemo::Table;
        std::array<std::vector<uint32_t>, Table::parts> byPart;
        for (std::size_t j = 0; j < jobs.size(); ++j)
            if (!jobs[j].remembered && !jobs[j].marked) byPart[Table::partOf(jobs[j].tag)].push_back(static_cast<uint32_t>(j));
        parallel::forEach(Table::parts, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p)
                for (const uint32_t j : byPart[p]) {
                    if (memo_->size.load(std::memory_order_relaxed) >= Table::capacity) return;
                    const Job& job = jobs[j];
                    const std::size_t piece = j / jobPiece;
                    const std::u16string_view words =
                        std::u16string_view(walk.jobAllWords[piece]).substr(job.allWordsAt, job.allWordsSize);
                    const uint32_t* tags =
                        job.kind == ColumnKind::autoDetect ? nullptr : walk.jobTags[piece].data() + job.tagsAt;
                    if (memo_->part(job.kind, job.tag).add(job.tag, job.text, words, job.words, job.findings, tags))
                        memo_->size.fetch_add(1, std::memory_order_relaxed);
                }
        });
    }

    // The second walk: the searched batch's units in cell order, from its findings. A text's
    // first unit comes before its repeats, and in the order of the numbers its group gave.
    void makeUnits(int64_t sheet, SheetWalk& walk) {
        constexpr std::size_t ahead = 8;
        const std::vector<Step>& steps = walk.searched.steps;
        const std::vector<uint32_t>& tags = walk.searched.tags;
        std::vector<Job>& jobs = walk.searched.jobs;
        // Where a repeated text's run lies: filled by then when it is asked for ahead.
        auto runOf = [&](std::size_t i) -> const std::pair<uint32_t, uint32_t>* {
            const auto& runs = walk.metOf(walk.group(steps[i], tags[i])).runs;
            return steps[i].number < runs.size() ? &runs[steps[i].number] : nullptr;
        };
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Interning and repeats wait on memory: what they read first is asked for a few
            // texts ahead, and a repeated typed text's occurrences once its run has come in.
            if (i + 2 * ahead < steps.size()) {
                if (steps[i + 2 * ahead].job == repeat) {
                    if (const auto* run = runOf(i + 2 * ahead)) __builtin_prefetch(run);
                } else {
                    // A job was last written on the core that searched it.
                    const char* job = reinterpret_cast<const char*>(&jobs[steps[i + 2 * ahead].job]);
                    for (std::size_t line = 0; line < sizeof(Job); line += 64) __builtin_prefetch(job + line);
                }
            }
            if (i + ahead < steps.size()) {
                const Step& later = steps[i + ahead];
                if (later.job != repeat) {
                    if (jobs[later.job].firstTag != none) distinct_.prefetch(jobs[later.job].firstTag);
                } else if (walk.kinds[later.column] != ColumnKind::autoDetect) {
                    if (const auto* run = runOf(i + ahead); run && run->second != 0 && run->first < typed_.size())
                        __builtin_prefetch(&typed_[run->first]);
                }
            }
            const Step& step = steps[i];
            const CellRef ref{sheet, static_cast<int64_t>(step.row), static_cast<int64_t>(step.column)};
            const bool freeText = walk.kinds[step.column] == ColumnKind::autoDetect;
            if (step.job == repeat) {
                auto& m = walk.metOf(walk.group(step, tags[i]));
                if (freeText) {
                    const auto [pending, words] = m.runs[step.number];
                    if (words >= freeTextWords) ++result_.freeTextCells;
                    addRepeatedFreeText(ref, pending, words);
                    continue;
                }
                const auto [first, count] = m.runs[step.number];
                if (count == 0) continue;
                // Only free text reads a unit's words.
                Unit unit{ref, 0, false, 0};
                unit.first = static_cast<uint32_t>(typed_.size());
                unit.count = count;
                for (uint32_t k = 0; k < count; ++k) {
                    Occurrence o = typed_[first + k];
                    o.unit = static_cast<uint32_t>(units_.size());
                    typed_.push_back(o);
                }
                units_.push_back(unit);
                continue;
            }
            Job& job = jobs[step.job];
            const auto first = static_cast<uint32_t>(typed_.size());
            const auto count = static_cast<uint32_t>(job.findings.size());
            if (freeText && job.words >= freeTextWords) ++result_.freeTextCells;
            const uint32_t* jobTags =
                freeText ? nullptr : walk.searched.jobTags[step.job / jobPiece].data() + job.tagsAt;
            const uint32_t pending = addUnit(ref, step.text, freeText, job.words, std::move(job.findings), jobTags);
            if (job.marked) continue;
            auto& runs = walk.metOf(walk.group(step, tags[i])).runs;
            if (runs.size() != step.number) throw std::logic_error("a text met for the first time out of order");
            runs.push_back(freeText ? std::pair(pending, job.words) : std::pair(first, count));
        }
        // What the searches left (their emptied findings) is freed here, off the thread that
        // reads the next batch.
        jobs.clear();
    }

    // Loose strings of a workbook; a text repeated in the table is planned once, so that its
    // list never carries the same replacement twice.
    void collectLooseStrings() {
        looseStrings_ = document_.looseSharedStrings();
        if (looseStrings_.size() > UINT32_MAX) throw std::length_error("too many loose strings");
        TextSet seen;
        for (std::size_t i = 0; i < looseStrings_.size(); ++i) {
            const std::u16string& loose = looseStrings_[i];
            const uint32_t words = reserveWords(loose);
            if (!seen.insert(loose).second) continue;
            addUnit(std::nullopt, loose, true, words, detector_.find(loose, ColumnKind::autoDetect), nullptr,
                    static_cast<uint32_t>(i));
        }
    }

    // Names known from the key and from the document, found again in free text.
    void findKnownNames() {
        // The known names are gathered a piece of the sources at a time on every core: the key's
        // name words, then the name findings in document order. Each piece keeps the lower-cased
        // forms: a name's words, and the whole name when it has two or more. Met again, a free
        // text or a finding would teach nothing new: each is read at the first unit it is in,
        // which is worked out first.
        const auto& entries = key_.entries();
        constexpr std::size_t keyPiece = 8192, unitPiece = 16384;
        const std::size_t keyPieces = (entries.size() + keyPiece - 1) / keyPiece;
        const std::size_t unitPieces = (units_.size() + unitPiece - 1) / unitPiece;
        constexpr std::size_t notMet = SIZE_MAX;
        std::unique_ptr<std::atomic<std::size_t>[]> firstText(new std::atomic<std::size_t>[pending_.size()]);
        std::unique_ptr<std::atomic<std::size_t>[]> firstFinding(new std::atomic<std::size_t>[distinct_.size()]);
        parallel::forEach(pending_.size() + distinct_.size(), 65536, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                (i < pending_.size() ? firstText[i] : firstFinding[i - pending_.size()]).store(notMet, std::memory_order_relaxed);
        });
        parallel::forEach(units_.size(), unitPiece, [&](std::size_t begin, std::size_t end) {
            auto lower = [](std::atomic<std::size_t>& first, std::size_t u) {
                std::size_t now = first.load(std::memory_order_relaxed);
                while (u < now && !first.compare_exchange_weak(now, u, std::memory_order_relaxed)) {
                }
            };
            for (std::size_t u = begin; u < end; ++u) {
                const Unit& unit = units_[u];
                if (unit.pending != UINT32_MAX)
                    lower(firstText[unit.pending], u);
                else
                    for (uint32_t k = 0; k < unit.count; ++k) lower(firstFinding[typed_[unit.first + k].finding], u);
            }
        });
        std::vector<detail::KnownNames::Piece> pieces(keyPieces + unitPieces);
        parallel::forEach(pieces.size(), 1, [&](std::size_t begin, std::size_t end) {
            std::u16string form, joined;
            for (std::size_t q = begin; q < end; ++q) {
                detail::KnownNames::Piece& piece = pieces[q];
                if (q < keyPieces) {
                    for (std::size_t e = q * keyPiece; e < std::min(entries.size(), (q + 1) * keyPiece); ++e)
                        if (entries[e].kind == EntryKind::firstName || entries[e].kind == EntryKind::lastName) {
                            lowerInto(form, entries[e].real);
                            piece.keyWord(form, roleOf(entries[e].kind));
                        }
                    continue;
                }
                auto learn = [&](std::u16string_view text, const std::vector<NamePart>& parts) {
                    if (parts.size() >= 2) {
                        collapsedLowerInto(form, joined, text);
                        piece.fullName(form);
                    }
                    for (const auto& part : parts) {
                        lowerInto(form, part.word);
                        piece.word(form, part.role);
                    }
                };
                const std::size_t p = q - keyPieces;
                for (std::size_t u = p * unitPiece; u < std::min(units_.size(), (p + 1) * unitPiece); ++u) {
                    const Unit& unit = units_[u];
                    if (unit.pending != UINT32_MAX) {
                        if (firstText[unit.pending].load(std::memory_order_relaxed) != u) continue;
                        for (const auto& f : pending_[unit.pending])
                            if (f.kind == ValueKind::name) learn(f.text, f.nameParts);
                    } else {
                        for (uint32_t k = 0; k < unit.count; ++k) {
                            const uint32_t i = typed_[unit.first + k].finding;
                            if (firstFinding[i].load(std::memory_order_relaxed) != u) continue;
                            if (distinct_.kind(i) == ValueKind::name) learn(distinct_.text(i), distinct_.nameParts(i));
                        }
                    }
                }
            }
        });
        detail::KnownNames known;
        known.add(pieces);
        if (!known.anyRole()) return;
        // Each distinct free text on its own, on every core, its findings extended in place.
        parallel::forEach(pending_.size(), 256, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                pending_[i] = scrubber::findKnownNames(pendingTexts_[i], known, std::move(pending_[i]));
        });
    }

    // Every occurrence in document order; free text's findings are interned now, where their
    // text is first met (later units of the text would intern them again as the same findings),
    // and copied for the text's later units. Planning reads where each unit with an occurrence
    // stands: those places are kept, numbered anew, and the units go.
    void gatherOccurrences() {
        const std::size_t pendingCount = pending_.size();
        std::vector<uint32_t> starts(pendingCount + 1);
        for (std::size_t p = 0; p < pendingCount; ++p) {
            if (starts[p] + pending_[p].size() > UINT32_MAX) throw std::length_error("too many findings");
            starts[p + 1] = starts[p] + static_cast<uint32_t>(pending_[p].size());
        }
        // At once on every core, a piece at a time: the free texts' findings (by free text from
        // `starts`) get their tags, the occurrence their text's units copy, and the text they
        // are in; and the units count their places and occurrences, to be summed in order, so
        // that each piece of the units can write its own where one walk would have.
        const std::size_t freeCount = starts.back();
        std::vector<uint32_t> tags(freeCount);
        std::vector<Occurrence> freeOccurrences(freeCount);
        std::vector<const Finding*> freeFindings(freeCount);
        std::vector<uint32_t> textOf(freeCount);
        auto occurrencesOf = [&](const Unit& unit) -> std::size_t {
            return unit.pending != UINT32_MAX ? starts[unit.pending + 1] - starts[unit.pending] : unit.count;
        };
        constexpr std::size_t textPiece = 1024, unitPiece = 16384;
        const std::size_t textPieces = (pendingCount + textPiece - 1) / textPiece;
        const std::size_t unitPieces = (units_.size() + unitPiece - 1) / unitPiece;
        std::vector<std::pair<std::size_t, std::size_t>> bases(unitPieces + 1);  // (places, occurrences) before each piece
        parallel::forEach(textPieces + unitPieces, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t q = begin; q < end; ++q) {
                if (q < textPieces) {
                    for (std::size_t p = q * textPiece; p < std::min(pendingCount, (q + 1) * textPiece); ++p)
                        for (std::size_t k = 0; k < pending_[p].size(); ++k) {
                            const Finding& f = pending_[p][k];
                            tags[starts[p] + k] = planTag(f);
                            freeOccurrences[starts[p] + k] = Occurrence(0, 0, f.range, pendingTexts_[p], f.text);
                            freeFindings[starts[p] + k] = &f;
                            textOf[starts[p] + k] = static_cast<uint32_t>(p);
                        }
                    continue;
                }
                const std::size_t u0 = (q - textPieces) * unitPiece;
                std::size_t places = 0, occurrences = 0;
                for (std::size_t u = u0; u < std::min(units_.size(), u0 + unitPiece); ++u) {
                    const std::size_t count = occurrencesOf(units_[u]);
                    places += count != 0;
                    occurrences += count;
                }
                bases[q - textPieces + 1] = {places, occurrences};
            }
        });
        // Free texts are numbered in the order their first units were made, which is document
        // order: interned in that order, their findings are interned where one walk over the
        // units would have met them. Equal findings have equal tags, so the free findings are
        // sorted out in parts by tag, on every core: each is one interned before (while
        // collecting), one met before it among the free ones (by its place), or new.
        constexpr uint32_t metFree = 0x8000'0000u;  // with the place of the free finding met before
        constexpr uint32_t isNew = UINT32_MAX;
        if (freeCount >= metFree) throw std::length_error("too many findings");
        for (std::size_t q = 0; q < unitPieces; ++q) {
            bases[q + 1].first += bases[q].first;
            bases[q + 1].second += bases[q].second;
        }
        if (bases[unitPieces].first > UINT32_MAX || bases[unitPieces].second > UINT32_MAX)
            throw std::length_error("too many occurrences");
        // The occurrences' room is made on a thread of its own meanwhile.
        std::vector<uint32_t> sorted(freeCount);
        parallel::alongside([&] {
            unitPlaces_.resize(bases[unitPieces].first);
            all_.resize(bases[unitPieces].second);
        }, [&] {
            constexpr std::size_t parts = 64;
            std::vector<uint32_t> partStarts(parts + 1);
            for (const uint32_t tag : tags) ++partStarts[(tag >> 26) + 1];
            for (std::size_t g = 0; g < parts; ++g) partStarts[g + 1] += partStarts[g];
            std::vector<uint32_t> byPart(freeCount);
            {
                std::vector<uint32_t> next(partStarts.begin(), partStarts.end() - 1);
                for (std::size_t i = 0; i < freeCount; ++i) byPart[next[tags[i] >> 26]++] = static_cast<uint32_t>(i);
            }
            // The new findings are numbered in order a piece of the free texts at a time: what
            // each piece adds is counted by part as they are sorted out.
            constexpr std::size_t numberPiece = 2048;
            const std::size_t numberPieces = (pendingCount + numberPiece - 1) / numberPiece;
            std::vector<DistinctFindings::Counts> added(parts * numberPieces);  // by part, then piece
            parallel::forEach(parts, 1, [&](std::size_t begin, std::size_t end) {
                for (std::size_t g = begin; g < end; ++g) {
                    detail::SlotIndex met;  // the part's new findings, by number of their places in `places`
                    std::vector<uint32_t> places;
                    constexpr std::size_t ahead = 8;
                    for (uint32_t k = partStarts[g]; k < partStarts[g + 1]; ++k) {
                        // Sorting out waits on memory: the interned findings' index is asked for
                        // a few findings ahead.
                        if (k + ahead < partStarts[g + 1]) distinct_.prefetch(tags[byPart[k + ahead]]);
                        const uint32_t i = byPart[k];
                        const Finding& f = *freeFindings[i];
                        if (const uint32_t known = distinct_.find(f, tags[i]); known != DistinctFindings::none) {
                            sorted[i] = known;
                            continue;
                        }
                        met.makeRoom(places.size());
                        auto& slot = met.locate(tags[i], [&](std::size_t n) {
                            const Finding& before = *freeFindings[places[n]];
                            return plansAlike(before.kind, before.text, before.nameParts,
                                              before.address ? &*before.address : nullptr, f);
                        });
                        if (slot.entry != 0) {
                            sorted[i] = metFree | places[slot.entry - 1];
                            continue;
                        }
                        detail::SlotIndex::fill(slot, places.size(), tags[i]);
                        places.push_back(i);
                        sorted[i] = isNew;
                        added[g * numberPieces + textOf[i] / numberPiece].count(f);
                    }
                }
            });
            // Then numbered in order, a piece of the free texts at a time on every core: a new
            // finding takes the next number, given by the new ones of the pieces before it, and
            // those met before take the number of the first of them (as they are written out).
            distinct_.doneInterning();
            std::vector<DistinctFindings::Counts> newBefore(numberPieces + 1);
            for (std::size_t q = 0; q < numberPieces; ++q) {
                newBefore[q + 1] = newBefore[q];
                for (std::size_t g = 0; g < parts; ++g) newBefore[q + 1] += added[g * numberPieces + q];
            }
            distinct_.beginAdding(newBefore[numberPieces]);
            // The interned findings' tables give back the room they grew into meanwhile: adding
            // reads none of them.
            parallel::alongside([&] { distinct_.shrinkInterned(); }, [&] {
                parallel::forEach(numberPieces, 1, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t q = begin; q < end; ++q) {
                        DistinctFindings::Counts at = newBefore[q];
                        for (std::size_t p = q * numberPiece; p < std::min(pendingCount, (q + 1) * numberPiece); ++p)
                            for (std::size_t k = 0; k < pending_[p].size(); ++k) {
                                const std::size_t i = starts[p] + k;
                                const uint32_t s = sorted[i];
                                if (s == isNew) {
                                    Finding& f = pending_[p][k];
                                    DistinctFindings::Counts one;
                                    one.count(f);
                                    freeOccurrences[i].finding = distinct_.addAt(at, std::move(f));
                                    at += one;
                                } else if (!(s & metFree)) {
                                    freeOccurrences[i].finding = s;
                                }
                            }
                    }
                });
            });
            // What is left of the free texts' findings goes on a thread of its own while the scan
            // goes on: freeing it is no phase's work.
            pendingGoing_.start(std::move(pending_));
        });
        distinct_.doneAdding();

        // Then every unit's occurrences, each piece of the units where one walk would have put
        // them.
        parallel::forEach(unitPieces, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t q = begin; q < end; ++q) {
                auto place = static_cast<uint32_t>(bases[q].first);
                std::size_t at = bases[q].second;
                for (std::size_t u = q * unitPiece; u < std::min(units_.size(), (q + 1) * unitPiece); ++u) {
                    const Unit& unit = units_[u];
                    const std::size_t count = occurrencesOf(unit);
                    if (count == 0) continue;
                    Place& p = unitPlaces_[place];
                    p = unit;
                    p.freeText = unit.freeText && unit.words >= freeTextWords;
                    if (unit.pending == UINT32_MAX) {
                        for (std::size_t k = 0; k < count; ++k) {
                            Occurrence& o = all_[at++];
                            o = typed_[unit.first + k];
                            o.unit = place;
                        }
                    } else {
                        for (std::size_t k = 0, i = starts[unit.pending]; k < count; ++k, ++i) {
                            Occurrence& o = all_[at++];
                            o = freeOccurrences[i];
                            o.unit = place;
                            if (const uint32_t s = sorted[i]; s != isNew && (s & metFree))
                                o.finding = freeOccurrences[s & ~metFree].finding;
                        }
                    }
                    ++place;
                }
            }
        });
    }

    void releaseCollecting() {
        pendingGoing_.finish();
        release(typed_);
        release(pending_);
        release(pendingTexts_);
        release(units_);
    }

    // The text of a place, where the document or the loose strings keep it.
    std::u16string_view textAt(const Place& place) const {
        return place.inCell ? grids_[place.sheet][place.row][place.column].text
                            : std::u16string_view(looseStrings_[place.row]);
    }

    // The values found are reserved: no stand-in may equal one of them. Their group keys are
    // worked out on every core, a piece of the findings at a time, each piece's keys one after
    // another in one text of its own, and reserved in order on this thread as each piece is
    // ready, while the later pieces are worked out.
    void reserveFoundValues() {
        constexpr std::size_t piece = 1024;
        const std::size_t count = distinct_.size();
        struct Keys {
            std::u16string chars;
            std::vector<uint32_t> ends;  // where each key ends in `chars`
            void add(const std::u16string& key) {
                chars += key;
                ends.push_back(static_cast<uint32_t>(chars.size()));
            }
        };
        const std::size_t pieces = (count + piece - 1) / piece;
        std::vector<Keys> keys(pieces);
        // Set once a piece's keys are there, or once none will come (`failed`).
        std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[pieces]);
        for (std::size_t p = 0; p < pieces; ++p) ready[p].store(false, std::memory_order_relaxed);
        std::atomic<bool> failed{false};
        auto workOut = [&] {
            try {
                parallel::forEach(pieces, 1, [&](std::size_t begin, std::size_t end) {
                    for (std::size_t p = begin; p < end; ++p) {
                        Keys& out = keys[p];
                        for (std::size_t i = p * piece; i < std::min(count, (p + 1) * piece); ++i) {
                            const auto f = static_cast<uint32_t>(i);
                            switch (distinct_.kind(f)) {
                            case ValueKind::email: out.add(ProjectKey::groupKey(distinct_.text(f), EntryKind::email)); break;
                            case ValueKind::phone: out.add(ProjectKey::groupKey(distinct_.text(f), EntryKind::phone)); break;
                            case ValueKind::address:
                                if (const AddressParts* address = distinct_.address(f)) {
                                    if (address->street) {
                                        // The street as found and as it will be mapped, without its unit.
                                        out.add(ProjectKey::groupKey(*address->street, EntryKind::street));
                                        out.add(ProjectKey::groupKey(streetWithoutUnit(*address->street), EntryKind::street));
                                    }
                                    if (address->zip) out.add(ProjectKey::groupKey(*address->zip, EntryKind::zip));
                                }
                                break;
                            case ValueKind::name: break;
                            }
                        }
                        ready[p].store(true, std::memory_order_release);
                        ready[p].notify_one();
                    }
                });
            } catch (...) {
                // The pieces not worked out will never be: the reserving stops.
                failed.store(true, std::memory_order_relaxed);
                for (std::size_t p = 0; p < pieces; ++p) {
                    ready[p].store(true, std::memory_order_release);
                    ready[p].notify_one();
                }
                throw;
            }
        };
        auto insertAll = [&] {
            for (std::size_t p = 0; p < pieces; ++p) {
                ready[p].wait(false, std::memory_order_acquire);
                if (failed.load(std::memory_order_relaxed)) return;
                const std::u16string_view chars = keys[p].chars;
                uint32_t at = 0;
                for (const uint32_t end : keys[p].ends) {
                    reserved_.values.insert(chars.substr(at, end - at));
                    at = end;
                }
                release(keys[p]);
            }
        };
        parallel::alongside(workOut, insertAll);
    }

    // What planning findings of some kinds writes: their items, numbered from 0 in the order
    // they were first met, and the places of their entries in the key it planned with.
    struct Lane {
        ProjectKey* key = nullptr;
        std::optional<ProjectKey> ownKey;  // a copy of the working key, when not that one
        std::size_t keyBase = 0;           // the entries the key held when the lane began
        uint64_t drawsBase = 0;
        detail::SlotIndex itemIndex;       // id → item position; the ids are those in itemIDs
        std::vector<SharedText> itemIDs;
        std::vector<Tally> tallies;
        std::vector<FirstOccurrence> firsts;
        std::vector<std::pair<uint32_t, uint32_t>> itemEntries;  // as itemEntries_
        std::exception_ptr failed;

        void reserve(std::size_t items) {
            firsts.reserve(items);
            itemIndex.reserve(items);
            itemIDs.reserve(items);
            tallies.reserve(items);
        }
    };

    // What planning works out from a distinct finding alone, before its lane reaches it: its
    // item id and the id's tag, and scrubber::prepareFinding of it.
    struct Prepared {
        uint32_t finding = 0;
        bool identified = false;  // id and idTag are there
        uint32_t idTag = 0;
        std::u16string id;
        std::unique_ptr<scrubber::PreparedFinding> draws;  // apart: most findings have none
    };

    // The distinct findings at these positions of `all_`, in the order first met.
    std::vector<Prepared> firstMet(const std::vector<uint32_t>& positions) const {
        std::vector<bool> met(distinct_.size());
        std::vector<Prepared> ready;
        for (const uint32_t o : positions)
            if (const uint32_t f = all_[o].finding; !met[f]) {
                met[f] = true;
                ready.push_back(Prepared{f, false, 0, {}, nullptr});
            }
        return ready;
    }

    void prepareID(Prepared& p) const {
        p.id = scrubber::itemID(distinct_.kind(p.finding), distinct_.text(p.finding));
        p.idTag = detail::SlotIndex::textTag(p.id);
        p.identified = true;
    }

    // Prepared for drawing with `key`.
    void prepareDraws(Prepared& p, const ProjectKey& key) const {
        p.draws = std::make_unique<scrubber::PreparedFinding>(scrubber::prepareFinding(
            distinct_.kind(p.finding), distinct_.text(p.finding), distinct_.address(p.finding), key));
    }

    // The distinct findings at these positions, with their ids, on up to `threads` threads;
    // with `key`, prepared for drawing with it too.
    std::vector<Prepared> prepare(const std::vector<uint32_t>& positions, std::size_t threads,
                                  const ProjectKey* key) const {
        std::vector<Prepared> ready = firstMet(positions);
        const std::size_t grain = std::max<std::size_t>(256,
                                                        (ready.size() + threads - 1) / std::max<std::size_t>(threads, 1));
        parallel::forEach(ready.size(), grain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                prepareID(ready[i]);
                if (key) prepareDraws(ready[i], *key);
            }
        });
        return ready;
    }

    // Findings prepared on other threads while their lane plans them, a piece at a time in
    // order: the lane takes a finding once its piece is done. Until then only the preparing
    // thread reads the finding.
    struct Ahead {
        static constexpr std::size_t piece = 128;
        explicit Ahead(std::size_t findings)
            : pieces((findings + piece - 1) / piece), done(std::make_unique<std::atomic<bool>[]>(pieces)) {}
        std::size_t pieces;
        std::unique_ptr<std::atomic<bool>[]> done;  // by piece
        std::atomic<std::size_t> next{0};           // the next piece to prepare
        // Waits until the piece of the i-th finding is done.
        void waitFor(std::size_t i) const { done[i / piece].wait(false, std::memory_order_acquire); }
    };

    // Calls work(ready[i]) for the pieces of `ready` as they come, until none is left; run on
    // several threads at once.
    template <class Work>
    static void prepareAhead(std::vector<Prepared>& ready, Ahead& ahead, Work work) {
        for (std::size_t p; (p = ahead.next.fetch_add(1, std::memory_order_relaxed)) < ahead.pieces;) {
            try {
                for (std::size_t i = p * Ahead::piece; i < std::min(ready.size(), (p + 1) * Ahead::piece); ++i)
                    work(ready[i]);
            } catch (...) {
                // Those left unprepared are planned as they would be without.
            }
            ahead.done[p].store(true, std::memory_order_release);
            ahead.done[p].notify_all();
        }
    }

    static constexpr auto nameKind = static_cast<std::size_t>(ValueKind::name);
    static constexpr auto emailKind = static_cast<std::size_t>(ValueKind::email);
    static constexpr auto phoneKind = static_cast<std::size_t>(ValueKind::phone);
    static constexpr auto addressKind = static_cast<std::size_t>(ValueKind::address);

    // Planning: names first, then e-mails, phones and addresses, each in document order. A
    // stand-in depends on those drawn before it only through the key's entries of some kinds:
    // a phone number's on phone numbers, an address's on names, towns and streets (and its ZIP
    // on ZIPs), an e-mail address's on names and e-mail addresses. So the phone numbers are
    // planned beside the names with a copy of the key as it was before them; once the names
    // are planned, the e-mail addresses are planned with the working key while the addresses
    // are planned beside them with a copy of it. Their entries then join the working key in
    // that order, which gives the key, items and stand-ins of planning one kind after another.
    void plan(bool planKept) {
        std::array<std::vector<uint32_t>, 4> occurrences;  // positions in `all_`, by kind
        for (uint32_t o = 0; o < all_.size(); ++o)
            occurrences[static_cast<std::size_t>(distinct_.kind(all_[o].finding))].push_back(o);
        std::array<std::size_t, 4> findings{};  // distinct findings by kind
        for (uint32_t f = 0; f < distinct_.size(); ++f) ++findings[static_cast<std::size_t>(distinct_.kind(f))];
        plannings_.resize(distinct_.size());
        if (planKept) {
            // No finding is lent to planning, which would let them go as it went: they go
            // beside the reuse instead.
            parallel::alongside([&] { distinct_.dropFindings(); },
                                [&] {
                                    reusePlan(memo_->plan, occurrences);
                                    keepPlan();
                                });
            return;
        }

        // Names and e-mail addresses write into the scan's own tables; at most one item per
        // distinct finding: room never filled is never touched.
        Lane main;
        main.key = &working_;
        main.itemIDs = std::move(itemIDs_);
        main.tallies = std::move(tallies_);
        main.firsts = std::move(firsts_);
        main.itemEntries = std::move(itemEntries_);
        main.reserve(distinct_.size());

        if (parallel::workerCount() > 1) {
            planAtOnce(occurrences, findings, main);
        } else {
            // On one thread the kinds are planned one after another with the working key
            // itself: copies of it would only take room.
            for (const std::size_t kind : {nameKind, emailKind, phoneKind, addressKind})
                planFindings(occurrences[kind], main);
        }
        itemIDs_ = std::move(main.itemIDs);
        tallies_ = std::move(main.tallies);
        firsts_ = std::move(main.firsts);
        itemEntries_ = std::move(main.itemEntries);
        if (memo_) keepPlan();
    }

    // Whether the memo's plan was made from what this scan would plan from.
    bool keptPlanHolds() {
        planInput_ = planInput();
        return memo_->plan.madeFrom(planInput_, key_.revision(), reserved_.words);
    }

    // A digest of what planning reads of the findings: each distinct finding in number order
    // (kind, text, name parts, address components), and the order each kind meets them in.
    // Every field is written with its length, so that no two inputs give the same bytes.
    crypto::Digest planInput() const {
        auto number = [](std::string& out, uint64_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); };
        auto text = [&](std::string& out, std::u16string_view t) {
            number(out, t.size());
            out.append(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(char16_t));
        };
        constexpr std::size_t piece = 4096;
        const std::size_t count = distinct_.size();
        const std::size_t pieces = (count + piece - 1) / piece;
        std::vector<crypto::Digest> digests(pieces + 1);
        parallel::forEach(pieces, 1, [&](std::size_t begin, std::size_t end) {
            std::string bytes;
            for (std::size_t p = begin; p < end; ++p) {
                bytes.clear();
                for (std::size_t i = p * piece; i < std::min(count, (p + 1) * piece); ++i) {
                    const auto f = static_cast<uint32_t>(i);
                    number(bytes, static_cast<uint64_t>(distinct_.kind(f)));
                    text(bytes, distinct_.text(f));
                    const auto& parts = distinct_.nameParts(f);
                    number(bytes, parts.size());
                    for (const NamePart& part : parts) {
                        number(bytes, part.range.lower);
                        number(bytes, part.range.upper);
                        number(bytes, static_cast<uint64_t>(part.role));
                        text(bytes, part.word);
                    }
                    const AddressParts* address = distinct_.address(f);
                    number(bytes, address != nullptr);
                    if (address)
                        for (const auto* component : {&address->street, &address->city, &address->state, &address->zip}) {
                            number(bytes, component->has_value());
                            if (*component) text(bytes, **component);
                        }
                }
                digests[p] = crypto::sha256(bytes);
            }
        });
        std::array<std::vector<uint32_t>, 4> byKind;  // the findings each kind meets, in order
        std::vector<bool> met(count);
        for (const Occurrence& o : all_)
            if (!met[o.finding]) {
                met[o.finding] = true;
                byKind[static_cast<std::size_t>(distinct_.kind(o.finding))].push_back(o.finding);
            }
        std::string order;
        number(order, count);
        for (const auto& findings : byKind) {
            for (const uint32_t f : findings) number(order, f);
            number(order, UINT64_MAX);
        }
        digests[pieces] = crypto::sha256(order);
        return crypto::sha256(std::string_view(reinterpret_cast<const char*>(digests.data()),
                                               digests.size() * sizeof(crypto::Digest)));
    }

    // The plan the last scan made from the same input: stand-ins, items, entries and key are
    // taken as they are; each item's first cell and its counts, which read where the
    // occurrences stand, are worked out again, in planning order.
    void reusePlan(detail::PlanMemo& kept, const std::array<std::vector<uint32_t>, 4>& occurrences) {
        plannings_ = std::move(kept.plannings);
        itemIDs_ = std::move(kept.itemIDs);
        itemEntries_ = std::move(kept.itemEntries);
        const std::vector<bool> alreadyInKey = std::move(kept.alreadyInKey);
        reusedKey_ = std::move(kept.key);
        release(kept);
        if (plannings_.size() != distinct_.size() || alreadyInKey.size() != itemIDs_.size())
            throw std::logic_error("a plan kept for other findings");
        tallies_.assign(itemIDs_.size(), Tally{});
        firsts_.reserve(itemIDs_.size());
        for (const std::size_t kind : {nameKind, emailKind, phoneKind, addressKind})
            for (const uint32_t o : occurrences[kind]) {
                const Occurrence& occurrence = all_[o];
                const auto& known = plannings_[occurrence.finding];
                if (!known) throw std::logic_error("a finding the kept plan lacks");
                if (known->item == std::u16string::npos) continue;
                const Place& unit = unitPlaces_[occurrence.unit];
                if (known->item == firsts_.size())
                    firsts_.push_back(FirstOccurrence{known->text, known->standIn, unit.cell(),
                                                      distinct_.kind(occurrence.finding), alreadyInKey[known->item]});
                else if (known->item > firsts_.size())
                    throw std::logic_error("items planned out of order");
                Tally& tally = tallies_[known->item];
                ++tally.count;
                tally.inFreeText = tally.inFreeText || unit.freeText;
            }
        if (firsts_.size() != itemIDs_.size()) throw std::logic_error("an item no finding rests on");
    }

    // What the memo keeps of this plan once the scan is done; the texts are shared, not copied.
    void keepPlan() {
        kept_.plannings = plannings_;
        kept_.itemIDs = itemIDs_;
        kept_.alreadyInKey.resize(firsts_.size());
        for (std::size_t i = 0; i < firsts_.size(); ++i) kept_.alreadyInKey[i] = firsts_[i].alreadyInKey;
        kept_.itemEntries = itemEntries_;
        // Planning was the last to read the reserved words.
        kept_.words = std::move(reserved_.words);
        kept_.findings = planInput_;
        kept_.keyRevision = key_.revision();
    }

    // The memo takes the kept plan, with the planned key the result holds.
    void rememberPlan() {
        if (!memo_ || !result_.plannedKey) return;
        kept_.key = result_.plannedKey;
        memo_->plan = std::move(kept_);
    }

    // The phone numbers beside the names with a copy of the key, then the addresses beside the
    // e-mail addresses with a copy of the working key; the copies' entries and items then
    // follow the e-mail addresses', the phone numbers' as soon as both are planned. What a
    // lane works out from a finding alone is worked out ahead of it on the other cores.
    void planAtOnce(const std::array<std::vector<uint32_t>, 4>& occurrences, const std::array<std::size_t, 4>& findings,
                    Lane& main) {
        // The copy takes tables of its own here, with room for every entry its lane can add (one
        // per phone number, three per address), before its lane starts: the working key then
        // changes its own alone, and no lane reads them while another writes.
        auto startLane = [&](Lane& lane, std::size_t kind) {
            lane.key = &lane.ownKey.emplace(working_);
            lane.keyBase = lane.key->count();
            lane.drawsBase = lane.key->drawsMade();
            lane.key->reserve(lane.keyBase + (kind == addressKind ? 3 : 1) * findings[kind]);
            lane.reserve(findings[kind]);
        };
        auto run = [&](Lane& lane, std::size_t kind, std::vector<Prepared>* ready, const Ahead* ahead) {
            try {
                planFindings(occurrences[kind], lane, ready, ahead);
            } catch (...) {
                lane.failed = std::current_exception();
            }
        };
        // Two threads plan at a time; the others prepare.
        const std::size_t preparing = std::max<std::size_t>(parallel::workerCount(), 3) - 2;
        Lane phones, addresses;
        std::atomic<bool> phonesDone{false};
        std::array<std::size_t, 4> itemOffsets{};
        std::vector<Prepared> namesReady = firstMet(occurrences[nameKind]), emailsReady, addressesReady;
        Ahead namesAhead(namesReady.size());
        startLane(phones, phoneKind);
        parallel::alongside(
            [&] {
                run(phones, phoneKind, nullptr, nullptr);
                phonesDone.store(true, std::memory_order_release);
                phonesDone.notify_one();
            },
            [&] {
                // The names' ids as the names are planned, then the other kinds' ids and the
                // addresses' layouts and first candidates, which read the secret alone.
                parallel::alongside(
                    [&] {
                        parallel::forEach(preparing, 1, [&](std::size_t, std::size_t) {
                            prepareAhead(namesReady, namesAhead, [&](Prepared& p) { prepareID(p); });
                        });
                        addressesReady = prepare(occurrences[addressKind], preparing, &key_);
                        emailsReady = prepare(occurrences[emailKind], preparing, nullptr);
                    },
                    [&] { run(main, nameKind, &namesReady, &namesAhead); });
                release(namesReady);
                if (main.failed) return;
                startLane(addresses, addressKind);
                parallel::alongside([&] { run(addresses, addressKind, &addressesReady, nullptr); },
                                    [&] {
                                        planEmails(occurrences[emailKind], main, emailsReady, preparing);
                                        if (main.failed) return;
                                        phonesDone.wait(false, std::memory_order_acquire);
                                        if (phones.failed) return;
                                        // With room for the addresses too.
                                        working_.reserve(working_.count() + phones.key->count() - phones.keyBase +
                                                         3 * findings[addressKind]);
                                        itemOffsets[phoneKind] = mergeLane(phones, main);
                                    });
            });
        // A kind that ran out of stand-ins stops planning where one kind after another would.
        for (const Lane* lane : {&main, &phones, &addresses})
            if (lane->failed) std::rethrow_exception(lane->failed);
        // What the lanes let go of lies with the threads they ran on, where this thread cannot
        // reuse it: it goes back to the system while the addresses join the working key.
        parallel::alongside(
            [&] {
                release(addressesReady);
                memory::releaseFreePages();
            },
            [&] { itemOffsets[addressKind] = mergeLane(addresses, main); });
        for (uint32_t f = 0; f < distinct_.size(); ++f)
            if (auto& planning = plannings_[f]; planning && planning->item != std::u16string::npos)
                planning->item += itemOffsets[static_cast<std::size_t>(distinct_.kind(f))];
    }

    // The e-mail addresses with the working key, once the names are planned. The first
    // candidate of each reads the names' stand-ins: it is worked out ahead of the planning on
    // `preparing` threads, with a copy of the key that holds them in tables of its own.
    void planEmails(const std::vector<uint32_t>& positions, Lane& main, std::vector<Prepared>& ready,
                    std::size_t preparing) {
        ProjectKey names(working_);
        names.reserve(names.count() + 1);
        Ahead ahead(ready.size());
        parallel::alongside(
            [&] {
                parallel::forEach(preparing, 1, [&](std::size_t, std::size_t) {
                    prepareAhead(ready, ahead, [&](Prepared& p) { prepareDraws(p, names); });
                });
            },
            [&] {
                try {
                    planFindings(positions, main, &ready, &ahead);
                } catch (...) {
                    main.failed = std::current_exception();
                }
            });
        release(ready);
    }

    // The lane's items follow those planned before, and its new entries those of the working
    // key; gives the place of its first item.
    uint32_t mergeLane(Lane& lane, Lane& main) {
        const auto itemOffset = static_cast<uint32_t>(main.itemIDs.size());
        const auto keyOffset = static_cast<uint32_t>(working_.count());
        working_.addGrownEntries(std::move(*lane.key), lane.keyBase, lane.drawsBase);
        for (auto& id : lane.itemIDs) main.itemIDs.push_back(std::move(id));
        main.tallies.insert(main.tallies.end(), lane.tallies.begin(), lane.tallies.end());
        for (auto& first : lane.firsts) main.firsts.push_back(std::move(first));
        for (const auto& [item, place] : lane.itemEntries)
            main.itemEntries.emplace_back(item + itemOffset,
                                          place < lane.keyBase ? place : place - lane.keyBase + keyOffset);
        lane = Lane();
        return itemOffset;
    }

    // Plans the occurrences at these positions of `all_` in order, with the lane's key.
    // The distinct findings among them, when `ready`, are those prepare() gave, in that order.
    // With `beforehand`, each is taken once prepareAhead() is done with it.
    void planFindings(const std::vector<uint32_t>& positions, Lane& lane, std::vector<Prepared>* ready = nullptr,
                      const Ahead* beforehand = nullptr) {
        // The loop below reads these tables only: local names keep them out of memory's way.
        const std::vector<Occurrence>& all = all_;
        const std::vector<Place>& unitPlaces = unitPlaces_;
        std::vector<std::optional<Planning>>& plannings = plannings_;
        std::vector<Tally>& tallies = lane.tallies;
        ProjectKey& key = *lane.key;
        // Most occurrences plan as one before them did, and then the loop waits on memory: their
        // planning, unit and tally lie anywhere. Those a few steps ahead are asked for early, in
        // two stages, as the second reads what the first fetched.
        constexpr std::size_t ahead = 8;
        std::vector<uint32_t> entries;  // of one finding, reused
        std::size_t nextReady = 0;
        for (std::size_t j = 0; j < positions.size(); ++j) {
            if (j + 2 * ahead < positions.size()) {
                const Occurrence& later = all[positions[j + 2 * ahead]];
                __builtin_prefetch(&plannings[later.finding]);
                __builtin_prefetch(&unitPlaces[later.unit]);
            }
            if (j + ahead < positions.size()) {
                const Occurrence& soon = all[positions[j + ahead]];
                if (const auto& planning = plannings[soon.finding]; planning && planning->item != std::u16string::npos)
                    __builtin_prefetch(&tallies[planning->item], 1);
            }
            const Occurrence& occurrence = all[positions[j]];
            const Place& unit = unitPlaces[occurrence.unit];
            auto& known = plannings[occurrence.finding];
            if (!known) {
                if (beforehand) beforehand->waitFor(nextReady);
                Prepared own{occurrence.finding, false, 0, {}, nullptr};
                Prepared& prepared = ready ? (*ready)[nextReady++] : own;
                if (prepared.finding != occurrence.finding) throw std::logic_error("findings planned out of order");
                if (!prepared.identified) prepareID(prepared);
                Finding f = distinct_.lend(occurrence.finding);
                std::u16string id = std::move(prepared.id);
                // The item's slot is asked for while the finding is planned.
                const uint32_t idTag = prepared.idTag;
                lane.itemIndex.prefetch(idTag);
                entries.clear();
                std::u16string standIn = scrubber::planPlaces(f, key, reserved_, entries,
                                                              prepared.draws.get());
                prepared.draws.reset();
                if (text::canonicallyEqual(standIn, f.text)) {
                    known = Planning{std::u16string::npos, {}, {}};
                    distinct_.donePlanning(occurrence.finding, std::move(f));
                    continue;
                }
                const auto [position, isNew] = lane.itemIndex.numberText(
                    lane.itemIDs.size(), idTag, id, [&](std::size_t i) { return lane.itemIDs[i].str(); });
                known = Planning{position, std::move(standIn), f.text};
                if (isNew) {
                    lane.firsts.push_back(FirstOccurrence{known->text, known->standIn, unit.cell(), f.kind,
                                                          Scrubber::isAlreadyInKey(f, key_)});
                    lane.itemIDs.emplace_back(std::move(id));
                    tallies.emplace_back();
                }
                for (uint32_t e : entries) lane.itemEntries.emplace_back(static_cast<uint32_t>(position), e);
                distinct_.donePlanning(occurrence.finding, std::move(f));
            }
            if (known->item == std::u16string::npos) continue;
            Tally& tally = tallies[known->item];
            ++tally.count;
            tally.inFreeText = tally.inFreeText || unit.freeText;
        }
    }

    // Conflicts: stand-ins of the key that the document uses as ordinary words.
    void findConflicts() {
        // The findings' words are read only once a word is a stand-in at all.
        std::optional<CanonicalSet> findingWords;
        std::optional<std::unordered_map<std::u16string, std::size_t, TextHash, std::equal_to<>>> firstByStandIn;
        for (const auto& w : reserved_.words) {
            if (!key_.isStandIn(w, EntryKind::firstName)) continue;
            if (!findingWords) {
                findingWords.emplace();
                for (uint32_t i = 0; i < distinct_.size(); ++i)
                    addLowerCasedWords(distinct_.text(i), *findingWords, wordRanges_, wordBuffer_);
            }
            if (findingWords->contains(w)) continue;
            if (!firstByStandIn) {
                firstByStandIn.emplace();
                const auto& entries = key_.entries();
                for (std::size_t i = 0; i < entries.size(); ++i)
                    firstByStandIn->try_emplace(canonicalKey(ProjectKey::normalized(entries[i].standIn, entries[i].kind)), i);
            }
            if (auto it = firstByStandIn->find(w); it != firstByStandIn->end())
                result_.conflicts.push_back(key_.entries()[it->second].standIn);
        }
        std::sort(result_.conflicts.begin(), result_.conflicts.end(), [](const auto& a, const auto& b) {
            return codePointLess(text::nfc(a), text::nfc(b));
        });
    }

    void releasePlanning() {
        distinct_.dropAll();
        release(reserved_);
    }

    // Fills the lists of groups [begin, end) of these groups of occurrences, from `start` on
    // in `all_`.
    template <class Group>
    void fillLists(std::span<Group> groups, std::size_t begin, std::size_t end, const uint32_t* items,
                   std::size_t start) const {
        const std::vector<Occurrence>& all = all_;
        // Filling waits on memory: an occurrence's planning and item id lie anywhere, and
        // so do the texts whose copies it counts. They are asked for a few groups ahead,
        // in two stages, as the second reads what the first fetched.
        constexpr std::size_t ahead = 8;
        auto firstItem = [&](std::size_t g) {
            for (std::size_t i = groups[g].begin; i < groups[g].end; ++i)
                if (items[i] != none) return i;
            return std::size_t(groups[g].end);
        };
        for (std::size_t g = begin; g < end; ++g) {
            if (g + 2 * ahead < end) {
                if (const std::size_t i = firstItem(g + 2 * ahead); i < groups[g + 2 * ahead].end) {
                    __builtin_prefetch(&plannings_[all[start + i].finding]);
                    __builtin_prefetch(&itemIDs_[items[i]]);
                }
            }
            if (g + ahead < end) {
                if (const std::size_t i = firstItem(g + ahead); i < groups[g + ahead].end) {
                    const Planning& planning = *plannings_[all[start + i].finding];
                    planning.standIn.prefetch();
                    planning.text.prefetch();
                    itemIDs_[items[i]].prefetch();
                }
            }
            Scan::PlannedList& list = *groups[g].list;
            const std::size_t count = groups[g].count;
            const Place& unit = unitPlaces_[all[start + groups[g].begin].unit];
            auto add = [&](std::size_t i) {
                const Occurrence& occurrence = all[start + i];
                // What the range holds is almost always the finding's text, shared with its twins.
                const Planning& planning = *plannings_[occurrence.finding];
                const Range range = occurrence.range();
                list.push_back(Scan::Planned{
                    range, itemIDs_[items[i]], planning.standIn,
                    occurrence.differs() ? SharedText(textAt(unit).substr(range.lower, range.length())) : planning.text});
            };
            // One replacement has no order to keep.
            if (count == 1) {
                add(firstItem(g));
                continue;
            }
            list.reserve(count);
            for (const ValueKind kind : allValueKinds)
                for (std::size_t i = groups[g].begin; i < groups[g].end && list.size() < count; ++i)
                    if (items[i] != none && firsts_[items[i]].kind == kind) add(i);
        }
    }

    // The planned lists, made from the occurrences once planning's own tables are gone. The
    // occurrences of a unit lie together in document order, and a unit's list keeps them in
    // planning order: by kind, then in document order. A piece of the occurrences at a time,
    // the units with a list are found, their lists made in one stretch of room and filled, each
    // step on every core; this thread only makes the room and adds the loose strings' lists.
    void emitPlannedLists() {
        const std::vector<Occurrence>& all = all_;
        const std::vector<Place>& unitPlaces = unitPlaces_;
        // A piece of the occurrences is cut into chunks, each of which takes the units that
        // begin in it.
        constexpr std::size_t piece = 262144, chunk = 4096;
        struct Group {
            uint32_t begin, end;  // the occurrences of one unit, in the piece
            uint32_t count;       // those of them with an item
            Scan::PlannedList* list;
        };
        // By occurrence of the piece: its item position, or none. Then the piece's units with a
        // list, in order: those of cells, then those of loose strings. The room is written
        // first on every core.
        std::unique_ptr<uint32_t[]> items;
        std::unique_ptr<Group[]> groups;
        std::size_t room = 0;
        struct Chunk {
            std::size_t begin;
            uint32_t inCells, loose;  // its units with a list; then the place of its first
        };
        std::vector<Chunk> chunks;
        for (std::size_t start = 0; start < all.size();) {
            // A piece ends with the last occurrence of a unit.
            std::size_t stop = std::min(all.size(), start + piece);
            while (stop < all.size() && all[stop].unit == all[stop - 1].unit) ++stop;
            if (stop - start > room) {
                room = stop - start;
                items.reset();
                groups.reset();
                items = std::make_unique_for_overwrite<uint32_t[]>(room);
                groups = std::make_unique_for_overwrite<Group[]>(room);
            }
            chunks.assign((stop - start + chunk - 1) / chunk, Chunk{});
            auto chunkBegin = [&](std::size_t c) {
                std::size_t o = std::min(stop, start + c * chunk);
                while (o > start && o < stop && all[o].unit == all[o - 1].unit) ++o;
                return o;
            };
            // Walks the units that begin in a chunk, its occurrences [begin, end): visit(first,
            // end, count, unit) for each, the occurrences [first, end) of the piece, `count` of
            // them with an item.
            auto eachUnit = [&](std::size_t begin, std::size_t end, auto visit) {
                for (std::size_t o = begin; o < end;) {
                    const uint32_t u = all[o].unit;
                    std::size_t next = o + 1;
                    while (next < end && all[next].unit == u) ++next;
                    uint32_t count = 0;
                    for (std::size_t i = o; i < next; ++i) count += items[i - start] != none;
                    if (count > 0) visit(o - start, next - start, count, unitPlaces[u]);
                    o = next;
                }
            };
            parallel::forEach(chunks.size(), 1, [&](std::size_t c, std::size_t) {
                const std::size_t begin = chunkBegin(c), end = chunkBegin(c + 1);
                chunks[c].begin = begin;
                for (std::size_t o = begin; o < end; ++o) {
                    const std::size_t item = plannings_[all[o].finding]->item;
                    items[o - start] = item == std::u16string::npos ? none : static_cast<uint32_t>(item);
                }
                uint32_t cells = 0, others = 0;
                eachUnit(begin, end,
                         [&](std::size_t, std::size_t, uint32_t, const Place& unit) { ++(unit.inCell ? cells : others); });
                chunks[c].inCells = cells;
                chunks[c].loose = others;
            });
            uint32_t cells = 0, others = 0;
            for (Chunk& c : chunks) {
                c.inCells = std::exchange(cells, cells + c.inCells);
                c.loose = std::exchange(others, others + c.loose);
            }
            const std::span<Group> inCells(groups.get(), cells), loose(groups.get() + cells, others);
            parallel::forEach(chunks.size(), 1, [&](std::size_t c, std::size_t) {
                uint32_t cell = chunks[c].inCells, other = chunks[c].loose;
                const std::size_t end = c + 1 < chunks.size() ? chunks[c + 1].begin : stop;
                eachUnit(chunks[c].begin, end, [&](std::size_t first, std::size_t last, uint32_t count, const Place& unit) {
                    (unit.inCell ? inCells[cell++] : loose[other++]) = Group{static_cast<uint32_t>(first),
                                                                             static_cast<uint32_t>(last), count, nullptr};
                });
            });
            // Each distinct loose string is one unit.
            for (Group& group : loose)
                group.list = &result_.loosePlanned[looseStrings_[unitPlaces[all[start + group.begin].unit].row]];
            // Each cell is one unit, and units come in cell order: the cells' lists are made on
            // every core, in room made here, and a piece of them filled as soon as it is made,
            // while its room is at hand. A failure to fill one is passed on once every list is
            // made and counted.
            const std::size_t listed = result_.planned.size();
            std::exception_ptr failed;
            std::mutex failedLock;
            result_.planned.appendMany(
                inCells.size(), [&](std::size_t i) { return *unitPlaces[all[start + inCells[i].begin].unit].cell(); },
                [&](std::size_t n, const auto& make) {
                    parallel::forEach(n, 2048, [&](std::size_t begin, std::size_t end) {
                        make(begin, end);
                        const auto lists = result_.planned.begin() + static_cast<std::ptrdiff_t>(listed);
                        for (std::size_t i = begin; i < end; ++i)
                            inCells[i].list = &lists[static_cast<std::ptrdiff_t>(i)].second;
                        try {
                            fillLists(inCells, begin, end, items.get(), start);
                        } catch (...) {
                            const std::lock_guard lock(failedLock);
                            if (!failed) failed = std::current_exception();
                        }
                    });
                });
            if (failed) std::rethrow_exception(failed);
            parallel::forEach(loose.size(), 2048, [&](std::size_t begin, std::size_t end) {
                fillLists(loose, begin, end, items.get(), start);
            });
            start = stop;
        }
        // Two large blocks, gone at once, before the planned key is copied.
        release(all_);
        release(unitPlaces_);
    }

    // Planning's stand-ins and texts, a copy count each to take back.
    void releaseLists() { release(plannings_); }

    // The planned key, each item's entries, and the items.
    void emitItems() {
        // The items' table is one large block: it is placed now, while the room the planning
        // tables left is still whole, before the copies below split it.
        result_.items.reserve(firsts_.size());

        // Each item's entries, gathered in planning order. Findings planned alike share their
        // entries: each is listed once.
        std::vector<uint32_t> starts(itemIDs_.size() + 1);
        for (const auto& [item, place] : itemEntries_) ++starts[item + 1];
        std::size_t most = 0;
        for (std::size_t i = 0; i < itemIDs_.size(); ++i) {
            most = std::max<std::size_t>(most, starts[i + 1]);
            starts[i + 1] += starts[i];
        }
        std::vector<uint32_t> byItem(itemEntries_.size());
        {
            std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
            for (const auto& [item, place] : itemEntries_) byItem[next[item]++] = place;
        }
        release(itemEntries_);
        // The ids' tags are worked out on every core.
        std::vector<uint32_t> tags(itemIDs_.size());
        parallel::forEach(tags.size(), 4096, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) tags[i] = detail::SlotIndex::textTag(itemIDs_[i].str());
        });

        // The planned key is kept with the result, without the room it grew into; the scan's own
        // tables are gone by now, so the copies made here do not raise the peak.
        std::shared_ptr<ProjectKey> fitted;  // fitted to its room below
        result_.keyRevision = key_.revision();
        if (reusedKey_) {
            result_.plannedKey = std::move(reusedKey_);
        } else {
            fitted = std::make_shared<ProjectKey>(std::move(working_));
            result_.plannedKey = fitted;
        }
        result_.entriesByItem = PlannedEntries(result_.plannedKey);
        result_.entriesByItem.reserve(itemIDs_.size(), byItem.size());
        std::vector<uint32_t> list;  // of one item
        list.reserve(most);
        // The key is fitted on this thread while the items are written on another, which takes
        // no room of its own: every table it writes has its room already.
        parallel::alongside(
            [&] {
                // The ids are listed in order, the index asked for a few ids ahead.
                constexpr std::size_t ahead = 8;
                for (std::size_t i = 0; i < itemIDs_.size(); ++i) {
                    if (i + ahead < itemIDs_.size()) {
                        result_.entriesByItem.prefetch(tags[i + ahead]);
                        itemIDs_[i + ahead].prefetch();
                    }
                    list.clear();
                    for (uint32_t k = starts[i]; k < starts[i + 1]; ++k)
                        if (std::find(list.begin(), list.end(), byItem[k]) == list.end()) list.push_back(byItem[k]);
                    result_.entriesByItem.addShared(itemIDs_[i], tags[i], list);
                }
                // The items take the texts of the first occurrences over: no copy is counted.
                for (std::size_t i = 0; i < firsts_.size(); ++i) {
                    FirstOccurrence& first = firsts_[i];
                    result_.items.push_back(ReviewItem{std::move(itemIDs_[i]), first.kind, std::move(first.text),
                                                       std::move(first.standIn), tallies_[i].count, first.cell(),
                                                       tallies_[i].inFreeText, first.alreadyInKey});
                }
            },
            [&] {
                if (fitted) fitted->shrinkToFit();
            });
        release(firsts_);
        release(tallies_);
        release(itemIDs_);
    }

    // The document's own warnings, then one per label of phones stored as numbers.
    void emitWarnings() {
        result_.warnings = document_.warnings();
        std::vector<std::pair<std::u16string, std::pair<std::u16string, int64_t>>> labels(storedPhones_.begin(),
                                                                                           storedPhones_.end());
        std::sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return codePointLess(a.first, b.first); });
        for (const auto& [normal, label] : labels)
            result_.warnings.push_back(phoneWarning(label.second, label.first, locale_));
    }

    const Spreadsheet& document_;
    const ProjectKey& key_;
    const ScanOptions& options_;
    std::string_view locale_;
    ScanMemo::Table* memo_;
    std::unique_lock<std::mutex> memoLock_;
    Detector detector_;
    const bool textDocument_;
    Scan result_;
    Reserved reserved_;

    // Units view the cell texts where the document (or a view's own grid) keeps them, and the
    // loose strings, so the views and strings live as long as the scan.
    std::vector<GridView> grids_;
    std::vector<std::u16string> looseStrings_;
    std::vector<Range> wordRanges_;  // buffers reused from text to text
    std::u16string wordBuffer_;

    // Collecting.
    std::vector<Unit> units_;
    DistinctFindings distinct_;
    std::vector<Occurrence> typed_;               // occurrences of typed cells, in unit order
    std::vector<std::vector<Finding>> pending_;   // findings of free text, by Unit::pending
    std::vector<std::u16string_view> pendingTexts_;  // the texts, by Unit::pending
    detail::LetGo<std::vector<Finding>> pendingGoing_;  // pending_, once occurrences are gathered
    // Stored-number phone counts by label (NFC), with the label as first met.
    std::unordered_map<std::u16string, std::pair<std::u16string, int64_t>> storedPhones_;

    // Planning.
    std::vector<Occurrence> all_;    // every occurrence in document order
    std::vector<Place> unitPlaces_;  // by unit with an occurrence, as Occurrence::unit numbers them
    ProjectKey working_;
    std::vector<std::optional<Planning>> plannings_;  // by distinct finding
    std::vector<SharedText> itemIDs_;                 // by item position
    std::vector<Tally> tallies_;                      // by item position
    std::vector<FirstOccurrence> firsts_;             // by item position
    // The key entries each planned finding rests on, as (item position, place in the working
    // key), in planning order: a few per item, gathered by item once planning is done.
    std::vector<std::pair<uint32_t, uint32_t>> itemEntries_;
    // With a memo: the digest of what planning read, what the memo is to keep of the plan, and
    // the planned key of a plan taken from it.
    crypto::Digest planInput_{};
    detail::PlanMemo kept_;
    std::shared_ptr<const ProjectKey> reusedKey_;
};

}  // namespace

void Scrubber::observePhases(PhaseObserver observer) { phaseObserver.store(observer, std::memory_order_relaxed); }

Scan Scrubber::scan(const Spreadsheet& document, const ProjectKey& key, const ScanOptions& options,
                    std::string_view locale, std::unique_ptr<NameTagger> tagger, ScanMemo* memo) {
    return guarded(Stopped::Stage::working,
                   [&] { return ScanRun(document, key, options, locale, std::move(tagger), memo).run(); });
}

}  // namespace tavrel

std::size_t std::hash<tavrel::ReviewItem>::operator()(const tavrel::ReviewItem& item) const noexcept {
    std::size_t h = 0;
    auto feed = [&h](std::size_t v) { h = (h ^ v) * 1099511628211ull + 0x9e3779b97f4a7c15ull; };
    feed(std::hash<std::u16string_view>{}(item.id.str()));
    feed(std::hash<std::string_view>{}(tavrel::rawValue(item.kind)));
    feed(std::hash<std::u16string_view>{}(item.text.str()));
    feed(std::hash<std::u16string_view>{}(item.standIn.str()));
    feed(std::hash<int64_t>{}(item.count));
    if (!item.firstCell) {
        feed(0);
    } else {
        feed(1);
        feed(std::hash<int64_t>{}(item.firstCell->sheet));
        feed(std::hash<int64_t>{}(item.firstCell->row));
        feed(std::hash<int64_t>{}(item.firstCell->column));
    }
    feed(item.inFreeText);
    feed(item.alreadyInKey);
    return h;
}
