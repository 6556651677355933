/*
 * Turns rows of cell text into a Markdown pipe table. Blank rows are dropped first, and the widest
 * remaining row sets the column count. The header then comes from the first kept row or from
 * column letters, and only after that is the row selection applied, so its numbers count kept data
 * rows and not rows of the input. Header and data lines both pass through rowLine, which escapes
 * their cells.
 */
#include "TavrelKit/document/MarkdownTable.hpp"

#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>

namespace tavrel {
namespace {

bool isBlank(const std::u16string& cell) { return text::trimmed(cell).empty(); }

void replaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    for (std::size_t at = s.find(from); at != std::u16string::npos; at = s.find(from, i)) {
        out.append(s, i, at - i);
        out.append(to);
        i = at + from.size();
    }
    out.append(s, i, std::u16string::npos);
    s.swap(out);
}

}  // namespace

std::u16string MarkdownTable::escape(const std::u16string& cell) {
    std::u16string s = text::trimmed(cell);
    // Backslashes must be doubled before the next step adds its own, or a pipe's escape would
    // itself be doubled and the pipe would split the cell again.
    replaceAll(s, u"\\", u"\\\\");
    replaceAll(s, u"|", u"\\|");
    // The pair goes first, so a Windows line end gives one break and not two.
    replaceAll(s, u"\r\n", u"<br>");
    replaceAll(s, u"\n", u"<br>");
    replaceAll(s, u"\r", u"<br>");
    return s;
}

std::u16string MarkdownTable::rowLine(const std::vector<std::u16string>& cells) {
    std::u16string line = u"| ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) line += u" | ";
        line += escape(cells[i]);
    }
    line += u" |";
    return line;
}

std::vector<std::u16string> MarkdownTable::pad(std::vector<std::u16string> row, int64_t to) {
    // Cuts as well as fills: cells past `to` are dropped, and a negative `to` gives an empty row.
    row.resize(static_cast<std::size_t>(std::max<int64_t>(to, 0)));
    return row;
}

MarkdownTable::Result MarkdownTable::make(const std::vector<std::vector<std::u16string>>& rows, bool headerRow,
                                          Rows which) {
    std::vector<const std::vector<std::u16string>*> kept;
    int64_t columns = 0;
    for (const auto& row : rows) {
        int64_t width = 0;
        // Looks from the right for the last cell with text: a, blank, b, blank has width 3.
        for (std::size_t i = row.size(); i-- > 0;)
            if (!isBlank(row[i])) {
                width = static_cast<int64_t>(i) + 1;
                break;
            }
        if (width == 0) continue;
        kept.push_back(&row);
        columns = std::max(columns, width);
    }
    if (kept.empty()) return {};

    std::vector<std::u16string> header;
    std::size_t firstData = 0;
    if (headerRow) {
        header = pad(*kept[0], columns);
        for (std::size_t i = 0; i < header.size(); ++i)
            if (text::isSpacesAndTabsOnly(header[i])) header[i] = columnLetters(static_cast<int64_t>(i));
        firstData = 1;
    } else {
        for (int64_t i = 0; i < columns; ++i) header.push_back(columnLetters(i));
    }

    const int64_t dataCount = static_cast<int64_t>(kept.size() - firstData);
    int64_t from = 0, to = 0;  // zero-based, half-open over the data rows
    switch (which.kind) {
        case Rows::Kind::all: to = dataCount; break;
        case Rows::Kind::first: to = std::clamp<int64_t>(which.count, 0, dataCount); break;
        case Rows::Kind::range: {
            // Bounds are clipped to the data: 3 to 9 of 5 rows gives from 2 and to 5, so rows 3, 4
            // and 5. A range wholly outside leaves both at 0, and only the header is written.
            int64_t lower = std::max<int64_t>(which.lower, 1);
            int64_t upper = std::min<int64_t>(which.upper, dataCount);
            if (upper >= lower) {
                from = lower - 1;
                to = upper;
            }
            break;
        }
    }

    std::u16string out = rowLine(header);
    out += u"\n|";
    for (int64_t i = 0; i < columns; ++i) out += u" --- |";
    out += u"\n";
    for (int64_t i = from; i < to; ++i) {
        out += rowLine(pad(*kept[firstData + static_cast<std::size_t>(i)], columns));
        out += u"\n";
    }
    return {std::move(out), to - from, columns};
}

}  // namespace tavrel
