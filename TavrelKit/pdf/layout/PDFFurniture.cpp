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
        // "Page 12 of 30" becomes "page # of #": only the first digit of a run writes the mark.
        const bool digit = lower[i] >= u'0' && lower[i] <= u'9';
        if (!digit)
            out += lower[i];
        else if (i == 0 || !(lower[i - 1] >= u'0' && lower[i - 1] <= u'9'))
            out += u'#';
    }
    return out;
}

// Expects the output of key(), not raw text: "page # of #" and "- # -" match, while "chapter #" or
// unfolded digits do not.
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
    // Sorted from high to low, so index 1 is the second-highest. With exactly 3 lines both values
    // are the middle line's baseline.
    return EdgeBaselines{b[1], b[b.size() - 2]};
}

// A line must be among the two outermost baselines (ties included) and lie wholly within the outer
// 15% of the box. On a box from 0 to 800 the band is 120: a header's bottom must be above 680, a
// footer's top below 120.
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

// A single page can show no repetition, so counting and removal then do nothing.
Furniture::Furniture(std::size_t pages) : active_(pages >= 2) {}

void Furniture::count(const std::vector<Line>& lines, std::size_t page, const PDFRect& box) {
    if (!active_) return;
    if (!lines.empty()) ++pagesWithLines_;
    const auto e = edgeBaselines(lines);
    if (!e) return;
    for (const Line& line : lines) {
        if (!isEdge(line, *e, box)) continue;
        Count& c = counts_[key(line)];
        // A key seen twice on one page counts once. The zero test admits a new entry whatever its
        // lastPage starts as.
        if (c.pages == 0 || c.lastPage != page) {
            ++c.pages;
            c.lastPage = page;
        }
    }
}

void Furniture::remove(std::vector<Line>& lines, const PDFRect& box, std::vector<std::u16string>* record) {
    if (!active_) return;
    // Half the pages that have lines, rounded up, but at least 2: 7 pages need 4, 2 pages need 2.
    // This holds only once every page has been counted.
    const std::size_t threshold = std::max<std::size_t>(2, (pagesWithLines_ + 1) / 2);
    // Every line is judged against the page as it was before anything is removed.
    const auto e = edgeBaselines(lines);
    if (!e) return;
    std::vector<Line> kept;
    kept.reserve(lines.size());
    for (Line& line : lines) {
        if (isEdge(line, *e, box)) {
            const std::u16string k = key(line);
            // Page numbers go without having to repeat, and are not recorded.
            if (isPageNumber(k)) continue;
            if (auto it = counts_.find(k); it != counts_.end() && it->second.pages >= threshold) {
                // The wording kept is that of the first removed occurrence, with its real digits;
                // later pages with the same key add nothing. Without a record the flag stays as it
                // was.
                if (record && !it->second.recorded) record->push_back(line.text());
                it->second.recorded = it->second.recorded || record;
                continue;
            }
        }
        kept.push_back(std::move(line));
    }
    lines = std::move(kept);
}

// Counting finishes over all pages before removal starts, because the threshold and the tallies
// must be final. Pages without a matching box are left untouched.
std::vector<std::u16string> removeFurniture(std::vector<std::vector<Line>>& pages, const std::vector<PDFRect>& boxes) {
    std::vector<std::u16string> furniture;
    Furniture f(pages.size());
    for (std::size_t p = 0; p < pages.size() && p < boxes.size(); ++p) f.count(pages[p], p, boxes[p]);
    for (std::size_t p = 0; p < pages.size() && p < boxes.size(); ++p) f.remove(pages[p], boxes[p], &furniture);
    return furniture;
}

}  // namespace tavrel::PDFLayout
