#pragma once
// Excel workbooks (.xlsx, .xlsm): read into sheets of text-bearing cells with the byte ranges
// of every value, and rewritten through a TextReplacer so that only the bytes of changed
// values differ. No document tree is built; each XML part is scanned once.

#include "TavrelKit/core/GridCell.hpp"
#include "TavrelKit/core/TextReplacer.hpp"
#include "TavrelKit/office/XML.hpp"
#include "TavrelKit/office/ZipArchive.hpp"

#include <atomic>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavrel {

// Byte offsets into one part of a workbook, in half the room of a ByteRange: a part never
// reaches 4 GB (XLSXDocument::readCells refuses one that does), and a sheet has millions of cells.
struct PartRange {
    std::uint32_t lower = 0, upper = 0;
    PartRange() = default;
    PartRange(ByteRange r) : lower(std::uint32_t(r.lower)), upper(std::uint32_t(r.upper)) {}
    operator ByteRange() const { return ByteRange{lower, upper}; }
    std::size_t length() const { return upper - lower; }
    friend bool operator==(const PartRange&, const PartRange&) = default;
};
static_assert(ZipArchive::maxPartSize <= UINT32_MAX);

class XLSXDocument {
public:
    // A workbook that cannot be read or written, with the sentence the user sees. Failures of the
    // package under it (a damaged or encrypted part) stay ZipArchive::Failure.
    struct Failure : tavrel::Failure {
        enum class Code {
            notAPackage,           // the bytes are no ZIP package
            notAWorkbook,          // no workbook part
            noSheets,
            sheetsMissing,
            cellsTooFarApart,
            sharedStringsDamaged,  // writing: the shared-strings table has no close tag
            tooManyCells,
            tooManySharedStrings,
            cellTooLong,
        };
        Failure(Code code, const std::string& sentence) : tavrel::Failure(sentence), message(sentence), code_(code) {}
        Code code() const { return code_; }
        std::string message;

    private:
        Code code_;
    };

    using PartRange = tavrel::PartRange;

    struct Cell {
        // Where a cell's text lives, and whether it can be rewritten.
        struct Shared {
            // As written, clamped to 32 bits: the ones past them name no string either way.
            std::int32_t index;
            PartRange value;  // content of the cell's v element
            friend bool operator==(const Shared&, const Shared&) = default;
        };
        struct Inline {
            PartRange element;  // the whole is element
            std::uint32_t cellStart = 0;  // the "<" of the c element, whose prefix a new is element takes
            friend bool operator==(const Inline&, const Inline&) = default;
        };
        struct FormulaText {
            PartRange value;  // content of the cell's v element
            friend bool operator==(const FormulaText&, const FormulaText&) = default;
        };
        struct Other {  // numbers, booleans, errors, dates: shown, never rewritten
            friend bool operator==(const Other&, const Other&) = default;
        };
        using Source = std::variant<Shared, Inline, FormulaText, Other>;

        // The text shown: the cell's own, or the shared string it names read in place, so a
        // workbook holds each shared text once however many cells name it. One pointer, whose
        // lowest bit says whether the text is the cell's own string; otherwise it points into
        // a TextStore the document keeps (or a shared string's store), whose texts never move.
        class Text {
        public:
            Text() = default;
            Text(std::u16string text) { own(std::move(text)); }
            Text(const Text& other) {
                if (other.owned())
                    own(std::u16string(other.str()));
                else
                    bits_ = other.bits_;
            }
            Text(Text&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
            Text& operator=(const Text& other) {
                if (this != &other) *this = Text(other);
                return *this;
            }
            Text& operator=(Text&& other) noexcept {
                std::swap(bits_, other.bits_);
                return *this;
            }
            Text& operator=(std::u16string text) {
                release();
                own(std::move(text));
                return *this;
            }
            ~Text() { release(); }
            std::u16string_view str() const {
                if (owned()) return *reinterpret_cast<const std::u16string*>(bits_ & ~std::uintptr_t(1));
                if (!bits_) return {};
                const auto* at = reinterpret_cast<const char16_t*>(bits_);
                std::uint32_t length;
                std::memcpy(&length, at - 2, sizeof length);  // written just before the text
                return {at, length};
            }
            operator std::u16string_view() const { return str(); }
            friend bool operator==(const Text& a, const Text& b) { return a.str() == b.str(); }
            friend bool operator==(const Text& a, std::u16string_view b) { return a.str() == b; }

        private:
            friend class XLSXDocument;
            bool owned() const { return (bits_ & 1) != 0; }
            // A shared string's text: read in place when it lives in a store.
            void pointAt(const Text& shared) {
                if (shared.owned()) {
                    *this = shared;
                } else {
                    release();
                    bits_ = shared.bits_;
                }
            }
            void own(std::u16string text) {
                if (text.empty()) return;
                bits_ = reinterpret_cast<std::uintptr_t>(new std::u16string(std::move(text))) | 1;
            }
            void release() noexcept {
                if (owned()) delete reinterpret_cast<std::u16string*>(bits_ & ~std::uintptr_t(1));
                bits_ = 0;
            }
            std::uintptr_t bits_ = 0;  // owned (lowest bit set), or into a store
        };
        static_assert(alignof(std::u16string) > 1 && alignof(char16_t) > 1);

        // Rows and columns past what 32 bits hold are never kept: a sheet that far apart is refused.
        std::int32_t row = 0;
        std::int32_t column = 0;
        Source source;
        Text text;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    // A sheet's cells in blocks that never move: a sheet read a stretch at a time adds its
    // cells as they come, with no regrowth that would hold them twice.
    class CellList {
    public:
        CellList() = default;
        CellList(std::vector<Cell>&& cells) {
            for (auto& cell : cells) push_back(std::move(cell));
        }
        CellList(const CellList& other) {
            for (const auto& cell : other) push_back(Cell(cell));
        }
        CellList& operator=(const CellList& other) {
            if (this != &other) *this = CellList(other);
            return *this;
        }
        CellList(CellList&&) noexcept = default;
        CellList& operator=(CellList&&) noexcept = default;

        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        void reserve(std::size_t cells) { blocks_.reserve((cells + blockMask) >> blockShift); }
        Cell& operator[](std::size_t i) { return blocks_[i >> blockShift][i & blockMask]; }
        const Cell& operator[](std::size_t i) const { return blocks_[i >> blockShift][i & blockMask]; }
        void push_back(Cell&& cell) {
            if ((size_ & blockMask) == 0) blocks_.push_back(std::make_unique<Cell[]>(std::size_t(1) << blockShift));
            (*this)[size_++] = std::move(cell);
        }

        // The cells read where they are: valid while the list is unchanged, wherever it moves.
        class View {
        public:
            View() = default;
            const Cell& operator[](std::size_t i) const { return blocks_[i >> blockShift][i & blockMask]; }

        private:
            friend class CellList;
            explicit View(const std::unique_ptr<Cell[]>* blocks) : blocks_(blocks) {}
            const std::unique_ptr<Cell[]>* blocks_ = nullptr;
        };
        View view() const { return View(blocks_.data()); }

        template <class List, class Value>
        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Cell;
            using difference_type = std::ptrdiff_t;
            using pointer = Value*;
            using reference = Value&;
            Iterator() = default;
            Iterator(List* list, std::size_t at) : list_(list), at_(at) {}
            Value& operator*() const { return (*list_)[at_]; }
            Value* operator->() const { return &(*list_)[at_]; }
            Iterator& operator++() {
                ++at_;
                return *this;
            }
            Iterator operator++(int) {
                Iterator before = *this;
                ++at_;
                return before;
            }
            friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

        private:
            List* list_ = nullptr;
            std::size_t at_ = 0;
        };
        Iterator<CellList, Cell> begin() { return {this, 0}; }
        Iterator<CellList, Cell> end() { return {this, size_}; }
        Iterator<const CellList, const Cell> begin() const { return {this, 0}; }
        Iterator<const CellList, const Cell> end() const { return {this, size_}; }

        friend bool operator==(const CellList& a, const CellList& b) {
            if (a.size_ != b.size_) return false;
            for (std::size_t i = 0; i < a.size_; ++i)
                if (!(a[i] == b[i])) return false;
            return true;
        }

    private:
        static constexpr std::size_t blockShift = 14, blockMask = (std::size_t(1) << blockShift) - 1;
        std::vector<std::unique_ptr<Cell[]>> blocks_;
        std::size_t size_ = 0;
    };

    // Texts written once and never moved, each with its length just before it: a workbook's
    // strings and cell texts in a few large blocks instead of an allocation each.
    class TextStore {
    public:
        TextStore() = default;
        // Blocks of `blockUnits` units: smaller ones for a store that holds a few texts.
        explicit TextStore(std::size_t blockUnits) : blockUnits_(blockUnits) {}
        static constexpr std::size_t smallBlocks = std::size_t(1) << 12;
        TextStore(TextStore&&) = default;
        TextStore& operator=(TextStore&&) = default;
        // The text copied in; an empty text is kept nowhere.
        Cell::Text add(std::u16string_view text);
        // Takes over the other store's texts, which stay where they are.
        void take(TextStore&& other);

    private:
        std::vector<std::unique_ptr<char16_t[]>> blocks_;
        char16_t* free_ = nullptr;
        std::size_t left_ = 0;
        std::size_t blockUnits_ = std::size_t(1) << 16;
    };

    struct SharedString {
        PartRange element;  // the whole si element in sharedStringsXML()
        Cell::Text text;  // its text runs joined, phonetic runs left out
        friend bool operator==(const SharedString&, const SharedString&) = default;
    };

    // A sheet's grid positions, worked out once when it is read: where each row starts in
    // `positions` (rows + 1 entries) and, per position, the index + 1 of the cell placed there (0
    // for an empty position; a later cell at the same position wins). `positions` is left empty
    // when each position holds the cell of its own index, as in a table without gaps.
    struct Layout {
        std::vector<std::uint32_t> rowStarts, positions;
        bool inOrder() const { return positions.empty(); }
    };

    struct Sheet {
        std::u16string name;
        std::u16string path;  // the package entry's own path, as stored
        CellList cells;
        std::shared_ptr<const Layout> layout;  // nothing when the positions exceed 32-bit slots
        ZipArchive::Entry entry;  // the part the cells were read from
        std::shared_ptr<const TextStore> texts;  // where the cells' own texts live, never changed
    };

    // Reads a workbook package; throws Failure, or ZipArchive::Failure for a part that cannot be read.
    explicit XLSXDocument(std::string data);
    // A copy's cells read the copy's own shared strings.
    XLSXDocument(const XLSXDocument& other);
    XLSXDocument& operator=(const XLSXDocument& other);
    XLSXDocument(XLSXDocument&&) = default;
    XLSXDocument& operator=(XLSXDocument&&) = default;

    ZipArchive archive;
    std::vector<Sheet> sheets;
    std::optional<std::u16string> sharedPath;
    std::vector<SharedString> shared;  // read in place by the cells: never resized once read
    std::vector<std::u16string> warnings;

    // The bytes of a sheet's part (0 ≤ sheet < sheets.size()) and of the shared strings' part
    // ("" when there is none), inflated again from the package: the document keeps only the
    // package's compressed bytes, and the byte ranges of its cells and strings point into these.
    // Throws ZipArchive::Failure.
    std::string sheetXML(std::size_t sheet) const;
    std::string sharedStringsXML() const;

    // The preview grid of a sheet (0 ≤ index < sheets.size()); every cell is placed. Rows are
    // ragged: each ends at its last cell.
    Grid grid(std::size_t sheet) const;

    // The copy in which every text unit has passed through the replacer; throws Failure or
    // ZipArchive::Failure.
    std::string rewritten(const TextReplacer& replacer) const;
    // The same copy with each unit's text as a replier answers it, the replies worked out on
    // every core, and the replies' counts added up.
    struct Written {
        std::string data;
        std::int64_t count = 0;
    };
    Written rewritten(const UnitReplierMaker& makeReplier) const;

    // The cells of a sheet part and the strings of a shared-strings part, as a workbook reads
    // them (tableTag receives the sst start tag). `generalOnly` leaves out the shortcuts for the
    // usual forms, which give the same result.
    // The cells read `shared` in place while it lives unchanged. Texts go into `texts` when
    // given (which must then outlive them), else each is the cell's or string's own.
    // More than `cellLimit` cells, or `stringLimit` shared strings, fail with the "too big" sentence
    // before they are made.
    static std::vector<Cell> readCells(std::string_view xml, const std::vector<SharedString>& shared,
                                       bool generalOnly = false, std::size_t cellLimit = maxCells,
                                       TextStore* texts = nullptr);
    static std::vector<SharedString> readSharedStrings(std::string_view xml, std::optional<ByteRange>* tableTag,
                                                       bool generalOnly = false,
                                                       std::size_t stringLimit = maxSharedStrings,
                                                       TextStore* texts = nullptr);

    // The most cells (all sheets together) and shared strings one workbook may hold. A workbook
    // that inflates to more is refused: each cell costs about a hundred bytes once read, so a
    // small package of tens of millions of cells would otherwise exhaust memory.
    static constexpr std::size_t maxCells = 5'000'000;
    static constexpr std::size_t maxSharedStrings = 5'000'000;
    // The longest text of one cell or shared string, in UTF-16 units (Excel's own limit is 32,767
    // characters); finding values in a longer one would cost many times its size.
    static constexpr std::size_t maxCellUnits = 1'000'000;

    // The bytes a part holds for a text: characters XML cannot hold in the workbook's own escape
    // ("_x0001_"), then XML-escaped UTF-8. `generalOnly` leaves out the shortcut for ASCII.
    static std::string partText(std::u16string_view text, bool generalOnly = false);

    // "B3" → (column 1, row 2); "$" is ignored; at most 20000 columns and 2000000 rows.
    static std::optional<std::pair<std::int64_t, std::int64_t>> parseCellReference(std::u16string_view reference);
    // A relationship target as a package path, relative to the workbook's folder "xl".
    static std::u16string resolvePartPath(std::u16string_view target);
    static std::vector<std::u16string> workbookWarnings(const ZipArchive& archive);

    // The text of the t elements in [range), phonetic runs left out.
    static std::u16string collectTextRuns(std::string_view xml, ByteRange range);
    // The prefix ("x:" or "") of the first element with this local name, or nothing.
    static std::optional<std::u16string> findElementPrefix(std::string_view xml, std::u16string_view localName);
    // The prefix of the element whose "<" is at tagStart.
    static std::u16string elementPrefix(std::string_view xml, std::size_t tagStart);

private:
    void pointCellsAtSharedStrings();
    // readCells on every core, a piece of the part at a time; nothing where the part must be
    // read in one go. Fails as readCells past `cellLimit` cells.
    static std::optional<std::vector<Cell>> readCellsInPieces(std::string_view xml, const std::vector<SharedString>& shared,
                                                             std::size_t cellLimit, TextStore* texts);
    // The cells of a sheet's part as readCells reads them, inflated and read a stretch at a time
    // so that the part is never held whole; nothing (and the budget as it was) where the part
    // must be read in one go, or cannot be read, or is refused: reading it in one go then says why.
    static std::optional<CellList> readCellsStreamed(const ZipArchive& archive, const ZipArchive::Entry& entry,
                                                     ZipArchive::ReadBudget& budget, std::size_t cellLimit,
                                                     TextStore* texts);
    // readCells in one go, without the pieces, into `cells` (a vector or a CellList).
    template <class Cells>
    static void readCellsInTurn(std::string_view xml, const std::vector<SharedString>& shared, bool generalOnly,
                                std::size_t cellLimit, TextStore* texts, Cells& cells);
    // The reader of the start tags of `xml`; the cells' byte ranges are `base` further on, where
    // `xml` is a stretch of the part starting there.
    template <class Keep>
    static auto cellReader(std::string_view xml, const std::vector<SharedString>& shared, bool generalOnly, Keep keep,
                           bool* numberedRowFirst, TextStore* texts, std::size_t base = 0);
    // The copy, with the answers `answers` gives for the cells and the loose shared strings.
    template <class Answers>
    std::string rewrite(Answers& answers) const;
    // Whether the shared strings' part can be written while the cells are answered, the
    // strings a rewrite adds put in afterwards at the same places.
    bool sharedStringsWrittenAhead() const;

    // Start tag of the shared-strings table (sst), found while reading the part, and its prefix.
    std::optional<ByteRange> sharedTableTag_;
    std::string sharedPrefix_;
    std::optional<ZipArchive::Entry> sharedEntry_;
    // Where the table's close tag starts, and the value of its uniqueCount attribute: where
    // strings a rewrite adds go, and their new count.
    std::optional<std::size_t> sharedClose_;
    std::optional<ByteRange> sharedUniqueCount_;
    // Where the shared strings' texts live; shared by copies, never changed.
    std::shared_ptr<const TextStore> sharedTexts_;
};

}  // namespace tavrel
