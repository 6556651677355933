#include "TavrelKit/document/CSVDocument.hpp"

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/text/Encoding.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <new>

namespace tavrel {
namespace {

constexpr char16_t quote = u'"';
constexpr char16_t byteOrderMarkScalar = u'\uFEFF';

template <class Char>
bool isLineBreak(Char c) { return c == Char('\n') || c == Char('\r'); }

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

void tooLong() { throw CSVDocument::Failure(CSVDocument::Failure::Reason::fieldTooLong); }

// One piece of the text parsed into the document's buffer: its fields' texts are written from
// `at` on, never past `at` plus the piece's length (a unit of UTF-16 comes from at least one unit
// of the text, and quotes and delimiters write nothing).
struct ParsedPiece {
    std::vector<std::uint64_t> ends;  // per field: its end in the buffer << 1 | quoted
    std::vector<std::size_t> rowEnds;  // per row: the piece's fields up to and including it
    std::size_t used = 0;              // where the last field ends
    // Which row terminators appeared outside quotes: a line break inside a quoted cell says
    // nothing about how the file ends its lines.
    bool crlf = false;
    bool lf = false;
    bool cr = false;
};

// A field's text, written as it is read; slices are appended as the former string fields took
// them, with the same checks of length.
class FieldWriter {
public:
    FieldWriter(char16_t* buffer, std::size_t at) : buffer_(buffer), start_(at), write_(at) {}
    std::size_t length() const { return write_ - start_; }
    std::size_t end() const { return write_; }
    void startNext() { start_ = write_; }
    // A doubled quote's one unit: checked with the next slice, as it always was.
    void push(char16_t unit) { buffer_[write_++] = unit; }
    void append(std::u16string_view slice) {
        if (slice.size() > CSVDocument::maxFieldUnits - length()) tooLong();
        std::copy(slice.begin(), slice.end(), buffer_ + write_);
        write_ += slice.size();
    }
    void append(std::string_view slice) {
        // UTF-8 takes at most three bytes for one UTF-16 unit: a slice that long is too long unread.
        if (slice.size() / 3 > CSVDocument::maxFieldUnits - length()) tooLong();
        if (std::all_of(slice.begin(), slice.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            std::copy(slice.begin(), slice.end(), buffer_ + write_);  // ASCII: a unit per byte
            write_ += slice.size();
        } else {
            // Ill-formed bytes are repaired as decoding the whole text would.
            scratch_.clear();
            text::appendFromUTF8(scratch_, slice);
            std::copy(scratch_.begin(), scratch_.end(), buffer_ + write_);
            write_ += scratch_.size();
        }
        if (length() > CSVDocument::maxFieldUnits) tooLong();
    }

private:
    char16_t* buffer_;
    std::size_t start_, write_;
    std::u16string scratch_;
};

// One pass over the UTF-16 or UTF-8 units. Every character that steers the parse is ASCII,
// and neither a surrogate nor a byte of a longer UTF-8 sequence equals one, so walking units
// is the same as walking scalars. The delimiter is ASCII when the text is UTF-8.
template <class Char>
ParsedPiece parsePiece(std::basic_string_view<Char> text, char16_t delimiterUnit, char16_t* buffer, std::size_t at) {
    using View = std::basic_string_view<Char>;
    const Char quoteUnit = Char('"');
    const auto delimiter = static_cast<Char>(delimiterUnit);
    ParsedPiece out;
    FieldWriter field(buffer, at);
    bool quoted = false;
    bool inQuotes = false;
    bool atFieldStart = true;
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::size_t rowStart = 0;  // the row's first field among the piece's

    auto endField = [&] {
        out.ends.push_back(std::uint64_t(field.end()) << 1 | (quoted ? 1 : 0));
        field.startNext();
        quoted = false;
    };
    auto endRow = [&] {
        endField();
        out.rowEnds.push_back(out.ends.size());
        rowStart = out.ends.size();
    };

    while (i < n) {
        if (inQuotes) {
            const std::size_t q = text.find(quoteUnit, i);
            if (q == View::npos) {
                // An unterminated quoted field takes the rest of the text.
                field.append(text.substr(i));
                i = n;
                break;
            }
            field.append(text.substr(i, q - i));
            if (q + 1 < n && text[q + 1] == quoteUnit) {
                field.push(u'"');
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
            quoted = true;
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
            field.append(text.substr(i, j - i));
            atFieldStart = false;
            i = j;
        }
    }
    // A final line without a line break; an empty quoted field still counts as a row.
    if (inQuotes || quoted || field.length() > 0 || out.ends.size() > rowStart) endRow();
    out.used = field.end();
    return out;
}

}  // namespace

// Puts a table together from its parsed pieces.
struct CSVTableBuilder {
    // Room for `units` units of text, not yet touched: what is never written costs nothing.
    static void reserveTexts(CSVDocument::Table& table, std::size_t units) {
        void* room = std::malloc(std::max<std::size_t>(units, 1) * sizeof(char16_t));
        if (!room) throw std::bad_alloc();
        table.texts_.reset(static_cast<char16_t*>(room));
        table.capacity_ = units;
    }
    // Hands back the room after the last text: a parse reserves a unit per unit of its source,
    // and delimiters, quotes and line breaks take none.
    static void fitTexts(CSVDocument::Table& table) {
        const std::size_t used = table.textUnits();
        if (used >= table.capacity_) return;
        // Shrinking gives the block's end back without copying the texts (a large block by
        // unmapping its last pages); where it fails, the texts keep their room.
        if (void* fitted = std::realloc(table.texts_.get(), std::max<std::size_t>(used, 1) * sizeof(char16_t))) {
            (void)table.texts_.release();
            table.texts_.reset(static_cast<char16_t*>(fitted));
            table.capacity_ = used;
        }
    }
    static char16_t* texts(CSVDocument::Table& table) { return table.texts_.get(); }

    // The pieces' fields, in order; piece k wrote its texts from starts[k] on. The texts are moved
    // down to follow one another.
    static void join(CSVDocument::Table& table, std::vector<ParsedPiece>& pieces, const std::vector<std::size_t>& starts) {
        std::size_t fields = 0, rows = 0;
        for (const auto& p : pieces) {
            fields += p.ends.size();
            rows += p.rowEnds.size();
        }
        table.bounds_.clear();
        table.bounds_.reserve(fields + 1);
        table.bounds_.push_back(0);
        table.rowEnds_.clear();
        table.rowEnds_.reserve(rows);
        char16_t* texts = table.texts_.get();
        std::size_t to = 0;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            ParsedPiece& p = pieces[k];
            const std::size_t from = starts[k];
            if (to != from && p.used > from) std::memmove(texts + to, texts + from, (p.used - from) * sizeof(char16_t));
            const std::uint64_t shift = std::uint64_t(from - to) << 1;
            const std::size_t before = table.bounds_.size() - 1;
            for (const std::uint64_t end : p.ends) table.bounds_.push_back(end - shift);
            for (const std::size_t end : p.rowEnds) table.rowEnds_.push_back(before + end);
            to += p.used - from;
            std::vector<std::uint64_t>().swap(p.ends);
            std::vector<std::size_t>().swap(p.rowEnds);
        }
        fitTexts(table);
    }
};

namespace {

struct ParsedText {
    CSVDocument::Table table;
    bool crlf = false;
    bool lf = false;
    bool cr = false;
};

template <class Char>
void checkFieldLimit(std::basic_string_view<Char> text, char16_t delimiterUnit, std::size_t fieldLimit) {
    // Every field but the last ends at a delimiter or a line break, so counting those bounds the
    // fields cheaply; only a file near the limit takes the exact count's walk.
    const auto delimiter = static_cast<Char>(delimiterUnit);
    const std::size_t ends = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [&](Char c) { return c == delimiter || isLineBreak(c); }));
    if (ends >= fieldLimit && countFieldsOf(text, delimiterUnit) > fieldLimit) throw CSVDocument::Failure();
}

template <class Char>
ParsedText parseText(std::basic_string_view<Char> text, char16_t delimiterUnit,
                     std::size_t fieldLimit = CSVDocument::maxFields) {
    checkFieldLimit(text, delimiterUnit, fieldLimit);
    ParsedText out;
    CSVTableBuilder::reserveTexts(out.table, text.size());
    std::vector<ParsedPiece> pieces;
    pieces.push_back(parsePiece(text, delimiterUnit, CSVTableBuilder::texts(out.table), 0));
    out.crlf = pieces[0].crlf;
    out.lf = pieces[0].lf;
    out.cr = pieces[0].cr;
    CSVTableBuilder::join(out.table, pieces, {0});
    return out;
}

// A place where the walk's state can be told from two alone, in quotes or not: no quote on
// either side of it (so it is neither inside a doubled quote nor just past a closing one) and
// not between CR and LF. Outside quotes, a field starts there when a delimiter or a line break
// comes before it. 0 < at < text.size().
template <class Char>
bool isCleanCut(std::basic_string_view<Char> text, std::size_t at) {
    const Char quoteUnit = Char('"');
    return text[at - 1] != quoteUnit && text[at] != quoteUnit && !(text[at - 1] == Char('\r') && text[at] == Char('\n'));
}

// The walk over [from, to), both ends clean cuts (or the text's ends), begun in or out of
// quotes: whether it ends in quotes and where the first row after `from` starts (npos for none).
struct StretchWalk {
    bool endsInQuotes = false;
    std::size_t firstRow = std::size_t(-1);
};

template <class Char>
StretchWalk walkStretch(std::basic_string_view<Char> text, char16_t delimiterUnit, std::size_t from, std::size_t to,
                        bool inQuotes) {
    const Char quoteUnit = Char('"');
    const auto delimiter = static_cast<Char>(delimiterUnit);
    const std::size_t n = text.size();
    bool atFieldStart = !inQuotes && (from == 0 || text[from - 1] == delimiter || isLineBreak(text[from - 1]));
    StretchWalk out;
    for (std::size_t i = from; i < to;) {
        if (inQuotes) {
            // A quote before `to` is at most at to - 2: a clean cut has none just before it.
            const std::size_t q = text.substr(0, to).find(quoteUnit, i);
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
            ++i;
        } else if (c == delimiter) {
            atFieldStart = true;
            ++i;
        } else if (isLineBreak(c)) {
            i += (c == Char('\r') && i + 1 < n && text[i + 1] == Char('\n')) ? 2 : 1;
            atFieldStart = true;
            if (out.firstRow == std::size_t(-1)) out.firstRow = i;
        } else {
            // Plain text up to the next delimiter or line break, stray quotes included.
            ++i;
            while (i < to && text[i] != delimiter && !isLineBreak(text[i])) ++i;
            atFieldStart = false;
        }
    }
    out.endsInQuotes = inQuotes;
    return out;
}

// The same rows as parseText, the text parsed in pieces on every core. The text is cut into
// stretches at clean cuts, and each stretch is walked (the parse's own steps, without making
// fields) from both states it may begin in, on every core; following the states from the first
// stretch on then tells where a row starts outside quotes in each. Each piece is a text of
// whole rows, parsed on its own into its own stretch of the buffer, and the pieces' rows
// follow one another as the whole text's do.
template <class Char>
ParsedText parseTextInParallel(std::basic_string_view<Char> text, char16_t delimiterUnit) {
    constexpr std::size_t pieceUnits = std::size_t(1) << 20;
    const std::size_t workers = parallel::workerCount();
    if (workers <= 1 || text.size() < 2 * pieceUnits) return parseText(text, delimiterUnit);
    const std::size_t n = text.size();
    const std::size_t share = std::max(pieceUnits, n / (4 * workers));
    std::vector<std::size_t> cuts{0};
    for (std::size_t at = share; at < n; at += share) {
        while (at < n && !isCleanCut(text, at)) ++at;
        if (at >= n) break;
        cuts.push_back(at);
    }
    cuts.push_back(n);
    const std::size_t stretches = cuts.size() - 1;
    const auto delimiter = static_cast<Char>(delimiterUnit);
    std::vector<std::array<StretchWalk, 2>> walks(stretches);
    std::vector<std::size_t> fieldEnds(stretches);
    parallel::forEach(stretches, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const auto stretch = text.substr(cuts[k], cuts[k + 1] - cuts[k]);
            fieldEnds[k] = static_cast<std::size_t>(
                std::count_if(stretch.begin(), stretch.end(), [&](Char c) { return c == delimiter || isLineBreak(c); }));
            walks[k][0] = walkStretch(text, delimiterUnit, cuts[k], cuts[k + 1], false);
            if (k > 0) walks[k][1] = walkStretch(text, delimiterUnit, cuts[k], cuts[k + 1], true);
        }
    });
    // The field limit is checked on the whole text before parsing, as parseText does.
    std::size_t ends = 0;
    for (const std::size_t e : fieldEnds) ends += e;
    if (ends >= CSVDocument::maxFields && countFieldsOf(text, delimiterUnit) > CSVDocument::maxFields)
        throw CSVDocument::Failure();
    std::vector<std::size_t> starts{0};
    bool inQuotes = false;
    for (std::size_t k = 0; k < stretches; ++k) {
        const StretchWalk& walk = walks[k][inQuotes ? 1 : 0];
        if (walk.firstRow < n) starts.push_back(walk.firstRow);
        inQuotes = walk.endsInQuotes;
    }
    starts.push_back(n);
    const std::size_t count = starts.size() - 1;
    ParsedText out;
    CSVTableBuilder::reserveTexts(out.table, n);
    char16_t* buffer = CSVTableBuilder::texts(out.table);
    std::vector<ParsedPiece> pieces(count);
    parallel::forEach(count, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            pieces[k] = parsePiece(text.substr(starts[k], starts[k + 1] - starts[k]), delimiterUnit, buffer, starts[k]);
    });
    for (const auto& p : pieces) {
        out.crlf = out.crlf || p.crlf;
        out.lf = out.lf || p.lf;
        out.cr = out.cr || p.cr;
    }
    starts.pop_back();
    CSVTableBuilder::join(out.table, pieces, starts);
    return out;
}

// Whether the bytes are well-formed UTF-8, checked in pieces on every core: each piece starts
// at a byte that is no continuation byte, so that no well-formed sequence spans two pieces and
// the bytes are well-formed exactly when every piece is.
bool isWellFormedUTF8InParallel(std::string_view data) {
    constexpr std::size_t pieceBytes = std::size_t(1) << 20;
    const std::size_t workers = parallel::workerCount();
    if (workers <= 1 || data.size() < 2 * pieceBytes) return text::isWellFormedUTF8(data);
    const std::size_t share = std::max(pieceBytes, data.size() / (4 * workers));
    std::vector<std::size_t> cuts{0};
    for (std::size_t at = share; at < data.size(); at += share) {
        while (at < data.size() && (static_cast<unsigned char>(data[at]) & 0xC0) == 0x80) ++at;
        if (at >= data.size()) break;
        cuts.push_back(at);
    }
    cuts.push_back(data.size());
    std::vector<char> wellFormed(cuts.size() - 1);
    parallel::forEach(wellFormed.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            wellFormed[k] = text::isWellFormedUTF8(data.substr(cuts[k], cuts[k + 1] - cuts[k]));
    });
    return std::all_of(wellFormed.begin(), wellFormed.end(), [](char ok) { return ok != 0; });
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
    return parseText(text, delimiter, fieldLimit).table.plain();
}

CSVDocument::Table::Table(const std::vector<Row>& plainRows) {
    std::size_t units = 0, fields = 0;
    for (const Row& row : plainRows) {
        fields += row.size();
        for (const Field& f : row) units += f.text.size();
    }
    CSVTableBuilder::reserveTexts(*this, units);
    bounds_.reserve(fields + 1);
    rowEnds_.reserve(plainRows.size());
    std::size_t at = 0;
    for (const Row& row : plainRows) {
        for (const Field& f : row) {
            std::copy(f.text.begin(), f.text.end(), texts_.get() + at);
            at += f.text.size();
            bounds_.push_back(std::uint64_t(at) << 1 | (f.quoted ? 1 : 0));
        }
        rowEnds_.push_back(bounds_.size() - 1);
    }
}

CSVDocument::Table::Table(const Table& other) : bounds_(other.bounds_), rowEnds_(other.rowEnds_) {
    const std::size_t units = other.textUnits();
    CSVTableBuilder::reserveTexts(*this, units);
    if (units) std::copy(other.texts_.get(), other.texts_.get() + units, texts_.get());
}

CSVDocument::Table& CSVDocument::Table::operator=(const Table& other) {
    if (this != &other) *this = Table(other);
    return *this;
}

std::vector<CSVDocument::Row> CSVDocument::Table::plain() const {
    std::vector<Row> out;
    out.reserve(size());
    for (const RowView row : *this) {
        Row& fields = out.emplace_back();
        fields.reserve(row.size());
        for (const FieldView f : row) fields.push_back(Field{std::u16string(f.text), f.quoted});
    }
    return out;
}

bool operator==(const CSVDocument::Table& a, const CSVDocument::Table& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t r = 0; r < a.size(); ++r) {
        const auto x = a[r], y = b[r];
        if (x.size() != y.size()) return false;
        for (std::size_t c = 0; c < x.size(); ++c)
            if (x[c].text != y[c].text || x[c].quoted != y[c].quoted) return false;
    }
    return true;
}

bool operator==(const CSVDocument::Table& a, const std::vector<CSVDocument::Row>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t r = 0; r < a.size(); ++r) {
        const auto x = a[r];
        if (x.size() != b[r].size()) return false;
        for (std::size_t c = 0; c < x.size(); ++c)
            if (x[c].text != b[r][c].text || x[c].quoted != b[r][c].quoted) return false;
    }
    return true;
}

CSVDocument::CSVDocument(std::string_view data) {
    auto read = [this](auto text) {
        delimiter = delimiterOf(text);
        endsWithNewline = !text.empty() && isLineBreak(text.back());
        ParsedText parsed = parseTextInParallel(text, delimiter);
        rows = std::move(parsed.table);
        lineEnding = parsed.crlf ? u"\r\n" : parsed.lf ? u"\n" : parsed.cr ? u"\r" : u"\n";
    };
    // UTF-8 is read in place, a field decoded at a time, instead of as a whole decoded copy:
    // what steers the parse is ASCII either way, so the fields come out the same.
    constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
    if (data.starts_with(utf8Mark)) {
        byteOrderMark = true;
        read(data.substr(utf8Mark.size()));
    } else if (isWellFormedUTF8InParallel(data)) {
        read(data);
    } else {
        DecodedText decoded = decodeText(data);
        byteOrderMark = decoded.byteOrderMark;
        read(std::u16string_view(decoded.text));
    }
}

namespace {

CSVDocument::Table plainTable(const std::vector<std::vector<std::u16string>>& plainRows) {
    std::vector<CSVDocument::Row> rows;
    rows.reserve(plainRows.size());
    for (const auto& plain : plainRows) {
        CSVDocument::Row& row = rows.emplace_back();
        row.reserve(plain.size());
        for (const auto& t : plain) row.push_back(CSVDocument::Field{t, false});
    }
    return CSVDocument::Table(rows);
}

}  // namespace

CSVDocument::CSVDocument(const std::vector<std::vector<std::u16string>>& plainRows, char16_t delimiter)
    : rows(plainTable(plainRows)), delimiter(delimiter), lineEnding(u"\n"), byteOrderMark(false), endsWithNewline(true) {}

std::vector<std::vector<std::u16string>> CSVDocument::grid() const {
    std::vector<std::vector<std::u16string>> out;
    out.reserve(rows.size());
    for (const Table::RowView row : rows) {
        auto& texts = out.emplace_back();
        texts.reserve(row.size());
        for (const FieldView f : row) texts.emplace_back(f.text);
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
    std::size_t estimate(const CSVDocument::Table& rows) const {
        const std::size_t units = rows.textUnits();
        return 3 + rows.size() * lineEnding.size() + rows.fieldCount() * (delimiter.size() + 2) + units + units / 8;
    }

    // Rows [begin, end), each after a line ending but the first of the table. `reply(row,
    // column, text)` gives the text the field is written with; `text` is the field's own, in a
    // string reused from field to field.
    template <class Reply>
    void write(std::string& out, const CSVDocument::Table& rows, std::size_t begin, std::size_t end, Reply&& reply) const {
        std::u16string current;
        for (std::size_t r = begin; r < end; ++r) {
            if (r > 0) out.append(lineEnding);
            const CSVDocument::Table::RowView row = rows[r];
            for (std::size_t f = 0; f < row.size(); ++f) {
                if (f > 0) out.append(delimiter);
                const CSVDocument::FieldView field = row[f];
                current.assign(field.text);
                const std::optional<std::u16string> replaced = reply(r, f, current);
                const std::u16string_view text = replaced ? std::u16string_view(*replaced) : field.text;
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
    layout.write(out, rows, 0, rows.size(), [&](std::size_t r, std::size_t f, const std::u16string& text) {
        return replacing ? replacing(r, f, text) : std::optional<std::u16string>();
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
                             [&](std::size_t r, std::size_t f, const std::u16string& text) {
                                 UnitReply reply = replier(CellRef{0, int64_t(r), int64_t(f)}, text);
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
