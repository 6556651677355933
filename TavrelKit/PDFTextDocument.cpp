/*
 * Holds the sentences for PDF failures and the conversions between paragraphs and preview cells. A
 * paragraph's tabs separate its cells: cells() splits there, grid() shows the pieces one per row,
 * and paragraphs(from, like) joins an edited list again. Splitting and joining must count pieces
 * the same way, or text would move into a neighbouring paragraph.
 */
#include "TavrelKit/PDFTextDocument.hpp"

#include "TavrelKit/platform/Text.hpp"

#include <algorithm>

namespace tavrel {
namespace {

// One more than the tabs, the number of pieces cells() makes; an empty paragraph still counts as
// one.
std::size_t pieceCount(const std::u16string& paragraph) {
    return static_cast<std::size_t>(std::count(paragraph.begin(), paragraph.end(), u'\t')) + 1;
}

}  // namespace

const char* PDFTextDocument::Failure::english(Reason r) {
    switch (r) {
        case Reason::damaged: return "This PDF couldn’t be opened. It may be damaged.";
        case Reason::password:
            return "This PDF is protected with a password (to open it, or to limit copying), so Corvane doesn’t read "
                   "it. Ask for a copy without one.";
        case Reason::scan:
            return "This PDF is a scan: pictures of pages, with no text inside. Corvane reads only text, so it can’t "
                   "find names in it.";
        case Reason::hiddenScan:
            return "This PDF is a scan with text that another app put behind the pictures. That text can’t be seen "
                   "and can differ from the page, so Corvane doesn’t use it.";
        case Reason::unreadable: return "The text in this PDF can’t be read: its fonts don’t say which letters they draw.";
        case Reason::noText: return "There’s no text in this PDF to swap.";
        case Reason::cancelled: return "Opening the PDF was stopped.";
    }
    return "";
}

PDFTextDocument PDFTextDocument::read(std::string_view, Progress*) {
    // The page reader is not part of this build yet.
    throw Failure(Failure::Reason::unreadable);
}

Grid PDFTextDocument::grid(std::size_t part) const {
    Grid rows;
    // A part that doesn't exist gives an empty grid instead of an error.
    if (part >= parts.size()) return rows;
    for (auto& cell : cells(parts[part].paragraphs)) rows.push_back({GridCell{std::move(cell), true}});
    return rows;
}

std::vector<std::u16string> PDFTextDocument::paragraphs() const {
    std::vector<std::u16string> out;
    for (const auto& p : parts) out.insert(out.end(), p.paragraphs.begin(), p.paragraphs.end());
    return out;
}

std::vector<std::u16string> PDFTextDocument::cells(const std::vector<std::u16string>& of) {
    std::vector<std::u16string> out;
    for (const auto& paragraph : of) {
        std::size_t start = 0;
        // Empty pieces are kept: "a", two tabs and "b" give "a", "" and "b", and a trailing tab
        // gives a last empty piece.
        for (;;) {
            std::size_t tab = paragraph.find(u'\t', start);
            if (tab == std::u16string::npos) {
                out.push_back(paragraph.substr(start));
                break;
            }
            out.push_back(paragraph.substr(start, tab - start));
            start = tab + 1;
        }
    }
    return out;
}

// Only the tab counts of `like` matter, not its words. With a template of one tab and then none,
// the pieces x, y, z become "x", tab, "y" and then "z".
std::vector<std::u16string> PDFTextDocument::paragraphs(const std::vector<std::u16string>& from,
                                                        const std::vector<std::u16string>& like) {
    std::vector<std::u16string> out;
    out.reserve(like.size());
    std::size_t next = 0;
    for (const auto& paragraph : like) {
        // Capped at what is left, so `next` never passes the end and the subtraction can't wrap.
        // When pieces run out, the remaining paragraphs come out empty; surplus pieces are
        // dropped.
        std::size_t take = std::min(pieceCount(paragraph), from.size() - next);
        std::u16string joined;
        for (std::size_t i = 0; i < take; ++i) {
            if (i) joined.push_back(u'\t');
            joined += from[next + i];
        }
        next += take;
        out.push_back(std::move(joined));
    }
    return out;
}

std::u16string PDFTextDocument::pageList(const std::vector<int64_t>& pages) {
    std::u16string out;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i) out += u", ";
        out += text::u16(std::to_string(pages[i]));
    }
    return out;
}

}  // namespace tavrel
