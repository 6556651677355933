// Grouping the names found in single cells into column and name suggestions, merging the two
// sources, and what accepting a suggestion writes into the scan options.

#include "TavrelAI/SecondOpinion.hpp"
#include "TavrelAI/SecondOpinionSupport.hpp"
#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/text/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace tavrel {

namespace {

// Turns names found in single cells into suggestions. Grouping first tests whether a column reads
// as a name column; names elsewhere become one suggestion per normalised name, with its list of
// cells. Merging then keeps the tagger's list whole and adds what only the model contributes.
// Accepting writes a column kind or per-cell names into the scan options, and a kind set there
// keeps grouping from suggesting that column again. Suggestion ids start with the source, and the
// rest of the id serves as the dismissal key.
std::u16string decimal(int64_t n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

std::u16string_view sourceRaw16(NameSuggestion::Source s) {
    return s == NameSuggestion::Source::tagger ? u"tagger" : u"model";
}

// Compares under Unicode case folding, so accept() does not list a name twice for a difference in
// case. An ICU error counts as not equal, which leads accept() to add the name.
bool sameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t order = u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                     static_cast<int32_t>(b.size()), U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) && order == 0;
}

struct ColumnLess {
    bool operator()(const ColumnID& a, const ColumnID& b) const {
        return a.sheet != b.sheet ? a.sheet < b.sheet : a.column < b.column;
    }
};

}  // namespace

std::size_t NameSuggestion::cellCount() const {
    const auto* list = cells();
    return list ? list->size() : 0;
}

std::string_view rawValue(NameSuggestion::Source source) {
    return source == NameSuggestion::Source::tagger ? "tagger" : "model";
}

std::optional<NameSuggestion::Source> nameSourceFromRaw(std::string_view raw) {
    if (raw == "tagger") return NameSuggestion::Source::tagger;
    if (raw == "model") return NameSuggestion::Source::model;
    return std::nullopt;
}

std::u16string_view title(NameSuggestion::Source source) {
    return source == NameSuggestion::Source::tagger ? u"Corvane\u2019s name finder" : u"the local model";
}

// Tests where each word starts. In "Ann Lee (night)" with the name at 0 to 7, "night" starts at 9,
// so the cell holds more than a name unless nameTitles() lists that word.
bool SecondOpinion::isWholeCellName(Range name, std::u16string_view text) {
    // Counts UTF-16 units, not characters: a one-unit word beside a name never matters.
    for (const WordToken& t : wordTokens(text)) {
        bool outside = t.range.lower < name.lower || t.range.lower >= name.upper;
        if (outside && t.text.size() >= 2 && !nameTitles().count(text::lowercased(t.text))) return false;
    }
    return true;
}

// Returns the trimmed, non-blank values in row order, repeats included, because groupSuggestions()
// measures shares of cells.
std::vector<std::u16string> SecondOpinion::columnValues(const Spreadsheet& document, std::size_t sheet,
                                                        std::size_t column, bool headerRow) {
    GridView grid = document.gridView(sheet);
    std::optional<std::size_t> header;
    // The header is the first row with text in any column, so blank rows above it do not use it
    // up. headerRowIndex() applies the same test for the candidate cells, so a change here belongs
    // there too.
    if (headerRow)
        for (std::size_t r = 0; r < grid.size() && !header; ++r) {
            GridView::Row row = grid[r];
            for (std::size_t c = 0; c < row.size(); ++c)
                if (!row[c].text.empty()) {
                    header = r;
                    break;
                }
        }
    std::vector<std::u16string> out;
    for (std::size_t r = 0; r < grid.size(); ++r) {
        if (header && r == *header) continue;
        GridView::Row row = grid[r];
        if (column >= row.size()) continue;
        std::u16string value = text::trimmed(row[column].text);
        if (!value.empty()) out.push_back(std::move(value));
    }
    return out;
}

// Builds the form under which spellings count as one name: lower case, no white space at the ends,
// inner runs made one space. " Ann   LEE " becomes "ann lee".
std::u16string SecondOpinion::normalizedName(std::u16string_view name) {
    std::u16string lower = text::lowercased(name);
    std::u16string out;
    std::size_t i = 0;
    bool pendingSpace = false;
    while (i < lower.size()) {
        std::size_t next = 0;
        char32_t c = text::codePointAt(lower, i, &next);
        if (text::isWhitespaceOrNewline(c)) {
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace) out += u' ';
            pendingSpace = false;
            out.append(lower, i, next - i);
        }
        i = next;
    }
    return out;
}

std::vector<NameSuggestion> SecondOpinion::groupSuggestions(
    const std::vector<Found>& found, const Spreadsheet& document, const Scan& scan,
    const std::unordered_map<ColumnID, ColumnKind>& columnKinds, bool headerRow, NameSuggestion::Source source) {
    std::map<ColumnID, std::set<CellRef>, ColumnLess> wholeCells;
    for (const Found& f : found)
        if (isWholeCellName(f.range, f.cell.text))
            wholeCells[ColumnID{f.cell.ref.sheet, f.cell.ref.column}].insert(f.cell.ref);

    std::vector<NameSuggestion> out;
    std::vector<ColumnID> suggested;  // by sheet, then column: the map's order
    for (const auto& [column, refs] : wholeCells) {
        if (refs.size() < 2 || columnKinds.count(column) || !scan.guessed.count(column)) continue;
        if (column.sheet < 0 || column.column < 0) continue;
        std::vector<std::u16string> values = columnValues(document, static_cast<std::size_t>(column.sheet),
                                                          static_cast<std::size_t>(column.column), headerRow);
        double n = static_cast<double>(values.size());
        // Cells filled by a name must make up at least half the values. With 10 values, 5 such
        // cells give 0.5 and pass, 4 give 0.4 and fail. The 1.0 avoids dividing by zero when the
        // column has no values.
        if (static_cast<double>(refs.size()) / (values.empty() ? 1.0 : n) < 0.5) continue;
        std::unordered_set<std::u16string> forms;
        std::size_t twoWords = 0;
        for (const auto& v : values) {
            forms.insert(normalizedName(v));
            if (detail::nameWordCount(v, wordTokens(v)) >= 2) ++twoWords;
        }
        // At least three distinct forms are required, so a column repeating one or two names falls
        // through to name suggestions. At least half the values must also count two name words: 5
        // of 10 pass, 4 do not.
        if (forms.size() < 3 || 2 * twoWords < values.size()) continue;
        suggested.push_back(column);

        NameSuggestion s;
        s.id = std::u16string(sourceRaw16(source)) + u"|column|" + decimal(column.sheet) + u"|" +
               decimal(column.column);
        auto header = scan.headers.find(column);
        s.text = header != scan.headers.end() && !header->second.empty()
                     ? header->second
                     : u"Column " + columnLetters(column.column);
        s.target = column;
        values.resize(std::min<std::size_t>(values.size(), 4));
        s.samples = std::move(values);
        s.source = source;
        out.push_back(std::move(s));
    }

    struct Entry {
        std::u16string text;
        std::vector<CellRef> cells;
        std::vector<std::u16string> samples;
    };
    // Iterating an unordered_map follows no fixed order, so the keys are kept here in the order
    // first met.
    std::vector<std::u16string> order;
    std::unordered_map<std::u16string, Entry> entries;
    for (const Found& f : found) {
        ColumnID column{f.cell.ref.sheet, f.cell.ref.column};
        // A suggested column takes over every name found in it, including names that fill only
        // part of a cell.
        if (std::find(suggested.begin(), suggested.end(), column) != suggested.end()) continue;
        if (f.range.upper > f.cell.text.size() || f.range.empty()) continue;
        std::u16string name = f.cell.text.substr(f.range.lower, f.range.length());
        std::u16string key = normalizedName(name);
        auto [it, added] = entries.try_emplace(key);
        if (added) {
            it->second.text = std::move(name);
            order.push_back(key);
        }
        Entry& e = it->second;
        // A name that occurs twice in one cell lists that cell once and takes one sample from it
        // at most.
        if (std::find(e.cells.begin(), e.cells.end(), f.cell.ref) != e.cells.end()) continue;
        e.cells.push_back(f.cell.ref);
        if (e.samples.size() < 3) e.samples.push_back(f.cell.text);
    }
    for (const auto& key : order) {
        Entry& e = entries.at(key);
        std::sort(e.cells.begin(), e.cells.end());
        NameSuggestion s;
        s.id = std::u16string(sourceRaw16(source)) + u"|name|" + key;
        s.text = std::move(e.text);
        s.target = std::move(e.cells);
        s.samples = std::move(e.samples);
        s.source = source;
        out.push_back(std::move(s));
    }
    return out;
}

// The tagger's suggestions come through unchanged and in front. When both sources have a name
// under the same normalised form, the tagger's entry stays and the model's cells are not added to
// it.
std::vector<NameSuggestion> SecondOpinion::merged(const std::vector<NameSuggestion>& tagger,
                                                  const std::vector<NameSuggestion>& model) {
    std::vector<NameSuggestion> out = tagger;
    std::set<ColumnID, ColumnLess> columns;
    std::unordered_set<std::u16string> names;
    for (const auto& s : tagger) {
        if (const ColumnID* c = s.column()) columns.insert(*c);
        else if (s.cellCount() > 0) names.insert(normalizedName(s.text));
    }
    // Model columns join the set as the loop goes, so they only shadow names that come after them.
    // groupSuggestions() puts columns before names, which makes this work.
    for (const auto& s : model) {
        if (const ColumnID* c = s.column()) {
            if (columns.insert(*c).second) out.push_back(s);
            continue;
        }
        // A name whose every cell lies in a column already suggested is that column's business.
        const auto& cells = *s.cells();
        // all_of is true for an empty list, hence the separate test. One cell outside the
        // suggested columns keeps the whole suggestion, all its cells included.
        bool inSuggestedColumns = !cells.empty() && std::all_of(cells.begin(), cells.end(), [&](const CellRef& r) {
            return columns.count(ColumnID{r.sheet, r.column}) > 0;
        });
        if (inSuggestedColumns) continue;
        if (names.insert(normalizedName(s.text)).second) out.push_back(s);
    }
    return out;
}

// A column suggestion replaces any kind already set for that column. A name is appended to each
// cell's list unless it is there in some letter case, so accepting twice changes nothing more.
void SecondOpinion::accept(const NameSuggestion& suggestion, ScanOptions& options) {
    if (const ColumnID* c = suggestion.column()) {
        options.columnKinds[*c] = ColumnKind::fullName;
        return;
    }
    for (const CellRef& ref : *suggestion.cells()) {
        auto& list = options.cellNames[ref];
        bool listed = std::any_of(list.begin(), list.end(),
                                  [&](const std::u16string& n) { return sameIgnoringCase(n, suggestion.text); });
        if (!listed) list.push_back(suggestion.text);
    }
}

// Drops the source, so "tagger|name|ann lee" and "model|name|ann lee" both give "name|ann lee" and
// share a dismissal. The cut is at the first bar, so bars within a name stay.
std::u16string SecondOpinion::dismissalKey(std::u16string_view id) {
    std::size_t bar = id.find(u'|');
    return std::u16string(bar == std::u16string_view::npos ? id : id.substr(bar + 1));
}

}  // namespace tavrel

std::size_t std::hash<tavrel::NameSuggestion>::operator()(const tavrel::NameSuggestion& s) const noexcept {
    std::hash<std::u16string> h;
    std::size_t v = h(s.id);
    // Multiplies before the xor, which makes the result depend on order: with v = 2 and x = 5,
    // 2000006 ^ 5 gives 2000003.
    auto mix = [&](std::size_t x) { v = v * 1000003u ^ x; };
    mix(h(s.text));
    mix(s.target.index());
    if (const auto* c = s.column()) mix(std::hash<tavrel::ColumnID>{}(*c));
    else
        for (const auto& r : *s.cells()) mix(std::hash<tavrel::CellRef>{}(r));
    for (const auto& sample : s.samples) mix(h(sample));
    mix(static_cast<std::size_t>(s.source));
    return v;
}
