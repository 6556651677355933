#include "TavrelKit/document/CSVDocument.hpp"

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/text/Encoding.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace tavrel {
namespace {

constexpr char16_t quote = u'"';
constexpr char16_t byteOrderMarkScalar = u'\uFEFF';

template <class Char>
bool isLineBreak(Char c) { return c == Char('\n') || c == Char('\r'); }

// A slice of the text appended to a field: UTF-16 as it stands, UTF-8 decoded (ill-formed
// bytes repaired, as decoding the whole text would).
void tooLong() { throw CSVDocument::Failure(CSVDocument::Failure::Reason::fieldTooLong); }
void appendSlice(std::u16string& out, std::u16string_view slice) {
    if (slice.size() > CSVDocument::maxFieldUnits - out.size()) tooLong();
    out.append(slice);
}
void appendSlice(std::u16string& out, std::string_view slice) {
    // UTF-8 takes at most three bytes for one UTF-16 unit: a slice that long is too long unread.
    if (slice.size() / 3 > CSVDocument::maxFieldUnits - out.size()) tooLong();
    out.reserve(out.size() + slice.size());  // never fewer bytes than units: no room to spare for ASCII
    text::appendFromUTF8(out, slice);
    if (out.size() > CSVDocument::maxFieldUnits) tooLong();
}

// The parse's own steps over quotes, delimiters and line breaks, without making fields: tells
// `onDelimiter()` of each delimiter outside quotes, `onLineBreak(next)` of each line break outside
// quotes (next: where the following row starts) and `onText()` of a field's opening quote or other
// unit; returns whether a quote is left open at the end.
template <class Char, class OnDelimiter, class OnLineBreak, class OnText>
bool walkOutsideQuotes(std::basic_string_view<Char> text, char16_t delimiterUnit, OnDelimiter onDelimiter,
                       OnLineBreak onLineBreak, OnText onText) {
    const Char quoteUnit = Char('"');
    const auto delimiter = static_cast<Char>(delimiterUnit);
    bool inQuotes = false, atFieldStart = true;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (inQuotes) {
            const std::size_t q = text.find(quoteUnit, i);
            if (q == std::basic_string_view<Char>::npos) break;
            if (q + 1 < n && text[q + 1] == quoteUnit) {
                i = q + 2;
            } else {
                inQuotes = false;
                i = q + 1;
            }
            continue;
        }
        const Char c = text[i];
        if (c == quoteUnit && atFieldStart) {
            inQuotes = true;
            atFieldStart = false;
            onText();
            ++i;
        } else if (c == delimiter) {
            atFieldStart = true;
            onDelimiter();
            ++i;
        } else if (isLineBreak(c)) {
            i += (c == Char('\r') && i + 1 < n && text[i + 1] == Char('\n')) ? 2 : 1;
            atFieldStart = true;
            onLineBreak(i);
        } else {
            atFieldStart = false;
            onText();
            ++i;
        }
    }
    return inQuotes;
}

// The fields a parse makes, counted the same way without making them: a file with too many is
// refused before millions of fields are made.
template <class Char>
std::size_t countFieldsOf(std::basic_string_view<Char> text, char16_t delimiterUnit) {
    std::size_t fields = 0;
    bool fieldOpen = false;
    const bool quoteOpen = walkOutsideQuotes(
        text, delimiterUnit,
        [&] {
            ++fields;
            fieldOpen = true;
        },
        [&](std::size_t) {
            ++fields;
            fieldOpen = false;
        },
        [&] { fieldOpen = true; });
    return fields + ((quoteOpen || fieldOpen) ? 1 : 0);
}

// The rows, and which row terminators appeared outside quotes: a line break inside a
// quoted cell says nothing about how the file ends its lines.
struct ParsedText {
    std::vector<CSVDocument::Row> rows;
    bool crlf = false;
    bool lf = false;
    bool cr = false;
};

// One pass over the UTF-16 or UTF-8 units. Every character that steers the parse is ASCII,
// and neither a surrogate nor a byte of a longer UTF-8 sequence equals one, so walking units
// is the same as walking scalars. The delimiter is ASCII when the text is UTF-8.
template <class Char>
ParsedText parseText(std::basic_string_view<Char> text, char16_t delimiterUnit,
                     std::size_t fieldLimit = CSVDocument::maxFields) {
    using View = std::basic_string_view<Char>;
    const Char quoteUnit = Char('"');
    const auto delimiter = static_cast<Char>(delimiterUnit);
    ParsedText out;
    CSVDocument::Row row;
    CSVDocument::Field field;
    bool inQuotes = false;
    bool atFieldStart = true;
    const std::size_t n = text.size();
    std::size_t i = 0;

    // Every field but the last ends at a delimiter or a line break, so counting those bounds the
    // fields cheaply; only a file near the limit takes the exact count's walk.
    const std::size_t ends = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [&](Char c) { return c == delimiter || isLineBreak(c); }));
    if (ends >= fieldLimit && countFieldsOf(text, delimiterUnit) > fieldLimit) throw CSVDocument::Failure();
    auto endField = [&] {
        row.push_back(std::move(field));
        field = CSVDocument::Field{};
    };
    auto endRow = [&] {
        endField();
        // Rows are usually as wide as the one before; reserving the widest row's width for
        // every row instead would let one wide row followed by many short ones exhaust memory.
        const std::size_t width = row.size();
        out.rows.push_back(std::move(row));
        row = CSVDocument::Row{};
        row.reserve(width);
    };

    while (i < n) {
        if (inQuotes) {
            const std::size_t q = text.find(quoteUnit, i);
            if (q == View::npos) {
                // An unterminated quoted field takes the rest of the text.
                appendSlice(field.text, text.substr(i));
                i = n;
                break;
            }
            appendSlice(field.text, text.substr(i, q - i));
            if (q + 1 < n && text[q + 1] == quoteUnit) {
                field.text.push_back(u'"');
                i = q + 2;
            } else {
                inQuotes = false;
                i = q + 1;
            }
            continue;
        }
        const Char c = text[i];
        if (c == quoteUnit && atFieldStart) {
            inQuotes = true;
            field.quoted = true;
            atFieldStart = false;
            ++i;
        } else if (c == delimiter) {
            endField();
            atFieldStart = true;
            ++i;
        } else if (isLineBreak(c)) {
            if (c == Char('\r') && i + 1 < n && text[i + 1] == Char('\n')) {
                out.crlf = true;
                i += 2;
            } else {
                (c == Char('\n') ? out.lf : out.cr) = true;
                ++i;
            }
            endRow();
            atFieldStart = true;
        } else {
            // Plain text up to the next delimiter or line break, stray quotes included.
            std::size_t j = i + 1;
            while (j < n && text[j] != delimiter && !isLineBreak(text[j])) ++j;
            appendSlice(field.text, text.substr(i, j - i));
            atFieldStart = false;
            i = j;
        }
    }
    // A final line without a line break; an empty quoted field still counts as a row.
    if (inQuotes || field.quoted || !field.text.empty() || !row.empty()) endRow();
    return out;
}

// The same rows as parseText, the text parsed in pieces on every core. One walk finds where
// rows start outside quotes near equal shares of the text (the parse's own steps, without
// making fields); each piece is then a text of whole rows, parsed on its own, and the pieces'
// rows follow one another as the whole text's do.
template <class Char>
ParsedText parseTextInParallel(std::basic_string_view<Char> text, char16_t delimiterUnit) {
    constexpr std::size_t pieceUnits = std::size_t(1) << 20;
    const std::size_t workers = parallel::workerCount();
    if (workers <= 1 || text.size() < 2 * pieceUnits) return parseText(text, delimiterUnit);
    const std::size_t n = text.size();
    // The field limit is checked on the whole text first, as parseText does.
    const auto delimiter = static_cast<Char>(delimiterUnit);
    const std::size_t ends = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [&](Char c) { return c == delimiter || isLineBreak(c); }));
    if (ends >= CSVDocument::maxFields && countFieldsOf(text, delimiterUnit) > CSVDocument::maxFields)
        throw CSVDocument::Failure();
    const std::size_t share = std::max(pieceUnits, n / (4 * workers));
    std::vector<std::size_t> starts{0};
    walkOutsideQuotes(
        text, delimiterUnit, [] {},
        [&](std::size_t next) {
            if (next < n && next - starts.back() >= share) starts.push_back(next);
        },
        [] {});
    starts.push_back(n);
    const std::size_t pieces = starts.size() - 1;
    std::vector<ParsedText> parsed(pieces);
    parallel::forEach(pieces, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            parsed[k] = parseText(text.substr(starts[k], starts[k + 1] - starts[k]), delimiterUnit);
    });
    ParsedText out;
    std::size_t rows = 0;
    for (const auto& p : parsed) rows += p.rows.size();
    out.rows.reserve(rows);
    for (auto& p : parsed) {
        std::move(p.rows.begin(), p.rows.end(), std::back_inserter(out.rows));
        out.crlf = out.crlf || p.crlf;
        out.lf = out.lf || p.lf;
        out.cr = out.cr || p.cr;
        std::vector<CSVDocument::Row>().swap(p.rows);
    }
    return out;
}

bool needsQuotes(std::u16string_view text, char16_t delimiter) {
    for (char16_t c : text)
        if (c == delimiter || c == quote || isLineBreak(c)) return true;
    return false;
}

void appendQuoted(std::string& out, std::u16string_view text) {
    out.push_back('"');
    std::size_t start = 0;
    for (;;) {
        const std::size_t q = text.find(quote, start);
        if (q == std::u16string_view::npos) break;
        encoding::appendUTF8(out, text.substr(start, q + 1 - start));
        out.push_back('"');
        start = q + 1;
    }
    encoding::appendUTF8(out, text.substr(start));
    out.push_back('"');
}

}  // namespace

CSVDocument::DecodedText CSVDocument::decodeText(std::string_view data) {
    auto startsWith = [&](std::string_view prefix) { return data.substr(0, prefix.size()) == prefix; };
    auto withoutMarks = [](std::u16string text) {
        std::erase(text, byteOrderMarkScalar);
        return text;
    };
    if (startsWith("\xEF\xBB\xBF")) return {text::fromUTF8(data.substr(3)), true};
    if (startsWith("\xFF\xFE"))
        return {withoutMarks(encoding::fromUTF16(data, encoding::ByteOrder::littleEndian)), true};
    if (startsWith("\xFE\xFF")) return {withoutMarks(encoding::fromUTF16(data, encoding::ByteOrder::bigEndian)), true};
    if (auto utf8 = text::fromUTF8Strict(data)) return {std::move(*utf8), false};
    if (auto cp1252 = encoding::fromWindows1252(data)) return {std::move(*cp1252), true};
    return {text::fromUTF8(data), true};
}

namespace {

template <class Char>
char16_t delimiterOf(std::basic_string_view<Char> text) {
    // Only the first logical line counts; a line break inside quotes does not end it.
    std::size_t comma = 0, semicolon = 0, tab = 0;
    bool inQuotes = false;
    for (Char c : text) {
        if (c == Char('"')) {
            inQuotes = !inQuotes;
        } else if (inQuotes) {
            continue;
        } else if (isLineBreak(c)) {
            break;
        } else if (c == Char(',')) {
            ++comma;
        } else if (c == Char(';')) {
            ++semicolon;
        } else if (c == Char('\t')) {
            ++tab;
        }
    }
    // On a tie the later candidate wins.
    const std::array<std::pair<char16_t, std::size_t>, 3> candidates{{{u',', comma}, {u'\t', tab}, {u';', semicolon}}};
    std::pair<char16_t, std::size_t> best{u',', 0};
    for (const auto& candidate : candidates)
        if (candidate.second >= best.second) best = candidate;
    return best.second == 0 ? u',' : best.first;
}

}  // namespace

char16_t CSVDocument::detectDelimiter(std::u16string_view text) { return delimiterOf(text); }

std::size_t CSVDocument::countFields(std::u16string_view text, char16_t delimiter) {
    return countFieldsOf(text, delimiter);
}

std::vector<CSVDocument::Row> CSVDocument::parse(std::u16string_view text, char16_t delimiter, std::size_t fieldLimit) {
    return parseText(text, delimiter, fieldLimit).rows;
}

CSVDocument::CSVDocument(std::string_view data) {
    auto read = [this](auto text) {
        delimiter = delimiterOf(text);
        endsWithNewline = !text.empty() && isLineBreak(text.back());
        ParsedText parsed = parseTextInParallel(text, delimiter);
        rows = std::move(parsed.rows);
        lineEnding = parsed.crlf ? u"\r\n" : parsed.lf ? u"\n" : parsed.cr ? u"\r" : u"\n";
    };
    // UTF-8 is read in place, a field decoded at a time, instead of as a whole decoded copy:
    // what steers the parse is ASCII either way, so the fields come out the same.
    constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
    if (data.starts_with(utf8Mark)) {
        byteOrderMark = true;
        read(data.substr(utf8Mark.size()));
    } else if (text::isWellFormedUTF8(data)) {
        read(data);
    } else {
        DecodedText decoded = decodeText(data);
        byteOrderMark = decoded.byteOrderMark;
        read(std::u16string_view(decoded.text));
    }
}

CSVDocument::CSVDocument(const std::vector<std::vector<std::u16string>>& plainRows, char16_t delimiter)
    : delimiter(delimiter), lineEnding(u"\n"), byteOrderMark(false), endsWithNewline(true) {
    rows.reserve(plainRows.size());
    for (const auto& plain : plainRows) {
        Row& row = rows.emplace_back();
        row.reserve(plain.size());
        for (const auto& t : plain) row.push_back(Field{t, false});
    }
}

std::vector<std::vector<std::u16string>> CSVDocument::grid() const {
    std::vector<std::vector<std::u16string>> out;
    out.reserve(rows.size());
    for (const Row& row : rows) {
        auto& texts = out.emplace_back();
        texts.reserve(row.size());
        for (const Field& f : row) texts.push_back(f.text);
    }
    return out;
}

std::string CSVDocument::data() const { return data(FieldReplacer()); }

namespace {

// What every row of a written table shares.
struct Layout {
    std::string lineEnding, delimiter;
    char16_t delimiterUnit;

    explicit Layout(const CSVDocument& doc) : delimiterUnit(doc.delimiter) {
        encoding::appendUTF8(lineEnding, doc.lineEnding);
        encoding::appendUTF8(delimiter, std::u16string_view(&doc.delimiter, 1));
    }

    // Room for the whole table: every text once, an eighth more for the letters UTF-8 widens.
    std::size_t estimate(const std::vector<CSVDocument::Row>& rows) const {
        std::size_t bytes = 3;
        for (const auto& row : rows) {
            bytes += lineEnding.size() + row.size() * (delimiter.size() + 2);
            for (const auto& f : row) bytes += f.text.size() + f.text.size() / 8;
        }
        return bytes;
    }

    // Rows [begin, end), each after a line ending but the first of the table. `reply(row,
    // column, field)` gives the text the field is written with.
    template <class Reply>
    void write(std::string& out, const std::vector<CSVDocument::Row>& rows, std::size_t begin, std::size_t end,
               Reply&& reply) const {
        for (std::size_t r = begin; r < end; ++r) {
            if (r > 0) out.append(lineEnding);
            const CSVDocument::Row& row = rows[r];
            for (std::size_t f = 0; f < row.size(); ++f) {
                if (f > 0) out.append(delimiter);
                const CSVDocument::Field& field = row[f];
                const std::optional<std::u16string> replaced = reply(r, f, field);
                const std::u16string& text = replaced ? *replaced : field.text;
                if (field.quoted || needsQuotes(text, delimiterUnit))
                    appendQuoted(out, text);
                else
                    encoding::appendUTF8(out, text);
            }
        }
    }
};

}  // namespace

std::string CSVDocument::data(const FieldReplacer& replacing) const {
    const Layout layout(*this);
    std::string out;
    out.reserve(layout.estimate(rows));
    if (byteOrderMark) out.append("\xEF\xBB\xBF");
    layout.write(out, rows, 0, rows.size(), [&](std::size_t r, std::size_t f, const Field& field) {
        return replacing ? replacing(r, f, field.text) : std::optional<std::u16string>();
    });
    if (endsWithNewline && !rows.empty()) out.append(layout.lineEnding);
    return out;
}

CSVDocument::Written CSVDocument::data(const UnitReplierMaker& makeReplier) const {
    const Layout layout(*this);
    Written written;
    std::string& out = written.data;
    out.reserve(layout.estimate(rows));
    if (byteOrderMark) out.append("\xEF\xBB\xBF");
    // A window of blocks at a time, each block written into bytes of its own and the window's
    // blocks appended in order: what is held besides the copy is one window's bytes.
    constexpr std::size_t blockRows = 256, windowBlocks = 256;
    std::vector<std::string> blocks(windowBlocks);
    std::vector<int64_t> counts(windowBlocks);
    for (std::size_t start = 0; start < rows.size(); start += blockRows * windowBlocks) {
        const std::size_t end = std::min(rows.size(), start + blockRows * windowBlocks);
        const std::size_t n = (end - start + blockRows - 1) / blockRows;
        parallel::forEach(n, 1, [&](std::size_t from, std::size_t to) {
            for (std::size_t b = from; b < to; ++b) {
                const UnitReplier replier = makeReplier();
                int64_t count = 0;
                std::string& bytes = blocks[b];
                bytes.clear();
                const std::size_t first = start + b * blockRows;
                layout.write(bytes, rows, first, std::min(end, first + blockRows),
                             [&](std::size_t r, std::size_t f, const Field& field) {
                                 UnitReply reply = replier(CellRef{0, int64_t(r), int64_t(f)}, field.text);
                                 count += reply.count;
                                 return std::move(reply.text);
                             });
                counts[b] = count;
            }
        });
        for (std::size_t b = 0; b < n; ++b) {
            out.append(blocks[b]);
            written.count += counts[b];
        }
    }
    if (endsWithNewline && !rows.empty()) out.append(layout.lineEnding);
    return written;
}

}  // namespace tavrel
