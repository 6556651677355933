#pragma once
// A comma-, semicolon- or tab-separated table read from a file's bytes and written back.
// Unchanged cells come back byte for byte: quoting, line ending, final newline and the
// UTF-8 byte-order mark are kept. No I/O of its own: bytes in, bytes out.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/TextReplacer.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct CSVDocument {
    // A file with more fields than maxFields (each costs some forty bytes once read, so a file of
    // nothing but delimiters would take forty times its size), or a field longer than
    // maxFieldUnits UTF-16 units (finding values in it would cost many times its size).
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

    struct Field {
        std::u16string text;  // quoting undone
        bool quoted = false;  // written in double quotes in the source, and so written again
        friend bool operator==(const Field&, const Field&) = default;
    };
    using Row = std::vector<Field>;

    std::vector<Row> rows;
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
