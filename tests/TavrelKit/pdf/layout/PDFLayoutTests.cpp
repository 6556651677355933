#include "TavrelKit/pdf/layout/PDFLayout.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"
#include "TavrelKit/pdf/backend/PDFPageText.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/TestSupport.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <variant>

using namespace tavrel;
using namespace tavrel::PDFLayout;
using text::u16;
using Strings = std::vector<std::u16string>;

namespace {

constexpr double S = 10;                       // body text size
const PDFRect letterPage{0, 0, 612, 792};      // US Letter
constexpr double L = 72, R = 540;              // margins of the text block

PDFRect box(double x, double baseline, double width, double size) {
    return {x, baseline - 0.2 * size, width, size};
}

PDFLetter letter(std::u16string t, double x, double baseline, double size = S, bool afterSpace = false,
                 double angle = 0, double width = -1) {
    PDFLetter l;
    l.text = std::move(t);
    l.rect = box(x, baseline, width < 0 ? 0.5 * size : width, size);
    l.size = size;
    l.baseline = baseline;
    l.afterSpace = afterSpace;
    l.angle = angle;
    return l;
}

std::vector<std::u16string> splitWords(const std::u16string& t) {
    std::vector<std::u16string> out;
    std::size_t i = 0;
    while (i < t.size()) {
        std::size_t j = t.find(u' ', i);
        if (j == std::u16string::npos) j = t.size();
        if (j > i) out.push_back(t.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Words of `t` set between x and right (letters stretched to fit, word gaps 0.3 sizes).
std::vector<Word> setWords(double x, double right, double baseline, const std::u16string& t, double size = S) {
    const auto pieces = splitWords(t);
    std::size_t chars = 0;
    for (const auto& p : pieces) chars += text::graphemeCount(p);
    const double gap = 0.3 * size;
    const double cw = (right - x - gap * double(pieces.size() - 1)) / double(chars);
    std::vector<Word> out;
    for (const auto& p : pieces) {
        const double w = cw * double(text::graphemeCount(p));
        out.push_back(Word{p, box(x, baseline, w, size), baseline, size});
        x += w + gap;
    }
    return out;
}

Line prose(double x, double right, double baseline, const char* t, double size = S) {
    return Line(setWords(x, right, baseline, u16(t), size));
}

struct Cell {
    double x, right;
    const char* text;
};
Line row(double baseline, std::initializer_list<Cell> cells, double size = S) {
    std::vector<Word> ws;
    for (const Cell& c : cells) {
        auto part = setWords(c.x, c.right, baseline, u16(c.text), size);
        ws.insert(ws.end(), part.begin(), part.end());
    }
    return Line(std::move(ws));
}

// The same layout as letters, as a page reader would deliver them.
void setLetters(std::vector<PDFLetter>& out, double x, double right, double baseline, const char* t, double size = S) {
    for (const Word& w : setWords(x, right, baseline, u16(t), size)) {
        const auto b = text::graphemeBoundaries(w.text);
        const double cw = w.rect.width / double(b.size() - 1);
        for (std::size_t i = 0; i + 1 < b.size(); ++i)
            out.push_back(letter(w.text.substr(b[i], b[i + 1] - b[i]), w.rect.x + cw * double(i), baseline, size,
                                 i == 0 && w.rect.x > x, 0, cw));
    }
}

Strings texts(const std::vector<Line>& lines) {
    Strings out;
    for (const Line& l : lines) out.push_back(l.text());
    return out;
}

Strings paras(const Flow& f, const Vocabulary& v = {}) { return paragraphs(f, v).paragraphs; }

}  // namespace

// ---------------------------------------------------------------- words and lines

TEST(PDFLayoutWords, LetterJoinThresholds) {
    // At size 100 the thresholds are whole points: gaps and rises below are in hundredths of a size.
    struct Case { double gap; bool afterSpace; double rise; double size2; std::size_t words; } cases[] = {
        {12, false, 0, 100, 2},  {11, false, 0, 100, 1},  {8, true, 0, 100, 2},   {7, true, 0, 100, 1},
        {0, true, 0, 100, 1},    {-59, false, 0, 100, 1}, {-60, false, 0, 100, 2}, {0, false, 44, 100, 1},
        {0, false, 45, 100, 2},  {0, false, -45, 100, 2},
        // A superscript at 70 raised by 50 is a word of its own (the limit is 0.45 × 70); raised by 30 it joins.
        {0, false, 50, 70, 2},   {0, false, 30, 70, 1},
    };
    for (const auto& c : cases) {
        std::vector<PDFLetter> ls{letter(u"a", 1000, 5000, 100), letter(u"b", 1050 + c.gap, 5000 + c.rise, c.size2, c.afterSpace)};
        EXPECT_EQ(words(ls).size(), c.words) << "gap " << c.gap << " rise " << c.rise << " size " << c.size2;
    }
}

TEST(PDFLayoutWords, WordKeepsFirstBaselineAndLargestSize) {
    std::vector<PDFLetter> ls{letter(u"x", 100, 500, 8), letter(u"y", 104, 501, 12), letter(u"z", 110, 502.5, 12)};
    const auto ws = words(ls);
    ASSERT_EQ(ws.size(), 1u);
    EXPECT_EQ(ws[0].text, u"xyz");
    EXPECT_EQ(ws[0].baseline, 500);
    EXPECT_EQ(ws[0].size, 12);
    EXPECT_EQ(ws[0].rect, (PDFRect{100, 500 - 1.6, 16, 502.5 - 2.4 + 12 - 498.4}));
    // Only neighbours in delivery order join: the same letters out of order make separate words.
    std::vector<PDFLetter> shuffled{letter(u"a", 100, 500), letter(u"c", 200, 500), letter(u"b", 105, 500)};
    EXPECT_EQ(words(shuffled).size(), 3u);
}

TEST(PDFLayoutWords, LinesByBaselineAgainstTheFirstWord) {
    struct Case { std::vector<double> baselines; std::size_t lines; } cases[] = {
        {{500, 496.1}, 1},          // 0.39 sizes apart
        {{500, 496}, 2},            // 0.4 sizes
        {{500, 497, 494}, 2},       // drifting: the third word is 0.6 sizes below the first
        {{496.1, 500, 300}, 2},     // order of delivery does not matter
    };
    for (const auto& c : cases) {
        std::vector<Word> ws;
        double x = 100;
        for (double b : c.baselines) ws.push_back(Word{u"w", box(x += 30, b, 10, S), b, S});
        EXPECT_EQ(lines(ws).size(), c.lines) << c.baselines.size();
    }
    // Top line first, words by left edge, equal left edges in their earlier order.
    std::vector<Word> ws{{u"low", box(100, 400, 20, S), 400, S},
                         {u"right", box(200, 500, 20, S), 500, S},
                         {u"left", box(100, 500, 20, S), 500, S},
                         {u"same", box(100, 500, 20, S), 500, S}};
    const auto ls = lines(ws);
    EXPECT_EQ(texts(ls), (Strings{u"left same right", u"low"}));
}

TEST(PDFLayoutWords, LineSizeAndBaselineFollowTheLongestWord) {
    Line l({{u"ab", box(100, 500, 10, 8), 500, 8}, {u"cdé", box(120, 502, 10, 12), 502, 12},
            {u"fgh", box(140, 503, 10, 14), 503, 14}});
    EXPECT_EQ(l.size(), 12);      // "cdé" and "fgh" tie; the first counts
    EXPECT_EQ(l.baseline(), 502);
    Line composed({{u"e\u0301e\u0301", box(100, 500, 10, 9), 500, 9}, {u"abc", box(120, 501, 10, 11), 501, 11}});
    EXPECT_EQ(composed.size(), 11);  // two composed characters against three
    EXPECT_EQ(Line().size(), 0);
}

TEST(PDFLayoutWords, SegmentsAndListMarkers) {
    struct Case { std::vector<std::pair<const char*, double>> words; Strings segments; } cases[] = {
        {{{"•", 72}, {"Item", 72 + 5 + 30}}, {u"• Item"}},
        {{{"Name", 72}, {"Phone", 72 + 20 + 11.1}}, {u"Name", u"Phone"}},
        {{{"Name", 72}, {"Phone", 72 + 20 + 10.9}}, {u"Name Phone"}},
        {{{"12.", 72}, {"Point", 72 + 15 + 40}}, {u"12. Point"}},
        {{{"1234.", 72}, {"Point", 72 + 25 + 40}}, {u"1234.", u"Point"}},
        {{{"(ab)", 72}, {"Point", 72 + 20 + 40}}, {u"(ab)", u"Point"}},
        // The marker holds only while it stands alone: later wide gaps still cut.
        {{{"a)", 72}, {"one", 72 + 10 + 40}, {"two", 72 + 10 + 40 + 15 + 40}}, {u"a) one", u"two"}},
    };
    for (const auto& c : cases) {
        std::vector<Word> ws;
        for (auto [t, x] : c.words) {
            std::u16string s = u16(t);
            ws.push_back(Word{s, box(x, 500, 5 * double(text::graphemeCount(s)), S), 500, S});
        }
        const Line line(ws);
        EXPECT_EQ(texts(segments(line)), c.segments) << c.words[0].first;
        std::u16string tabbed;
        for (const auto& s : c.segments) tabbed += (tabbed.empty() ? u"" : u"\t") + s;
        EXPECT_EQ(line.tabbedText(), tabbed);
    }

    struct Marker { const char* text; bool marker; } markers[] = {
        {"•", true}, {"◦", true}, {"▪", true}, {"▫", true}, {"‣", true}, {"·", true}, {"○", true},
        {"●", true}, {"■", true}, {"□", true}, {"-", true}, {"–", true}, {"*", true}, {"—", false},
        {"••", false}, {"1.", true}, {"12)", true}, {"123.", true}, {"(7)", true}, {"(b)", true},
        {"B.", true}, {"1234.", false}, {"(ab)", false}, {"1", false}, {"a", false}, {"(1", false},
        {"1.)", false}, {"é.", false}, {"١.", false}, {"", false}, {"((1)", false},
    };
    for (const auto& m : markers) EXPECT_EQ(isListMarker(u16(m.text)), m.marker) << m.text;
}

// ---------------------------------------------------------------- columns and tables

namespace {

// Lines of a two-column block: left column L…300, right column 320…R, one row every 12 points.
std::vector<Line> twoColumnBlock(double top, int rows, const char* tag) {
    std::vector<Line> out;
    for (int i = 0; i < rows; ++i) {
        const std::string l = std::string(tag) + "left " + std::to_string(i) + " text";
        const std::string r = std::string(tag) + "right " + std::to_string(i) + " text";
        out.push_back(row(top - 12 * i, {{L, 300, l.c_str()}, {320, R, r.c_str()}}));
    }
    return out;
}

Strings flowTexts(const PageFlows& p) {
    Strings out;
    for (const Flow& f : p.flows) {
        std::u16string s = f.rows ? u"rows:" : u"";
        for (const Line& l : f.lines) s += (s.empty() || s == u"rows:" ? u"" : u" | ") + l.text();
        out.push_back(s);
    }
    return out;
}

}  // namespace

TEST(PDFLayoutColumns, FullWidthProseHasNoGutter) {
    std::vector<Line> ls;
    for (int i = 0; i < 8; ++i) ls.push_back(prose(L, R, 700 - 12 * i, "a line of text across the block"));
    EXPECT_FALSE(gutter(ls, L, R - L));
    const auto p = pageFlows(ls, letterPage);
    EXPECT_EQ(p.flows.size(), 1u);
    EXPECT_FALSE(p.twoColumns);
    EXPECT_EQ(p.tables, 0);
    EXPECT_TRUE(pageFlows({}, letterPage).flows.empty());
}

TEST(PDFLayoutColumns, TitleThenTwoColumnsThenBlocksInOrder) {
    std::vector<Line> ls{prose(L, R, 720, "A title that spans the page")};
    for (auto& l : twoColumnBlock(690, 4, "A")) ls.push_back(l);
    // A gap of more than 3.5 line sizes ends the first block.
    for (auto& l : twoColumnBlock(690 - 36 - 36, 3, "B")) ls.push_back(l);
    const auto p = pageFlows(ls, letterPage);
    EXPECT_TRUE(p.twoColumns);
    EXPECT_EQ(p.tables, 0);  // text inside columns is never a table
    ASSERT_EQ(p.flows.size(), 5u);
    EXPECT_EQ(flowTexts(p)[0], u"A title that spans the page");
    EXPECT_TRUE(flowTexts(p)[1].starts_with(u"Aleft 0 text | Aleft 1"));
    EXPECT_TRUE(flowTexts(p)[2].starts_with(u"Aright 0 text"));
    EXPECT_EQ(flowTexts(p)[3], u"Bleft 0 text | Bleft 1 text | Bleft 2 text");
    EXPECT_EQ(flowTexts(p)[4], u"Bright 0 text | Bright 1 text | Bright 2 text");

    // Too few segments for a gutter: the same rows read as a table, not as columns.
    const auto small = pageFlows(twoColumnBlock(690, 2, "C"), letterPage);
    EXPECT_FALSE(small.twoColumns);
    EXPECT_EQ(flowTexts(small), (Strings{u"rows:Cleft 0 text Cright 0 text | Cleft 1 text Cright 1 text"}));
}

TEST(PDFLayoutColumns, ColumnarLinesOnOneSideStayOneFlow) {
    std::vector<Line> ls = twoColumnBlock(700, 4, "");
    ls.push_back(prose(L, R, 640, "a line across the gutter"));
    ls.push_back(prose(L, 290, 628, "only on the left"));
    ls.push_back(prose(L, 290, 616, "still on the left"));
    const auto p = pageFlows(ls, letterPage);
    ASSERT_EQ(p.flows.size(), 4u);
    EXPECT_EQ(flowTexts(p)[2], u"a line across the gutter");
    EXPECT_EQ(flowTexts(p)[3], u"only on the left | still on the left");
}

TEST(PDFLayoutColumns, LettersFarOffThePageDoNotHideTheGutter) {
    std::vector<Line> ls = twoColumnBlock(700, 4, "");
    // A hidden word kept far beyond the right edge would stretch the block to 10^8 points.
    ls.push_back(Line({Word{u"offpage", box(1e8, 300, 35, S), 300, S}}));
    const auto p = pageFlows(ls, letterPage);
    EXPECT_TRUE(p.twoColumns);
    EXPECT_EQ(flowTexts(p)[0].substr(0, 11), u"left 0 text");
    EXPECT_EQ(flowTexts(p).back(), u"offpage");
}

TEST(PDFLayoutColumns, TablesNeedTwoRowsSharingACellEdge) {
    struct Case { std::vector<Line> lines; Strings flows; int64_t tables; } cases[] = {
        {{row(700, {{L, 150, "Ann Lee"}, {300, 360, "555-0101"}}), row(688, {{L, 140, "Bo Chan"}, {304, 364, "555-0102"}})},
         {u"rows:Ann Lee 555-0101 | Bo Chan 555-0102"}, 1},
        // Second cells more than 6 points apart on every edge: no table.
        {{row(700, {{L, 150, "Ann Lee"}, {300, 360, "555-0101"}}), row(688, {{L, 140, "Bo Chan"}, {320, 400, "555-0102"}})},
         {u"Ann Lee 555-0101 | Bo Chan 555-0102"}, 0},
        // A single line with a wide gap stays prose.
        {{prose(L, R, 712, "Intro text"), row(700, {{L, 150, "Ann Lee"}, {300, 360, "555-0101"}})},
         {u"Intro text | Ann Lee 555-0101"}, 0},
        // A one-segment row splits five rows into two tables; prose before a table is its own flow.
        {{prose(L, 200, 724, "Lead in"), row(700, {{L, 120, "a1"}, {300, 340, "b1"}}),
          row(688, {{L, 120, "a2"}, {300, 340, "b2"}}), prose(L, 120, 676, "break"),
          row(664, {{L, 120, "a4"}, {300, 340, "b4"}}), row(652, {{L, 120, "a5"}, {300, 340, "b5"}})},
         {u"Lead in", u"rows:a1 b1 | a2 b2", u"break", u"rows:a4 b4 | a5 b5"}, 2},
    };
    for (const auto& c : cases) {
        const auto p = pageFlows(c.lines, letterPage);
        EXPECT_EQ(flowTexts(p), c.flows);
        EXPECT_EQ(p.tables, c.tables);
        EXPECT_FALSE(p.twoColumns);
    }
    // Row labels (first cells) are never compared.
    EXPECT_FALSE(sharesCellEdge(row(700, {{L, 120, "x"}, {300, 340, "y"}}), row(688, {{L, 120, "x"}, {400, 440, "y"}})));
    EXPECT_FALSE(sharesCellEdge(prose(L, 120, 700, "x"), prose(L, 120, 688, "x")));
    EXPECT_TRUE(sharesCellEdge(row(700, {{L, 120, "x"}, {300, 340, "y"}}), row(688, {{L, 120, "x"}, {304, 344, "y"}})));
}

// A cell whose text wraps is one cell: a token cut at the column's edge joins without a space,
// words wrapped at a space keep it, and a telephone number broken at its hyphen keeps the hyphen.
TEST(PDFLayoutColumns, WrappedCellsStayOneCell) {
    const std::vector<Line> lines{
        row(712, {{L, 140, "Name"}, {200, 250, "E-mail"}, {360, 400, "Phone"}, {460, 500, "City"}}),
        row(700, {{L, 140, "Dana Weir"}, {200, 330, "dana.weir@exam"}, {360, 420, "(830) 355-"}, {460, 520, "Saint"}}),
        row(688, {{200, 250, "ple.com"}, {360, 390, "5175"}, {460, 490, "Paul"}}),
        row(676, {{L, 140, "Ann Lee"}, {200, 330, "ann.lee@mail.co"}, {360, 420, "555-0101"}, {460, 520, "Duluth"}}),
        row(664, {{200, 206, "m"}}),
        row(652, {{L, 140, "Bo Chan"}, {200, 300, "bo@chan.org"}, {360, 420, "555-0102"}, {460, 520, "Austin"}}),
        prose(L, 300, 628, "Prose after the table."),
    };
    const PageFlows p = pageFlows(lines, letterPage);
    ASSERT_EQ(p.flows.size(), 2u);
    EXPECT_EQ(p.tables, 1);
    EXPECT_EQ(paras(p.flows[0]), (Strings{u"Name\tE-mail\tPhone\tCity",
                                         u"Dana Weir\tdana.weir@example.com\t(830) 355-5175\tSaint Paul",
                                         u"Ann Lee\tann.lee@mail.com\t555-0101\tDuluth",
                                         u"Bo Chan\tbo@chan.org\t555-0102\tAustin"}));
    EXPECT_EQ(paras(p.flows[1]), (Strings{u"Prose after the table."}));
    // A line under the first cell is the next row, or text after the table, never a wrap.
    EXPECT_FALSE(wrapsCells(lines[1], lines[1], row(688, {{L, 100, "Dana"}, {200, 250, "ple.com"}})));
    EXPECT_FALSE(wrapsCells(lines[1], lines[1], row(680, {{200, 250, "ple.com"}})));  // a paragraph's distance below
}

// A title and a grid of authors across the page over two columns: the block is read first, then
// the left column down to its footnote, then the right column.
TEST(PDFLayoutColumns, FullWidthBlockOverColumnsIsSetApart) {
    std::vector<Line> lines{
        prose(150, 460, 740, "Reading Order in Two Columns", 16),
        row(712, {{L, 180, "Ben Trovato"}, {232, 380, "Tobin Marsh"}, {400, 540, "Lars Thorvald"}}),
        row(700, {{L, 230, "Institute for Clarity in Documentation"}, {235, 378, "Institute for Clarity"},
                  {395, 540, "The Thorvald Group"}}),
        row(688, {{L, 200, "trovato@corporation.com"}, {240, 372, "tmarsh@example.com"}, {400, 530, "larst@example.org"}}),
    };
    for (int i = 0; i < 10; ++i) {
        const double b = 650 - 12 * i;
        lines.push_back(row(b, {{L, 290, i == 9 ? "left ends" : "left column words"}, {322, R, "right column words"}}));
    }
    lines.push_back(prose(L, 200, 520, "1 A footnote of the left column.", 8));
    const PageFlows p = pageFlows(lines, letterPage);
    EXPECT_TRUE(p.twoColumns);
    ASSERT_GE(p.flows.size(), 3u);
    const Flow& right = p.flows.back();
    const Flow& left = p.flows[p.flows.size() - 2];
    for (const Line& l : left.lines) EXPECT_LT(l.rect.maxX(), 300) << text::utf8(l.text());
    for (const Line& l : right.lines) EXPECT_GT(l.rect.minX(), 300) << text::utf8(l.text());
    EXPECT_EQ(left.lines.back().text(), u"1 A footnote of the left column.");
    EXPECT_EQ(right.lines.size(), 10u);
    EXPECT_EQ(p.flows[0].lines.front().text(), u"Reading Order in Two Columns");
}

namespace {

// The gutter search as written: every candidate, 2 points apart.
std::optional<double> gutterByEveryCandidate(const std::vector<Line>& lines, double left, double width) {
    std::vector<PDFRect> segs;
    for (const Line& l : lines)
        for (const Line& s : segments(l)) segs.push_back(s.rect);
    if (segs.size() < 6) return std::nullopt;
    const double lo = left + 0.3 * width, hi = left + 0.7 * width;
    std::optional<double> first, last;
    std::size_t best = 0;
    for (int64_t k = 0; lo + 2.0 * double(k) <= hi; ++k) {
        const double t = lo + 2.0 * double(k);
        std::size_t nl = 0, nr = 0;
        double lb = INFINITY, lt = -INFINITY, rb = INFINITY, rt = -INFINITY;
        for (const auto& r : segs) {
            if (r.maxX() <= t && r.width >= 0.25 * width) { ++nl; lb = std::min(lb, r.minY()); lt = std::max(lt, r.maxY()); }
            if (r.minX() >= t && r.width >= 0.2 * width) { ++nr; rb = std::min(rb, r.minY()); rt = std::max(rt, r.maxY()); }
        }
        if (nl < 3 || nr < 3) continue;
        const double bottom = std::max(lb, rb), top = std::min(lt, rt);
        bool blocked = false;
        for (const auto& r : segs)
            if (r.minX() < t - 1 && r.maxX() > t + 1 && r.midY() > bottom && r.midY() < top) blocked = true;
        if (blocked || !(top > bottom)) continue;
        const std::size_t score = std::min(nl, nr);
        if (!first || score > best) { best = score; first = last = t; }
        else if (score == best) last = t;
    }
    if (!first) return std::nullopt;
    return (*first + *last) / 2;
}

}  // namespace

TEST(PDFLayoutColumns, GutterSearchMatchesEveryCandidate) {
    std::mt19937 rng(7);
    auto whole = [&](int lo, int hi) { return double(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    int found = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<Line> ls;
        const int count = int(whole(4, 24));
        for (int i = 0; i < count; ++i) {
            std::vector<Word> ws;
            const int cells = int(whole(1, 3));
            for (int c = 0; c < cells; ++c) {
                // Whole and half points so that edges often land exactly on candidates.
                const double x = whole(0, 1000) / 2 + 50, w = whole(20, 500) / 2;
                ws.push_back(Word{u"w", box(x, 700 - 12 * i, w, S), 700.0 - 12 * i, S});
            }
            ls.emplace_back(ws);
        }
        double x0 = INFINITY, x1 = -INFINITY;
        for (const auto& l : ls) { x0 = std::min(x0, l.rect.minX()); x1 = std::max(x1, l.rect.maxX()); }
        const auto fast = gutter(ls, x0, x1 - x0), slow = gutterByEveryCandidate(ls, x0, x1 - x0);
        ASSERT_EQ(fast, slow) << "trial " << trial;
        found += fast.has_value();
    }
    EXPECT_GT(found, 20);  // the random pages do exercise the search
}

// ---------------------------------------------------------------- headers, footers, page numbers

namespace {

// A page with a header line, three body lines and a footer line.
std::vector<Line> pageWith(const char* header, const char* footer, const char* body = "Body text") {
    std::vector<Line> ls;
    if (header) ls.push_back(prose(L, 300, 750, header));
    for (int i = 0; i < 3; ++i) ls.push_back(prose(L, R, 600 - 12 * i, body));
    if (footer) ls.push_back(prose(290, 320, 40, footer));
    return ls;
}

}  // namespace

TEST(PDFLayoutFurniture, RepeatThresholds) {
    struct Case { std::size_t pages, withHeader; bool removed; } cases[] = {
        {10, 5, true}, {10, 4, false}, {5, 3, true}, {5, 2, false}, {3, 2, true}, {3, 1, false}, {2, 2, true}, {2, 1, false}, {1, 1, false},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<Line>> pages;
        for (std::size_t i = 0; i < c.pages; ++i) pages.push_back(pageWith(i < c.withHeader ? "Annual review" : nullptr, nullptr));
        const std::vector<PDFRect> boxes(c.pages, letterPage);
        const auto furniture = removeFurniture(pages, boxes);
        EXPECT_EQ(furniture, c.removed ? Strings{u"Annual review"} : Strings{}) << c.pages << "/" << c.withHeader;
        EXPECT_EQ(pages[0].size(), c.removed ? 3u : 4u);
    }
}

TEST(PDFLayoutFurniture, PageNumbersGoAndHeadersAreListedOnce) {
    std::vector<std::vector<Line>> pages;
    for (int i = 1; i <= 4; ++i) {
        const std::string header = "Report for Ann Lee, May " + std::to_string(i) + " 2024";
        const std::string number = "Page " + std::to_string(i) + " of 4";
        pages.push_back(pageWith(header.c_str(), number.c_str()));
    }
    const std::vector<PDFRect> boxes(4, letterPage);
    const auto furniture = removeFurniture(pages, boxes);
    EXPECT_EQ(furniture, (Strings{u"Report for Ann Lee, May 1 2024"}));
    for (const auto& p : pages) EXPECT_EQ(texts(p), (Strings(3, u"Body text")));

    struct Key { const char* footer; bool pageNumber; } keys[] = {
        {"7", true}, {"- 7 -", true}, {"— 12 —", true}, {"Page 3", true}, {"página 3 de 9", true}, {"3/9", true},
        {"3 / 9", true}, {"PAGE 3 OF 9", true}, {"Draft 3", false}, {"3 of 9 pages", false}, {"Page three", false},
    };
    for (const auto& k : keys) {
        // A footer on one page only: removed only when it is a page number.
        std::vector<std::vector<Line>> two{pageWith(nullptr, k.footer), pageWith(nullptr, nullptr)};
        removeFurniture(two, {letterPage, letterPage});
        EXPECT_EQ(two[0].size(), k.pageNumber ? 3u : 4u) << k.footer;
    }
}

TEST(PDFLayoutFurniture, OnlyEdgeLinesOfPagesWithThreeLines) {
    const std::vector<PDFRect> boxes(2, letterPage);
    // One page: nothing changes, page number included.
    std::vector<std::vector<Line>> one{pageWith("Header", "1")};
    EXPECT_TRUE(removeFurniture(one, {letterPage}).empty());
    EXPECT_EQ(one[0].size(), 5u);

    // A lone number in the middle of the page stays.
    std::vector<std::vector<Line>> middle{pageWith(nullptr, nullptr), pageWith(nullptr, nullptr)};
    middle[0].insert(middle[0].begin() + 1, prose(290, 300, 590 + 6, "7"));
    removeFurniture(middle, boxes);
    EXPECT_EQ(middle[0].size(), 4u);

    // Pages of two lines keep both, however often they repeat.
    std::vector<std::vector<Line>> twoLines(3, {prose(L, 200, 750, "Header"), prose(L, 200, 40, "Footer")});
    EXPECT_TRUE(removeFurniture(twoLines, std::vector<PDFRect>(3, letterPage)).empty());
    EXPECT_EQ(twoLines[2].size(), 2u);

    // A second line below the top 15 percent is no edge line; a repeated middle line stays.
    std::vector<Line> page{prose(L, 300, 750, "Header"), prose(L, 300, 660, "Heading"), prose(L, R, 400, "Body"),
                           prose(L, R, 388, "Body"), prose(L, R, 100, "Footer")};
    EXPECT_TRUE(isEdgeLine(page[0], 0, page, boxes));
    EXPECT_FALSE(isEdgeLine(page[1], 0, page, boxes));  // its bottom, 658, is below 792 − 118.8
    EXPECT_FALSE(isEdgeLine(page[2], 0, page, boxes));
    EXPECT_TRUE(isEdgeLine(page[4], 0, page, boxes));
    EXPECT_FALSE(isEdgeLine(page[4], 5, page, boxes));  // no box for that page
    std::vector<std::vector<Line>> repeated{page, page};
    EXPECT_EQ(removeFurniture(repeated, boxes), (Strings{u"Header", u"Footer"}));
    EXPECT_EQ(texts(repeated[1]), (Strings{u"Heading", u"Body", u"Body"}));
}

// ---------------------------------------------------------------- paragraphs and joining

TEST(PDFLayoutParagraphs, TableRowsAndSingleLines) {
    Flow table{{row(700, {{L, 150, "Ann Lee"}, {300, 360, "555-0101"}}), row(688, {{L, 150, "Bo Chan"}, {300, 360, "555-0102"}}),
                row(676, {{L, 150, "Cy Dunn"}, {300, 360, "555-0103"}})},
               true};
    const auto t = paragraphs(table, {});
    EXPECT_EQ(t.paragraphs, (Strings{u"Ann Lee\t555-0101", u"Bo Chan\t555-0102", u"Cy Dunn\t555-0103"}));
    EXPECT_FALSE(t.continues);
    const auto one = paragraphs(Flow{{prose(L, R, 700, "a full line without an end")}, false}, {});
    EXPECT_EQ(one.paragraphs, (Strings{u"a full line without an end"}));
    EXPECT_FALSE(one.continues);
    EXPECT_TRUE(paragraphs(Flow{}, {}).paragraphs.empty());
}

TEST(PDFLayoutParagraphs, VerticalSpacing) {
    struct Case { std::vector<double> baselines; std::size_t paragraphs; } cases[] = {
        {{700, 688, 676, 660.0}, 1},   // typical 12, break 15.6: 16.0 ≤ 15.6 + 0.5
        {{700, 688, 676, 659.8}, 2},   // 16.2 > 16.1
        {{700, 691, 682, 669.1}, 1},   // tight lines: 1.25 sizes (12.5) + 0.5 decides, 12.9 joins
        {{700, 691, 682, 668.9}, 2},
        {{700, 680}, 1},               // two lines: typical gap 20 capped at 16, threshold 21.3
        {{700, 670}, 2},
        {{700, 688, 690}, 2},          // a line higher than the one before
    };
    for (const auto& c : cases) {
        Flow f;
        for (double b : c.baselines) f.lines.push_back(prose(L, R, b, "words that fill the whole line"));
        EXPECT_EQ(paras(f).size(), c.paragraphs) << c.baselines.back();
    }
}

TEST(PDFLayoutParagraphs, SizesIndentsAndSentenceEnds) {
    // A heading 2 points larger is its own paragraph.
    EXPECT_EQ(paras({{prose(L, 200, 720, "Heading", 12), prose(L, R, 704, "body line one"), prose(L, R, 692, "body line two")}}),
              (Strings{u"Heading", u"body line one body line two"}));
    // A first-line indent of 2 sizes starts a paragraph.
    EXPECT_EQ(paras({{prose(L, R, 700, "one"), prose(L, R, 688, "two"), prose(L + 20, R, 676, "three"), prose(L, 400, 664, "four")}}),
              (Strings{u"one two", u"three four"}));
    // Even spacing: a line ending at 70 percent of the width with a sentence end closes its paragraph.
    struct End { const char* last; std::size_t paragraphs; } ends[] = {
        {"ends here.", 2}, {"ends here?", 2}, {"ends here:", 2}, {"ends here!", 2}, {"ends “here”", 2},
        {"ends here,", 1}, {"ends here", 1},
    };
    for (const auto& e : ends) {
        Flow f{{prose(L, R, 700, "first full line"), prose(L, L + 0.7 * (R - L), 688, e.last),
                prose(L, R, 676, "next words that fill the whole line"), prose(L, R, 664, "last line")}};
        EXPECT_EQ(paras(f).size(), e.paragraphs) << e.last;
    }
    // A line cut short because the next word would not have fitted goes on, whatever it ends with.
    for (const char* last : {"write to Mr.", "or to"}) {
        std::vector<Word> next = setWords(L, L + 200, 676, u"annabel.whitfield-oyelaran@example.com");
        for (Word& w : setWords(L + 210, R, 676, u"about it")) next.push_back(w);
        Flow f{{prose(L, R, 700, "first full line"), prose(L, L + 0.7 * (R - L), 688, last), Line(std::move(next)),
                prose(L, R, 664, "last line")}};
        EXPECT_EQ(paras(f).size(), 1u) << last;
    }
    // Paragraph gaps as frequent as line gaps still part paragraphs that end on a full line.
    Flow gaps;
    for (double b : {700, 688, 670, 658, 640, 628, 610}) gaps.lines.push_back(prose(L, R, b, "words that fill the whole line"));
    EXPECT_EQ(paras(gaps).size(), 4u);
}

TEST(PDFLayoutParagraphs, ShortLinesAndLists) {
    // An address block: short lines of several words each stand alone; "Dear," joins what follows.
    EXPECT_EQ(paras({{prose(L, R, 700, "Please write to"), prose(L, 112, 688, "Ann Lee"), prose(L, 147, 676, "12 Main Street"),
                      prose(L, 150, 664, "Springfield IL"), prose(L, 100, 652, "Dear,"), prose(L, R, 640, "Ann we write")}}),
              (Strings{u"Please write to Ann Lee", u"12 Main Street", u"Springfield IL", u"Dear, Ann we write"}));

    auto item = [](double baseline, double right, const char* t) {
        std::vector<Word> ws{Word{u"•", box(L, baseline, 5, S), baseline, S}};
        for (auto& w : setWords(L + 20, right, baseline, u16(t))) ws.push_back(w);
        return Line(std::move(ws));
    };
    // Wrapped lines indented to the item's text join it; the same indent in plain text would not.
    const Flow list{{item(700, R, "Apples are red and"), prose(L + 20, 200, 688, "sweet fruit."),
                     item(676, 450, "Pears are green and the rest"), prose(L, R, 664, "Plain text after the list"),
                     prose(L, R, 652, "goes on")}};
    EXPECT_EQ(paras(list), (Strings{u"• Apples are red and sweet fruit.", u"• Pears are green and the rest",
                                    u"Plain text after the list goes on"}));
    // Without the outdent the line carries on the item.
    const Flow wrapped{{item(700, 450, "Pears are green and the rest"), prose(L + 20, R, 688, "carry on here"),
                        prose(L, R, 676, "and more")}};
    EXPECT_EQ(paras(wrapped).size(), 1u);
    // A bullet after a full line that ends mid-sentence does not start an item.
    EXPECT_EQ(paras({{prose(L, R, 700, "a full line"), item(688, R, "continued")}}).size(), 1u);
}

TEST(PDFLayoutParagraphs, Joining) {
    const Vocabulary known{u"well-known", u"inter-national"};
    struct Case { const char* sofar; const char* next; const char* joined; } cases[] = {
        {"a well-", "known fact", "a well-known fact"},
        {"a dog-", "eared page", "a dogeared page"},
        {"co-op-", "eration", "co-operation"},
        {"“inter-", "national” rules", "“inter-national” rules"},
        {"New-", "York", "New-York"},
        {"pages 12-", "14", "pages 12-14"},
        {"(830) 355-", "5175 or", "(830) 355-5175 or"},
        {"x -", "abc", "x - abc"},
        {"-", "abc", "- abc"},
        {"end-", "“quoted”", "end- “quoted”"},
        {"end.", "Next", "end. Next"},
        {"", "Next", " Next"},
        {"naïve-", "édition", "naïveédition"},
    };
    for (const auto& c : cases) EXPECT_EQ(join(u16(c.sofar), u16(c.next), known), u16(c.joined)) << c.sofar;

    // In a flow: the hyphen stays only for a form the document writes elsewhere.
    const Flow f{{prose(L, R, 700, "the well- known and the much-"), prose(L, R, 688, "loved")}};
    EXPECT_EQ(paras(f, known), (Strings{u"the well- known and the muchloved"}));
    EXPECT_EQ(paras(f, {u"much-loved"}), (Strings{u"the well- known and the much-loved"}));
}

TEST(PDFLayoutParagraphs, Continuation) {
    struct Case { const char* last; double right; bool continues; } cases[] = {
        {"ends without closing", R, true}, {"ends with a stop.", R, false}, {"ends short", 300, false},
        {"ends with a quote”", R, false}, {"ends with a comma,", R, true},
    };
    for (const auto& c : cases) {
        const Flow f{{prose(L, R, 700, "the first line"), prose(L, c.right, 688, c.last)}};
        EXPECT_EQ(paragraphs(f, {}).continues, c.continues) << c.last;
    }
}

// ---------------------------------------------------------------- the pass

TEST(PDFLayoutPass, EmptyAndTurnedLetters) {
    const auto none = read({});
    EXPECT_TRUE(none.paragraphs.empty());
    EXPECT_TRUE(none.furniture.empty());
    EXPECT_EQ(none.columnPages, 0);
    EXPECT_EQ(none.tableCount, 0);

    struct Case { double angle; bool side; } cases[] = {{20, true}, {-20, true}, {19.9, false}, {-19.9, false}, {90, true}};
    for (const auto& c : cases) {
        // Level letters make lines read from the top; side text stands after the page's flows.
        Page p{{letter(u"s", 100, 700, S, false, c.angle), letter(u"A", 100, 500), letter(u"B", 105, 500)}, letterPage};
        EXPECT_EQ(read({p}).paragraphs, c.side ? (Strings{u"AB", u"s"}) : (Strings{u"s", u"AB"})) << c.angle;
    }
}

TEST(PDFLayoutPass, SideTextRuns) {
    std::vector<PDFLetter> ls{letter(u"O", 20, 100, S, false, 90), letter(u"n", 20, 106, S, false, 90),
                              letter(u"e", 20, 112, S, true, 90),  // after a space, 6 points on
                              letter(u"T", 20, 300, S, false, 90),  // far away: a new run
                              letter(u"w", 20, 306, S, false, 84.9)};  // turned more than 5 degrees
    EXPECT_EQ(sideText(ls), (Strings{u"On e", u"T", u"w"}));
}

namespace {

Page proseLetters(std::initializer_list<std::pair<double, const char*>> linesAt, double left = L, double right = R) {
    Page p{{}, letterPage};
    for (auto [baseline, t] : linesAt) setLetters(p.letters, left, right, baseline, t);
    return p;
}

}  // namespace

TEST(PDFLayoutPass, ParagraphsCarryAcrossColumnsAndPages) {
    // Left column ends on a full line without a stop; the right column starts lower-case or with a marker.
    for (const char* start : {"lower case start", "• a bullet", "1. numbered", "Capital start"}) {
        Page p{{}, letterPage};
        for (int i = 0; i < 4; ++i) {
            const double b = 600 - 12 * i;
            setLetters(p.letters, L, 300, b, i == 3 ? "the left column ends" : "left column text here");
            setLetters(p.letters, 320, R, b, i == 0 ? start : i == 3 ? "the end." : "right column text here");
        }
        const auto r = read({p});
        EXPECT_EQ(r.columnPages, 1);
        const bool joined = std::string(start) == "lower case start" || std::string(start) == "Capital start";
        EXPECT_EQ(r.paragraphs.size(), joined ? 1u : 2u) << start;
    }

    // Across pages: the first page's paragraph carries on, unless that page has side text.
    for (bool sideText : {false, true}) {
        Page one = proseLetters({{600, "a paragraph that goes"}, {588, "on to the next page and"}});
        if (sideText) one.letters.push_back(letter(u"x", 20, 300, S, false, 90));
        Page two = proseLetters({{600, "continues there."}, {588, "More text"}}, L, 300);
        const auto r = read({one, two});
        if (sideText)
            EXPECT_EQ(r.paragraphs, (Strings{u"a paragraph that goes on to the next page and", u"x", u"continues there. More text"}));
        else
            EXPECT_EQ(r.paragraphs, (Strings{u"a paragraph that goes on to the next page and continues there. More text"}));
    }
}

TEST(PDFLayoutPass, Document) {
    // Three pages with a running header and page numbers: a title over two columns, a table, and a
    // paragraph that runs across the page break with a word hyphenated at a line end.
    std::vector<Page> pages;
    auto furniture = [](Page& p, int n) {
        setLetters(p.letters, L, 260, 750, "Case notes for Ann Lee");
        const std::string num = "Page " + std::to_string(n) + " of 3";
        setLetters(p.letters, 280, 330, 40, num.c_str());
    };
    Page one{{}, letterPage};
    furniture(one, 1);
    setLetters(one.letters, L, 400, 700, "A Title Across The Page", 14);
    for (int i = 0; i < 4; ++i) {
        const double b = 660 - 12 * i;
        setLetters(one.letters, L, 300, b, i == 3 ? "left ends." : "left column words");
        setLetters(one.letters, 320, R, b, i == 3 ? "right ends." : "right column words");
    }
    Page two{{}, letterPage};
    furniture(two, 2);
    const char* cells[][2] = {{"Name", "Phone"}, {"Ann Lee", "555-0101"}, {"Bo Chan", "555-0102"}};
    for (int i = 0; i < 3; ++i) {
        setLetters(two.letters, L, 140, 660 - 12 * i, cells[i][0]);
        setLetters(two.letters, 300, 350, 660 - 12 * i, cells[i][1]);
    }
    setLetters(two.letters, L, R, 600, "A paragraph about the well-known case goes on to");
    setLetters(two.letters, L, R, 588, "the next page where the profes-");
    Page three{{}, letterPage};
    furniture(three, 3);
    setLetters(three.letters, L, 300, 660, "sional notes continue.");
    setLetters(three.letters, L, R, 640, "Closing words of the report and");
    setLetters(three.letters, L, 200, 628, "the end.");

    const auto r = read({one, two, three});
    EXPECT_EQ(r.furniture, (Strings{u"Case notes for Ann Lee"}));
    EXPECT_EQ(r.columnPages, 1);
    EXPECT_EQ(r.tableCount, 1);
    EXPECT_EQ(r.paragraphs,
              (Strings{u"A Title Across The Page", u"left column words left column words left column words left ends.",
                       u"right column words right column words right column words right ends.", u"Name\tPhone",
                       u"Ann Lee\t555-0101", u"Bo Chan\t555-0102",
                       u"A paragraph about the well-known case goes on to the next page where the professional notes "
                       u"continue.",
                       u"Closing words of the report and the end."}));
}

// ---------------------------------------------------------------- pages of real producers

namespace {

// Letters as poppler's page text places them, each sized from its box as for a character without
// a glyph; enough to run the layout over real producers' geometry.
std::vector<Page> pagesFromPageText(const char* fixture) {
    auto opened = pdf::Document::open(corvane::test::fixture(fixture));
    const auto& doc = std::get<pdf::Document>(opened);
    const pdf::TextReader reader(doc);
    std::vector<Page> pages;
    for (int i = 0; i < doc.pageCount(); ++i) {
        const pdf::PageText t = reader.page(i);
        const pdf::Rect crop = doc.page(i).cropBox();
        Page page{{}, PDFRect{0, 0, crop.width, crop.height}};
        bool pending = true;
        const auto b = text::graphemeBoundaries(t.string);
        for (std::size_t k = 0; k + 1 < b.size(); ++k) {
            const std::u16string c = t.string.substr(b[k], b[k + 1] - b[k]);
            const auto r = t.bounds(Range{b[k], b[k + 1]});
            if (text::trimmed(c).empty() || !r) {
                pending = pending || text::trimmed(c).empty();
                continue;
            }
            PDFLetter l;
            l.text = PDFPageReader::expanded(c);
            l.rect = PDFRect{r->x - crop.x, r->y - crop.y, r->width, r->height};
            l.size = 0.8 * r->height;
            l.baseline = l.rect.y + 0.22 * r->height;
            l.afterSpace = std::exchange(pending, false);
            page.letters.push_back(std::move(l));
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace

TEST(PDFLayoutFixtures, CairoColumnsReadLeftThenRight) {
    const auto r = read(pagesFromPageText("pdf/columns.pdf"));
    EXPECT_EQ(r.columnPages, 1);
    EXPECT_EQ(r.tableCount, 0);
    EXPECT_EQ(r.paragraphs,
              (Strings{u"A new home for regional orders",
                       u"Northwind Traders opened its new distribution centre in Saint Paul this spring. Operations "
                       u"manager Beatrice Lindqvist says the building doubles the space for regional orders and shortens "
                       u"delivery times across Minnesota and Wisconsin.",
                       u"Customers can reach the centre's service desk at (651) 555-0123 or write to service@example.com. "
                       u"Orders placed before noon leave the same day.",
                       u"The centre employs forty-two people. Among them is Rafael Montenegro, who led the move of more "
                       u"than nine thousand pallets from the old warehouse in Duluth without a single lost shipment.",
                       u"In the autumn the team will add a returns counter. Ingrid Halvorsen, who runs customer "
                       u"relations, expects it to halve the time customers wait for refunds.",
                       u"Visitors are welcome on the first Friday of each month. Tours start at ten in the morning at "
                       u"2200 University Avenue West, Saint Paul, MN 55114.",
                       u"Questions about the tours go to Desmond Achebe at tours@example.org."}));
}

TEST(PDFLayoutFixtures, CairoTableRowsMatchPdftotext) {
    CORVANE_REQUIRE_TOOL("pdftotext");
    const auto out = corvane::test::run({"pdftotext", "-layout", corvane::test::fixturePath("pdf/table.pdf").string(), "-"});
    ASSERT_EQ(out.status, 0) << out.output;
    // pdftotext's rows, cells being runs of text between two or more spaces.
    Strings expected;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
        std::string row;
        std::size_t i = line.find_first_not_of(" \f");
        while (i != std::string::npos) {
            std::size_t end = line.find("  ", i);
            if (!row.empty()) row += '\t';
            row += line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? end : line.find_first_not_of(' ', end);
        }
        if (!row.empty()) expected.push_back(text::u16(row));
    }
    const auto r = read(pagesFromPageText("pdf/table.pdf"));
    EXPECT_EQ(r.tableCount, 1);
    EXPECT_EQ(r.paragraphs, expected);
    EXPECT_EQ(r.paragraphs.at(2), u"Harriet Quinlan\tharriet.quinlan@example.com\t(612) 555-0101\tMinneapolis");
}

TEST(PDFLayoutFixtures, GroffMemoLosesPageNumbersAndListsItsHeaderOnce) {
    const auto r = read(pagesFromPageText("pdf/memo.pdf"));
    EXPECT_EQ(r.furniture, (Strings{u"Northwind Traders Customer memo Confidential"}));
    for (const auto& p : r.paragraphs) {
        EXPECT_EQ(p.find(u"Page "), std::u16string::npos) << text::utf8(p);
        EXPECT_EQ(p.find(u"Northwind Traders"), std::u16string::npos) << text::utf8(p);
    }
    EXPECT_EQ(r.paragraphs.at(1), u"Margaret Oyelaran-Whitfield");
    EXPECT_TRUE(r.paragraphs.at(2).starts_with(
        u"Following the conference in Minneapolis, Jonathan Abernathy asked for a comprehensive recapitulation of "
        u"the commitments we made to each customer. The representatives were extraordinarily accommodating,"));
}

// Each source paragraph of the memo comes back as one paragraph, words broken at line ends mended.
TEST(PDFLayoutFixtures, GroffMemoParagraphsMatchTheSource) {
    std::vector<std::u16string> expected;
    std::istringstream source(corvane::test::fixture("pdf/memo.ms"));
    bool inParagraph = false;
    for (std::string line; std::getline(source, line);) {
        if (line.rfind(".PP", 0) == 0) {
            expected.emplace_back();
            inParagraph = true;
        } else if (line.rfind(".", 0) == 0) {
            inParagraph = false;
        } else if (inParagraph) {
            if (!expected.back().empty()) expected.back() += u' ';
            expected.back() += text::u16(line);
        }
    }
    // groff sets the typewriter apostrophe as a right single quotation mark.
    for (auto& p : expected) std::replace(p.begin(), p.end(), u'\'', u'\u2019');
    const auto r = read(pagesFromPageText("pdf/memo.pdf"));
    ASSERT_GE(r.paragraphs.size(), 2u);
    EXPECT_EQ(Strings(r.paragraphs.begin() + 2, r.paragraphs.end()), expected);
}

