#pragma once
// The swap itself: every personal value of an opened document is grouped into review items,
// each occurrence gets its planned stand-in text, and an accepted scan is written into a copy
// (or into plain text) while the project key takes the planned mappings.
//
// A scan is a pure function of the document, the key and the options: stand-ins are drawn on
// a private copy of the key. Only apply and applyText change the caller's key, and only when
// the whole operation succeeds.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/detect/NameTagger.hpp"
#include "TavrelKit/core/Pools.hpp"
#include "TavrelKit/core/PositionIterator.hpp"
#include "TavrelKit/key/ProjectKey.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavrel {

struct Spreadsheet;

// What the user set before a scan.
struct ScanOptions {
    std::unordered_map<ColumnID, ColumnKind> columnKinds;  // override every guess
    std::vector<ExtraTerm> extraTerms;                      // always personal
    bool headerRow = true;  // the first row with text is a header (CSV/TSV and workbooks only)
    std::unordered_map<CellRef, std::vector<std::u16string>> cellNames;  // names marked in one cell

    // Texts compare under canonical equivalence.
    friend bool operator==(const ScanOptions& a, const ScanOptions& b);
};

// One distinct personal value of a document.
struct ReviewItem {
    std::u16string id;  // Scrubber::itemID: "name|…", "email|…", "phone|…" or "address|…"
    ValueKind kind = ValueKind::name;
    std::u16string text;     // as written at the first occurrence
    std::u16string standIn;  // planned for the first occurrence
    int64_t count = 0;       // occurrences that will be replaced
    std::optional<CellRef> firstCell;  // none when the first occurrence is a loose string
    bool inFreeText = false;  // some occurrence lies in free text of 4 or more words
    bool alreadyInKey = false;

    friend bool operator==(const ReviewItem&, const ReviewItem&) = default;
};

// An immutable text shared by its copies: the planned replacements of one value repeat the same
// id, stand-in and original text, hundreds of thousands of times in a large table. One block
// holds the count of copies and the characters, and a copy is one pointer.
class SharedText {
public:
    SharedText() noexcept = default;
    // Throws std::length_error past 2^32 − 1 characters.
    SharedText(std::u16string_view s);
    SharedText(const std::u16string& s) : SharedText(std::u16string_view(s)) {}
    SharedText(const char16_t* s) : SharedText(std::u16string_view(s)) {}
    SharedText(const SharedText& other) noexcept : block_(other.block_) {
        if (block_) block_->copies.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedText& operator=(SharedText other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedText() { drop(); }

    std::u16string_view str() const {
        return block_ ? std::u16string_view(reinterpret_cast<const char16_t*>(block_ + 1), block_->size)
                      : std::u16string_view();
    }
    operator std::u16string_view() const { return str(); }
    std::size_t size() const { return block_ ? block_->size : 0; }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    friend bool operator==(const SharedText& a, std::u16string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::u16string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char16_t* b) { return a.str() == b; }

private:
    // 32 bits each: a text is refused past 2^32 − 1 characters, and a copy takes 8 bytes, so
    // the copies of one text never count that far.
    struct Block {
        std::atomic<uint32_t> copies;
        uint32_t size;
        // the characters follow
    };
    void drop() noexcept;
    Block* block_ = nullptr;
};

// Per review-item id, the key entries its stand-ins rest on, without repeats, in the order they
// were first drawn: a map from id to entries, kept as places in one key's entries (numbers
// instead of copies). Ids iterate in the order they were added.
class PlannedEntries {
public:
    PlannedEntries() = default;
    explicit PlannedEntries(std::shared_ptr<const ProjectKey> key) : key_(std::move(key)) {}

    // Lists an id with the entries at these places of the key; an id listed before keeps its list.
    void add(std::u16string_view id, const std::vector<uint32_t>& places);
    // The same for an id kept elsewhere too: the text is shared instead of copied.
    void addShared(const SharedText& id, const std::vector<uint32_t>& places);
    void reserve(std::size_t ids, std::size_t places);

    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    bool contains(std::u16string_view id) const { return find(id) != npos; }
    // The id's entries; throws std::out_of_range for an id not listed, as a map does.
    std::vector<ProjectKey::Entry> at(std::u16string_view id) const;
    // The places of the id's entries in key()'s entries, or nothing for an id not listed.
    std::optional<std::pair<const uint32_t*, const uint32_t*>> places(std::u16string_view id) const;
    // The key the places are in; null for an empty map.
    const ProjectKey* key() const { return key_.get(); }

    // The id added i-th and its entries, 0 ≤ i < size().
    std::pair<std::u16string_view, std::vector<ProjectKey::Entry>> operator[](std::size_t i) const;
    using const_iterator =
        PositionIterator<const PlannedEntries*, std::pair<std::u16string_view, std::vector<ProjectKey::Entry>>>;
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The same ids with the same entries, in the same order.
    friend bool operator==(const PlannedEntries& a, const PlannedEntries& b);

private:
    static constexpr std::size_t npos = detail::SlotIndex::npos;
    std::size_t find(std::u16string_view id) const;
    std::vector<ProjectKey::Entry> entriesAt(std::size_t i) const;
    // Review-item ids repeat in the planned replacements and the items: each is held once.
    std::vector<SharedText> ids_;
    detail::SlotIndex index_;
    std::vector<uint32_t> starts_{0};  // ids_.size() + 1 of them
    std::vector<uint32_t> places_;
    std::shared_ptr<const ProjectKey> key_;
};

// Review-item ids the user chose to keep.
using ItemIDSet = std::unordered_set<std::u16string, TextHash, std::equal_to<>>;

struct Scan {
    // One planned replacement inside one cell text or loose string.
    struct Planned {
        Range range;          // UTF-16, in the text that was scanned
        SharedText item;      // the review item's id
        SharedText text;      // what goes into the range
        SharedText original;  // what the range held when scanned; a changed text is left alone
        friend bool operator==(const Planned&, const Planned&) = default;
    };

    // The planned replacements of one cell or loose string, read and grown as a vector is. Most
    // cells have one, and that one is kept in place: a large table has hundreds of thousands of
    // lists, and a vector would take an allocation for each.
    class PlannedList {
    public:
        using value_type = Planned;
        using size_type = std::size_t;
        using reference = Planned&;
        using const_reference = const Planned&;
        using iterator = Planned*;
        using const_iterator = const Planned*;

        PlannedList() noexcept {}
        PlannedList(std::initializer_list<Planned> items) {
            reserve(items.size());
            for (const Planned& p : items) push_back(p);
        }
        PlannedList(const PlannedList& other) {
            reserve(other.size());
            for (const Planned& p : other) push_back(p);
        }
        PlannedList(PlannedList&& other) noexcept { takeFrom(other); }
        PlannedList& operator=(const PlannedList& other) {
            if (this != &other) *this = PlannedList(other);
            return *this;
        }
        PlannedList& operator=(PlannedList&& other) noexcept {
            if (this != &other) {
                release();
                takeFrom(other);
            }
            return *this;
        }
        ~PlannedList() { release(); }

        std::size_t size() const noexcept { return size_; }
        bool empty() const noexcept { return size_ == 0; }
        std::size_t capacity() const noexcept { return capacity_; }
        Planned* data() noexcept { return capacity_ == 1 ? &one_ : many_; }
        const Planned* data() const noexcept { return capacity_ == 1 ? &one_ : many_; }
        iterator begin() noexcept { return data(); }
        iterator end() noexcept { return data() + size_; }
        const_iterator begin() const noexcept { return data(); }
        const_iterator end() const noexcept { return data() + size_; }
        Planned& operator[](std::size_t i) noexcept { return data()[i]; }
        const Planned& operator[](std::size_t i) const noexcept { return data()[i]; }

        // Throws std::length_error past 2^32 − 1 replacements.
        void reserve(std::size_t n);
        void push_back(Planned p) {
            if (size_ == capacity_) reserve(2 * std::size_t(capacity_));
            std::construct_at(data() + size_, std::move(p));
            ++size_;
        }

        friend bool operator==(const PlannedList& a, const PlannedList& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }

    private:
        void takeFrom(PlannedList& other) noexcept;
        void release() noexcept;

        union {
            Planned one_;    // while capacity_ is 1
            Planned* many_;  // otherwise
        };
        uint32_t size_ = 0;
        uint32_t capacity_ = 1;
    };

    // The planned lists of cells, read as a map from cell to list but kept in cell order
    // (sheet, row, column) in blocks of a few: a large table has a list for most of its cells,
    // and a map would take a node and a hash slot for each. The blocks are small, as the scan
    // adds the lists into the room its own tables left.
    class CellLists {
    public:
        using value_type = std::pair<CellRef, PlannedList>;
        using iterator = std::deque<value_type>::iterator;
        using const_iterator = std::deque<value_type>::const_iterator;

        // The cell's list, an empty one added in its place when the cell has none.
        PlannedList& operator[](const CellRef& cell);
        // Adds an empty list for a cell after every cell listed, in constant time, leaving the
        // lists added before where they are; throws std::invalid_argument for any other cell.
        PlannedList& append(const CellRef& cell);
        // Throws std::out_of_range for a cell without a list, as a map does.
        const PlannedList& at(const CellRef& cell) const;
        const_iterator find(const CellRef& cell) const;
        std::size_t size() const { return lists_.size(); }
        bool empty() const { return lists_.empty(); }
        const_iterator begin() const { return lists_.begin(); }
        const_iterator end() const { return lists_.end(); }
        iterator begin() { return lists_.begin(); }
        iterator end() { return lists_.end(); }
        friend bool operator==(const CellLists&, const CellLists&) = default;

    private:
        std::deque<value_type> lists_;  // by cell, each cell once
    };

    std::vector<ReviewItem> items;
    std::unordered_map<ColumnID, ColumnKind> columns;
    std::unordered_set<ColumnID> guessed;
    std::unordered_map<ColumnID, std::u16string> headers;
    std::vector<std::u16string> warnings;
    std::vector<std::u16string> conflicts;
    int64_t dataRows = 0;
    int64_t freeTextCells = 0;
    CellLists planned;
    std::unordered_map<std::u16string, PlannedList, TextHash, std::equal_to<>> loosePlanned;
    PlannedEntries entriesByItem;  // places in the planned key's entries
    // The key as planning left it, and the revision of the key it was copied from: merging
    // every item into that key unchanged takes it whole instead of entry by entry.
    std::shared_ptr<const ProjectKey> plannedKey;
    uint64_t keyRevision = 0;

    // The sum of every item's count.
    int64_t count() const;
    // The items of one kind, in item order.
    std::vector<ReviewItem> itemsOf(ValueKind kind) const;
    // The cell's text with its planned replacements, or nothing when none applies.
    std::optional<std::u16string> preview(const CellRef& cell, std::u16string_view text,
                                          const ItemIDSet& excluding) const;
    // The item of each planned replacement of the cell, in stored order.
    std::vector<std::u16string> itemIDs(const CellRef& cell) const;
    // (range, kind) of each planned replacement of the cell, by range start.
    std::vector<std::pair<Range, ValueKind>> found(const CellRef& cell) const;
    // The planned list of a cell or of a loose string, or nothing.
    const PlannedList* plannedFor(const CellRef& cell) const;
    const PlannedList* plannedFor(std::u16string_view looseString) const;
};

// Known name words: lower-cased NFC word → the role it was first seen in.
using KnownNameWords = std::unordered_map<std::u16string, NameRole, TextHash, std::equal_to<>>;

struct Scrubber {
    Scrubber() = delete;

    // The only failure of writing: the key no longer agrees with the scan.
    class Failure : public tavrel::Failure {
    public:
        enum class Case { outdated };
        explicit Failure(Case c);
        Case value() const { return case_; }
        friend bool operator==(const Failure& a, const Failure& b) { return a.case_ == b.case_; }

    private:
        Case case_;
    };

    // ---- Planning one finding ----

    // Equal values share one id: kind word, "|", normal form (kept in NFC).
    static std::u16string itemID(const Finding& finding);
    static bool isAlreadyInKey(const Finding& finding, const ProjectKey& key);
    // The stand-in digits laid out like the real number, in a form a restore finds again.
    static std::u16string formatPhone(std::u16string_view standIn, std::u16string_view real);
    // The finding's text with every mapped piece replaced by its stand-in, drawn on `key`;
    // `entries` (passed empty) receives every key entry the result rests on.
    // Throws ProjectKey::Exhausted when a kind has no unused stand-in left.
    static std::u16string plan(const Finding& finding, ProjectKey& key, const Reserved& reserved,
                               std::vector<ProjectKey::Entry>& entries);

    // ---- Column guess and known names ----

    // The kind a column's cells suggest (header row left out): auto, email, phone or fullName.
    static ColumnKind guessKind(const std::vector<std::u16string>& column, const Detector& detector);
    // Whether the text is one phone number, given its phone findings.
    static bool isPhoneCell(const std::vector<Finding>& phones, std::u16string_view text);
    // Whether the text reads as one person's name.
    static bool looksLikeName(std::u16string_view text);
    // The findings with a name finding added for every run of words that spells a known name.
    // `knownFull` holds lower-cased names joined by single spaces; both sets are kept in NFC.
    static std::vector<Finding> findKnownNames(std::u16string_view text, const CanonicalSet& knownFull,
                                               const KnownNameWords& knownWords, std::vector<Finding> findings);

    // ---- Scan ----

    // `locale` (an ICU locale id; empty for the user's) formats the counts in warnings.
    // A missing tagger means the default one. Throws only ProjectKey::Exhausted.
    static Scan scan(const Spreadsheet& document, const ProjectKey& key, const ScanOptions& options,
                     std::string_view locale = {}, std::unique_ptr<NameTagger> tagger = nullptr);

    struct Replaced {
        std::optional<std::u16string> text;  // none when nothing was replaced
        int64_t count = 0;
    };
    // Applies the planned replacements that are not excluded and still find their original text.
    static Replaced applyPlanned(const Scan::PlannedList* planned, std::u16string_view text,
                                 const ItemIDSet& excluding);

    // ---- Apply and merge ----

    // A copy of the key with the planned entries of every kept item. Throws Failure (outdated).
    static ProjectKey mergePlanned(const Scan& scan, const ItemIDSet& excluding, const ProjectKey& key);

    struct Written {
        std::string data;
        int64_t replaced = 0;
    };
    // The swapped copy's bytes. The key takes the merged entries only on success.
    // Throws Failure, Spreadsheet::Failure for a PDF, or the writer's failure.
    static Written apply(const Scan& scan, const Spreadsheet& document, const ItemIDSet& excluding, ProjectKey& key);

    struct Text {
        std::vector<std::vector<std::u16string>> sheets;  // lines (or PDF paragraphs) per sheet
        int64_t replaced = 0;
    };
    // The document's text with the stand-ins in place. Throws Failure (outdated).
    static Text applyText(const Scan& scan, const Spreadsheet& document, const ItemIDSet& excluding, ProjectKey& key);
};

}  // namespace tavrel

template <>
struct std::hash<tavrel::ReviewItem> {
    std::size_t operator()(const tavrel::ReviewItem& item) const noexcept;
};
