#pragma once
// A comma-, semicolon- or tab-separated table read from a file's bytes and written back.
// Unchanged cells come back byte for byte: quoting, line ending, final newline and the
// UTF-8 byte-order mark are kept. No I/O of its own: bytes in, bytes out.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/PositionIterator.hpp"
#include "TavrelKit/core/TextReplacer.hpp"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct CSVDocument {
    // A file with more fields than maxFields (each costs some bytes once read and many more in a
    // grid's copy, so a file of nothing but delimiters would take many times its size), or a
    // field longer than maxFieldUnits UTF-16 units (finding values in it would cost many times
    // its size).
    struct Failure : tavrel::Failure {
        enum class Reason { tooManyFields, fieldTooLong };
        explicit Failure(Reason r = Reason::tooManyFields) : tavrel::Failure(english(r)), reason(r) {}
        static const char* english(Reason r) {
            return r == Reason::tooManyFields ? "The file is too big to open (over 10 million cells)."
                                              : "The file is too big to open (a cell holds over 1 million characters).";
        }
        Reason code() const { return reason; }
        Reason reason;
    };
    static constexpr std::size_t maxFields = 10'000'000;
    static constexpr std::size_t maxFieldUnits = 1'000'000;

    // A field as parse() gives it, with a text of its own.
    struct Field {
        std::u16string text;  // quoting undone
        bool quoted = false;  // written in double quotes in the source, and so written again
        friend bool operator==(const Field&, const Field&) = default;
    };
    using Row = std::vector<Field>;

    // A field of the document read in place.
    struct FieldView {
        std::u16string_view text;
        bool quoted = false;
    };

    // The document's fields: every text in one buffer, one after another, and each field its end
    // there with its quoting in one 64-bit word. A field costs eight bytes besides its text,
    // instead of a string and an allocation of its own.
    class Table {
    public:
        class RowView {
        public:
            RowView() = default;
            // `bounds` points at the row's first field's start: bounds[c] >> 1 is where field c
            // starts, bounds[c + 1] >> 1 where it ends, bounds[c + 1] & 1 whether it is quoted.
            RowView(const char16_t* texts, const std::uint64_t* bounds, std::size_t size)
                : texts_(texts), bounds_(bounds), size_(size) {}
            std::size_t size() const { return size_; }
            bool empty() const { return size_ == 0; }
            // 0 ≤ column < size().
            FieldView operator[](std::size_t column) const {
                const std::uint64_t start = bounds_[column] >> 1, end = bounds_[column + 1];
                return {std::u16string_view(texts_ + start, std::size_t((end >> 1) - start)), (end & 1) != 0};
            }
            PositionIterator<RowView, FieldView> begin() const { return {*this, 0}; }
            PositionIterator<RowView, FieldView> end() const { return {*this, size_}; }
            const char16_t* texts() const { return texts_; }
            const std::uint64_t* bounds() const { return bounds_; }

        private:
            const char16_t* texts_ = nullptr;
            const std::uint64_t* bounds_ = nullptr;
            std::size_t size_ = 0;
        };

        Table() = default;
        explicit Table(const std::vector<Row>& rows);
        Table(const Table& other);
        Table& operator=(const Table& other);
        Table(Table&&) noexcept = default;
        Table& operator=(Table&&) noexcept = default;

        // Rows.
        std::size_t size() const { return rowEnds_.size(); }
        bool empty() const { return rowEnds_.empty(); }
        // 0 ≤ row < size().
        RowView operator[](std::size_t row) const {
            const std::size_t first = row == 0 ? 0 : rowEnds_[row - 1];
            return {texts_.get(), bounds_.data() + first, rowEnds_[row] - first};
        }
        PositionIterator<const Table*, RowView> begin() const { return {this, 0}; }
        PositionIterator<const Table*, RowView> end() const { return {this, size()}; }
        std::size_t fieldCount() const { return bounds_.empty() ? 0 : bounds_.size() - 1; }
        // UTF-16 units of all texts together.
        std::size_t textUnits() const { return bounds_.empty() ? 0 : std::size_t(bounds_.back() >> 1); }
        // The same rows with a string per field.
        std::vector<Row> plain() const;

        friend bool operator==(const Table& a, const Table& b);
        friend bool operator==(const Table& a, const std::vector<Row>& b);

    private:
        friend struct CSVDocument;
        friend struct CSVTableBuilder;
        // Allocated with malloc, so that the room a parse did not use can be handed back in place.
        struct FreeTexts {
            void operator()(char16_t* texts) const noexcept { std::free(texts); }
        };
        std::unique_ptr<char16_t[], FreeTexts> texts_;
        std::size_t capacity_ = 0;                 // units texts_ holds room for
        std::vector<std::uint64_t> bounds_{0};     // per field its end << 1 | quoted, after a first 0
        std::vector<std::size_t> rowEnds_;         // per row: the fields up to and including it
    };

    Table rows;
    char16_t delimiter = u',';
    std::u16string lineEnding = u"\n";  // "\r\n", "\n" or "\r"
    // Set whenever the source was not plain UTF-8 without a mark: the writer always writes
    // UTF-8, and puts EF BB BF in front when this is set.
    bool byteOrderMark = false;
    bool endsWithNewline = false;

    // The document of empty bytes.
    CSVDocument() = default;
    // Reads a file's bytes; fails only past maxFields. Bytes that decode to nothing give no rows.
    explicit CSVDocument(std::string_view data);
    // Plain rows, every field unquoted, "\n" after every row, no byte-order mark.
    CSVDocument(const std::vector<std::vector<std::u16string>>& rows, char16_t delimiter);

    std::vector<std::vector<std::u16string>> grid() const;
    std::string data() const;
    // The bytes data() would give if each field held the text `replacing` returns for it
    // (row, column, current text), or its own text when it returns nothing.
    using FieldReplacer =
        std::function<std::optional<std::u16string>(std::size_t row, std::size_t column, const std::u16string& text)>;
    std::string data(const FieldReplacer& replacing) const;
    // The same bytes with each field's text as a replier answers it (for the cell (0, row,
    // column)), written a block of rows at a time on every core, with the replies' counts added up.
    struct Written {
        std::string data;
        int64_t count = 0;
    };
    Written data(const UnitReplierMaker& makeReplier) const;

    // The steps of reading.
    struct DecodedText {
        std::u16string text;
        bool byteOrderMark = false;
    };
    static DecodedText decodeText(std::string_view data);
    static char16_t detectDelimiter(std::u16string_view text);
    // Throws Failure past `fieldLimit` fields or a field longer than maxFieldUnits.
    static std::vector<Row> parse(std::u16string_view text, char16_t delimiter, std::size_t fieldLimit = maxFields);
    // The number of fields parse would give, counted without keeping them.
    static std::size_t countFields(std::u16string_view text, char16_t delimiter);

    friend bool operator==(const CSVDocument&, const CSVDocument&) = default;
};

}  // namespace tavrel
