#pragma once
// The layout of PDF text: letters of every page become words, lines, flows (prose, columns,
// tables) and finally paragraphs in reading order, with running headers, footers and page numbers
// taken out. Every function is a pure function of its arguments; none fails.
//
// Thresholds are multiples of the font size of the words or lines involved, or of the width of
// the text block, so they hold at any scale.

#include "TavrelKit/pdf/layout/PDFLetters.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavrel::PDFLayout {

// One word on one page.
struct Word {
    std::u16string text;  // its letters' texts, in order
    PDFRect rect;         // union of its letters' boxes
    double baseline = 0;  // its first letter's baseline
    double size = 0;      // its largest letter's size
    bool leftward = false;  // its letters were given right to left (text in logical order)
};

// One line of words, ordered by left edge (stable).
struct Line {
    std::vector<Word> words;
    PDFRect rect;  // union of the words' boxes

    Line() = default;
    explicit Line(std::vector<Word> words);

    // The words joined with single spaces, in logical order: right-to-left words are read from
    // right to left.
    std::u16string text() const;
    // Size and baseline of the longest word (most characters; the first of equals). A line without
    // words has size 0 and its box's bottom as baseline.
    double size() const;
    double baseline() const;
    // The segments' texts joined with tabs, or text() for a line of fewer than two segments.
    std::u16string tabbedText() const;

private:
    const Word* longestWord() const;
    bool bidi_ = false;  // some word is right to left
};

// A run of lines read as one block, in reading order.
struct Flow {
    std::vector<Line> lines;
    bool rows = false;  // the lines are rows of a table
    // For a table: the lines of each row's cells that wrapped below it, one list per row (or none
    // at all when no cell wrapped).
    std::vector<std::vector<Line>> wrapped = {};
};

// ---- Words and lines

// One page's letters, in delivery order, to words; only neighbours in that order can share a word.
std::vector<Word> words(const std::vector<PDFLetter>& letters);
// One page's words to lines, top line first.
std::vector<Line> lines(std::vector<Word> words);
// A line cut at wide gaps, left to right; a leading list marker stays with the text after it.
std::vector<Line> segments(const Line& line);
// A bullet-like character on its own, or "1.", "(a)", "12)" and the like.
bool isListMarker(std::u16string_view text);

// ---- Columns and tables

struct PageFlows {
    std::vector<Flow> flows;  // in reading order
    bool twoColumns = false;  // a region was read as two columns
    int64_t tables = 0;
};

// A page's lines (top first) cut into flows. The text block is bounded by the page box, so letters
// far off the page cannot widen it; an empty box bounds nothing.
PageFlows pageFlows(const std::vector<Line>& lines, const PDFRect& box);
// The x of the gutter between two columns, searched across the block [left, left + width].
std::optional<double> gutter(const std::vector<Line>& lines, double left, double width);
// Turns a region of lines (emptied) into flows appended to `page`.
void flushRegion(std::vector<Line>& region, bool columnar, std::optional<double> gutter, PageFlows& page);
// Some cell after the first of each line lines up (left, right or centre within 6 points).
bool sharesCellEdge(const Line& a, const Line& b);
// The cell of `row` (an index into its segments) that a segment of a wrapped line continues: the
// cell it lines up with (left, right or centre within 6 points); none when it lines up with none.
std::optional<std::size_t> cellBelow(const std::vector<Line>& rowCells, const Line& segment);
// `line` holds only the wrapped rest of cells of `row`: it follows `above` (the row, or a line
// already wrapped under it) at a line's distance, lines up with cells of the row, and leaves the
// row's first cell (its label) empty.
bool wrapsCells(const Line& row, const Line& above, const Line& line);

// ---- Headers, footers and page numbers

// Takes repeated edge lines and page numbers out of the pages' lines (changed in place); returns
// each repeated header or footer once, as first printed.
std::vector<std::u16string> removeFurniture(std::vector<std::vector<Line>>& pages, const std::vector<PDFRect>& boxes);
// The same in two walks over the pages, for pages that are not all held at once: count every
// page's lines, then remove from every page (in page order when the furniture is recorded).
class Furniture {
public:
    explicit Furniture(std::size_t pages);  // fewer than 2 pages: nothing is ever removed
    void count(const std::vector<Line>& lines, std::size_t page, const PDFRect& box);
    // Takes the page's furniture and page numbers out; appends each repeated line to `record` the
    // first time it is taken out with a record.
    void remove(std::vector<Line>& lines, const PDFRect& box, std::vector<std::u16string>* record);

private:
    struct Count {
        std::size_t pages = 0;
        std::size_t lastPage = 0;
        bool recorded = false;
    };
    bool active_;
    std::size_t pagesWithLines_ = 0;
    std::unordered_map<std::u16string, Count> counts_;
};
// One of the two top or bottom lines of its page, inside the top or bottom 15 percent of the box.
bool isEdgeLine(const Line& line, std::size_t page, const std::vector<Line>& lines, const std::vector<PDFRect>& boxes);

// ---- Paragraphs and hyphen joining

// Lower-cased words the document writes with a hyphen inside a line.
using Vocabulary = std::unordered_set<std::u16string>;

struct FlowParagraphs {
    std::vector<std::u16string> paragraphs;
    bool continues = false;  // the last paragraph may go on in the next flow
};

FlowParagraphs paragraphs(const Flow& flow, const Vocabulary& vocabulary);
// The text so far and the text that follows, joined with a space or across a line-end hyphen.
std::u16string join(std::u16string_view sofar, std::u16string_view next, const Vocabulary& vocabulary);
// The same, appending to `sofar` in place.
void joinInto(std::u16string& sofar, std::u16string_view next, const Vocabulary& vocabulary);

// ---- The pass

struct Page {
    std::vector<PDFLetter> letters;  // in delivery order
    PDFRect box;                     // the crop box as shown
};

struct Result {
    std::vector<std::u16string> paragraphs;  // reading order; a table row's cells are tab-separated
    std::vector<std::u16string> furniture;   // each repeated header or footer once
    int64_t columnPages = 0;                 // pages with a region read as two columns
    int64_t tableCount = 0;
};

// What the pass reads of one page: the words of its level letters and its side text.
struct PageWords {
    std::vector<Word> words;
    std::vector<std::u16string> side;
};
PageWords pageWords(const std::vector<PDFLetter>& letters);

// A page's words and side text kept compactly between layouts: a fraction of its letters' size.
class PackedPage {
public:
    PackedPage() = default;
    explicit PackedPage(const PageWords& page);
    PageWords unpacked() const;
    std::size_t wordCount() const { return words_.size(); }

private:
    struct PackedWord {
        uint32_t start = 0, length = 0;  // in text_
        float x = 0, y = 0, width = 0, height = 0, baseline = 0, size = 0;
        bool leftward = false;
    };
    std::u16string text_;
    std::vector<PackedWord> words_;
    std::vector<std::u16string> side_;
};

Result read(const std::vector<Page>& pages);
// The pass over pages handed out one at a time, each asked for up to three times, so that only
// one page's words are held at once.
Result read(std::size_t count, const std::function<PageWords(std::size_t)>& page, const std::vector<PDFRect>& boxes);
// Letters turned away from the horizontal, one string per run.
std::vector<std::u16string> sideText(const std::vector<PDFLetter>& letters);
Vocabulary vocabulary(const std::vector<std::vector<Line>>& pages);

}  // namespace tavrel::PDFLayout
