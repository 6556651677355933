#include "TavrelKit/office/Workbook.hpp"

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/system/Deflate.hpp"
#include "TavrelKit/system/InOrder.hpp"
#include "TavrelKit/office/WordDocument.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace tavrel {

namespace {

const char* const tooManyCells = "The file is too big to open (over 5 million cells).";
const char* const tooManySharedStrings = "The file is too big to open (over 5 million different texts).";
const char* const cellTooLong = "The file is too big to open (a cell holds over 1 million characters).";

// A value's bytes decode to at least one unit per eight bytes (the longest reference, "&#x10FFFF;",
// gives two units for ten): longer ones are refused before they are decoded.
void checkValueBytes(ByteRange range) {
    if (range.length() > 8 * XLSXDocument::maxCellUnits)
        throw XLSXDocument::Failure(XLSXDocument::Failure::Code::cellTooLong, cellTooLong);
}
void checkValueText(std::u16string_view text) {
    if (text.size() > XLSXDocument::maxCellUnits)
        throw XLSXDocument::Failure(XLSXDocument::Failure::Code::cellTooLong, cellTooLong);
}

// A large sheet has millions of cells: each takes its place, its source and one pointer.
static_assert(sizeof(XLSXDocument::Cell) <= 32);

// The texts a boolean cell shows, kept once for every workbook.
const XLSXDocument::Cell::Text& booleanText(bool value) {
    static XLSXDocument::TextStore store;
    static const XLSXDocument::Cell::Text yes = store.add(u"TRUE"), no = store.add(u"FALSE");
    return value ? yes : no;
}

}  // namespace

namespace {

using Failure = XLSXDocument::Failure;
using Code = XLSXDocument::Failure::Code;

// Every cell is placed in the grid, so a sheet must not ask for far more grid positions than
// it has cells: a hostile layout (one cell per row at a far column, or rows numbered in the
// billions) would otherwise need unbounded memory.
constexpr std::int64_t gridSlackPositions = std::int64_t(1) << 24;
constexpr std::int64_t gridPositionsPerCell = 8;
// Cells keep rows and columns in 32 bits, clamped: no sheet may reach that far.
static_assert(gridSlackPositions + gridPositionsPerCell * std::int64_t(XLSXDocument::maxCells) <
              std::numeric_limits<std::int32_t>::max());

// Plain ASCII without entities: bytes that decode to themselves, one unit each.
bool isPlain(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c != '&' && static_cast<unsigned char>(c) < 0x80; });
}

std::u16string decodedText(std::string_view bytes) {
    // Most values are plain: widen them without a trip through ICU.
    if (isPlain(bytes)) return std::u16string(bytes.begin(), bytes.end());
    return decodeXMLEntities(text::fromUTF8(bytes));
}

std::string_view slice(std::string_view bytes, ByteRange r) { return bytes.substr(r.lower, r.upper - r.lower); }

const std::u16string* attribute(const XMLAttributes& attributes, std::u16string_view name) {
    auto it = attributes.find(std::u16string(name));
    return it == attributes.end() ? nullptr : &it->second;
}

// Unicode space separators and the tab; line breaks are kept.
bool isSpaceOrTab(char32_t c) {
    switch (c) {
        case 0x09: return true;
        case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029: return false;
        default: return text::isWhitespaceScalar(c);
    }
}

std::u16string trimmedSpacesAndTabs(std::u16string_view s) {
    std::size_t lo = 0, hi = s.size();
    while (lo < hi) {
        std::size_t next = lo;
        if (!isSpaceOrTab(text::codePointAt(s, lo, &next))) break;
        lo = next;
    }
    while (hi > lo) {
        std::size_t start = hi - 1;
        if (start > lo && (s[start] & 0xFC00) == 0xDC00 && (s[start - 1] & 0xFC00) == 0xD800) --start;
        if (!isSpaceOrTab(text::codePointAt(s, start))) break;
        hi = start;
    }
    return std::u16string(s.substr(lo, hi - lo));
}

// An optional "+" or "-" and decimal digits, nothing else; nothing on overflow. Read from
// decoded text, or from plain bytes, which decode to the same units.
template <class View>
std::optional<std::int64_t> parseDecimal(View s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    if (i == s.size()) return std::nullopt;
    // Accumulate towards the negative side, which holds one more value.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') return std::nullopt;
        int digit = s[i] - u'0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == lowest) return std::nullopt;
    return -value;
}

// "B3" → (column 1, row 2), from decoded text or from plain bytes (see parseCellReference).
template <class View>
std::optional<std::pair<std::int64_t, std::int64_t>> parseReference(View reference) {
    std::int64_t column = 0, row = 0;
    bool sawLetter = false, sawDigit = false, endsWithLetter = false;
    for (const char16_t c : reference) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
            if (sawDigit) return std::nullopt;
            column = column * 26 + ((c | 0x20) - u'a' + 1);
            if (column > 20000) return std::nullopt;
            sawLetter = endsWithLetter = true;
        } else if (c >= u'0' && c <= u'9') {
            row = row * 10 + (c - u'0');
            if (row > 2000000) return std::nullopt;
            sawDigit = true;
            endsWithLetter = false;
        } else if (c != u'$') {
            return std::nullopt;  // also every UTF-16 unit of a non-ASCII scalar
        }
    }
    if (!sawLetter || !sawDigit || endsWithLetter || row == 0) return std::nullopt;
    return std::pair{column - 1, row - 1};
}

// Relationship targets are URIs: "sheet%201.xml" names the part "sheet 1.xml".
std::u16string percentDecoded(std::u16string_view target) {
    if (target.find(u'%') == std::u16string_view::npos) return std::u16string(target);
    auto hex = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    std::string bytes = text::utf8(target), out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            int hi = hex(static_cast<unsigned char>(bytes[i + 1])), lo = hex(static_cast<unsigned char>(bytes[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return text::fromUTF8(out);
}

// The entry a relationship target names: its percent-decoded form first, then as written.
std::optional<ZipArchive::Entry> partNamed(const ZipArchive& archive, std::u16string_view target) {
    if (auto e = archive.entry(XLSXDocument::resolvePartPath(percentDecoded(target)))) return e;
    return archive.entry(XLSXDocument::resolvePartPath(target));
}

std::string elementPrefixBytes(std::string_view xml, std::size_t tagStart) {
    for (std::size_t i = tagStart + 1; i < xml.size(); ++i) {
        char b = xml[i];
        if (b == '\t' || b == '\n' || b == '\r' || b == ' ' || b == '/' || b == '>') return {};
        if (b == ':') return std::string(xml.substr(tagStart + 1, i - tagStart));
    }
    return {};
}

ZipArchive openPackage(std::string data) {
    try {
        return ZipArchive(std::move(data));
    } catch (const ZipArchive::Failure&) {
        throw Failure(Code::notAPackage,
            "It isn’t an Excel workbook (.xlsx). Older .xls and LibreOffice (.ods) files need saving as .xlsx or CSV "
            "first.");
    }
}

struct SheetEntry {
    std::u16string name;
    std::u16string target;
};

// Every start tag of a part, with nothing skipped.
const std::set<std::u16string>& skipNothing() {
    static const std::set<std::u16string> none;
    return none;
}

// An attribute's value as text: plain bytes are read where they are written (they decode to
// the same units), others decoded first.
template <class Use>
auto withAttribute(std::string_view xml, const XMLTag& tag, std::string_view name, bool generalOnly, Use&& use)
    -> decltype(use(std::u16string_view())) {
    const auto raw = findXMLAttributeBytes(xml, tag.attributes.lower, tag.attributes.upper, name);
    if (!raw) return std::nullopt;
    const std::string_view bytes = slice(xml, *raw);
    if (!generalOnly && isPlain(bytes)) return use(bytes);
    return use(std::u16string_view(decodedText(bytes)));
}

template <class View>
bool spells(View text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](auto a, char b) { return a == static_cast<unsigned char>(b); });
}

enum class CellType { shared, inlineString, formulaText, boolean, other };

// The text of an si element whose content is one t element holding no markup ("<t>…</t>"), as
// collectTextRuns reads it; nothing for any other form.
std::optional<std::u16string> singleTextRun(std::string_view xml, ByteRange content) {
    const std::size_t lo = content.lower, hi = content.upper;
    if (hi > xml.size() || hi < lo || hi - lo < 7 || xml[lo] != '<' || xml[lo + 1] != 't') return std::nullopt;
    const char afterName = xml[lo + 2];
    if (afterName != '>' && afterName != ' ' && afterName != '\t' && afterName != '\n' && afterName != '\r')
        return std::nullopt;
    const auto end = xmlTagEnd(xml, lo, hi);
    if (!end || xml[*end - 1] == '/') return std::nullopt;
    const std::size_t from = *end + 1;
    if (hi - from < 4 || xml.compare(hi - 4, 4, "</t>") != 0) return std::nullopt;
    const std::string_view run = xml.substr(from, hi - 4 - from);
    if (run.find('<') != std::string_view::npos) return std::nullopt;
    return decodedText(run);
}

bool endsTagName(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// Visits the start tags of a sheet part as scanXMLTags does with cells passed over, for the usual
// forms only: names without a prefix, cells closed by "</c>", no comments or CDATA sections.
// Returns where it stopped: the end, or the "<" of the first tag the general walk must take.
template <class Visit>
std::size_t walkUsualSheetTags(std::string_view xml, const Visit& visit, std::size_t lo = 0,
                               std::size_t hi = std::string_view::npos) {
    hi = std::min(hi, xml.size());
    XMLTag tag;
    std::size_t p = lo;
    while (p < hi) {
        const void* hit = std::memchr(xml.data() + p, '<', hi - p);
        if (!hit) return hi;
        const std::size_t lt = std::size_t(static_cast<const char*>(hit) - xml.data());
        if (lt + 1 >= hi || xml[lt + 1] == '!') return lt;
        if (xml[lt + 1] == '/' || xml[lt + 1] == '?') {
            const void* gt = std::memchr(xml.data() + lt, '>', hi - lt);
            if (!gt) return lt;
            p = std::size_t(static_cast<const char*>(gt) - xml.data()) + 1;
            continue;
        }
        const auto end = xmlTagEnd(xml, lt, hi);
        if (!end) return lt;
        const bool selfClosing = xml[*end - 1] == '/';
        std::size_t nameEnd = lt + 1;
        while (nameEnd < *end && !endsTagName(xml[nameEnd])) ++nameEnd;
        const std::string_view name = xml.substr(lt + 1, nameEnd - lt - 1);
        if (name.find(':') != std::string_view::npos) return lt;
        const std::size_t openEnd = *end + 1;
        const bool cell = name == "c";
        if (!cell && name != "row") {
            p = openEnd;  // visited, but of no interest to the cell reader
            continue;
        }
        tag.qualified = tag.local = name;
        tag.tagStart = lt;
        tag.attributes = ByteRange{nameEnd, selfClosing ? *end - 1 : *end};
        tag.openEnd = openEnd;
        tag.body.reset();
        p = openEnd;
        if (!selfClosing) {
            if (!cell) {
                tag.body = XMLBody{ByteRange{openEnd, openEnd}, openEnd};
            } else {
                const std::size_t close = xml.find("</c>", openEnd);
                if (close == std::string_view::npos || close + 4 > hi) return lt;
                tag.body = XMLBody{ByteRange{openEnd, close}, close + 4};
                p = close + 4;
            }
        }
        visit(tag);
    }
    return hi;
}

}  // namespace

namespace {

// Where pieces of whole rows of [0, end) of a sheet's part start, each but the first at a
// "<row " tag about `share` bytes past the one before; `end` closes the list.
std::vector<std::size_t> rowPieceBounds(std::string_view xml, std::size_t end, std::size_t share) {
    std::vector<std::size_t> bounds{0};
    for (std::size_t at = share; at < end;) {
        const std::size_t next = xml.find("<row ", at);
        if (next == std::string_view::npos || next >= end) break;
        bounds.push_back(next);
        at = next + share;
    }
    bounds.push_back(end);
    return bounds;
}

// "<c" starting a cell's start tag: the most cells a part's bytes in [lo, hi) can hold.
std::size_t cellStarts(std::string_view xml, std::size_t lo, std::size_t hi) {
    std::size_t starts = 0;
    for (std::size_t at = xml.find("<c", lo); at != std::string_view::npos && at < hi; at = xml.find("<c", at + 2))
        if (at + 2 < xml.size() && (xml[at + 2] == ' ' || xml[at + 2] == '>' || xml[at + 2] == '/')) ++starts;
    return starts;
}

}  // namespace

// The cells of the start tags visited, in order, given to `keep`; `first` (when given) is told
// whether the first tag visited was a row numbered by its r attribute.
template <class Keep>
auto XLSXDocument::cellReader(std::string_view xml, const std::vector<SharedString>& shared, bool generalOnly,
                              Keep keep, bool* numberedRowFirst, TextStore* texts, std::size_t base) {
    struct State {
        std::int64_t row = -1, nextColumn = 0;
        std::optional<ByteRange> value, inlineElement, inlineContent;
        bool started = false;
    };
    auto state = std::make_shared<State>();
    return [=, &shared](const XMLTag& tag) {
        auto& [row, nextColumn, value, inlineElement, inlineContent, started] = *state;
        const auto kept = [texts](std::u16string text) { return texts ? texts->add(text) : Cell::Text(std::move(text)); };
        const auto inPart = [base](ByteRange r) { return ByteRange{r.lower + base, r.upper + base}; };
        const bool firstTag = !started;
        started = true;
        const auto inner = [at = state.get()](const XMLTag& tag) {
            if (!tag.body) return;
            if (tag.local == "v") {
                at->value = tag.body->content;
            } else if (tag.local == "is") {
                at->inlineElement = ByteRange{tag.tagStart, tag.body->closeEnd};
                at->inlineContent = tag.body->content;
            }
        };
        if (tag.local == "row") {
            const auto number =
                withAttribute(xml, tag, "r", generalOnly, [](auto r) { return parseDecimal(r); });
            if (firstTag && numberedRowFirst) *numberedRowFirst = number && *number != std::numeric_limits<std::int64_t>::min();
            if (number && *number != std::numeric_limits<std::int64_t>::min())
                row = *number - 1;
            else if (row != std::numeric_limits<std::int64_t>::max())
                ++row;
            nextColumn = 0;
            return;
        }
        if (tag.local != "c") return;
        std::int64_t column = nextColumn;
        if (auto ref = withAttribute(xml, tag, "r", generalOnly, [](auto r) { return parseReference(r); })) {
            column = ref->first;
            row = ref->second;
        }
        nextColumn = column + 1;
        if (row < 0 || !tag.body) return;

        value.reset();
        inlineElement.reset();
        inlineContent.reset();
        const ByteRange content = tag.body->content;
        const std::string_view body = slice(xml, content);
        if (!generalOnly && body.find('<') == std::string_view::npos) {
            // No markup inside: no value.
        } else if (!generalOnly && body.size() >= 7 && body.starts_with("<v>") && body.ends_with("</v>") &&
                   body.find('<', 3) == body.size() - 4) {
            value = ByteRange{content.lower + 3, content.upper - 4};  // the usual "<v>…</v>"
        } else {
            scanXMLTags(xml, content, nullptr, inner);
        }

        const auto typed = withAttribute(xml, tag, "t", generalOnly, [](auto t) -> std::optional<CellType> {
            if (spells(t, "s")) return CellType::shared;
            if (spells(t, "inlineStr")) return CellType::inlineString;
            if (spells(t, "str")) return CellType::formulaText;
            if (spells(t, "b")) return CellType::boolean;
            return CellType::other;
        });
        const CellType type = typed.value_or(CellType::other);
        Cell cell;
        // Clamped, which keeps them past any sheet's limit: a sheet holding them is refused.
        constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
        cell.row = std::int32_t(std::min(row, highest));
        cell.column = std::int32_t(std::min(column, highest));
        if (type == CellType::inlineString && inlineContent) checkValueBytes(*inlineContent);
        else if (type != CellType::shared && value) checkValueBytes(*value);
        switch (type) {
            case CellType::shared: {
                if (!value) return;
                const std::string_view digits = slice(xml, *value);
                std::optional<std::int64_t> index;
                if (!generalOnly && !digits.empty() && digits.size() <= 18 &&
                    std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    index = parseDecimal(digits);  // nothing to decode or trim
                else
                    index = parseDecimal(std::u16string_view(trimmedSpacesAndTabs(decodedText(digits))));
                if (!index) return;
                if (*index >= 0 && std::uint64_t(*index) < shared.size())
                    cell.text.pointAt(shared[std::size_t(*index)].text);
                constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min(), high = std::numeric_limits<std::int32_t>::max();
                cell.source = Cell::Shared{std::int32_t(std::clamp(*index, low, high)), inPart(*value)};
                break;
            }
            case CellType::inlineString:
                if (!inlineElement) return;
                cell.text = kept(collectTextRuns(xml, *inlineContent));
                cell.source = Cell::Inline{inPart(*inlineElement), std::uint32_t(tag.tagStart + base)};
                break;
            case CellType::formulaText:
                if (!value) return;
                cell.text = kept(decodedText(slice(xml, *value)));
                cell.source = Cell::FormulaText{inPart(*value)};
                break;
            case CellType::boolean:
                if (!value) return;
                cell.text = decodedText(slice(xml, *value)) == u"1" ? booleanText(true) : booleanText(false);
                cell.source = Cell::Other{};
                break;
            case CellType::other:
                if (!value) return;
                cell.text = kept(decodedText(slice(xml, *value)));
                cell.source = Cell::Other{};
                break;
        }
        checkValueText(cell.text.str());
        keep(std::move(cell));
    };
}

namespace {

// A part read a stretch at a time, never held whole: `cutAt(stretch)` says where the last whole
// unit of a stretch ends (0 for none past its first byte: the stretch grows), and `read(stretch,
// cut, base, last)` reads the stretch's [0, cut), which starts `base` bytes into the part, while
// the next stretch is inflated on a thread of its own behind what the stretch left over. Returns
// false as soon as `read` does; throws as the reader throws, after `read` has given up.
template <class CutAt, class Read>
bool readInStretches(ZipArchive::Reader& reader, std::size_t stretchBytes, const CutAt& cutAt, const Read& read) {
    std::string stretch(stretchBytes, '\0'), next;
    stretch.resize(reader.read(stretch.data(), stretch.size()));
    for (std::size_t base = 0;;) {
        const bool last = reader.atEnd();
        const std::size_t cut = last ? stretch.size() : cutAt(std::string_view(stretch));
        // What is left over goes in front of the next stretch, which grows with it, so that a
        // part without cuts is still read in linear time.
        const std::size_t carried = stretch.size() - cut;
        if (!last) {
            next.resize(carried + std::max(stretchBytes, carried));
            std::memcpy(next.data(), stretch.data() + cut, carried);
        }
        std::size_t got = 0;
        bool going = true;
        parallel::alongside([&] { if (!last) got = reader.read(next.data() + carried, next.size() - carried); },
                            [&] { if (cut > 0) going = read(std::string_view(stretch), cut, base, last); });
        if (!going) return false;
        if (last) return true;
        next.resize(carried + got);
        std::swap(stretch, next);
        base += cut;
    }
}

// The whole part read by readInStretches, its size and CRC checked at the end. False, with the
// budget as it was, where the reading gives up or fails: the part is then read in one go.
template <class CutAt, class Read>
bool readPartInStretches(const ZipArchive& archive, const ZipArchive::Entry& entry, ZipArchive::ReadBudget& budget,
                         std::size_t stretchBytes, const CutAt& cutAt, const Read& read) {
    const ZipArchive::ReadBudget before = budget;
    try {
        ZipArchive::Reader reader(archive, entry, budget);
        if (readInStretches(reader, stretchBytes, cutAt, read)) {
            reader.finish();
            return true;
        }
    } catch (...) {
    }
    budget = before;
    return false;
}

// Where the last occurrence of `pattern` starts, if past the first byte; else 0.
std::size_t lastCut(std::string_view bytes, std::string_view pattern) {
    const std::size_t at = bytes.rfind(pattern);
    return at == std::string_view::npos ? 0 : at;
}

}  // namespace

std::vector<XLSXDocument::Cell> XLSXDocument::readCells(std::string_view xml, const std::vector<SharedString>& shared,
                                                        bool generalOnly, std::size_t cellLimit, TextStore* texts) {
    // Cells keep their places in 32 bits; no package holds a part this long.
    if (xml.size() > std::numeric_limits<std::uint32_t>::max()) throw Failure(Code::tooManyCells, tooManyCells);
    if (!generalOnly)
        if (auto cells = readCellsInPieces(xml, shared, cellLimit, texts)) return std::move(*cells);
    std::vector<Cell> cells;
    readCellsInTurn(xml, shared, generalOnly, cellLimit, texts, cells);
    return cells;
}

template <class Cells>
void XLSXDocument::readCellsInTurn(std::string_view xml, const std::vector<SharedString>& shared, bool generalOnly,
                                   std::size_t cellLimit, TextStore* texts, Cells& cells) {
    if (xml.size() > std::numeric_limits<std::uint32_t>::max()) throw Failure(Code::tooManyCells, tooManyCells);
    // Room for every "<c" start tag: a vector never regrows (a regrowth holds two copies).
    const std::size_t starts = cellStarts(xml, 0, xml.size());
    if (starts > cellLimit) throw Failure(Code::tooManyCells, tooManyCells);
    cells.reserve(starts);
    // Cells the count missed (a prefixed name, a tab or a line break after it) count as well.
    const auto visit = cellReader(
        xml, shared, generalOnly,
        [&](Cell&& cell) {
            if (cells.size() >= cellLimit) throw Failure(Code::tooManyCells, tooManyCells);
            cells.push_back(std::move(cell));
        },
        nullptr, texts);
    const std::size_t resume = generalOnly ? 0 : walkUsualSheetTags(xml, visit);
    scanXMLTags(xml, ByteRange{resume, xml.size()}, [](const XMLTag& tag) { return tag.local == "c"; }, visit);
}

std::optional<XLSXDocument::CellList> XLSXDocument::readCellsStreamed(const ZipArchive& archive,
                                                                      const ZipArchive::Entry& entry,
                                                                      ZipArchive::ReadBudget& budget,
                                                                      std::size_t cellLimit, TextStore* texts) {
    // Stretches of whole rows, each cut where a row starts, and read in pieces on every core as
    // readCellsInPieces reads the whole part: where every piece, each but the part's first
    // starting at a row numbered by its r attribute, is read in the usual forms, the cells are
    // those the whole part's reading gives. Anything else (a piece in other forms, a failure,
    // a damaged part) leaves the part to be read in one go, which gives the cells, or the
    // failure, that reading has always given.
    constexpr std::size_t stretchBytes = std::size_t(4) << 20, pieceBytes = std::size_t(512) << 10;
    if (entry.size < stretchBytes) return std::nullopt;
    static const std::vector<SharedString> noStrings;
    CellList cells;
    TextStore kept;  // the texts, handed over once the whole part has been read
    std::size_t counted = 0;
    // The cells of [0, cut) of a stretch starting at `base` in the part; false where the part
    // must be read in one go.
    auto readStretch = [&](std::string_view view, std::size_t cut, std::size_t base, bool first, bool last) {
        const std::vector<std::size_t> bounds = rowPieceBounds(view, cut, pieceBytes);
        const std::size_t pieces = bounds.size() - 1;
        // Refused past the limit before the cells are made, as the whole part's count is.
        std::vector<std::size_t> starts(pieces);
        parallel::forEach(pieces, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) starts[k] = cellStarts(view, bounds[k], bounds[k + 1]);
        });
        for (const std::size_t n : starts) counted += n;
        if (counted > cellLimit) return false;
        std::vector<std::vector<Cell>> made(pieces);
        std::vector<TextStore> stores;
        for (std::size_t k = 0; k < (texts ? pieces : 0); ++k) stores.emplace_back(TextStore::smallBlocks);
        std::atomic<bool> usual{true};
        parallel::forEach(pieces, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end && usual.load(std::memory_order_relaxed); ++k) {
                const bool partFirst = first && k == 0, partLast = last && k + 1 == pieces;
                bool numberedRowFirst = false;
                made[k].reserve(starts[k]);
                const auto visit = cellReader(
                    view, noStrings, false, [&made, k](Cell&& cell) { made[k].push_back(std::move(cell)); },
                    partFirst ? nullptr : &numberedRowFirst, texts ? &stores[k] : nullptr, base);
                std::size_t stopped = 0;
                try {
                    stopped = walkUsualSheetTags(view, visit, bounds[k], bounds[k + 1]);
                    // As readCellsInPieces goes on past the usual forms at the part's end.
                    if (partLast && stopped != bounds[k + 1] && (partFirst || numberedRowFirst)) {
                        scanXMLTags(view, ByteRange{stopped, view.size()},
                                    [](const XMLTag& tag) { return tag.local == "c"; }, visit);
                        stopped = bounds[k + 1];
                    }
                } catch (...) {
                    usual.store(false, std::memory_order_relaxed);
                    return;
                }
                if (stopped != bounds[k + 1] || (!partFirst && !numberedRowFirst))
                    usual.store(false, std::memory_order_relaxed);
            }
        });
        if (!usual.load()) return false;
        std::size_t total = cells.size();
        for (const auto& piece : made) total += piece.size();
        if (total > cellLimit) return false;  // cells the count missed: the reading in one go refuses them
        for (std::size_t k = 0; k < pieces; ++k) {
            for (auto& cell : made[k]) cells.push_back(std::move(cell));
            std::vector<Cell>().swap(made[k]);
            if (texts) kept.take(std::move(stores[k]));
        }
        return true;
    };
    if (!readPartInStretches(archive, entry, budget, stretchBytes,
                             [](std::string_view stretch) { return lastCut(stretch, "<row "); },
                             [&](std::string_view stretch, std::size_t cut, std::size_t base, bool last) {
                                 return readStretch(stretch, cut, base, base == 0, last);
                             }))
        return std::nullopt;
    if (texts) texts->take(std::move(kept));
    return cells;
}

std::optional<std::vector<XLSXDocument::Cell>> XLSXDocument::readCellsInPieces(std::string_view xml,
                                                                              const std::vector<SharedString>& shared,
                                                                              std::size_t cellLimit, TextStore* texts) {
    // Pieces of whole rows, each starting at a row numbered by its r attribute: there the reading
    // starts afresh (the row and the next column are set by that tag alone). A piece read only in
    // the usual forms gives the cells the whole part's reading gives for those bytes; when any
    // piece needs more (a tag or a cell reaching past its end, comments, prefixes), the part is
    // read in one go instead.
    constexpr std::size_t pieceBytes = std::size_t(1) << 21;
    const std::size_t workers = parallel::workerCount();
    if (workers <= 1 || xml.size() < 2 * pieceBytes) return std::nullopt;
    const std::size_t share = std::max(pieceBytes, xml.size() / (4 * workers));
    const std::vector<std::size_t> bounds = rowPieceBounds(xml, xml.size(), share);
    const std::size_t pieces = bounds.size() - 1;
    // Each piece's cells go to its own slots, from the room its "<c" tags ask for, counted on
    // every core: every tag lies in one piece, so together they are the part's count, which is
    // refused past the limit before any cell is made.
    std::vector<std::size_t> offsets(pieces + 1, 0), made(pieces, 0);
    parallel::forEach(pieces, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) offsets[k + 1] = cellStarts(xml, bounds[k], bounds[k + 1]);
    });
    for (std::size_t k = 0; k < pieces; ++k) offsets[k + 1] += offsets[k];
    const std::size_t starts = offsets[pieces];
    if (starts > cellLimit) throw Failure(Code::tooManyCells, tooManyCells);
    std::vector<Cell> cells(starts), beyond;  // beyond: cells past the last piece's room
    std::vector<TextStore> stores(texts ? pieces : 0);  // a piece's texts, kept when the pieces are
    std::atomic<bool> usual{true};
    parallel::forEach(pieces, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end && usual.load(std::memory_order_relaxed); ++k) {
            bool numberedRowFirst = false;
            std::size_t n = 0;
            const auto visit = cellReader(
                xml, shared, false,
                [&](Cell&& cell) {
                    if (offsets[k] + n < offsets[k + 1])
                        cells[offsets[k] + n] = std::move(cell);
                    else if (k + 1 == pieces && starts + beyond.size() < cellLimit)
                        beyond.push_back(std::move(cell));
                    else if (k + 1 == pieces)
                        throw Failure(Code::tooManyCells, tooManyCells);  // read again in one go, which fails
                    ++n;
                },
                k > 0 ? &numberedRowFirst : nullptr, texts ? &stores[k] : nullptr);
            // A piece that fails is read again in one go, which fails where the reading in turn does.
            std::size_t stopped = 0;
            try {
                stopped = walkUsualSheetTags(xml, visit, bounds[k], bounds[k + 1]);
                // The last piece goes on as the reading in turn does where the usual forms end
                // (an extension list after the cells, say).
                if (k + 1 == pieces && stopped != bounds[k + 1] && (k == 0 || numberedRowFirst)) {
                    scanXMLTags(xml, ByteRange{stopped, xml.size()}, [](const XMLTag& tag) { return tag.local == "c"; },
                                visit);
                    stopped = bounds[k + 1];
                }
            } catch (...) {
                usual.store(false, std::memory_order_relaxed);
                return;
            }
            made[k] = std::min(n, offsets[k + 1] - offsets[k]);
            if (stopped != bounds[k + 1] || (k > 0 && !numberedRowFirst) || (k + 1 < pieces && offsets[k] + n > offsets[k + 1]))
                usual.store(false, std::memory_order_relaxed);
        }
    });
    if (!usual.load()) return std::nullopt;
    for (auto& store : stores) texts->take(std::move(store));
    // Close the gaps of start tags that made no cell.
    std::size_t to = made[0];
    for (std::size_t k = 1; k < pieces; ++k)
        for (std::size_t i = 0; i < made[k]; ++i, ++to)
            if (to != offsets[k] + i) cells[to] = std::move(cells[offsets[k] + i]);
    cells.erase(cells.begin() + std::ptrdiff_t(to), cells.end());
    std::move(beyond.begin(), beyond.end(), std::back_inserter(cells));
    return cells;
}

namespace {

// The string of an si element [element) whose content is `content` (nothing for a self-closing
// one), its ranges `base` further on; `single` tells whether the content is one plain run, which
// the scan passes over.
XLSXDocument::SharedString sharedString(std::string_view xml, ByteRange element, std::optional<ByteRange> content,
                                        bool generalOnly, XLSXDocument::TextStore* texts, std::size_t base,
                                        bool& single) {
    single = false;
    const ByteRange inPart{element.lower + base, element.upper + base};
    if (!content) return {inPart, XLSXDocument::Cell::Text()};
    checkValueBytes(*content);
    const auto kept = [texts](std::u16string text) {
        return texts ? texts->add(text) : XLSXDocument::Cell::Text(std::move(text));
    };
    if (!generalOnly) {
        if (auto run = singleTextRun(xml, *content)) {
            checkValueText(*run);
            single = true;
            return {inPart, kept(std::move(*run))};
        }
    }
    std::u16string text = XLSXDocument::collectTextRuns(xml, *content);
    checkValueText(text);
    return {inPart, kept(std::move(text))};
}

// The value of the uniqueCount attribute in the shared strings' start tag [tag).
std::optional<ByteRange> uniqueCountIn(std::string_view xml, ByteRange tag) {
    const std::size_t tagEnd = tag.upper - 1;  // the ">"
    static constexpr std::string_view name = " uniqueCount=";
    if (auto at = findBytes(name, xml, ByteRange{tag.lower, tagEnd})) {
        const std::size_t quote = *at + name.size();
        if (quote < tagEnd) {
            const std::size_t from = quote + 1;
            auto to = findBytes(std::string_view(&xml[quote], 1), xml, ByteRange{from, tagEnd});
            return ByteRange{from, to.value_or(from)};
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<XLSXDocument::SharedString> XLSXDocument::readSharedStrings(std::string_view xml,
                                                                        std::optional<ByteRange>* tableTag,
                                                                        bool generalOnly, std::size_t stringLimit,
                                                                        TextStore* texts) {
    // Strings keep their places in 32 bits; no package holds a part this long.
    if (xml.size() > std::numeric_limits<std::uint32_t>::max())
        throw Failure(Code::tooManySharedStrings, tooManySharedStrings);
    std::vector<SharedString> strings;
    // An si holding a single plain run has no other tag inside: its content is passed over.
    bool passOver = false;
    scanXMLTags(
        xml, std::nullopt, [&](const XMLTag&) { return passOver; },
        [&](const XMLTag& tag) {
            passOver = false;
            if (tag.local == "sst") {
                if (tableTag && !*tableTag) *tableTag = ByteRange{tag.tagStart, tag.openEnd};
                return;
            }
            if (tag.local != "si") return;
            if (strings.size() >= stringLimit) throw Failure(Code::tooManySharedStrings, tooManySharedStrings);
            if (!tag.body) {
                strings.push_back(sharedString(xml, ByteRange{tag.tagStart, tag.openEnd}, std::nullopt, generalOnly,
                                               texts, 0, passOver));
                return;
            }
            strings.push_back(sharedString(xml, ByteRange{tag.tagStart, tag.body->closeEnd}, tag.body->content,
                                           generalOnly, texts, 0, passOver));
        });
    strings.shrink_to_fit();
    return strings;
}

namespace {

// Row count and the length of each row of a sheet's ragged grid, or nothing when the grid
// would need more positions than its cells justify.
struct GridShape {
    std::int64_t rows = 0;
    std::vector<std::int64_t> rowLengths;
};

template <class Cells>
std::optional<GridShape> gridShape(const Cells& cells) {
    GridShape shape;
    if (cells.empty()) return shape;
    const std::int64_t limit =
        gridSlackPositions + gridPositionsPerCell * std::int64_t(std::min<std::size_t>(cells.size(), std::size_t(1) << 40));
    std::int64_t maxRow = 0;
    for (const auto& c : cells) maxRow = std::max<std::int64_t>(maxRow, c.row);
    if (maxRow >= limit) return std::nullopt;
    shape.rows = maxRow + 1;
    std::int64_t positions = shape.rows;
    shape.rowLengths.assign(std::size_t(shape.rows), 0);
    for (const auto& c : cells) {
        auto& length = shape.rowLengths[std::size_t(c.row)];
        if (c.column >= length) {
            if (c.column >= limit) return std::nullopt;
            positions += c.column + 1 - length;
            length = c.column + 1;
            if (positions > limit) return std::nullopt;
        }
    }
    return shape;
}

// The sheet's positions in 32-bit slots, or nothing when they do not fit.
template <class Cells>
std::shared_ptr<const XLSXDocument::Layout> gridLayout(const Cells& cells, const GridShape& shape) {
    std::uint64_t total = 0;
    for (const auto length : shape.rowLengths) total += std::uint64_t(length);
    if (total > std::numeric_limits<std::uint32_t>::max() || cells.size() >= std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    auto layout = std::make_shared<XLSXDocument::Layout>();
    layout->rowStarts.resize(shape.rowLengths.size() + 1);
    std::uint32_t start = 0;
    for (std::size_t r = 0; r < shape.rowLengths.size(); ++r) {
        layout->rowStarts[r] = start;
        start += std::uint32_t(shape.rowLengths[r]);
    }
    layout->rowStarts.back() = start;
    // Cell i at position i for every i: the slots would only repeat that.
    bool inOrder = cells.size() == start;
    for (std::size_t i = 0; i < cells.size() && inOrder; ++i)
        inOrder = layout->rowStarts[std::size_t(cells[i].row)] + std::size_t(cells[i].column) == i;
    if (inOrder) return layout;
    layout->positions.assign(start, 0);
    // In document order, so that a later cell at the same position wins, as in the grid.
    for (std::size_t i = 0; i < cells.size(); ++i)
        layout->positions[layout->rowStarts[std::size_t(cells[i].row)] + std::size_t(cells[i].column)] = std::uint32_t(i + 1);
    return layout;
}

// Text that XML 1.0 cannot hold goes in the workbook's own escape, "_x0001_".
std::u16string workbookEscaped(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "_x%04X_", unsigned(c));
            for (const char* p = buffer; *p; ++p) out += char16_t(*p);
        } else {
            out += c;
        }
    }
    return escapeXML(out);
}

// partText appended to out.
void appendPartText(std::string& out, std::u16string_view text, bool generalOnly = false) {
    if (generalOnly || !std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        out += text::utf8(workbookEscaped(text));
        return;
    }
    // ASCII: both escapes at once, each unit one byte; stretches needing neither are copied whole.
    const auto plain = [](char16_t c) { return c >= 0x20 && c != u'&' && c != u'<' && c != u'>' && c != u'"'; };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i;
        while (j < text.size() && plain(text[j])) ++j;
        if (j > i) {
            const std::size_t at = out.size();
            out.resize(at + (j - i));
            for (std::size_t k = i; k < j; ++k) out[at + (k - i)] = char(text[k]);
            i = j;
            continue;
        }
        const char16_t c = text[i++];
        switch (c) {
            case u'&': out += "&amp;"; break;
            case u'<': out += "&lt;"; break;
            case u'>': out += "&gt;"; break;
            case u'"': out += "&quot;"; break;
            case u'\r': out += "&#13;"; break;
            case u'\t':
            case u'\n': out += char(c); break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "_x%04X_", unsigned(c));
                    out += buffer;
                } else {
                    out += char(c);
                }
        }
    }
}

// A part compressed as it was written, as the archive takes it. Where its compression is no
// smaller (the archive then stores it as it is), its bytes come back from the compression.
ZipArchive::NewPart packedPart(deflate::Background& packer) {
    ZipArchive::NewPart part;
    std::optional<std::string> deflated = packer.finish(std::numeric_limits<std::size_t>::max());
    const std::uint64_t size = packer.size();
    part.packed = ZipArchive::NewPart::Packed{packer.crc32(), size, std::nullopt};
    if (deflated && deflated->size() < size) {
        part.packed->deflated = std::move(deflated);
    } else if (size > 0) {
        // zlib fails only when it cannot have memory.
        if (!deflated) throw std::bad_alloc();
        part.bytes.resize(std::size_t(size));
        if (deflate::inflate(*deflated, part.bytes.data(), part.bytes.size()) != part.bytes.size() ||
            ZipArchive::crc32(part.bytes) != part.packed->crc32)
            fatalError("TavrelKit/office/Workbook", "a compressed part does not inflate to its bytes");
    }
    return part;
}

// <P N><P t xml:space="preserve">text</P t></P N>, appended to out.
void appendStringElement(std::string& out, std::string_view element, std::u16string_view value, std::string_view prefix) {
    out.append("<").append(prefix).append(element).append("><").append(prefix).append("t xml:space=\"preserve\">");
    appendPartText(out, value);
    out.append("</").append(prefix).append("t></").append(prefix).append(element).append(">");
}

std::string stringElement(std::string_view element, std::u16string_view value, std::string_view prefix) {
    std::string out;
    out.reserve(64 + value.size());
    appendStringElement(out, element, value, prefix);
    return out;
}

// A part written again from its old bytes and edits (EditStream), batch after batch: the old
// bytes are inflated a window at a time as they are needed, and what is written is compressed
// on a thread of its own a stretch at a time, so neither is ever held whole.
class PartWriter {
public:
    PartWriter(const ZipArchive& archive, const ZipArchive::Entry& entry)
        : source_(archive, entry),
          edits_([this](std::size_t lower, std::size_t upper) { return source_.bytes(lower, upper); },
                 std::size_t(entry.size), [this](std::string_view piece) { take(piece); }) {}
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    template <class RangeAt, class Write>
    void add(std::size_t count, RangeAt rangeAt, Write write, bool onEveryCore = true) {
        edits_.add(count, rangeAt, write, onEveryCore);
    }
    // The rest of the old bytes, and the part as the archive takes it. Throws ZipArchive::Failure.
    ZipArchive::NewPart finish() {
        edits_.finish();
        packer_.add(std::move(stretch_));
        source_.finish();
        return packedPart(packer_);
    }

private:
    void take(std::string_view piece) {
        stretch_.append(piece);
        if (stretch_.size() >= (std::size_t(1) << 20)) packer_.add(std::exchange(stretch_, {}));
    }
    ZipArchive::Reader source_;
    deflate::Background packer_;
    std::string stretch_;
    EditStream edits_;
};

}  // namespace

namespace {

// Walks [lo, hi) of a shared-strings part as readSharedStrings' scan walks it, for the usual
// forms only: names without a prefix, every si element closed inside the walk, and no comment,
// section or other si or sst tag inside one. `string(tagStart, closeEnd, content)` is told of
// each si element (no content for a self-closing one) and returns whether its content is passed
// over; `table(tagStart, openEnd)` of each sst tag. False where the scan must read the part.
template <class String, class Table>
bool walkUsualStrings(std::string_view xml, std::size_t lo, std::size_t hi, const String& string, const Table& table) {
    auto nameAt = [&](std::size_t lt, std::size_t end) {
        std::size_t nameEnd = lt + 1;
        while (nameEnd < end && !endsTagName(xml[nameEnd])) ++nameEnd;
        return xml.substr(lt + 1, nameEnd - lt - 1);
    };
    auto at = [&](const void* hit) { return std::size_t(static_cast<const char*>(hit) - xml.data()); };
    // The scan walks on inside a string that is not one plain run: its tags must end inside it,
    // and none may be another string or table.
    auto plainInside = [&](std::size_t from, std::size_t to) {
        for (std::size_t p = from; p < to;) {
            const void* hit = std::memchr(xml.data() + p, '<', to - p);
            if (!hit) return true;
            const std::size_t lt = at(hit);
            if (lt + 1 >= to || xml[lt + 1] == '!' || xml[lt + 1] == '?') return false;
            if (xml[lt + 1] == '/') {
                const void* gt = std::memchr(xml.data() + lt, '>', to - lt);
                if (!gt) return false;
                p = at(gt) + 1;
                continue;
            }
            const auto end = xmlTagEnd(xml, lt, to);
            if (!end) return false;
            const std::string_view name = nameAt(lt, *end);
            if (name.find(':') != std::string_view::npos || name == "si" || name == "sst") return false;
            p = *end + 1;
        }
        return true;
    };
    for (std::size_t p = lo; p < hi;) {
        const void* hit = std::memchr(xml.data() + p, '<', hi - p);
        if (!hit) return true;
        const std::size_t lt = at(hit);
        if (lt + 1 >= hi || xml[lt + 1] == '!') return false;
        if (xml[lt + 1] == '?' || xml[lt + 1] == '/') {
            const void* gt = std::memchr(xml.data() + lt, '>', hi - lt);
            if (!gt) return false;
            p = at(gt) + 1;
            continue;
        }
        const auto end = xmlTagEnd(xml, lt, hi);
        if (!end) return false;
        const std::string_view name = nameAt(lt, *end);
        if (name.find(':') != std::string_view::npos) return false;
        const std::size_t openEnd = *end + 1;
        p = openEnd;
        if (name == "sst") {
            table(lt, openEnd);
        } else if (name == "si") {
            if (xml[*end - 1] == '/') {
                string(lt, openEnd, std::nullopt);
                continue;
            }
            const std::size_t close = xml.substr(0, hi).find("</si>", openEnd);
            if (close == std::string_view::npos) return false;
            if (!string(lt, close + 5, ByteRange{openEnd, close}) && !plainInside(openEnd, close)) return false;
            p = close + 5;
        }
    }
    return true;
}

// Where the last si start tag of a stretch begins, if past its first byte; else 0.
std::size_t lastStringStart(std::string_view xml) {
    for (std::size_t p = xml.size(); p > 0;) {
        const std::size_t found = xml.rfind("<si", p - 1);
        if (found == std::string_view::npos || found == 0) return 0;
        if (found + 3 < xml.size() && endsTagName(xml[found + 3])) return found;
        p = found;
    }
    return 0;
}

// A shared-strings part as the workbook reads it: the strings, the table's start tag, where its
// close tag stands and the value of its uniqueCount attribute.
struct StringsRead {
    std::vector<XLSXDocument::SharedString> strings;
    std::optional<ByteRange> tableTag, uniqueCount;
    std::optional<std::size_t> close;
};

// The shared strings of a large part read a stretch at a time, never inflated whole, each stretch
// of whole strings read while the next is inflated; the same strings and places as reading the
// part in one go gives. They are read on one core: the sheets are read on the others meanwhile.
// Nothing (and the budget as it was) where the part must be read in one go, cannot be read or is
// refused: reading it in one go then says why.
std::optional<StringsRead> readSharedStringsStreamed(const ZipArchive& archive, const ZipArchive::Entry& entry,
                                                     ZipArchive::ReadBudget& budget, XLSXDocument::TextStore* texts) {
    constexpr std::size_t stretchBytes = std::size_t(4) << 20;
    if (entry.size < stretchBytes) return std::nullopt;
    StringsRead out;
    XLSXDocument::TextStore kept;  // the texts, handed over once the whole part has been read
    auto readStretch = [&](std::string_view view, std::size_t cut, std::size_t base) {
        const bool walked = walkUsualStrings(
            view, 0, cut,
            [&](std::size_t tagStart, std::size_t closeEnd, std::optional<ByteRange> content) {
                // Past the limit the reading in one go refuses the part.
                if (out.strings.size() >= XLSXDocument::maxSharedStrings) throw std::length_error("strings");
                bool single = false;
                out.strings.push_back(sharedString(view, ByteRange{tagStart, closeEnd}, content, false,
                                                   texts ? &kept : nullptr, base, single));
                return single;
            },
            [&](std::size_t tagStart, std::size_t openEnd) {
                if (out.tableTag) return;
                out.tableTag = ByteRange{base + tagStart, base + openEnd};
                if (auto count = uniqueCountIn(view, ByteRange{tagStart, openEnd}))
                    out.uniqueCount = ByteRange{base + count->lower, base + count->upper};
            });
        // No close tag spans a cut, which is where a string starts.
        if (const std::size_t close = view.substr(0, cut).rfind("</sst>"); close != std::string_view::npos)
            out.close = base + close;
        return walked;
    };
    if (!readPartInStretches(archive, entry, budget, stretchBytes, lastStringStart,
                             [&](std::string_view stretch, std::size_t cut, std::size_t base, bool) {
                                 return readStretch(stretch, cut, base);
                             }))
        return std::nullopt;
    if (texts) texts->take(std::move(kept));
    out.strings.shrink_to_fit();
    return out;
}

}  // namespace

XLSXDocument::XLSXDocument(std::string data) : archive(openPackage(std::move(data))) {
    ZipArchive::ReadBudget budget;
    auto workbookEntry = archive.entry(u"xl/workbook.xml");
    if (!workbookEntry) throw Failure(Code::notAWorkbook, "It isn’t an Excel workbook (.xlsx).");
    const std::string workbookXML = archive.contents(*workbookEntry, budget);

    // Relationship id → target; a later element with the same id replaces the earlier one.
    std::unordered_map<std::u16string, std::u16string> relationships;
    std::vector<std::u16string> relationshipOrder;
    if (auto relsEntry = archive.entry(u"xl/_rels/workbook.xml.rels")) {
        const std::string relsXML = archive.contents(*relsEntry, budget);
        scanXML(relsXML, std::nullopt, skipNothing(),
                [&](const std::u16string& name, const XMLAttributes& attributes, std::size_t, std::size_t,
                    const std::optional<XMLBody>&) {
                    if (name != u"Relationship") return;
                    const std::u16string* id = attribute(attributes, u"Id");
                    const std::u16string* target = attribute(attributes, u"Target");
                    if (!id || !target) return;
                    auto [it, inserted] = relationships.insert_or_assign(*id, *target);
                    if (inserted) relationshipOrder.push_back(*id);
                });
    }

    std::vector<SheetEntry> entries;
    scanXML(workbookXML, std::nullopt, skipNothing(),
            [&](const std::u16string& name, const XMLAttributes& attributes, std::size_t, std::size_t,
                const std::optional<XMLBody>&) {
                if (name != u"sheet") return;
                const std::u16string* sheetName = attribute(attributes, u"name");
                if (!sheetName) return;
                std::u16string target;
                // Normally r:id; the first attribute ending in ":id" whose relationship is known.
                for (const auto& [attributeName, value] : attributes) {
                    if (!text::hasSuffix(attributeName, u":id")) continue;
                    auto it = relationships.find(value);
                    if (it != relationships.end() && !it->second.empty()) {
                        target = it->second;
                        break;
                    }
                }
                if (target.empty())
                    target = text::u16("worksheets/sheet" + std::to_string(entries.size() + 1) + ".xml");
                entries.push_back({*sheetName, std::move(target)});
            });
    if (entries.empty()) throw Failure(Code::noSheets, "The workbook has no sheets.");

    // The first relationship, in document order, whose target ends with "sharedStrings.xml".
    std::optional<ZipArchive::Entry> sharedEntry;
    bool sharedTargetFound = false;
    for (const auto& id : relationshipOrder) {
        const auto& target = relationships.at(id);
        if (text::hasSuffix(target, u"sharedStrings.xml")) {
            sharedEntry = partNamed(archive, target);
            sharedTargetFound = true;
            break;
        }
    }
    if (!sharedTargetFound) sharedEntry = archive.entry(u"xl/sharedStrings.xml");
    // A part named by several sheet entries is read, offered and rewritten once.
    std::vector<std::pair<const SheetEntry*, ZipArchive::Entry>> parts;
    std::unordered_set<std::u16string> readPaths;
    for (const auto& entry : entries) {
        auto part = partNamed(archive, entry.target);
        if (!part || !readPaths.insert(part->path).second) continue;
        parts.emplace_back(&entry, std::move(*part));
    }
    // A sheet's cells are read before the shared strings are there, and pointed at them after.
    static const std::vector<SharedString> noStrings;
    auto readSheet = [&](std::size_t k, ZipArchive::ReadBudget& charged, std::size_t cellsLeft) {
        Sheet sheet;
        sheet.name = parts[k].first->name;
        sheet.path = parts[k].second.path;
        sheet.entry = parts[k].second;
        // A sheet that exists but cannot be read fails the whole workbook: leaving it out would
        // copy its real values into the swapped file unchanged. Its bytes go once read: a
        // rewrite inflates them again.
        auto texts = std::make_shared<TextStore>();
        if (auto cells = readCellsStreamed(archive, parts[k].second, charged, cellsLeft, texts.get())) {
            sheet.cells = std::move(*cells);
        } else {
            const std::string xml = archive.contents(parts[k].second, charged);
            readCellsInTurn(xml, noStrings, false, cellsLeft, texts.get(), sheet.cells);
        }
        sheet.texts = std::move(texts);
        const auto shape = gridShape(sheet.cells);
        if (!shape)
            throw Failure(Code::cellsTooFarApart,
                          "The sheet “" + text::utf8(sheet.name) + "” spreads its cells too far apart to be read.");
        sheet.layout = gridLayout(sheet.cells, *shape);
        return sheet;
    };
    auto readShared = [&] {
        sharedPath = sharedEntry->path;
        sharedEntry_ = *sharedEntry;
        auto texts = std::make_shared<TextStore>();
        if (auto read = readSharedStringsStreamed(archive, *sharedEntry, budget, texts.get())) {
            shared = std::move(read->strings);
            sharedTexts_ = std::move(texts);
            sharedTableTag_ = read->tableTag;  // unprefixed, as every tag read so
            sharedClose_ = read->close;
            sharedUniqueCount_ = read->uniqueCount;
            return;
        }
        const std::string xml = archive.contents(*sharedEntry, budget);
        shared = readSharedStrings(xml, &sharedTableTag_, false, maxSharedStrings, texts.get());
        sharedTexts_ = std::move(texts);
        if (sharedTableTag_) sharedPrefix_ = elementPrefixBytes(xml, sharedTableTag_->lower);
        sharedClose_ = findBytes("</" + sharedPrefix_ + "sst>", xml, std::nullopt, true);
        if (sharedTableTag_) sharedUniqueCount_ = uniqueCountIn(xml, *sharedTableTag_);
    };

    // The shared strings and the first sheet are read at once, each on a core of its own. What
    // the reading in turn would do is kept: the shared strings' part is charged to the budget
    // first, and their failure is the one passed on; a first sheet that failed, or that the
    // budget left after them cannot hold, is read again in turn below, failing as it fails then.
    std::size_t read = 0, cellsLeft = maxCells;
    if (sharedEntry && !parts.empty()) {
        const std::uint64_t before = budget.remaining;
        ZipArchive::ReadBudget early = budget;
        std::optional<Sheet> first;
        parallel::alongside(readShared, [&] {
            try {
                first = readSheet(0, early, cellsLeft);
            } catch (...) {
                first.reset();
            }
        });
        if (first && before - early.remaining <= budget.remaining) {
            budget.remaining -= before - early.remaining;
            cellsLeft -= std::min(cellsLeft, first->cells.size());
            sheets.push_back(std::move(*first));
            read = 1;
        }
    } else if (sharedEntry) {
        readShared();
    }
    for (std::size_t k = read; k < parts.size(); ++k) {
        sheets.push_back(readSheet(k, budget, cellsLeft));
        cellsLeft -= std::min(cellsLeft, sheets.back().cells.size());
    }
    pointCellsAtSharedStrings();
    if (sheets.empty()) throw Failure(Code::sheetsMissing, "The workbook’s sheets are missing.");

    warnings = workbookWarnings(archive);
}

std::string XLSXDocument::partText(std::u16string_view text, bool generalOnly) {
    std::string out;
    out.reserve(text.size() + 16);
    appendPartText(out, text, generalOnly);
    return out;
}

XLSXDocument::XLSXDocument(const XLSXDocument& other)
    : archive(other.archive),
      sheets(other.sheets),
      sharedPath(other.sharedPath),
      shared(other.shared),
      warnings(other.warnings),
      sharedTableTag_(other.sharedTableTag_),
      sharedPrefix_(other.sharedPrefix_),
      sharedEntry_(other.sharedEntry_),
      sharedClose_(other.sharedClose_),
      sharedUniqueCount_(other.sharedUniqueCount_),
      sharedTexts_(other.sharedTexts_) {
    pointCellsAtSharedStrings();
}

XLSXDocument& XLSXDocument::operator=(const XLSXDocument& other) {
    if (this != &other) {
        XLSXDocument copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::string XLSXDocument::sheetXML(std::size_t sheet) const {
    // Read and checked once already: charged to a budget of its own, so that rewriting a
    // document again and again never exhausts the archive's.
    ZipArchive::ReadBudget budget;
    return archive.contents(sheets.at(sheet).entry, budget);
}

std::string XLSXDocument::sharedStringsXML() const {
    if (!sharedEntry_) return {};
    ZipArchive::ReadBudget budget;
    return archive.contents(*sharedEntry_, budget);
}

XLSXDocument::Cell::Text XLSXDocument::TextStore::add(std::u16string_view text) {
    if (text.empty()) return {};
    // Texts share blocks (64K units unless asked otherwise); a longer one gets a block of its
    // own. The length is written in the two units before the text.
    const std::size_t blockUnits = blockUnits_;
    const std::size_t need = text.size() + 2;
    char16_t* at;
    if (need > blockUnits / 4) {
        blocks_.emplace_back(new char16_t[need]);
        at = blocks_.back().get();
    } else {
        if (need > left_) {
            blocks_.emplace_back(new char16_t[blockUnits]);
            free_ = blocks_.back().get();
            left_ = blockUnits;
        }
        at = free_;
        free_ += need;
        left_ -= need;
    }
    const auto length = static_cast<std::uint32_t>(text.size());  // at most maxCellUnits
    std::memcpy(at, &length, sizeof length);
    std::memcpy(at + 2, text.data(), text.size() * sizeof(char16_t));
    Cell::Text out;
    out.bits_ = reinterpret_cast<std::uintptr_t>(at + 2);
    return out;
}

void XLSXDocument::TextStore::take(TextStore&& other) {
    for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
    other.blocks_.clear();
    other.free_ = nullptr;
    other.left_ = 0;
}


void XLSXDocument::pointCellsAtSharedStrings() {
    // Every cell that names one of the strings reads it, as readCells points them.
    for (auto& sheet : sheets)
        for (auto& cell : sheet.cells)
            if (const auto* source = std::get_if<Cell::Shared>(&cell.source))
                if (source->index >= 0 && std::uint64_t(source->index) < shared.size())
                    cell.text.pointAt(shared[std::size_t(source->index)].text);
}

Grid XLSXDocument::grid(std::size_t sheet) const {
    const auto& cells = sheets.at(sheet).cells;
    auto shape = gridShape(cells);  // checked when the sheet was read
    if (!shape) return {};
    Grid rows(std::size_t(shape->rows));
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r].resize(std::size_t(shape->rowLengths[r]));
    for (const auto& cell : cells) {
        auto& position = rows[std::size_t(cell.row)][std::size_t(cell.column)];
        position.text = cell.text.str();
        position.editable = !std::holds_alternative<Cell::Other>(cell.source);
    }
    return rows;
}

std::optional<std::pair<std::int64_t, std::int64_t>> XLSXDocument::parseCellReference(std::u16string_view reference) {
    return parseReference(reference);
}

std::u16string XLSXDocument::resolvePartPath(std::u16string_view target) {
    if (!target.empty() && target.front() == u'/') return std::u16string(target.substr(1));
    std::vector<std::u16string_view> pieces{u"xl"};
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find(u'/', start);
        if (end == std::u16string_view::npos) end = target.size();
        std::u16string_view piece = target.substr(start, end - start);
        if (piece == u"..") {
            if (!pieces.empty()) pieces.pop_back();
        } else if (!piece.empty() && piece != u".") {
            pieces.push_back(piece);
        }
        start = end + 1;
    }
    std::u16string path;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) path += u'/';
        path += pieces[i];
    }
    return path;
}

std::vector<std::u16string> XLSXDocument::workbookWarnings(const ZipArchive& archive) {
    bool comments = false, pivots = false, charts = false, links = false;
    for (const auto& path : archive.paths()) {
        std::u16string lower = text::lowercased(path);
        comments = comments || text::hasPrefix(lower, u"xl/comments") || text::hasPrefix(lower, u"xl/threadedcomments/");
        pivots = pivots || text::hasPrefix(lower, u"xl/pivotcache/");
        charts = charts || text::hasPrefix(lower, u"xl/charts/");
        links = links || text::hasPrefix(lower, u"xl/externallinks/");
    }
    bool author = false;
    if (auto core = archive.entry(u"docProps/core.xml")) {
        try {
            author = hasAuthorField(archive.contents(*core));  // the Word document's own test
        } catch (const ZipArchive::Failure&) {
            // An unreadable core part only costs the author warning.
        }
    }
    std::vector<std::u16string> out;
    if (comments) out.push_back(text::u16("Cell comments and notes aren’t changed. Delete them first if they mention people."));
    if (pivots)
        out.push_back(text::u16("Pivot tables keep their own copy of the data, which isn’t changed. Remove them before sharing."));
    if (charts) out.push_back(text::u16("Charts keep a cached copy of their labels until Excel redraws them."));
    if (links) out.push_back(text::u16("Links to other workbooks keep cached values that aren’t changed."));
    if (author) out.push_back(text::u16("The workbook’s author field (File › Properties) isn’t changed."));
    return out;
}

std::u16string XLSXDocument::collectTextRuns(std::string_view xml, ByteRange range) {
    std::u16string out;
    std::size_t skipUntil = range.lower;
    scanXMLTags(xml, range, nullptr, [&](const XMLTag& tag) {
        if (tag.tagStart < skipUntil || !tag.body) return;
        if (tag.local == "t") {
            out += decodedText(slice(xml, tag.body->content));
        } else if (tag.local == "rPh") {
            // Phonetic guides repeat the reading of the text; their t elements are left out.
            std::string close = "</" + elementPrefixBytes(xml, tag.tagStart) + "rPh>";
            if (auto at = findBytes(close, xml, ByteRange{tag.openEnd, range.upper})) skipUntil = *at;
        }
    });
    return out;
}

std::optional<std::u16string> XLSXDocument::findElementPrefix(std::string_view xml, std::u16string_view localName) {
    std::optional<std::u16string> found;
    scanXML(xml, std::nullopt, skipNothing(),
            [&](const std::u16string& name, const XMLAttributes&, std::size_t tagStart, std::size_t,
                const std::optional<XMLBody>&) {
                if (!found && name == localName) found = elementPrefix(xml, tagStart);
            });
    return found;
}

std::u16string XLSXDocument::elementPrefix(std::string_view xml, std::size_t tagStart) {
    return text::fromUTF8(elementPrefixBytes(xml, tagStart));
}

namespace {

// Whether the writer asks for the cell's text: the cells it can rewrite.
bool asksFor(const XLSXDocument::Cell& cell, std::size_t sharedCount) {
    if (const auto* source = std::get_if<XLSXDocument::Cell::Shared>(&cell.source))
        return source->index >= 0 && std::uint64_t(source->index) < sharedCount;
    return !std::holds_alternative<XLSXDocument::Cell::Other>(cell.source);
}

// A reply canonically equal to the text it would replace leaves the unit as it is.
std::optional<std::u16string> changing(std::optional<std::u16string> reply, std::u16string_view current) {
    if (!reply || text::canonicallyEqual(*reply, current)) return std::nullopt;
    return reply;
}

// A unit's new text: one pointer, where most strings and cells have none.
using NewText = std::unique_ptr<std::u16string>;

NewText newText(std::optional<std::u16string> reply, std::u16string_view current) {
    auto text = changing(std::move(reply), current);
    return text ? std::make_unique<std::u16string>(std::move(*text)) : nullptr;
}

std::u16string_view textOf(const NewText& text) { return text ? std::u16string_view(*text) : std::u16string_view(); }

// A cell's reply; `kept`, when set, says that the cell names a shared string an earlier cell
// gave its text and wants the text that string now carries (canonically).
struct CellAnswer {
    NewText reply;
    bool kept = false;
};

// Answers asked of the caller's replacer where the writer asks.
struct SerialAnswers {
    static constexpr bool ahead = false;  // asked in the writer's order
    const TextReplacer& replacer;
    void follow(const std::vector<bool>&, const std::vector<NewText>&) {}
    CellAnswer cell(std::size_t, std::size_t, const CellRef& ref, std::u16string_view current) {
        return {newText(replacer(ref, std::u16string(current)), current)};
    }
    NewText loose(std::size_t, std::u16string_view current) {
        return newText(replacer(std::nullopt, std::u16string(current)), current);
    }
    void looseAhead(const std::vector<std::size_t>&) {}
};

// Answers worked out ahead on every core: the cells a window at a time, the loose strings all
// at once. Each is what the serial writer would get where it asks. For a cell naming a shared
// string that an earlier cell named first, whether it keeps the text the first gave the string
// is worked out ahead too: that string's text is set by its first cell and never changes after.
class AnswersAhead {
public:
    AnswersAhead(const XLSXDocument& doc, const UnitReplierMaker& makeReplier) : doc_(doc), make_(makeReplier) {
        // The first cell, in the writer's order, of each shared string, and the cells naming a
        // string an earlier cell named first.
        first_.assign(doc.shared.size(), noCell);
        last_.assign(doc.shared.size(), noCell);
        later_.resize(doc.sheets.size());
        for (std::size_t s = 0; s < doc.sheets.size(); ++s) {
            later_[s].assign(doc.sheets[s].cells.size(), false);
            for (std::size_t c = 0; c < doc.sheets[s].cells.size(); ++c)
                if (const auto index = sharedIndex(doc.sheets[s].cells[c])) {
                    if (first_[*index] == noCell)
                        first_[*index] = place(s, c);
                    else
                        later_[s][c] = true;
                    last_[*index] = place(s, c);
                }
        }
    }

    // Answers are worked out ahead, the loose strings' whenever asked: the shared strings' part
    // may be written while the cells are still being answered.
    static constexpr bool ahead = true;
    static constexpr std::uint64_t noCell = ~std::uint64_t(0);
    static std::uint64_t place(std::size_t sheet, std::size_t cell) { return std::uint64_t(sheet) << 32 | cell; }
    // The place of the first and of the last cell naming a shared string, or noCell.
    std::uint64_t firstCell(std::size_t string) const { return first_[string]; }
    std::uint64_t lastCell(std::size_t string) const { return last_[string]; }

    // The writer's record of the strings' new texts, filled as it goes.
    void follow(const std::vector<bool>& changed, const std::vector<NewText>& changedTexts) {
        changed_ = &changed;
        changedTexts_ = &changedTexts;
    }

    CellAnswer cell(std::size_t sheet, std::size_t index, const CellRef&, std::u16string_view) {
        if (sheet != sheet_ || index < start_ || index >= start_ + window_.size()) fill(sheet, index);
        return {std::move(window_[index - start_]), kept_[index - start_] != 0};
    }
    // Asked in the order looseAhead was given them.
    NewText loose(std::size_t, std::u16string_view) { return std::move(loose_[nextLoose_++]); }
    void looseAhead(const std::vector<std::size_t>& strings) {
        loose_.clear();
        loose_.resize(strings.size());
        nextLoose_ = 0;
        work(strings.size(), [&](const UnitReplier& replier, std::size_t k, int64_t& count, std::u16string& text) {
            text.assign(doc_.shared[strings[k]].text.str());
            UnitReply reply = replier(std::nullopt, text);
            count += reply.count;
            loose_[k] = newText(std::move(reply.text), text);
        });
    }
    int64_t count() const { return count_; }

private:
    static constexpr std::size_t windowCells = 65536, grain = 256;

    std::optional<std::size_t> sharedIndex(const XLSXDocument::Cell& c) const {
        const auto* source = std::get_if<XLSXDocument::Cell::Shared>(&c.source);
        if (!source || source->index < 0 || std::uint64_t(source->index) >= doc_.shared.size()) return std::nullopt;
        return std::size_t(source->index);
    }

    template <class Each>
    void work(std::size_t n, const Each& each) {
        std::atomic<int64_t> total{0};
        parallel::forEach(n, grain, [&](std::size_t begin, std::size_t end) {
            const UnitReplier replier = make_();
            int64_t count = 0;
            std::u16string text;  // each unit's text, handed to the replier in one buffer
            for (std::size_t k = begin; k < end; ++k) each(replier, k, count, text);
            total.fetch_add(count, std::memory_order_relaxed);
        });
        count_ += total.load(std::memory_order_relaxed);
    }

    void fill(std::size_t sheet, std::size_t index) {
        const auto& cells = doc_.sheets[sheet].cells;
        sheet_ = sheet;
        start_ = index;
        const std::size_t n = std::min(windowCells, cells.size() - index);
        window_.clear();
        window_.resize(n);
        kept_.assign(n, 0);
        const std::size_t sharedCount = doc_.shared.size();
        work(n, [&](const UnitReplier& replier, std::size_t k, int64_t& count, std::u16string& text) {
            const XLSXDocument::Cell& c = cells[start_ + k];
            if (!asksFor(c, sharedCount)) return;
            text.assign(c.text.str());
            UnitReply reply = replier(CellRef{std::int64_t(sheet), c.row, c.column}, text);
            count += reply.count;
            window_[k] = newText(std::move(reply.text), c.text);
        });
        // The text a later cell's string carries: its first cell's reply in this window, or what
        // the writer recorded for a first cell before it. Most windows hold no later cell.
        const auto& later = later_[sheet];
        if (std::find(later.begin() + std::ptrdiff_t(start_), later.begin() + std::ptrdiff_t(start_ + n), true) ==
            later.begin() + std::ptrdiff_t(start_ + n))
            return;
        const std::uint64_t windowStart = place(sheet, start_);
        parallel::forEach(n, grain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                if (!later[start_ + k]) continue;
                const auto i = sharedIndex(cells[start_ + k]);
                std::u16string_view now = doc_.shared[*i].text;
                if (first_[*i] >= windowStart) {
                    const auto& firstReply = window_[first_[*i] - windowStart];
                    if (firstReply) now = *firstReply;
                } else if ((*changed_)[*i]) {
                    now = textOf((*changedTexts_)[*i]);
                }
                const std::u16string_view desired = window_[k] ? std::u16string_view(*window_[k]) : cells[start_ + k].text.str();
                kept_[k] = text::canonicallyEqual(desired, now);
                // The writer needs no reply of a cell that keeps its string's text: it goes here,
                // on every core.
                if (kept_[k]) window_[k].reset();
            }
        });
    }

    const XLSXDocument& doc_;
    const UnitReplierMaker& make_;
    std::vector<std::uint64_t> first_, last_;
    std::vector<std::vector<bool>> later_;  // by sheet and cell
    const std::vector<bool>* changed_ = nullptr;
    const std::vector<NewText>* changedTexts_ = nullptr;
    std::size_t sheet_ = 0, start_ = 0;
    std::vector<NewText> window_, loose_;
    std::vector<char> kept_;  // by window place: 1 when known kept
    std::size_t nextLoose_ = 0;
    int64_t count_ = 0;
};

}  // namespace

namespace {

// The shared strings' part written while the cells are still being answered. A string's new
// text is settled once its first cell has been answered (a string no cell names is answered
// before the cells); the strings are written in their order as they settle, a batch at a time
// on a thread of their own, and compressed on another while the next cells are answered. A
// string's text goes once it is written and no later cell needs it. What is written takes no
// strings the rewrite adds: where it adds any, the caller puts them in afterwards.
class SharedStringsAhead {
public:
    SharedStringsAhead(const ZipArchive& archive, const ZipArchive::Entry& entry,
                       const std::vector<XLSXDocument::SharedString>& shared, std::string_view prefix,
                       const AnswersAhead& answers, const std::vector<bool>& changed,
                       std::vector<NewText>& changedTexts)
        : archive_(archive), entry_(entry), shared_(shared), prefix_(prefix), answers_(answers), changed_(changed),
          changedTexts_(changedTexts) {}

    // Every cell before the place `done` has been answered: the strings they settle are handed
    // over once enough have settled.
    void settle(std::uint64_t done) {
        while (next_ < shared_.size()) {
            const std::uint64_t first = answers_.firstCell(next_);
            if (first != AnswersAhead::noCell && first >= done) break;
            if (changed_[next_]) pending_.push_back(std::uint32_t(next_));
            ++next_;
        }
        if (pending_.size() >= batch) handOver(done);
    }
    // The cell at `at` naming the string has been answered: a string handed over already goes
    // once the strings handed over are written.
    void answered(std::size_t string, std::uint64_t at) {
        if (string < handed_ && answers_.lastCell(string) == at && changed_[string])
            unneeded_.push_back(std::uint32_t(string));
    }
    // Once every cell has been answered: the part, or nothing when no string changed. Throws
    // ZipArchive::Failure.
    std::optional<ZipArchive::NewPart> finish() {
        settle(AnswersAhead::noCell);
        handOver(AnswersAhead::noCell);
        writing_.wait();
        if (!writer_) return std::nullopt;
        return writer_->finish();
    }

private:
    static constexpr std::size_t batch = 16384;

    void handOver(std::uint64_t done) {
        if (pending_.empty()) return;
        if (!writer_) writer_.emplace(archive_, entry_);
        handed_ = next_;
        writing_.run([this, strings = std::exchange(pending_, {}), unneeded = std::exchange(unneeded_, {}), done] {
            writer_->add(
                strings.size(), [&](std::size_t k) -> ByteRange { return shared_[strings[k]].element; },
                [&](std::size_t k, std::string& out) {
                    const std::size_t i = strings[k];
                    appendStringElement(out, "si", textOf(changedTexts_[i]), prefix_);
                    const std::uint64_t last = answers_.lastCell(i);
                    if (last == AnswersAhead::noCell || last < done) changedTexts_[i].reset();
                },
                false);
            for (const std::uint32_t i : unneeded) changedTexts_[i].reset();
        });
    }

    const ZipArchive& archive_;
    const ZipArchive::Entry& entry_;
    const std::vector<XLSXDocument::SharedString>& shared_;
    std::string_view prefix_;
    const AnswersAhead& answers_;
    const std::vector<bool>& changed_;
    // Each string's text is read and let go by the writing thread only once it is handed over,
    // and no later cell reads it then; the cells set only texts not yet handed over.
    std::vector<NewText>& changedTexts_;
    std::size_t next_ = 0;    // strings before it are settled
    std::size_t handed_ = 0;  // strings before it are handed over to be written
    std::vector<std::uint32_t> pending_;   // changed strings settled and not yet handed over
    std::vector<std::uint32_t> unneeded_;  // handed over, and their last cells answered since
    std::optional<PartWriter> writer_;  // from the first string handed over
    InOrder writing_;  // declared last: its thread stops before what it writes goes
};

}  // namespace

bool XLSXDocument::sharedStringsWrittenAhead() const {
    if (!sharedPath || !sharedEntry_ || shared.empty()) return false;
    // Edits a sheet gives the same part are applied with the strings' elements.
    for (const auto& sheet : sheets)
        if (sheet.path == *sharedPath) return false;
    // Strings added afterwards go where the table closes and change its count in its start tag:
    // the elements must lie between the two for those edits to fall where they would have.
    std::size_t lowest = std::numeric_limits<std::size_t>::max(), highest = 0;
    for (const auto& string : shared) {
        lowest = std::min<std::size_t>(lowest, string.element.lower);
        highest = std::max<std::size_t>(highest, string.element.upper);
    }
    if (sharedUniqueCount_ && sharedUniqueCount_->upper > lowest) return false;
    if (sharedClose_ && *sharedClose_ < highest) return false;
    return true;
}

std::string XLSXDocument::rewritten(const TextReplacer& replacer) const {
    SerialAnswers answers{replacer};
    return rewrite(answers);
}

XLSXDocument::Written XLSXDocument::rewritten(const UnitReplierMaker& makeReplier) const {
    AnswersAhead answers(*this, makeReplier);
    std::string data = rewrite(answers);
    return {std::move(data), answers.count()};
}

template <class Answers>
std::string XLSXDocument::rewrite(Answers& answers) const {
    const std::size_t sharedCount = shared.size();
    std::vector<bool> visited(sharedCount), changed(sharedCount);
    std::vector<NewText> changedTexts(sharedCount);  // by index: the text it will carry, when changed
    auto currentText = [&](std::size_t i) -> std::u16string_view {
        return changed[i] ? textOf(changedTexts[i]) : shared[i].text.str();
    };
    answers.follow(changed, changedTexts);
    std::vector<std::u16string> added;
    std::unordered_map<std::u16string, std::int64_t> addedIndex;  // keyed by NFC: canonical equivalence

    // Edits per part, so that a part named twice is still rebuilt once from all of its edits.
    // The shared strings' part also takes each changed string's element, written straight
    // into the new part: there is one for most strings, too many to hold as edits first.
    struct PartEdits {
        const ZipArchive::Entry* entry = nullptr;  // where a sheet's bytes are read again
        std::string bytes;
        bool read = false;  // bytes read already
        std::vector<ByteEdit> edits;
        std::size_t sharedAt = 0;  // where among the edits the changed strings' elements go
        bool sharedStrings = false;
    };
    std::map<std::u16string, PartEdits> parts;

    // With answers worked out ahead, the shared strings' part is written as the cells are
    // answered: the loose strings are answered first, as nothing else settles them.
    std::optional<SharedStringsAhead> ahead;
    std::vector<std::size_t> loose;
    auto answerLoose = [&] {
        answers.looseAhead(loose);
        for (const std::size_t i : loose) {
            if (auto replacement = answers.loose(i, shared[i].text)) {
                changedTexts[i] = std::move(replacement);
                changed[i] = true;
            }
        }
    };
    if constexpr (Answers::ahead) {
        if (sharedStringsWrittenAhead()) {
            for (std::size_t i = 0; i < sharedCount; ++i)
                if (answers.firstCell(i) == AnswersAhead::noCell) loose.push_back(i);
            answerLoose();
            ahead.emplace(archive, *sharedEntry_, shared, sharedPrefix_, answers, changed, changedTexts);
        }
    }

    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const Sheet& sheet = sheets[s];
        std::vector<ByteEdit> edits;
        // The sheet's part, inflated again at its first rewritten inline string, whose new
        // element takes the prefix of its cell's element.
        std::string bytes;
        bool read = false;
        for (std::size_t c = 0; c < sheet.cells.size(); ++c) {
            const Cell& cell = sheet.cells[c];
            const CellRef ref{std::int64_t(s), cell.row, cell.column};
            auto answer = [&] { return answers.cell(s, c, ref, cell.text).reply; };
            if (const auto* source = std::get_if<Cell::Shared>(&cell.source)) {
                if (source->index < 0 || std::uint64_t(source->index) >= sharedCount) continue;
                const auto index = std::size_t(source->index);
                // A reply is never canonically equal to the cell's text, which is the string's own.
                auto [reply, kept] = answers.cell(s, c, ref, cell.text);
                if (!visited[index]) {
                    visited[index] = true;
                    if (reply) {
                        changedTexts[index] = std::move(reply);
                        changed[index] = true;
                    }
                    if constexpr (Answers::ahead)
                        if (ahead) ahead->settle(AnswersAhead::place(s, c) + 1);
                    continue;
                }
                const std::u16string_view desired = reply ? std::u16string_view(*reply) : cell.text.str();
                if (!kept && !text::canonicallyEqual(desired, currentText(index))) {
                    std::u16string key = text::nfc(desired);
                    auto it = addedIndex.find(key);
                    if (it == addedIndex.end()) {
                        it = addedIndex.emplace(std::move(key), std::int64_t(sharedCount + added.size())).first;
                        added.emplace_back(desired);
                    }
                    edits.push_back({source->value, std::to_string(it->second)});
                }
                if constexpr (Answers::ahead)
                    if (ahead) ahead->answered(index, AnswersAhead::place(s, c));
            } else if (const auto* source = std::get_if<Cell::Inline>(&cell.source)) {
                if (auto replacement = answer()) {
                    if (!read) {
                        ZipArchive::ReadBudget budget;  // read and charged once already, when opened
                        bytes = archive.contents(sheet.entry, budget);
                        read = true;
                    }
                    // As read into text and written back, like every name.
                    const std::string prefix = text::utf8(text::fromUTF8(elementPrefixBytes(bytes, source->cellStart)));
                    edits.push_back({source->element, stringElement("is", *replacement, prefix)});
                }
            } else if (const auto* source = std::get_if<Cell::FormulaText>(&cell.source)) {
                if (auto replacement = answer())
                    edits.push_back({source->value, partText(*replacement)});
            }
        }
        if (!edits.empty()) {
            auto& part = parts[sheet.path];
            part.entry = &sheet.entry;
            if (read) {
                part.bytes = std::move(bytes);
                part.read = true;
            }
            std::move(edits.begin(), edits.end(), std::back_inserter(part.edits));
        }
    }

    if (!ahead) {
        for (std::size_t i = 0; i < sharedCount; ++i)
            if (!visited[i]) loose.push_back(i);
        answerLoose();
    }

    const std::string& prefix = sharedPrefix_;
    // The strings the rewrite adds, and the table's new count.
    auto addedEdits = [&] {
        std::vector<ByteEdit> edits;
        if (added.empty()) return edits;
        if (!sharedClose_) throw Failure(Code::sharedStringsDamaged, "The workbook’s shared strings are damaged.");
        std::string inserted;
        for (const auto& t : added) inserted += stringElement("si", t, prefix);
        edits.push_back({ByteRange{*sharedClose_, *sharedClose_}, std::move(inserted)});
        if (sharedUniqueCount_) edits.push_back({*sharedUniqueCount_, std::to_string(sharedCount + added.size())});
        return edits;
    };
    // The part written ahead; nothing when no string changed, and then the part is edited below
    // when strings were added.
    std::optional<ZipArchive::NewPart> writtenAhead;
    if (ahead) writtenAhead = ahead->finish();
    if (writtenAhead && !added.empty()) {
        // The added strings go in where they would have gone: every element lies between the
        // count and the close tag, so only the close tag has moved, by what the elements grew.
        std::vector<ByteEdit> edits = addedEdits();
        ZipArchive::NewPart& part = *writtenAhead;
        if (part.packed && part.packed->deflated) {
            part.bytes.resize(std::size_t(part.packed->size));
            if (deflate::inflate(*part.packed->deflated, part.bytes.data(), part.bytes.size()) != part.bytes.size())
                fatalError("TavrelKit/office/Workbook", "a compressed part does not inflate to its bytes");
        }
        // The close tag stands as far from the end as it did.
        const std::size_t close = part.bytes.size() - (std::size_t(sharedEntry_->size) - *sharedClose_);
        edits.front().range = ByteRange{close, close};
        part = ZipArchive::NewPart{applyEdits(edits, part.bytes), std::nullopt};
    }

    const bool anyChanged = std::find(changed.begin(), changed.end(), true) != changed.end();
    if (sharedPath && !writtenAhead && (anyChanged || !added.empty())) {
        std::vector<ByteEdit> edits = addedEdits();
        auto& part = parts[*sharedPath];
        part.sharedStrings = true;
        part.sharedAt = part.edits.size();
        std::move(edits.begin(), edits.end(), std::back_inserter(part.edits));
    }

    // The shared strings' part: its edits and the changed strings' elements in the order
    // applyEdits takes them (by place, ties in the order added), each element written as it
    // is reached and its text let go.
    auto sharedPart = [&](const PartEdits& part) {
        // Half the room of ranges and pointers: there is one for most strings.
        struct Step {
            PartRange range;
            std::uint32_t at;  // an edit's place among part.edits, or the changed string's index
            bool edit;
        };
        std::vector<Step> steps;
        steps.reserve(part.edits.size() + std::size_t(std::count(changed.begin(), changed.end(), true)));
        auto addEdits = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) steps.push_back({part.edits[k].range, std::uint32_t(k), true});
        };
        addEdits(0, part.sharedAt);
        for (std::size_t i = 0; i < sharedCount; ++i)
            if (changed[i]) steps.push_back({shared[i].element, std::uint32_t(i), false});
        addEdits(part.sharedAt, part.edits.size());
        // In place order, as applyEdits takes them; a stable sort leaves that order as it is.
        const auto byPlace = [&](const Step& a, const Step& b) { return a.range.lower < b.range.lower; };
        if (!std::is_sorted(steps.begin(), steps.end(), byPlace)) std::stable_sort(steps.begin(), steps.end(), byPlace);
        PartWriter writer(archive, *sharedEntry_);
        writer.add(
            steps.size(), [&](std::size_t k) -> ByteRange { return steps[k].range; },
            [&](std::size_t k, std::string& out) {
                const Step& step = steps[k];
                if (step.edit) {
                    out.append(part.edits[step.at].bytes);
                } else {
                    appendStringElement(out, "si", textOf(changedTexts[step.at]), prefix);
                    changedTexts[step.at].reset();
                }
            });
        return writer.finish();
    };

    // The sheets' parts are inflated again, edited and let go on every core, a part to a core;
    // the shared strings' part (whose path a hostile workbook may give a sheet too) is written
    // on every core after them.
    std::vector<std::pair<const std::u16string*, PartEdits*>> sheetParts;
    for (auto& [path, part] : parts)
        if (!part.sharedStrings) sheetParts.emplace_back(&path, &part);
    std::vector<std::string> sheetCopies(sheetParts.size());
    parallel::forEach(sheetParts.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            PartEdits& part = *sheetParts[k].second;
            ZipArchive::ReadBudget budget;  // read and charged once already, when opened
            if (!part.read) part.bytes = archive.contents(*part.entry, budget);
            sheetCopies[k] = applyEdits(part.edits, part.bytes);
            part.edits = {};
            std::string().swap(part.bytes);
        }
    });
    std::map<std::u16string, ZipArchive::NewPart> replaced;
    for (std::size_t k = 0; k < sheetParts.size(); ++k)
        replaced.emplace(*sheetParts[k].first, ZipArchive::NewPart{std::move(sheetCopies[k]), std::nullopt});
    for (auto& [path, part] : parts) {
        if (!part.sharedStrings) continue;
        replaced.emplace(path, sharedPart(part));
        part.edits = {};
    }
    if (writtenAhead) replaced.emplace(*sharedPath, std::move(*writtenAhead));
    std::vector<NewText>().swap(changedTexts);
    return archive.rewrittenFromParts(std::move(replaced));
}

}  // namespace tavrel
