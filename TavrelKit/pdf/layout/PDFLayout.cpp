// The layout pass: every page's letters to the document's paragraphs in reading order.

#include "TavrelKit/pdf/layout/PDFLayout.hpp"
#include "TavrelKit/pdf/layout/PDFLayoutDetail.hpp"
#include "TavrelKit/text/Text.hpp"
#include "TavrelKit/text/TextEnds.hpp"

#include <cmath>

namespace tavrel::PDFLayout {

namespace {

bool isTurned(const PDFLetter& l) { return std::fabs(l.angle) >= 20; }

// A flow's first paragraph may carry on the paragraph before it only when it starts like the
// middle of a sentence.
bool canContinue(std::u16string_view paragraph) {
    if (paragraph.empty()) return false;
    const std::u16string_view first = text::firstCharacter(paragraph);
    if (!text::characterIsLetter(first) && !text::characterIsNumber(first)) return false;
    return !isListMarker(detail::firstWord(paragraph));
}

}  // namespace

std::vector<std::u16string> sideText(const std::vector<PDFLetter>& letters) {
    std::vector<std::u16string> out;
    const PDFLetter* previous = nullptr;
    for (const PDFLetter& l : letters) {
        bool continues = false;
        if (previous) {
            const double dx = l.rect.midX() - previous->rect.midX(), dy = l.rect.midY() - previous->rect.midY();
            continues = std::fabs(l.angle - previous->angle) < 5 &&
                        std::hypot(dx, dy) < 4 * std::max(l.size, previous->size);
        }
        if (continues) {
            if (l.afterSpace) out.back() += u' ';
            out.back() += l.text;
        } else {
            out.push_back(l.text);
        }
        previous = &l;
    }
    return out;
}

Vocabulary vocabulary(const std::vector<std::vector<Line>>& pages) {
    Vocabulary out;
    for (const auto& page : pages)
        for (const Line& line : page)
            for (std::size_t i = 0; i < line.words.size(); ++i) {
                const std::u16string& t = line.words[i].text;
                // A word broken at the line end is no evidence of a hyphenated spelling.
                if (i + 1 == line.words.size() && t.ends_with(u'-')) continue;
                out.insert(text::trimmedPunctuation(text::lowercased(t)));
            }
    return out;
}

Result read(const std::vector<Page>& pages) {
    Result result;
    std::vector<std::vector<Line>> pageLines;
    std::vector<PDFRect> boxes;
    std::vector<std::vector<std::u16string>> side;
    pageLines.reserve(pages.size());
    boxes.reserve(pages.size());
    side.reserve(pages.size());
    for (const Page& page : pages) {
        std::vector<PDFLetter> turned, level;
        for (const PDFLetter& l : page.letters) (isTurned(l) ? turned : level).push_back(l);
        side.push_back(sideText(turned));
        pageLines.push_back(lines(words(level)));
        boxes.push_back(page.box);
    }

    result.furniture = removeFurniture(pageLines, boxes);
    const Vocabulary known = vocabulary(pageLines);

    bool carry = false;  // the last paragraph collected may go on in the next flow
    for (std::size_t p = 0; p < pageLines.size(); ++p) {
        const PageFlows page = pageFlows(pageLines[p], boxes[p]);
        if (page.twoColumns) ++result.columnPages;
        result.tableCount += page.tables;
        for (const Flow& flow : page.flows) {
            FlowParagraphs f = paragraphs(flow, known);
            for (std::size_t i = 0; i < f.paragraphs.size(); ++i) {
                std::u16string& para = f.paragraphs[i];
                if (i == 0 && carry && !flow.rows && !result.paragraphs.empty() && canContinue(para))
                    joinInto(result.paragraphs.back(), para, known);
                else
                    result.paragraphs.push_back(std::move(para));
            }
            carry = f.continues;
        }
        for (std::u16string& s : side[p]) result.paragraphs.push_back(std::move(s));
        if (!side[p].empty()) carry = false;
    }
    return result;
}

}  // namespace tavrel::PDFLayout
