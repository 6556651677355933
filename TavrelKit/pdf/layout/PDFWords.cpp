// Letters to words, words to lines, line measures, segments and list markers.

#include "TavrelKit/pdf/layout/PDFLayout.hpp"
#include "TavrelKit/pdf/layout/PDFLayoutDetail.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

namespace tavrel::PDFLayout {

using detail::orderKey;

Line::Line(std::vector<Word> ws) : words(std::move(ws)) {
    std::stable_sort(words.begin(), words.end(),
                     [](const Word& a, const Word& b) { return orderKey(a.rect.minX()) < orderKey(b.rect.minX()); });
    if (!words.empty()) {
        rect = words.front().rect.united(words.front().rect);
        for (const Word& w : words) rect = rect.united(w.rect);
    }
    bidi_ = std::any_of(words.begin(), words.end(),
                        [](const Word& w) { return w.leftward || detail::holdsRightToLeft(w.text); });
}

std::u16string Line::text() const {
    std::u16string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += u' ';
        // Words given right to left are turned into visual order, like the rest of the line.
        out += bidi_ && words[i].leftward ? detail::reversedScalars(words[i].text) : words[i].text;
    }
    return bidi_ ? detail::logicalOrder(out) : out;
}

const Word* Line::longestWord() const {
    const Word* best = nullptr;
    std::size_t bestCount = 0;
    for (const Word& w : words) {
        const std::size_t n = text::graphemeCount(w.text);
        if (!best || n > bestCount) {
            best = &w;
            bestCount = n;
        }
    }
    return best;
}

double Line::size() const {
    const Word* w = longestWord();
    return w ? w->size : 0;
}

double Line::baseline() const {
    const Word* w = longestWord();
    return w ? w->baseline : rect.minY();
}

std::u16string Line::tabbedText() const {
    if (words.empty()) return {};
    const std::vector<Line> parts = segments(*this);
    if (parts.size() < 2) return text();
    std::u16string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += u'\t';
        out += parts[i].text();
    }
    return out;
}

// Letters placed by position rather than after a space character (most TeX output) are kerned
// between -0.10 and +0.04 sizes inside a word, while word gaps start at about 0.16 sizes, however
// tightly a line is justified; this limit lies between the two.
constexpr double wordGap = 0.12;

namespace {

// Combining marks (vowel signs, accents) sit on a letter drawn before or after them.
bool isMark(std::u16string_view t) {
    if (t.empty()) return false;
    for (std::size_t i = 0; i < t.size();) {
        const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(text::codePointAt(t, i, &i))));
        if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK && type != U_COMBINING_SPACING_MARK) return false;
    }
    return true;
}

}  // namespace

std::vector<Word> words(const std::vector<PDFLetter>& letters) {
    std::vector<Word> out;
    Word current;
    bool open = false;
    // Whether the word's letters are known to advance to the right or (right-to-left text given
    // in logical order) to the left; a mark or an overlapping letter does not tell.
    bool directed = false;
    for (const PDFLetter& l : letters) {
        if (open) {
            const double small = std::min(current.size, l.size), large = std::max(current.size, l.size);
            const double forward = l.rect.minX() - current.rect.maxX(), backward = current.rect.minX() - l.rect.maxX();
            const auto fits = [&](double gap) {
                return gap < wordGap * large && gap > -0.6 * large && (!l.afterSpace || gap < 0.08 * large);
            };
            bool joins = false;
            if (std::fabs(l.baseline - current.baseline) < 0.45 * small) {
                // Only right-to-left letters (and the marks on them) may be given leftward.
                const bool right = fits(forward),
                           left = (isMark(l.text) || detail::holdsRightToLeft(l.text)) && fits(backward);
                if (isMark(l.text) || (right && left)) {
                    joins = directed ? (current.leftward ? left : right) : right || left;
                } else if (directed) {
                    joins = current.leftward ? left : right;
                } else if (right || left) {
                    joins = true;
                    directed = true;
                    current.leftward = !right;
                }
            }
            if (joins) {
                current.text += l.text;
                current.rect = current.rect.united(l.rect);
                current.size = std::max(current.size, l.size);
                continue;
            }
            out.push_back(std::move(current));
        }
        current = Word{l.text, l.rect.united(l.rect), l.baseline, l.size};
        open = true;
        directed = false;
    }
    if (open) out.push_back(std::move(current));
    return out;
}

std::vector<Line> lines(std::vector<Word> ws) {
    std::stable_sort(ws.begin(), ws.end(),
                     [](const Word& a, const Word& b) { return orderKey(a.baseline) > orderKey(b.baseline); });
    std::vector<Line> out;
    std::vector<Word> group;
    double startBaseline = 0, startSize = 0;
    for (Word& w : ws) {
        if (!group.empty() && std::fabs(w.baseline - startBaseline) < 0.4 * std::min(w.size, startSize)) {
            group.push_back(std::move(w));
            continue;
        }
        if (!group.empty()) out.emplace_back(std::move(group));
        group.clear();
        startBaseline = w.baseline;
        startSize = w.size;
        group.push_back(std::move(w));
    }
    if (!group.empty()) out.emplace_back(std::move(group));
    return out;
}

std::vector<Line> segments(const Line& line) {
    std::vector<std::vector<Word>> groups;
    for (const Word& w : line.words) {
        if (groups.empty()) {
            groups.push_back({w});
            continue;
        }
        const Word& last = groups.back().back();
        const double gap = w.rect.minX() - last.rect.maxX();
        const bool markerAlone = groups.size() == 1 && groups[0].size() == 1 && isListMarker(groups[0][0].text);
        if (gap > 1.1 * std::max(w.size, last.size) && !markerAlone)
            groups.push_back({w});
        else
            groups.back().push_back(w);
    }
    std::vector<Line> out;
    out.reserve(groups.size());
    for (auto& g : groups) out.emplace_back(std::move(g));
    return out;
}

bool isListMarker(std::u16string_view t) {
    static constexpr std::u16string_view bullets = u"•◦▪▫‣·○●■□-–*";
    if (t.size() == 1 && bullets.find(t[0]) != std::u16string_view::npos) return true;
    // "^\(?([0-9]{1,3}|[a-zA-Z])[.)]$", where "$" also allows one final line break.
    if (t.ends_with(u"\r\n"))
        t.remove_suffix(2);
    else if (!t.empty() && (t.back() == u'\n' || t.back() == u'\r' || t.back() == 0x85 || t.back() == 0x2028 ||
                            t.back() == 0x2029))
        t.remove_suffix(1);
    if (t.starts_with(u'(')) t.remove_prefix(1);
    if (t.size() < 2 || (t.back() != u'.' && t.back() != u')')) return false;
    t.remove_suffix(1);
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (t.size() == 1 && letter(t[0])) return true;
    return t.size() <= 3 && std::all_of(t.begin(), t.end(), digit);
}

}  // namespace tavrel::PDFLayout
