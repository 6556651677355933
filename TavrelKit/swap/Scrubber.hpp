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
#include "TavrelKit/core/detail/SharedText.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/swap/detail/PlannedEntries.hpp"
#include "TavrelKit/swap/detail/PlannedLists.hpp"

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

// One distinct personal value of a document. Its texts share their characters with the scan's
// planned replacements: a large table has hundreds of thousands of items.
struct ReviewItem {
    SharedText id;  // Scrubber::itemID: "name|…", "email|…", "phone|…" or "address|…"
    ValueKind kind = ValueKind::name;
    SharedText text;     // as written at the first occurrence
    SharedText standIn;  // planned for the first occurrence
    int64_t count = 0;       // occurrences that will be replaced
    std::optional<CellRef> firstCell;  // none when the first occurrence is a loose string
    bool inFreeText = false;  // some occurrence lies in free text of 4 or more words
    bool alreadyInKey = false;

    friend bool operator==(const ReviewItem&, const ReviewItem&) = default;
};

// Review-item ids the user chose to keep.
using ItemIDSet = std::unordered_set<std::u16string, TextHash, std::equal_to<>>;

struct Scan {
    using Planned = detail::Planned;
    using PlannedList = detail::PlannedList;
    using CellLists = detail::CellLists;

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

// What scans of one document found in its texts, kept for the next scan of it. A text's
// findings depend only on the text, its column's kind and the extra terms, so a rescan after the
// user changes a column's kind, the header row or a marked name searches only the texts it has
// not met under the same kind. It also keeps the last scan's plan: a rescan whose findings,
// reserved words and key are those that plan was made from takes its stand-ins, items and
// planned key as they are (the planned key is then shared with the earlier result); otherwise
// everything after the search runs as in a first scan. Either way the result is the same. The
// caller keeps one per open document and drops it with the document. Scans that share one take
// turns with it.
class ScanMemo {
public:
    ScanMemo();
    ~ScanMemo();
    ScanMemo(const ScanMemo&) = delete;
    ScanMemo& operator=(const ScanMemo&) = delete;

    // The texts remembered, under all kinds.
    std::size_t size() const;
    void clear();

    struct Table;  // the scan's own business
    Table& table() { return *table_; }

private:
    std::unique_ptr<Table> table_;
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
        Case code() const { return case_; }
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
    // A memo (see ScanMemo) serves only scans with the default tagger; others leave it alone.
    static Scan scan(const Spreadsheet& document, const ProjectKey& key, const ScanOptions& options,
                     std::string_view locale = {}, std::unique_ptr<NameTagger> tagger = nullptr,
                     ScanMemo* memo = nullptr);

    // For benchmarks: called on the scanning thread after each phase of every scan, with the
    // phase's name and its wall time in seconds. None by default; set it before scans start.
    using PhaseObserver = void (*)(std::string_view phase, double seconds);
    static void observePhases(PhaseObserver observer);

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
