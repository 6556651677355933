// One flow to paragraphs: table rows with tab-separated cells, prose gathered by spacing, indents,
// line lengths, sentence ends and list markers, and words broken at a line end mended.

#include "TavrelKit/pdf/layout/PDFLayout.hpp"
#include "TavrelKit/pdf/layout/PDFLayoutDetail.hpp"
#include "TavrelKit/text/Text.hpp"
#include "TavrelKit/text/TextEnds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrel::PDFLayout {

namespace {

bool endsSentence(std::u16string_view t) {
    if (t.empty()) return false;
    const char16_t c = t.back();
    return c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u'\u201D' || c == u'"';
}

bool opensWithMarker(const Line& line) { return isListMarker(detail::firstWord(line.text())); }

bool isDigit(std::u16string_view character) { return character.size() == 1 && character[0] >= u'0' && character[0] <= u'9'; }

// Whether the first word of `line` would have fitted at the end of `prev` within the flow's right
// edge: a line cut short because its next word did not fit is no paragraph end.
bool nextWordFits(const Line& prev, const Line& line, double x1) {
    if (line.words.empty()) return true;
    const Word& first = line.words.front();
    const double space = 0.25 * std::max(prev.size(), first.size);
    return prev.rect.maxX() + space + first.rect.width <= x1 + 0.5;
}

// A token cut where a table cell wrapped: an e-mail or web address, or a number.
bool looksLikeOneToken(std::u16string_view token) {
    if (token.find(u'@') != std::u16string_view::npos || token.find(u"://") != std::u16string_view::npos ||
        token.starts_with(u"www."))
        return true;
    bool digit = false;
    for (char16_t c : token) {
        if (c >= u'0' && c <= u'9') digit = true;
        else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c > 0x7F) return false;
    }
    return digit;
}

// The row's cells with the wrapped lines below them joined in: a cell that a single token filled
// to the column's edge was cut inside that token and joins without a space.
std::u16string wrappedRowText(const Flow& flow, std::size_t r, const Vocabulary& vocabulary) {
    const std::vector<Line> cells = segments(flow.lines[r]);
    std::vector<std::u16string> texts;
    std::vector<const Line*> last;
    for (const Line& c : cells) texts.push_back(c.text());
    std::vector<Line> parts;  // kept alive for `last`
    for (const Line& w : flow.wrapped[r])
        for (Line& part : segments(w)) parts.push_back(std::move(part));
    for (const Line& c : cells) last.push_back(&c);

    // The right edge of a column: the widest text that lines up with the cell in any row.
    auto columnRight = [&](std::size_t k) {
        double right = cells[k].rect.maxX();
        for (const Line& row : flow.lines)
            for (const Line& s : segments(row))
                if (cellBelow({cells[k]}, s)) right = std::max(right, s.rect.maxX());
        for (const Line& p : parts)
            if (cellBelow(cells, p) == k) right = std::max(right, p.rect.maxX());
        return right;
    };

    for (const Line& part : parts) {
        const std::optional<std::size_t> k = cellBelow(cells, part);
        if (!k) continue;
        const Line& upper = *last[*k];
        const std::u16string lower = part.text();
        const bool cut = upper.words.size() == 1 && upper.rect.maxX() >= columnRight(*k) - 0.7 * upper.size() &&
                         looksLikeOneToken(upper.words[0].text + std::u16string(detail::firstWord(lower)));
        if (cut) texts[*k] += lower;
        else joinInto(texts[*k], lower, vocabulary);
        last[*k] = &part;
    }
    std::u16string out;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (k) out += u'\t';
        out += texts[k];
    }
    return out;
}

struct ProseMeasures {
    double x0 = 0, x1 = 0, width = 1;
    double breakGap = 0;
    bool even = true;

    bool full(const Line& l) const { return l.rect.maxX() >= x1 - std::max(0.12 * width, 4 * l.size()); }
};

ProseMeasures measure(const std::vector<Line>& lines) {
    ProseMeasures m;
    m.x0 = std::numeric_limits<double>::infinity();
    m.x1 = -std::numeric_limits<double>::infinity();
    for (const Line& l : lines) {
        m.x0 = std::min(m.x0, l.rect.minX());
        m.x1 = std::max(m.x1, l.rect.maxX());
    }
    m.width = std::max(m.x1 - m.x0, 1.0);

    std::vector<double> gaps;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (std::fabs(lines[i].size() - lines[i + 1].size()) < 0.6)
            gaps.push_back(lines[i].baseline() - lines[i + 1].baseline());
    const double firstSize = lines.front().size();
    if (gaps.empty()) gaps.push_back(1.25 * firstSize);
    std::sort(gaps.begin(), gaps.end(),
              [](double a, double b) { return detail::orderKey(a) < detail::orderKey(b); });
    // The line pitch: the lower quartile, not the median, so that a column of short paragraphs,
    // where gaps between paragraphs can be half of all gaps, still tells them from line gaps.
    double typical = gaps[gaps.size() / 4];
    if (gaps.size() <= 2) typical = std::min(typical, 1.6 * firstSize);
    m.breakGap = 1.3 * typical;
    m.even = std::all_of(gaps.begin(), gaps.end(), [&](double g) { return g <= m.breakGap + 0.5; });
    return m;
}

}  // namespace

FlowParagraphs paragraphs(const Flow& flow, const Vocabulary& vocabulary) {
    FlowParagraphs out;
    if (flow.lines.empty()) return out;
    if (flow.rows) {
        for (std::size_t r = 0; r < flow.lines.size(); ++r)
            out.paragraphs.push_back(r < flow.wrapped.size() && !flow.wrapped[r].empty()
                                         ? wrappedRowText(flow, r, vocabulary)
                                         : flow.lines[r].tabbedText());
        return out;
    }

    const std::vector<Line>& lines = flow.lines;
    const ProseMeasures m = measure(lines);
    bool listItem = false;
    double hang = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const bool marker = opensWithMarker(line);
        bool opens = i == 0;
        if (!opens) {
            const Line& prev = lines[i - 1];
            const double size = line.size();
            const std::u16string prevText = prev.text();
            const double drop = prev.baseline() - line.baseline();
            const bool prevFull = m.full(prev);
            // A line cut short before a word that would not have fitted is a wrap, not an end.
            const bool shortByChoice = nextWordFits(prev, line, m.x1);
            opens = segments(line).size() >= 2                                                   // a table-like line
                    || std::fabs(prev.size() - size) > 0.6                                        // another size
                    || (!listItem && line.rect.minX() - m.x0 > 1.2 * size &&                      // indent
                        prev.rect.minX() - m.x0 <= 0.5 * size)
                    || (m.even && prev.rect.maxX() < m.x1 - 0.2 * m.width && endsSentence(prevText) &&
                        shortByChoice)
                    || (listItem && !prevFull && hang - line.rect.minX() > 0.5 * size)            // outdent
                    || drop > std::max(m.breakGap, 1.25 * size) + 0.5 || drop < 0                 // spacing
                    || (prev.rect.maxX() - prev.rect.minX() < 0.55 * m.width && !prevFull &&      // short line
                        shortByChoice && !prevText.ends_with(u'-') &&
                        (prev.words.size() > 1 || !prevText.ends_with(u',')))
                    || (marker && (!prevFull || endsSentence(prevText)));
        }
        if (opens) {
            out.paragraphs.push_back(line.tabbedText());
            listItem = marker && line.words.size() >= 2;
            if (listItem) hang = line.words[1].rect.minX();
        } else {
            joinInto(out.paragraphs.back(), line.text(), vocabulary);
        }
    }
    const Line& last = lines.back();
    out.continues = lines.size() > 1 && m.full(last) && !endsSentence(last.text());
    return out;
}

void joinInto(std::u16string& sofar, std::u16string_view next, const Vocabulary& vocabulary) {
    if (sofar.ends_with(u'-') && sofar.size() > 1) {
        const std::u16string_view before = std::u16string_view(sofar).substr(0, sofar.size() - 1);
        const std::u16string_view nextFirst = text::firstCharacter(next);
        // A number broken at a hyphen, such as a telephone number, keeps its hyphen and no space.
        if (isDigit(text::lastCharacter(before)) && isDigit(nextFirst)) {
            sofar += next;
            return;
        }
        if (text::characterIsLetter(text::lastCharacter(before)) && text::characterIsLetter(nextFirst)) {
            if (text::characterIsUppercase(nextFirst)) {
                sofar += next;
                return;
            }
            std::u16string candidate(detail::lastWord(before));
            candidate += u'-';
            candidate += detail::firstWord(next);
            if (!vocabulary.count(text::trimmedPunctuation(text::lowercased(candidate)))) sofar.pop_back();
            sofar += next;
            return;
        }
    }
    sofar += u' ';
    sofar += next;
}

std::u16string join(std::u16string_view sofar, std::u16string_view next, const Vocabulary& vocabulary) {
    std::u16string out(sofar);
    joinInto(out, next, vocabulary);
    return out;
}

}  // namespace tavrel::PDFLayout
