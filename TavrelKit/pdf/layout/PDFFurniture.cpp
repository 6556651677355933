// Running headers, footers and page numbers: found at the page edges, counted across pages.

#include "TavrelKit/pdf/layout/PDFLayout.hpp"
#include "TavrelKit/pdf/layout/PDFLayoutDetail.hpp"
#include "TavrelKit/text/Regex.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <unordered_map>

namespace tavrel::PDFLayout {

namespace {

// Lower-cased, with every run of ASCII digits as one "#": the same header with another page
// number compares equal.
std::u16string key(const Line& line) {
    const std::u16string lower = text::lowercased(line.text());
    std::u16string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const bool digit = lower[i] >= u'0' && lower[i] <= u'9';
        if (!digit)
            out += lower[i];
        else if (i == 0 || !(lower[i - 1] >= u'0' && lower[i - 1] <= u'9'))
            out += u'#';
    }
    return out;
}

bool isPageNumber(std::u16string_view key) {
    static const regex::Pattern pattern(
        u"^(page|página)?\\s*[-–—]?\\s*#+\\s*[-–—]?(\\s*(of|de|\\/)\\s*#+)?$", regex::none, "TavrelKit/pdf/layout/PDFFurniture");
    try {
        return pattern.firstMatch(key).has_value();
    } catch (const Failure&) {
        return false;  // a line too long to match is no page number
    }
}

// The second-highest and second-lowest baselines of a page of at least 3 lines.
struct EdgeBaselines {
    double secondHighest = 0;
    double secondLowest = 0;
};

std::optional<EdgeBaselines> edgeBaselines(const std::vector<Line>& lines) {
    if (lines.size() < 3) return std::nullopt;
    std::vector<double> b;
    b.reserve(lines.size());
    for (const Line& l : lines) b.push_back(detail::orderKey(l.baseline()));
    std::sort(b.begin(), b.end(), std::greater<>());
    return EdgeBaselines{b[1], b[b.size() - 2]};
}

bool isEdge(const Line& line, const EdgeBaselines& e, const PDFRect& box) {
    const double band = 0.15 * (box.maxY() - box.minY());
    const double baseline = line.baseline();
    if (baseline >= e.secondHighest && line.rect.minY() > box.maxY() - band) return true;
    return baseline <= e.secondLowest && line.rect.maxY() < box.minY() + band;
}

}  // namespace

bool isEdgeLine(const Line& line, std::size_t page, const std::vector<Line>& lines, const std::vector<PDFRect>& boxes) {
    if (page >= boxes.size()) return false;
    const auto e = edgeBaselines(lines);
    return e && isEdge(line, *e, boxes[page]);
}

std::vector<std::u16string> removeFurniture(std::vector<std::vector<Line>>& pages, const std::vector<PDFRect>& boxes) {
    std::vector<std::u16string> furniture;
    if (pages.size() < 2) return furniture;

    // Judge every line before anything is removed; keep the keys of edge lines.
    std::vector<std::vector<std::optional<std::u16string>>> edgeKeys(pages.size());
    struct Count {
        std::size_t pages = 0;
        std::size_t lastPage = 0;
        bool recorded = false;
    };
    std::unordered_map<std::u16string, Count> counts;
    std::size_t pagesWithLines = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const auto& lines = pages[p];
        if (!lines.empty()) ++pagesWithLines;
        edgeKeys[p].resize(lines.size());
        const auto e = edgeBaselines(lines);
        if (!e || p >= boxes.size()) continue;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!isEdge(lines[i], *e, boxes[p])) continue;
            std::u16string k = key(lines[i]);
            Count& c = counts[k];
            if (c.pages == 0 || c.lastPage != p) {
                ++c.pages;
                c.lastPage = p;
            }
            edgeKeys[p][i] = std::move(k);
        }
    }
    const std::size_t threshold = std::max<std::size_t>(2, (pagesWithLines + 1) / 2);

    for (std::size_t p = 0; p < pages.size(); ++p) {
        auto& lines = pages[p];
        std::vector<Line> kept;
        kept.reserve(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& k = edgeKeys[p][i];
            if (k) {
                if (isPageNumber(*k)) continue;
                Count& c = counts[*k];
                if (c.pages >= threshold) {
                    if (!c.recorded) furniture.push_back(lines[i].text());
                    c.recorded = true;
                    continue;
                }
            }
            kept.push_back(std::move(lines[i]));
        }
        lines = std::move(kept);
    }
    return furniture;
}

}  // namespace tavrel::PDFLayout
