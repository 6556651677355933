// The page-text path: letters from the platform's page text, each character matched with the
// glyph drawn where it stands, so that the letter still gets the glyph's size, baseline, direction
// and a verdict that knows how the glyph was drawn.

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "TavrelKit/pdf/PDFPageReader.hpp"
#include "TavrelKit/text/Text.hpp"

namespace tavrel::PDFPageReader {

namespace {

constexpr double cell = 12;

// The cell index of a coordinate; none when it is not finite or far outside any page.
std::optional<long long> cellOf(double v) {
    const double c = std::floor(v / cell);
    if (!std::isfinite(c) || std::fabs(c) > 1e9) return std::nullopt;
    return static_cast<long long>(c);
}

// Glyphs filed by the 12-point cell that holds their centre. Glyphs of fonts whose codes the
// reader does not split with certainty are filed too: they are matched by place alone.
class GlyphGrid {
public:
    explicit GlyphGrid(const std::vector<PDFInk::Glyph>& glyphs) {
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const PDFInk::Glyph& g = glyphs[i];
            const auto column = cellOf(g.center.x), row = cellOf(g.center.y);
            if (!column || !row) continue;
            cells_[key(*row, *column)].push_back(i);
            rows_[0] = std::min(rows_[0], *row);
            rows_[1] = std::max(rows_[1], *row);
            columns_[0] = std::min(columns_[0], *column);
            columns_[1] = std::max(columns_[1], *column);
        }
    }

    // The glyphs whose centre lies in `area`: rows from the bottom, cells from the left, drawing
    // order within a cell. The walk covers only cells between the outermost filed glyphs, so an
    // absurd box costs no more than the page's own extent.
    std::vector<std::size_t> within(const pdf::Rect& area, const std::vector<PDFInk::Glyph>& glyphs) const {
        std::vector<std::size_t> out;
        if (cells_.empty()) return out;
        const auto bottom = cellOf(area.minY()), top = cellOf(area.maxY());
        const auto left = cellOf(area.minX()), right = cellOf(area.maxX());
        const long long row0 = bottom ? std::max(*bottom, rows_[0]) : rows_[0];
        const long long row1 = top ? std::min(*top, rows_[1]) : rows_[1];
        const long long column0 = left ? std::max(*left, columns_[0]) : columns_[0];
        const long long column1 = right ? std::min(*right, columns_[1]) : columns_[1];
        if (row0 > row1 || column0 > column1) return out;
        // A walk over more cells than are filed looks at the filed ones instead, in walk order.
        const double walk = (static_cast<double>(row1 - row0) + 1) * (static_cast<double>(column1 - column0) + 1);
        if (walk > static_cast<double>(cells_.size())) {
            std::vector<std::pair<std::pair<long long, long long>, const std::vector<std::size_t>*>> hit;
            for (const auto& [k, list] : cells_) {
                const long long row = k >> 32, column = static_cast<int32_t>(k & 0xffffffff);
                if (row >= row0 && row <= row1 && column >= column0 && column <= column1)
                    hit.push_back({{row, column}, &list});
            }
            std::sort(hit.begin(), hit.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& h : hit) take(*h.second, area, glyphs, out);
            return out;
        }
        for (long long row = row0; row <= row1; ++row)
            for (long long column = column0; column <= column1; ++column)
                if (auto it = cells_.find(key(row, column)); it != cells_.end()) take(it->second, area, glyphs, out);
        return out;
    }

private:
    static long long key(long long row, long long column) {
        return static_cast<long long>(static_cast<unsigned long long>(row) << 32) | static_cast<uint32_t>(column);
    }
    static void take(const std::vector<std::size_t>& list, const pdf::Rect& area, const std::vector<PDFInk::Glyph>& glyphs,
                     std::vector<std::size_t>& out) {
        for (std::size_t i : list)
            if (area.contains(glyphs[i].center)) out.push_back(i);
    }

    std::unordered_map<long long, std::vector<std::size_t>> cells_;
    long long rows_[2] = {LLONG_MAX, LLONG_MIN};
    long long columns_[2] = {LLONG_MAX, LLONG_MIN};
};

long long cellKey(long long row, long long column) {
    return static_cast<long long>(static_cast<unsigned long long>(row) << 32) | static_cast<uint32_t>(column);
}

// Files the cells a character's box touches, so that glyphs drawn where it stands count as read.
void markCells(const pdf::Rect& box, std::unordered_set<long long>& cells) {
    const auto x0 = cellOf(box.minX()), x1 = cellOf(box.maxX()), y0 = cellOf(box.minY()), y1 = cellOf(box.maxY());
    if (!x0 || !x1 || !y0 || !y1 || *x1 - *x0 > 50 || *y1 - *y0 > 50) return;
    for (long long row = *y0; row <= *y1; ++row)
        for (long long column = *x0; column <= *x1; ++column) cells.insert(cellKey(row, column));
}

std::u16string textOf32(const std::u32string& scalars) {
    std::u16string out;
    for (char32_t c : scalars) text::appendCodePoint(out, c);
    return out;
}

bool isFinite(const pdf::Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool sharesScalar(const std::u32string& scalars, const std::u16string& a, const std::u16string& b) {
    for (const std::u16string* s : {&a, &b})
        for (std::size_t i = 0; i < s->size();) {
            const char32_t c = text::codePointAt(*s, i, &i);
            if (scalars.find(c) != std::u32string::npos) return true;
        }
    return false;
}

}  // namespace

void lettersFromText(const pdf::PageText& text, const PDFInk& ink, const std::vector<pdf::Rect>& redactions,
                     const PDFPaper& paper, Page& page) {
    const std::vector<PDFInk::Glyph>& glyphs = ink.glyphs();
    const GlyphGrid grid(glyphs);
    page.unreadable = 0;
    bool pendingSpace = true;
    std::vector<bool> used(glyphs.size(), false);
    std::unordered_set<long long> textCells;  // cells that hold a character of the page text

    const std::u16string& string = text.string;
    const std::vector<std::size_t> bounds = text::graphemeBoundaries(string);
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        const Range range{bounds[b], bounds[b + 1]};
        const std::u16string character = string.substr(range.lower, range.length());
        if (!holdsVisibleCharacter(character)) {
            pendingSpace = true;
            continue;
        }
        const std::optional<pdf::Rect> found = text.bounds(range);
        if (!found) continue;
        const pdf::Rect box = found->standardized();
        if (!isFinite(box) || !((box.height > 0 || box.width > 0) && box.height < 500)) continue;
        ++page.letterCount;
        if (holdsUnreadableCharacter(character)) {
            ++page.unreadable;
            pendingSpace = true;
            continue;
        }
        const std::u16string letterText = expanded(character);

        const pdf::Rect grown = box.insetBy(-0.4);
        const std::vector<std::size_t> candidates = grid.within(grown, glyphs);
        const std::u16string composed = text::nfkc(letterText), plain = text::nfkc(character);
        std::vector<const PDFInk::Glyph*> matching;
        for (std::size_t i : candidates)
            if (glyphs[i].reliable && glyphs[i].scalars && sharesScalar(*glyphs[i].scalars, composed, plain))
                matching.push_back(&glyphs[i]);
        if (matching.empty())
            for (std::size_t i : candidates)
                if (!glyphs[i].scalars || !glyphs[i].reliable) matching.push_back(&glyphs[i]);
        for (const PDFInk::Glyph* g : matching) used[static_cast<std::size_t>(g - glyphs.data())] = true;
        markCells(box, textCells);

        const PDFInk::Glyph* chosen = nullptr;
        if (matching.empty()) {
            ++page.unmatched;
        } else {
            const double midX = box.midX(), midY = box.midY();
            double best = 0;
            for (const PDFInk::Glyph* g : matching) {
                const double d = std::fabs(g->center.x - midX) + std::fabs(g->center.y - midY);
                if (!chosen || d < best) {
                    chosen = g;
                    best = d;
                }
            }
        }

        const pdf::Point middle{box.midX(), box.midY()};
        PDFLetter letter;
        if (std::any_of(redactions.begin(), redactions.end(), [&](const pdf::Rect& r) { return r.contains(middle); }))
            letter.shown = PDFLetter::Shown::hidden(PDFHidden::Reason::covered);
        else
            letter.shown = shown(letterText, matching, chosen, box, paper);
        letter.text = letterText;
        letter.rect = {box.x, box.y, box.width, box.height};
        if (chosen) {
            letter.size = chosen->size;
            letter.baseline = chosen->origin.y;
            letter.angle = chosen->angle;
        } else {
            letter.size = 0.8 * box.height;
            letter.baseline = box.y + 0.22 * box.height;
            letter.angle = 0;
        }
        letter.afterSpace = pendingSpace;
        pendingSpace = false;
        page.letters.push_back(std::move(letter));
    }

    // Glyphs that decode to nothing, here or in the page text (a font whose character map the
    // system lacks), with no character of the page text anywhere near them: letters that cannot
    // be read, not letters that were never there.
    const pdf::Rect crop = paper.box();
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const PDFInk::Glyph& g = glyphs[i];
        if (used[i] || !crop.contains(g.center)) continue;
        if (g.hidden && *g.hidden != PDFInk::Hidden::layerUnknown && *g.hidden != PDFInk::Hidden::coveredMaybe) continue;
        const bool decodes = g.reliable && g.scalars && !holdsUnreadableCharacter(textOf32(*g.scalars));
        if (decodes) continue;
        const auto column = cellOf(g.center.x), row = cellOf(g.center.y);
        if (column && row && textCells.count(cellKey(*row, *column))) continue;
        ++page.letterCount;
        ++page.unreadable;
    }
}

}  // namespace tavrel::PDFPageReader
