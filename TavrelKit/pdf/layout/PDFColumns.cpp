// Cutting a page's lines into flows: prose, the two columns of a two-column region, and tables.

#include "TavrelKit/pdf/layout/PDFLayout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tavrel::PDFLayout {

namespace {

bool crosses(const PDFRect& r, double x) { return r.minX() < x - 1 && r.maxX() > x + 1; }

bool isColumnar(const Line& line, std::optional<double> gutter) {
    if (!gutter) return false;
    for (const Line& s : segments(line))
        if (crosses(s.rect, *gutter)) return false;
    return true;
}

struct Candidate {
    bool recorded = false;
    std::size_t score = 0;
};

// One candidate gutter position, judged over all segments of the page.
Candidate judge(const std::vector<PDFRect>& segs, double t, double width) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::size_t left = 0, right = 0;
    double leftBottom = inf, leftTop = -inf, rightBottom = inf, rightTop = -inf;
    for (const PDFRect& r : segs) {
        const double w = r.maxX() - r.minX();
        if (r.maxX() <= t && w >= 0.25 * width) {
            ++left;
            leftBottom = std::min(leftBottom, r.minY());
            leftTop = std::max(leftTop, r.maxY());
        }
        if (r.minX() >= t && w >= 0.2 * width) {
            ++right;
            rightBottom = std::min(rightBottom, r.minY());
            rightTop = std::max(rightTop, r.maxY());
        }
    }
    if (left < 3 || right < 3) return {};
    const double bottom = std::max(leftBottom, rightBottom), top = std::min(leftTop, rightTop);
    for (const PDFRect& r : segs) {
        if (!crosses(r, t)) continue;
        const double mid = (r.minY() + r.maxY()) / 2;
        if (mid > bottom && mid < top) return {};
    }
    if (!(top > bottom)) return {};
    return {true, std::min(left, right)};
}

}  // namespace

namespace {

struct Gutter {
    double x = 0;
    std::size_t score = 0;  // text segments on the weaker side
};

std::optional<Gutter> scoredGutter(const std::vector<Line>& lines, double left, double width) {
    std::vector<PDFRect> segs;
    for (const Line& line : lines)
        for (const Line& s : segments(line)) segs.push_back(s.rect);
    if (segs.size() < 6) return std::nullopt;

    // Candidates are lo + 2k for k = 0…last. The verdict only changes where t passes a segment
    // edge (or an edge ± 1), so judging the first and last candidate and those next to every edge
    // finds the same extreme positions as judging all of them, however wide the block.
    const double lo = left + 0.3 * width, hi = left + 0.7 * width;
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return std::nullopt;
    const double span = std::floor((hi - lo) / 2);
    if (!(span <= 0x1p50)) return std::nullopt;  // beyond any real page; keeps k exact
    int64_t last = static_cast<int64_t>(span);
    while (last > 0 && lo + 2.0 * static_cast<double>(last) > hi) --last;
    while (lo + 2.0 * static_cast<double>(last + 1) <= hi) ++last;

    std::vector<int64_t> ks{0, last};
    auto near = [&](double edge) {
        if (!std::isfinite(edge)) return;
        const double j = std::floor((edge - lo) / 2);
        if (j < -3 || j > static_cast<double>(last) + 3) return;
        const auto k = static_cast<int64_t>(j);
        for (int64_t d = -1; d <= 2; ++d)
            if (k + d >= 0 && k + d <= last) ks.push_back(k + d);
    };
    for (const PDFRect& r : segs) {
        near(r.minX());
        near(r.maxX());
        near(r.minX() + 1);
        near(r.maxX() - 1);
    }
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());

    std::size_t bestScore = 0;
    double first = 0, lastPosition = 0;
    bool any = false;
    for (int64_t k : ks) {
        const double t = lo + 2.0 * static_cast<double>(k);
        const Candidate c = judge(segs, t, width);
        if (!c.recorded) continue;
        if (!any || c.score > bestScore) {
            any = true;
            bestScore = c.score;
            first = lastPosition = t;
        } else if (c.score == bestScore) {
            lastPosition = t;
        }
    }
    if (!any) return std::nullopt;
    return Gutter{(first + lastPosition) / 2, bestScore};
}

}  // namespace

std::optional<double> gutter(const std::vector<Line>& lines, double left, double width) {
    const auto g = scoredGutter(lines, left, width);
    if (!g) return std::nullopt;
    return g->x;
}

bool sharesCellEdge(const Line& a, const Line& b) {
    const std::vector<Line> sa = segments(a), sb = segments(b);
    for (std::size_t i = 1; i < sa.size(); ++i)
        for (std::size_t j = 1; j < sb.size(); ++j) {
            const PDFRect &p = sa[i].rect, &q = sb[j].rect;
            if (std::fabs(p.minX() - q.minX()) < 6 || std::fabs(p.maxX() - q.maxX()) < 6 ||
                std::fabs((p.minX() + p.maxX()) / 2 - (q.minX() + q.maxX()) / 2) < 6)
                return true;
        }
    return false;
}

namespace {

bool linesUp(const PDFRect& p, const PDFRect& q) {
    return std::fabs(p.minX() - q.minX()) < 6 || std::fabs(p.maxX() - q.maxX()) < 6 ||
           std::fabs((p.minX() + p.maxX()) / 2 - (q.minX() + q.maxX()) / 2) < 6;
}

}  // namespace

std::optional<std::size_t> cellBelow(const std::vector<Line>& rowCells, const Line& segment) {
    for (std::size_t k = 0; k < rowCells.size(); ++k)
        if (linesUp(rowCells[k].rect, segment.rect)) return k;
    // Wrapped text of a wide cell may be narrower and start anywhere under it.
    for (std::size_t k = 0; k < rowCells.size(); ++k)
        if (segment.rect.minX() >= rowCells[k].rect.minX() - 1 && segment.rect.maxX() <= rowCells[k].rect.maxX() + 1)
            return k;
    return std::nullopt;
}

bool wrapsCells(const Line& row, const Line& above, const Line& line) {
    if (line.words.empty()) return false;
    const double drop = above.baseline() - line.baseline();
    if (!(drop > 0 && drop <= 1.5 * std::max(above.size(), line.size()))) return false;
    const std::vector<Line> cells = segments(row), parts = segments(line);
    if (cells.size() < 2) return false;
    for (const Line& part : parts) {
        const std::optional<std::size_t> k = cellBelow(cells, part);
        // A line with text under the row's first cell is the next row (or prose after the table).
        if (!k || *k == 0) return false;
    }
    return true;
}

void flushRegion(std::vector<Line>& region, bool columnar, std::optional<double> gutter, PageFlows& page) {
    if (region.empty()) return;
    if (columnar && gutter) {
        const double g = *gutter;
        Flow leftColumn, rightColumn;
        for (const Line& line : region) {
            std::vector<Word> leftWords, rightWords;
            for (const Line& s : segments(line)) {
                // A narrow segment within a point of the gutter qualifies for both sides; it is read
                // once, on the left.
                auto& side = s.rect.maxX() <= g + 1 ? leftWords : rightWords;
                side.insert(side.end(), s.words.begin(), s.words.end());
            }
            if (!leftWords.empty()) leftColumn.lines.emplace_back(std::move(leftWords));
            if (!rightWords.empty()) rightColumn.lines.emplace_back(std::move(rightWords));
        }
        if (!leftColumn.lines.empty() && !rightColumn.lines.empty()) {
            page.twoColumns = true;
            page.flows.push_back(std::move(leftColumn));
            page.flows.push_back(std::move(rightColumn));
            region.clear();
            return;
        }
    }

    Flow prose;
    std::size_t i = 0;
    while (i < region.size()) {
        // A run of rows, each with the lines its wrapped cells left below it.
        std::vector<std::size_t> rows{i};
        std::vector<std::vector<std::size_t>> wraps(1);
        std::size_t end = i + 1;  // one past the run
        if (segments(region[i]).size() >= 2) {
            while (end < region.size()) {
                const Line& row = region[rows.back()];
                const Line& above = region[end - 1];
                if (wrapsCells(row, above, region[end])) {
                    wraps.back().push_back(end++);
                } else if (segments(region[end]).size() >= 2 && sharesCellEdge(row, region[end])) {
                    rows.push_back(end++);
                    wraps.emplace_back();
                } else {
                    break;
                }
            }
        }
        if (rows.size() >= 2) {
            if (!prose.lines.empty()) page.flows.push_back(std::exchange(prose, Flow{}));
            Flow table{{}, true, {}};
            bool anyWrapped = false;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                table.lines.push_back(std::move(region[rows[r]]));
                std::vector<Line> under;
                for (std::size_t j : wraps[r]) under.push_back(std::move(region[j]));
                anyWrapped = anyWrapped || !under.empty();
                table.wrapped.push_back(std::move(under));
            }
            if (!anyWrapped) table.wrapped.clear();
            page.flows.push_back(std::move(table));
            page.tables += 1;
            i = end;
        } else {
            prose.lines.push_back(std::move(region[i]));
            ++i;
        }
    }
    if (!prose.lines.empty()) page.flows.push_back(std::move(prose));
    region.clear();
}

PageFlows pageFlows(const std::vector<Line>& lines, const PDFRect& box) {
    PageFlows page;
    if (lines.empty()) return page;

    double x0 = std::numeric_limits<double>::infinity(), x1 = -std::numeric_limits<double>::infinity();
    for (const Line& l : lines) {
        x0 = std::min(x0, l.rect.minX());
        x1 = std::max(x1, l.rect.maxX());
    }
    // Letters kept far off the page must not stretch the block the gutter is searched across.
    if (box.maxX() > box.minX()) {
        x0 = std::max(x0, box.minX());
        x1 = std::min(x1, box.maxX());
    }
    const double width = std::max(x1 - x0, 1.0);
    std::optional<Gutter> best = scoredGutter(lines, x0, width);
    // A full-width block over the columns (a title and a grid of authors, say) can hide the
    // gutter, or put a false one between its own cells: its lines reach across the gutter beside
    // text of both columns. Set such a block apart below each line of the upper half that reaches
    // across the middle, search again under it, and keep the gutter with the most text beside it.
    std::size_t columnsFrom = 0;
    const double middle = x0 + 0.5 * width;
    for (std::size_t k = 1; k + 3 <= lines.size() && k <= lines.size() / 2; ++k) {
        const std::vector<Line> above = segments(lines[k - 1]);
        if (std::none_of(above.begin(), above.end(), [&](const Line& s) { return crosses(s.rect, middle); })) continue;
        const std::vector<Line> below(lines.begin() + static_cast<std::ptrdiff_t>(k), lines.end());
        const std::optional<Gutter> h = scoredGutter(below, x0, width);
        if (h && (!best || h->score > best->score)) {
            best = h;
            columnsFrom = k;
        }
    }
    const std::optional<double> g = best ? std::optional<double>(best->x) : std::nullopt;

    std::vector<Line> region;
    bool regionColumnar = false;
    const Line* previous = nullptr;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const Line& line = lines[index];
        const bool columnar = index >= columnsFrom && isColumnar(line, g);
        if (region.empty()) {
            regionColumnar = columnar;
        } else if (regionColumnar != columnar) {
            flushRegion(region, regionColumnar, g, page);
            regionColumnar = columnar;
        } else if (columnar && previous &&
                   previous->baseline() - line.baseline() > 3.5 * std::max(previous->size(), line.size())) {
            flushRegion(region, true, g, page);
        }
        region.push_back(line);
        previous = &line;
    }
    flushRegion(region, regionColumnar, g, page);
    return page;
}

}  // namespace tavrel::PDFLayout
