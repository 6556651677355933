// The layout pass: every page's letters to the document's paragraphs in reading order.

#include "TavrelKit/pdf/layout/PDFLayout.hpp"
#include "TavrelKit/pdf/layout/PDFLayoutDetail.hpp"
#include "TavrelKit/text/Text.hpp"
#include "TavrelKit/text/TextEnds.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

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

namespace {

void addToVocabulary(Vocabulary& out, const std::vector<Line>& page) {
    for (const Line& line : page)
        for (std::size_t i = 0; i < line.words.size(); ++i) {
            const std::u16string& t = line.words[i].text;
            // A word broken at the line end is no evidence of a hyphenated spelling.
            if (i + 1 == line.words.size() && t.ends_with(u'-')) continue;
            out.insert(text::trimmedPunctuation(text::lowercased(t)));
        }
}

}  // namespace

Vocabulary vocabulary(const std::vector<std::vector<Line>>& pages) {
    Vocabulary out;
    for (const auto& page : pages) addToVocabulary(out, page);
    return out;
}

PageWords pageWords(const std::vector<PDFLetter>& letters) {
    std::vector<PDFLetter> turned, level;
    for (const PDFLetter& l : letters) (isTurned(l) ? turned : level).push_back(l);
    return {words(level), sideText(turned)};
}

namespace {

// Page coordinates as floats: anything beyond any page is held at a large finite value.
float packed(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<float>(std::clamp(v, -1e30, 1e30));
}

}  // namespace

PackedPage::PackedPage(const PageWords& page) : side_(page.side) {
    std::size_t units = 0;
    for (const Word& w : page.words) units += w.text.size();
    text_.reserve(units);
    words_.reserve(page.words.size());
    for (const Word& w : page.words) {
        if (text_.size() + w.text.size() > UINT32_MAX) break;  // beyond any page
        PackedWord p;
        p.start = static_cast<uint32_t>(text_.size());
        p.length = static_cast<uint32_t>(w.text.size());
        text_ += w.text;
        p.x = packed(w.rect.x), p.y = packed(w.rect.y), p.width = packed(w.rect.width), p.height = packed(w.rect.height);
        p.baseline = packed(w.baseline), p.size = packed(w.size);
        p.leftward = w.leftward;
        words_.push_back(p);
    }
}

PageWords PackedPage::unpacked() const {
    PageWords out;
    out.side = side_;
    out.words.reserve(words_.size());
    for (const PackedWord& p : words_) {
        Word w;
        w.text = text_.substr(p.start, p.length);
        w.rect = {p.x, p.y, p.width, p.height};
        w.baseline = p.baseline;
        w.size = p.size;
        w.leftward = p.leftward;
        out.words.push_back(std::move(w));
    }
    return out;
}

Result read(const std::vector<Page>& pages) {
    std::vector<PDFRect> boxes;
    boxes.reserve(pages.size());
    for (const Page& page : pages) boxes.push_back(page.box);
    return read(pages.size(), [&](std::size_t p) { return pageWords(pages[p].letters); }, boxes);
}

Result read(std::size_t count, const std::function<PageWords(std::size_t)>& page, const std::vector<PDFRect>& boxes) {
    Result result;
    count = std::min(count, boxes.size());
    // Headers and footers are counted over every page before any is taken out, and the words
    // the document hyphenates are known before any line is joined: three walks over the pages.
    Furniture furniture(count);
    for (std::size_t p = 0; p < count; ++p) furniture.count(lines(page(p).words), p, boxes[p]);
    Vocabulary known;
    for (std::size_t p = 0; p < count; ++p) {
        std::vector<Line> pageLines = lines(page(p).words);
        furniture.remove(pageLines, boxes[p], &result.furniture);
        addToVocabulary(known, pageLines);
    }

    bool carry = false;  // the last paragraph collected may go on in the next flow
    for (std::size_t p = 0; p < count; ++p) {
        PageWords pw = page(p);
        std::vector<Line> pageLines = lines(std::move(pw.words));
        furniture.remove(pageLines, boxes[p], nullptr);
        const PageFlows flows = pageFlows(pageLines, boxes[p]);
        if (flows.twoColumns) ++result.columnPages;
        result.tableCount += flows.tables;
        for (const Flow& flow : flows.flows) {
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
        for (std::u16string& s : pw.side) result.paragraphs.push_back(std::move(s));
        if (!pw.side.empty()) carry = false;
    }
    return result;
}

}  // namespace tavrel::PDFLayout
