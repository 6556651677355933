/*
 * Reads a page's content operator by operator and records what it paints: glyphs with their place,
 * text and a reason when they do not show, rectangles that may hide them, and picture areas. scan
 * joins the page's streams, run feeds them to perform, and perform updates the graphics state or
 * hands over to the text, path and image methods; a form goes back through run with its own saved
 * state. Strings shown, paths ended and images drawn advance one paint counter, order_, which
 * tells whether a cover came after a glyph. markCovered compares the two lists, so it belongs
 * after scanning. Work limits are enforced by throwing BudgetReached, which scanContent turns into
 * flags.
 */
#include "TavrelKit/pdf/PDFInterpreter.hpp"

#include "TavrelKit/pdf/backend/PDFEncodings.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tavrel {
namespace {

enum class Op {
    q, Q, cm, gs, g, rg, k, cs, sc, BT, Tf, Tc, Tw, TL, Ts, Tz, Tr, Td, TD, Tstar, Tm, Tj, quote, dquote, TJ,
    re, m, l, curve, fill, clip, stroke, endPath, sh, Do, EI, BMC, BDC, EMC,
};

// Spellings that are handled alike share one Op, such as the fill family and the three curve
// operators. The string_view keys point at literals, so they stay valid as long as the static
// table does.
const std::unordered_map<std::string_view, Op>& operatorTable() {
    static const std::unordered_map<std::string_view, Op> table = {
        {"q", Op::q},       {"Q", Op::Q},       {"cm", Op::cm},      {"gs", Op::gs},     {"g", Op::g},
        {"rg", Op::rg},     {"k", Op::k},       {"cs", Op::cs},      {"sc", Op::sc},     {"scn", Op::sc},
        {"BT", Op::BT},     {"Tf", Op::Tf},     {"Tc", Op::Tc},      {"Tw", Op::Tw},     {"TL", Op::TL},
        {"Ts", Op::Ts},     {"Tz", Op::Tz},     {"Tr", Op::Tr},      {"Td", Op::Td},     {"TD", Op::TD},
        {"T*", Op::Tstar},  {"Tm", Op::Tm},     {"Tj", Op::Tj},      {"'", Op::quote},   {"\"", Op::dquote},
        {"TJ", Op::TJ},     {"re", Op::re},     {"m", Op::m},        {"l", Op::l},       {"c", Op::curve},
        {"v", Op::curve},   {"y", Op::curve},   {"f", Op::fill},     {"F", Op::fill},    {"f*", Op::fill},
        {"B", Op::fill},    {"B*", Op::fill},   {"b", Op::fill},     {"b*", Op::fill},   {"W", Op::clip},
        {"W*", Op::clip},   {"S", Op::stroke},  {"s", Op::stroke},  {"n", Op::endPath}, {"Do", Op::Do},
        {"EI", Op::EI},     {"sh", Op::sh},     {"BMC", Op::BMC},   {"BDC", Op::BDC},    {"EMC", Op::EMC},
    };
    return table;
}

// Takes an operator's operands from the last one back. A pop of the wrong type takes nothing.
class Operands {
public:
    // Keeps a reference, so the operand vector must outlive this object. n_ counts the operands
    // not yet taken.
    explicit Operands(const std::vector<pdf::Object>& v) : v_(v), n_(v.size()) {}

    std::optional<double> number() {
        if (n_ == 0) return std::nullopt;
        auto x = v_[n_ - 1].number();
        if (x) --n_;
        return x;
    }
    std::optional<std::string> name() {
        if (n_ == 0) return std::nullopt;
        auto x = v_[n_ - 1].name();
        if (x) --n_;
        return x;
    }
    std::optional<std::string> string() {
        if (n_ == 0) return std::nullopt;
        auto x = v_[n_ - 1].bytes();
        if (x) --n_;
        return x;
    }
    std::optional<pdf::Object> array() {
        if (n_ == 0 || !v_[n_ - 1].isArray()) return std::nullopt;
        return v_[--n_];
    }
    std::optional<pdf::Object> object() {
        if (n_ == 0) return std::nullopt;
        return v_[--n_];
    }
    // `count` numbers in operand order; none when one is missing.
    std::optional<std::vector<double>> numbers(std::size_t count) {
        // Fills the result from its end because operands pop last first: for "1 0 0 1 50 700" and
        // a count of 6, out[5] gets 700 and out[0] gets 1. When a number is missing, those already
        // popped stay consumed. Surplus operands in front are left untouched.
        std::vector<double> out(count);
        for (std::size_t i = count; i-- > 0;) {
            auto x = number();
            if (!x) return std::nullopt;
            out[i] = *x;
        }
        return out;
    }

private:
    const std::vector<pdf::Object>& v_;
    std::size_t n_;
};

// The caller must pass at least six numbers; the size is not checked here.
pdf::Transform matrixOf(const std::vector<double>& v) { return {v[0], v[1], v[2], v[3], v[4], v[5]}; }

// Also true for an empty string, so a code that maps to no characters is treated as a space by
// show.
bool isWhitespace(const std::u32string& s) {
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return text::isWhitespaceScalar(c); });
}

// Covers by the grid cells they overlap, each cell's list newest first, so a glyph meets only the
// covers near it that were painted after it. The grid spans the glyphs to be tested, so a cover
// with absurd coordinates cannot stretch it.
class CoverGrid {
public:
    CoverGrid(const std::vector<PDFInk::Cover>& covers, const std::vector<PDFInk::Glyph>& glyphs, int64_t tests)
        : covers_(covers), testsLeft_(tests) {
        bool any = false;
        for (const PDFInk::Glyph& g : glyphs) {
            // A non-finite centre would spoil the bounds, and with them the cell size for the
            // other glyphs.
            if (!std::isfinite(g.center.x) || !std::isfinite(g.center.y)) continue;
            if (!any) {
                x0_ = x1_ = g.center.x, y0_ = y1_ = g.center.y;
                any = true;
            }
            x0_ = std::min(x0_, g.center.x), x1_ = std::max(x1_, g.center.x);
            y0_ = std::min(y0_, g.center.y), y1_ = std::max(y1_, g.center.y);
        }
        const std::size_t n = covers.size();
        // About as many cells as covers, up to 128 a side: 100 covers give a 10 by 10 grid, and no
        // covers still give one cell.
        side_ = std::clamp<int>(static_cast<int>(std::sqrt(static_cast<double>(n))), 1, 128);
        cw_ = (x1_ - x0_) / side_;
        ch_ = (y1_ - y0_) / side_;
        // When the glyph centres share one x or one y, a cell would have no width or height. The
        // grid is then dropped and the covers go to wide_, which test searches for each glyph.
        gridded_ = any && std::isfinite(cw_) && std::isfinite(ch_) && cw_ > 0 && ch_ > 0;
        if (gridded_) cells_.resize(static_cast<std::size_t>(side_) * side_);
        for (std::size_t i = 0; i < n; ++i) {
            const pdf::Rect& r = covers[i].rect;
            if (r.isEmpty()) continue;  // holds no point
            if (!gridded_ || !finite(r)) {
                wide_.push_back(i);
                continue;
            }
            // Skipping is sound because visit demands that a cover contain the glyph's centre, and
            // the centres lie inside these bounds.
            if (r.maxX() < x0_ || r.minX() > x1_ || r.maxY() < y0_ || r.minY() > y1_) continue;  // away from every glyph
            const int ax = cellX(r.minX()), bx = cellX(r.maxX()), ay = cellY(r.minY()), by = cellY(r.maxY());
            // A cover over many cells is cheaper to keep once in wide_ than to copy into each
            // cell: 16 by 16 cells is still entered in the grid, 17 by 16 is not.
            if (static_cast<long>(bx - ax + 1) * (by - ay + 1) > maxCellsPerCover) {
                wide_.push_back(i);
                continue;
            }
            for (int y = ay; y <= by; ++y)
                for (int x = ax; x <= bx; ++x) cells_[static_cast<std::size_t>(y) * side_ + x].push_back(i);
        }
        // visit stops at the first cover that is not newer than the glyph, so it depends on this
        // order.
        const auto newestFirst = [&](std::size_t a, std::size_t b) { return covers_[a].order > covers_[b].order; };
        for (auto& cell : cells_) std::stable_sort(cell.begin(), cell.end(), newestFirst);
        std::stable_sort(wide_.begin(), wide_.end(), newestFirst);
    }

    // Whether covers painted after the glyph hold all three of its points: some opaquely, or any.
    // False when the pass has used up its tests.
    bool test(const PDFInk::Glyph& g, bool& opaque, bool& any) {
        opaque = any = false;
        // An opaque cover among the wide ones settles the answer, so the cell need not be
        // searched. testsLeft_ below zero means the search was cut short and the two flags may be
        // incomplete.
        if (visit(wide_, g, opaque, any)) return testsLeft_ >= 0;
        const pdf::Point p = g.center;
        if (gridded_ && p.x >= x0_ && p.x <= x1_ && p.y >= y0_ && p.y <= y1_)
            visit(cells_[static_cast<std::size_t>(cellY(p.y)) * side_ + cellX(p.x)], g, opaque, any);
        return testsLeft_ >= 0;
    }

private:
    static constexpr long maxCellsPerCover = 256;

    static bool finite(const pdf::Rect& r) {
        return std::isfinite(r.minX()) && std::isfinite(r.maxX()) && std::isfinite(r.minY()) && std::isfinite(r.maxY());
    }
    // Monotonic in v, so a point inside a cover falls in one of the cover's cells.
    int cell(double v, double origin, double size) const {
        // Values are clamped before the cast, so NaN and huge coordinates give a valid index. The
        // far edge needs it too: with 10 cells of width 50, an offset of 500 gives 10 and is
        // brought back to cell 9.
        const double i = std::floor((v - origin) / size);
        if (!(i >= 0)) return 0;
        if (i >= side_ - 1) return side_ - 1;
        return static_cast<int>(i);
    }
    int cellX(double x) const { return cell(x, x0_, cw_); }
    int cellY(double y) const { return cell(y, y0_, ch_); }

    // True when an opaque cover was found.
    bool visit(const std::vector<std::size_t>& list, const PDFInk::Glyph& g, bool& opaque, bool& any) {
        for (std::size_t i : list) {
            const PDFInk::Cover& c = covers_[i];
            // The list runs newest first, so the rest of it is at least as old once one cover is
            // not newer than the glyph. Only covers newer than the glyph use up a test.
            if (c.order <= g.order || --testsLeft_ < 0) break;
            if (!c.rect.contains(g.center) || !c.rect.contains(g.low) || !c.rect.contains(g.high)) continue;
            any = true;
            if (c.opaque) {
                opaque = true;
                return true;
            }
        }
        return false;
    }

    // Held by reference, and the cells store indexes into it, so the cover list must not change
    // while the grid is in use.
    const std::vector<PDFInk::Cover>& covers_;
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0, cw_ = 0, ch_ = 0;
    int side_ = 1;
    bool gridded_ = false;
    int64_t testsLeft_;
    std::vector<std::vector<std::size_t>> cells_;
    std::vector<std::size_t> wide_;
};

}  // namespace

// The number of components picks the colour model: one is gray, three RGB, four CMYK, and other
// counts give no colour. In CMYK each ink is darkened by black: (0, 0.5, 1, 0) becomes (1, 0.5,
// 0), and a black of 1 gives (0, 0, 0) whatever the other inks. Values are not clamped.
std::optional<PDFColor> PDFColor::fromComponents(const std::vector<double>& c) {
    switch (c.size()) {
    case 1: return PDFColor{c[0], c[0], c[0]};
    case 3: return PDFColor{c[0], c[1], c[2]};
    case 4: return PDFColor{(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
    default: return std::nullopt;
    }
}

PDFInk::PDFInk(PDFLayers layers, std::shared_ptr<PDFFontCache> fonts)
    : PDFInk(std::move(layers), std::move(fonts), Budget{}) {}

// Without a font cache a private one is made, so fonts_ can be used without a null check.
PDFInk::PDFInk(PDFLayers layers, std::shared_ptr<PDFFontCache> fonts, Budget budget)
    : layers_(std::move(layers)),
      fonts_(fonts ? std::move(fonts) : std::make_shared<PDFFontCache>()),
      budget_(budget) {}

// ---------------------------------------------------------------------------------------------
// Scanning

void PDFInk::scan(const pdf::Page& page) {
    const pdf::Object contents = page.contents();
    std::vector<pdf::Object> streams;
    if (contents.isStream()) streams.push_back(contents);
    else
        for (const pdf::Object& s : contents.elements())
            if (s.isStream()) streams.push_back(s);
    // The streams of an array are one content: a line may be split between them.
    std::string content;
    for (const pdf::Object& s : streams) {
        // The limit applies to the joined streams, so each one gets only what the earlier ones
        // left; the min keeps the unsigned subtraction from wrapping. A stream that gives no data
        // marks the result as unchecked, and the remaining streams are still read.
        auto data = s.streamData(pdf::maxStreamBytes - std::min(content.size(), pdf::maxStreamBytes));
        if (!data) {
            unchecked_ = true;
            continue;
        }
        // The line break keeps the last token of one stream from running into the first of the
        // next, as "q" and "BT" would.
        if (!content.empty()) content += '\n';
        content += *data;
    }
    scanContent(content, page.resources());
}

void PDFInk::scanContent(std::string_view content, const pdf::Object& resources) {
    // The page's resources sit at the bottom of this stack; forms push theirs on top while they
    // are drawn.
    resources_.clear();
    if (auto d = resources.dictionary()) resources_.push_back(*d);
    try {
        run(content);
    } catch (const BudgetReached&) {
        // What was recorded before the limit is kept, and the flags tell the caller that the page
        // was not read to its end.
        unchecked_ = true;
        overBudget_ = true;
    }
    closeReplacements(0);  // a span left open at the end of the page ends there
}

void PDFInk::run(std::string_view content) {
    // contentBytes_ adds up over the page and its forms, and a form drawn twice counts twice. With
    // a budget of 1000 and 900 used, content of 300 bytes has its first 100 interpreted, and only
    // then does run throw.
    const std::size_t left = budget_.contentBytes - std::min(contentBytes_, budget_.contentBytes);
    const bool over = content.size() > left;
    if (over) content = content.substr(0, left);
    contentBytes_ += content.size();
    pdf::ContentStream::scanBytes(content, [this](const pdf::Operation& op) { perform(op); });
    if (over) throw BudgetReached{};
}

pdf::Object PDFInk::resource(std::string_view category, std::string_view name) const {
    // Searches from the innermost form outwards, so a form's own entry wins and a name it lacks is
    // still found in the content that draws it. A null object means not found.
    for (auto it = resources_.rbegin(); it != resources_.rend(); ++it) {
        if (auto d = it->get(category).dictionary()) {
            pdf::Object v = d->get(name);
            if (!v.isNull()) return v;
        }
    }
    return {};
}

void PDFInk::perform(const pdf::Operation& operation) {
    const auto& table = operatorTable();
    const auto found = table.find(operation.name);
    if (found == table.end()) return;
    // Operators absent from the table have already returned and do not count towards this limit.
    if (++operations_ > budget_.operations) throw BudgetReached{};
    Operands ops(operation.operands);
    State& s = state_;

    switch (found->second) {
    case Op::q:
        // Beyond the limit saves are only counted, so that each matching Q undoes a count instead
        // of popping an older state. With a limit of 2 and three q, the first Q lowers the count
        // and the second restores what the second q saved. Changes made inside the uncounted save
        // outlive its Q, hence unchecked_.
        if (saved_.size() >= budget_.savedStates) {
            ++overflowSaves_;
            unchecked_ = true;
        } else {
            saved_.push_back(s);
        }
        break;
    case Op::Q:
        if (overflowSaves_ > 0) {
            --overflowSaves_;
        } else if (!saved_.empty()) {
            // A Q with nothing saved is ignored. The assignment happens in place, so the reference
            // s stays valid.
            state_ = std::move(saved_.back());
            saved_.pop_back();
        }
        break;
    case Op::cm:
        // The new matrix applies first and the old one after it. With a CTM that moves by (10,
        // 20), a cm that doubles takes (1, 1) to (2, 2) and then to (12, 22).
        if (auto v = ops.numbers(6)) s.ctm = matrixOf(*v).concatenating(s.ctm);
        break;
    case Op::gs:
        if (auto name = ops.name()) applyExtGState(*name);
        break;
    case Op::g:
    case Op::rg:
    case Op::k: {
        const std::size_t n = found->second == Op::g ? 1 : found->second == Op::rg ? 3 : 4;
        auto v = ops.numbers(n);
        // With too few numbers the fill colour becomes unknown rather than keeping the previous
        // one. The component count is set all the same, so a later sc still works.
        s.fill = v ? PDFColor::fromComponents(*v) : std::nullopt;
        s.fillComponents = static_cast<int>(n);
        break;
    }
    case Op::cs:
        if (auto name = ops.name()) {
            // A colour space other than these three gets 0 components, which makes sc leave the
            // colour unknown, since its numbers cannot be read as a colour here.
            const int n = *name == "DeviceGray" ? 1 : *name == "DeviceRGB" ? 3 : *name == "DeviceCMYK" ? 4 : 0;
            s.fillComponents = n;
            s.fill = n ? std::optional<PDFColor>(PDFColor{}) : std::nullopt;
        }
        break;
    case Op::sc: {
        std::vector<double> v;
        // Reads up to five numbers although four are the most a colour can have, so a longer list
        // ends up with a size that fromComponents rejects. A pattern name at the end stops the
        // loop at once, and the empty list gives no colour either.
        while (v.size() < 5) {
            auto x = ops.number();
            if (!x) break;
            v.push_back(*x);
        }
        std::reverse(v.begin(), v.end());
        s.fill = s.fillComponents != 0 ? PDFColor::fromComponents(v) : std::nullopt;
        break;
    }
    case Op::BT:
        tm_ = tlm_ = pdf::Transform::identity();
        break;
    case Op::Tf: {
        // The size is the last operand, so it is taken before the name. A font name that resolves
        // to no dictionary leaves no font, and show then does nothing.
        const double size = ops.number().value_or(0);
        auto name = ops.name();
        if (!name) break;
        s.size = size;
        setFont(resource("Font", *name), size);
        break;
    }
    case Op::Tc:
        if (auto x = ops.number()) s.charSpace = *x;
        break;
    case Op::Tw:
        if (auto x = ops.number()) s.wordSpace = *x;
        break;
    case Op::TL:
        if (auto x = ops.number()) s.leading = *x;
        break;
    case Op::Ts:
        if (auto x = ops.number()) s.rise = *x;
        break;
    case Op::Tz:
        if (auto x = ops.number()) s.scale = *x / 100;
        break;
    case Op::Tr:
        if (auto x = ops.number()) {
            // A mode that is no integer leaves no ink, like the modes beyond 7.
            const double t = std::trunc(*x);
            // The range test comes before the cast because converting a double outside int's range
            // is undefined, and NaN fails it as well. -1 matches neither the filling nor the
            // stroking modes in show. A fraction is cut off, so 2.7 counts as mode 2.
            s.mode = (t >= std::numeric_limits<int>::min() && t <= std::numeric_limits<int>::max())
                         ? static_cast<int>(t) : -1;
        }
        break;
    case Op::Td:
        if (auto v = ops.numbers(2)) moveLine((*v)[0], (*v)[1]);
        break;
    case Op::TD:
        if (auto v = ops.numbers(2)) {
            // "0 -14 TD" sets a leading of 14 and moves down by 14, so a following T* goes down by
            // the same amount.
            s.leading = -(*v)[1];
            moveLine((*v)[0], (*v)[1]);
        }
        break;
    case Op::Tstar:
        nextLine();
        break;
    case Op::Tm:
        if (auto v = ops.numbers(6)) tm_ = tlm_ = matrixOf(*v);
        break;
    case Op::Tj:
        if (auto str = ops.string()) show(*str);
        break;
    case Op::quote:
        if (auto str = ops.string()) {
            nextLine();
            show(*str);
        }
        break;
    case Op::dquote: {
        // The operands are word space, character space and string, so the string comes off first.
        // Nothing changes unless all three are there, and the two spacings stay in force
        // afterwards.
        auto str = ops.string();
        if (!str) break;
        auto v = ops.numbers(2);
        if (!v) break;
        s.wordSpace = (*v)[0];
        s.charSpace = (*v)[1];
        nextLine();
        show(*str);
        break;
    }
    case Op::TJ:
        if (auto array = ops.array()) {
            const std::size_t n = array->count();
            for (std::size_t i = 0; i < n; ++i) {
                // Elements count as operations too, since one TJ array can hold as much work as a
                // long run of Tj.
                if (++operations_ > budget_.operations) throw BudgetReached{};
                const pdf::Object e = array->at(i);
                if (auto str = e.bytes()) {
                    show(*str);
                } else if (auto x = e.number()) {
                    // Numbers are thousandths of the font size and are subtracted: 120 at size 10
                    // and full scale moves the pen back by 1.2.
                    tm_ = pdf::Transform::translation(-*x / 1000 * state_.size * state_.scale, 0).concatenating(tm_);
                }
            }
        }
        break;
    case Op::re:
        if (auto v = ops.numbers(4)) {
            const double x = (*v)[0], y = (*v)[1], w = (*v)[2], h = (*v)[3];
            // The corners are transformed now because the CTM may change before the path is
            // painted. No closing point is added; rectangle accepts four points as well as five.
            addPoint(s.ctm.apply(pdf::Point{x, y}), true);
            addPoint(s.ctm.apply(pdf::Point{x + w, y}), false);
            addPoint(s.ctm.apply(pdf::Point{x + w, y + h}), false);
            addPoint(s.ctm.apply(pdf::Point{x, y + h}), false);
        }
        break;
    case Op::m:
        if (auto v = ops.numbers(2)) addPoint(s.ctm.apply(pdf::Point{(*v)[0], (*v)[1]}), true);
        break;
    case Op::l:
        if (auto v = ops.numbers(2)) addPoint(s.ctm.apply(pdf::Point{(*v)[0], (*v)[1]}), false);
        break;
    case Op::curve:
        // Curve points are not recorded. The flag rules out the whole path, including its straight
        // subpaths, as a cover or a rectangular clip until endPath clears it.
        curved_ = true;
        break;
    case Op::fill:
        fill();
        break;
    case Op::clip:
        // The clip takes effect only when the path ends, so a fill of this same path still goes
        // through the old clip.
        clipNext_ = true;
        break;
    case Op::stroke:
        // A stroke makes no cover, but it can make letters in the clip visible. painted has to run
        // before endPath, which may change the clip.
        if (currentLayer() != LayerState::no) painted();
        endPath();
        break;
    case Op::endPath:
        endPath();
        break;
    case Op::sh:
        if (currentLayer() != LayerState::no) painted();
        break;
    case Op::Do:
        if (auto name = ops.name()) drawXObject(*name);
        break;
    case Op::EI: {
        auto o = ops.object();
        drawImage(o ? o->dictionary() : std::nullopt);
        break;
    }
    case Op::BMC:
        // A mark without a layer is pushed too, so that its EMC pops this entry and not an
        // enclosing layer's.
        pushMark(PDFLayers::Shown::yes);
        break;
    case Op::BDC: {
        auto properties = ops.object();
        auto tag = ops.name();
        if (!tag || *tag != "OC" || !properties) {
            pushMark(PDFLayers::Shown::yes);
            // Has to follow pushMark: the span remembers the mark count with its own mark
            // included, and that count decides which EMC closes it.
            if (tag && properties) openReplacement(*properties);
        } else if (auto name = properties->name()) {
            const pdf::Object group = resource("Properties", *name);
            // Optional content whose group cannot be looked up counts as unknown, not as shown, so
            // its glyphs carry that doubt.
            pushMark(group.isDictionary() ? layers_.shown(group) : PDFLayers::Shown::unknown);
        } else {
            pushMark(PDFLayers::Shown::unknown);
        }
        break;
    }
    case Op::EMC:
        // Must come before popMark. A span opened as the second mark stays open when the third
        // ends, since 2 is passed, and closes when the second ends, since 1 is passed.
        closeReplacements(marks_.empty() ? 0 : marks_.size() - 1);
        popMark();
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Text

void PDFInk::setFont(const pdf::Object& dictionary, double size) {
    state_.size = size;
    state_.font = dictionary.isDictionary() ? fonts_->font(dictionary) : nullptr;
}

void PDFInk::applyExtGState(std::string_view name) {
    const pdf::Object g = resource("ExtGState", name);
    if (!g.isDictionary()) return;
    State& s = state_;
    // Entries missing from the dictionary leave the state as it was, so several gs operators add
    // up.
    if (auto x = g.get("ca").number()) s.fillAlpha = *x;
    if (auto x = g.get("CA").number()) s.strokeAlpha = *x;
    if (auto bm = g.get("BM").name()) s.normalBlend = *bm == "Normal" || *bm == "Compatible";
    const pdf::Object mask = g.get("SMask");
    if (!mask.isNull()) {
        // The name None switches the soft mask off; another name or a mask dictionary switches it
        // on.
        if (auto n = mask.name()) s.soft = *n != "None";
        else s.soft = true;
    }
    const pdf::Object font = g.get("Font");
    if (font.isArray() && font.at(0).isDictionary()) {
        if (auto size = font.at(1).number()) setFont(font.at(0), *size);
    }
}

void PDFInk::moveLine(double tx, double ty) {
    // Moves from the start of the line, not from the pen, so the width of text already shown has
    // no effect. A later Td counts from the new start.
    tlm_ = pdf::Transform::translation(tx, ty).concatenating(tlm_);
    tm_ = tlm_;
}

void PDFInk::nextLine() { moveLine(0, -state_.leading); }

void PDFInk::show(const std::string& bytes) {
    if (bytes.empty() || !state_.font) return;
    const State& s = state_;
    const std::vector<PDFFont::Code> codes = s.font->codes(bytes);
    // Takes a glyph space where the font size is 1 to text space, with horizontal scale and rise.
    // At size 12 and rise 3, a height of 0.3 becomes 3.6 + 3 = 6.6.
    const pdf::Transform textSpace{s.size * s.scale, 0, 0, s.size, 0, s.rise};
    const LayerState layer = currentLayer();
    // Modes 4 to 7 repeat 0 to 3 and add the letters to the clip. Modes 3 and 7 neither fill nor
    // stroke, so their glyphs start out as noInk.
    const bool fills = s.mode == 0 || s.mode == 2 || s.mode == 4 || s.mode == 6;
    const bool strokes = s.mode == 1 || s.mode == 2 || s.mode == 5 || s.mode == 6;
    const bool ink = (fills && s.fillAlpha > 0.06) || (strokes && s.strokeAlpha > 0.06);
    // Only a plain, nearly opaque fill lets the fill colour stand for what is seen; with a stroke,
    // blending or transparency the glyph gets no colour.
    const bool certainColor = (s.mode == 0 || s.mode == 4) && s.normalBlend && s.fillAlpha > 0.9;
    const bool reliable = !s.font->unreliable();

    for (const PDFFont::Code& code : codes) {
        const pdf::Transform t = textSpace.concatenating(tm_).concatenating(s.ctm);
        const double w = code.width;
        if (code.scalars && isWhitespace(*code.scalars)) {
            // Spaces produce no glyph but are remembered in space_ for the next one. A code
            // without known text is not a space and is recorded with its text missing.
            space_ = true;
        } else {
            if (glyphs_.size() >= budget_.glyphs) throw BudgetReached{};
            Glyph g;
            g.origin = t.apply(pdf::Point{0, 0});
            // Three heights on the glyph's middle line. A cover counts only if it holds all of
            // them, so a thin bar across the letter does not hide it.
            g.center = t.apply(pdf::Point{w / 2, 0.3});
            g.low = t.apply(pdf::Point{w / 2, 0.06});
            g.high = t.apply(pdf::Point{w / 2, 0.48});
            // The length of the transformed upright unit, so it includes the scaling of both
            // matrices: size 12 under a CTM that halves gives 6.
            g.size = std::hypot(t.c, t.d);
            g.width = std::hypot(t.a, t.b) * w;
            g.angle = std::atan2(t.b, t.a) * 180 / std::numbers::pi;
            // atan2 gives -180 for a negative zero; folding it to 180 gives text turned half round
            // one single angle.
            if (g.angle <= -180) g.angle = 180;
            // Runs from 0.22 below the baseline to 0.76 above it, in units of the font size. The
            // minimum width keeps a glyph of zero width from having an empty box.
            g.box = t.apply(pdf::Rect{0, -0.22, std::max(w, 0.01), 0.98});
            g.scalars = code.scalars;
            g.order = order_;
            g.reliable = reliable;
            g.afterSpace = space_;
            // The first reason that fits wins, so the definite ones come before the unknown layer.
            if (!ink) g.hidden = Hidden::noInk;
            else if (layer == LayerState::no) g.hidden = Hidden::layerOff;
            else if (g.size < 1.5) g.hidden = Hidden::tiny;
            else if (layer == LayerState::unknown) g.hidden = Hidden::layerUnknown;
            if (certainColor) g.color = s.fill;
            if (s.mode >= 4 && s.mode <= 7) {  // the letters join the clip
                // What hidden should become if paint later goes through the letters: the same
                // choice as above without noInk. An empty value means the glyph shows.
                std::optional<Hidden> inked;
                if (layer == LayerState::no) inked = Hidden::layerOff;
                else if (g.size < 1.5) inked = Hidden::tiny;
                else if (layer == LayerState::unknown) inked = Hidden::layerUnknown;
                // clipText_ is shared by the saved states, each of which owns only a leading part
                // of it. If Q went from 5 entries back to 3, the last two are stale and are cut
                // before the new one is added, and clipTextPainted_ shrinks with them so that the
                // new letter is not taken for painted.
                clipText_.resize(std::min(clipText_.size(), state_.clipText));
                clipTextPainted_ = std::min(clipTextPainted_, clipText_.size());
                // The index is that of the glyph pushed just below, so this has to come first.
                clipText_.emplace_back(glyphs_.size(), inked);
                state_.clipText = clipText_.size();
            }
            glyphs_.push_back(std::move(g));
            space_ = false;
        }
        // Spaces advance the pen as well. A width of 0.5 at size 10 with character space 0.2 gives
        // 5.2 at full scale and 2.6 at half scale.
        const double tx = (w * s.size + s.charSpace + (code.space ? s.wordSpace : 0)) * s.scale;
        tm_ = pdf::Transform::translation(tx, 0).concatenating(tm_);
    }
    // Glyphs of one string share an order, and paint that follows gets a higher one.
    ++order_;
}

// ---------------------------------------------------------------------------------------------
// Layers

void PDFInk::pushMark(PDFLayers::Shown shown) {
    // The counters let currentLayer answer without walking the stack, so they must change together
    // with marks_.
    marks_.push_back(shown);
    if (shown == PDFLayers::Shown::no) ++marksNo_;
    if (shown == PDFLayers::Shown::unknown) ++marksUnknown_;
}

void PDFInk::popMark() {
    if (marks_.empty()) return;
    if (marks_.back() == PDFLayers::Shown::no) --marksNo_;
    if (marks_.back() == PDFLayers::Shown::unknown) --marksUnknown_;
    marks_.pop_back();
}

PDFInk::LayerState PDFInk::currentLayer() const {
    // One hidden mark hides what is nested in it, whatever the inner marks say, so it outranks an
    // unknown one.
    if (marksNo_ > 0) return LayerState::no;
    if (marksUnknown_ > 0) return LayerState::unknown;
    return LayerState::yes;
}

// ---------------------------------------------------------------------------------------------
// Replacement text

namespace {

// A PDF text string: UTF-16BE or UTF-8 after their byte order marks, else PDFDocEncoding (read as
// Windows-1252 for its upper half, which agrees on the letters).
std::u32string textString(const std::string& bytes) {
    std::u16string units;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
        const std::u32string scalars = PDFFont::destinationText(std::string_view(bytes).substr(2));
        return scalars;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        units = text::u16(bytes.substr(3));
    } else {
        for (unsigned char c : bytes) {
            // Only 0x80 to 0x9F need the table; other bytes are their own code point, such as 0xE9
            // for é. A byte without a mapping becomes U+FFFD.
            const std::optional<char32_t> v = c >= 0x80 && c < 0xA0 ? pdf::windows1252Scalar(c) : std::optional<char32_t>(c);
            text::appendCodePoint(units, v.value_or(0xFFFD));
        }
    }
    const std::u16string composed = text::nfkc(units);
    std::u32string out;
    // codePointAt moves i past the code point it read, one or two units, so the loop has no step
    // of its own.
    for (std::size_t i = 0; i < composed.size();) out.push_back(text::codePointAt(composed, i, &i));
    return out;
}

}  // namespace

void PDFInk::openReplacement(const pdf::Object& properties) {
    if (replacement_) return;  // an inner span is part of the outer one's text
    pdf::Object dictionary = properties;
    if (auto name = properties.name()) dictionary = resource("Properties", *name);
    if (!dictionary.isDictionary()) return;
    // An empty ActualText still opens a span; closing it leaves the glyphs in it without text.
    const std::optional<std::string> bytes = dictionary.get("ActualText").bytes();
    if (!bytes) return;
    replacement_ = Replacement{marks_.size(), glyphs_.size(), textString(*bytes)};
}

// Closes the replacement span opened with more than `marks` marks: its first glyph carries the
// replacement text over the box of all its glyphs, and the others carry none.
void PDFInk::closeReplacements(std::size_t marks) {
    if (!replacement_ || replacement_->marks <= marks) return;
    const Replacement r = std::move(*replacement_);
    replacement_.reset();
    std::u32string core = r.text;
    // Taken before the trimming, which drops the outer spaces. " ab " becomes "ab" with afterSpace
    // set on the first glyph and space_ set for the glyph after the span.
    const bool leading = !core.empty() && text::isWhitespaceScalar(core.front());
    const bool trailing = !core.empty() && text::isWhitespaceScalar(core.back());
    while (!core.empty() && text::isWhitespaceScalar(core.front())) core.erase(core.begin());
    while (!core.empty() && text::isWhitespaceScalar(core.back())) core.pop_back();
    if (r.firstGlyph >= glyphs_.size()) return;  // nothing drawn: the text stands for no letter
    Glyph& first = glyphs_[r.firstGlyph];
    for (std::size_t i = r.firstGlyph; i < glyphs_.size(); ++i) {
        // The text now comes from the document's replacement and no longer depends on the font's
        // mapping. The empty string says that a glyph has no text of its own, which differs from
        // text that is missing.
        glyphs_[i].reliable = true;
        glyphs_[i].scalars = std::u32string();
        if (i > r.firstGlyph) first.box = first.box.united(glyphs_[i].box);
    }
    if (!core.empty()) {
        first.scalars = core;
        first.afterSpace = first.afterSpace || leading;
    }
    if (trailing || core.empty()) space_ = true;
}

// ---------------------------------------------------------------------------------------------
// Paths, covers and images

void PDFInk::addPoint(pdf::Point p, bool newSubpath) {
    if (pathPoints_ >= budget_.pathPoints) {
        // An endless path: stop recording it, and let it neither cover nor clip anything certain.
        curved_ = true;
        // endPath clears the point count and curved_, so the next path is recorded again, while
        // unchecked_ stays set.
        unchecked_ = true;
        return;
    }
    // A line without a starting point opens a subpath here, so back() is never called on an empty
    // path.
    if (newSubpath || path_.empty()) path_.emplace_back();
    path_.back().push_back(p);
    ++pathPoints_;
}

std::optional<pdf::Rect> PDFInk::rectangle(std::vector<pdf::Point> points) {
    // The points are a copy, so a closing point that repeats the first can be dropped.
    if (points.size() >= 2 && points.front() == points.back()) points.pop_back();
    if (points.size() != 4) return std::nullopt;
    double xs[4], ys[4];
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return std::nullopt;
        // Rounds to a twentieth of a unit so that small errors do not split an edge: 10 and 10.01
        // both give 200. A shape thinner than that can collapse to one value and is then no
        // rectangle.
        xs[i] = std::round(points[i].x * 20);
        ys[i] = std::round(points[i].y * 20);
    }
    const auto distinct = [](double* v) {
        std::sort(v, v + 4);
        return std::unique(v, v + 4) - v;
    };
    // Four corners must fall on two x and two y values. A quarter turn passes, while a rectangle
    // turned by 30 degrees has more and is rejected. The result below uses the unrounded points.
    if (distinct(xs) != 2 || distinct(ys) != 2) return std::nullopt;
    double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const pdf::Point& p : points) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    return pdf::Rect{x0, y0, x1 - x0, y1 - y0};
}

void PDFInk::addCover(pdf::Rect rect, bool sure) {
    // Paint through a clip made of letters fills those letters: it hides nothing.
    if (state_.clipText > 0) return;
    if (state_.clip) {
        // Paint outside the clip does not reach the page, so only the common part can hide
        // something. When part of the clip is unknown, the cover is kept but not as opaque.
        rect = rect.intersection(*state_.clip);
        if (rect.isEmpty()) return;
    }
    covers_.push_back(Cover{rect, order_, sure && !state_.clipUnknown});
}

// Paint went through the current clip: the glyphs that make it up show.
void PDFInk::painted() {
    // Only entries from clipTextPainted_ on are visited, so repeated paint through one clip costs
    // nothing more. With 3 letters in the clip and 1 handled, letters 1 and 2 follow, counted from
    // 0. Glyphs hidden for another reason than noInk keep it.
    const std::size_t n = std::min(state_.clipText, clipText_.size());
    for (std::size_t i = clipTextPainted_; i < n; ++i) {
        Glyph& g = glyphs_[clipText_[i].first];
        if (g.hidden == Hidden::noInk) g.hidden = clipText_[i].second;
    }
    clipTextPainted_ = std::max(clipTextPainted_, n);
}

void PDFInk::fill() {
    const State& s = state_;
    const LayerState layer = currentLayer();
    if (layer != LayerState::no) painted();
    // Only paint that fully replaces what lies below makes a cover. A fill on an unknown layer
    // still makes one, but not a sure one. Each subpath is judged by itself, so one path can give
    // several covers with the same order.
    if (!curved_ && layer != LayerState::no && s.fillAlpha > 0.97 && s.normalBlend && !s.soft) {
        for (const auto& subpath : path_)
            if (auto r = rectangle(subpath)) addCover(*r, layer == LayerState::yes);
    }
    endPath();
}

void PDFInk::endPath() {
    if (clipNext_) {
        std::optional<pdf::Rect> r;
        if (path_.size() == 1 && !curved_) r = rectangle(path_.front());
        // Clips only ever shrink, hence the intersection. Another shape than a single rectangle
        // leaves the known clip as it is, larger than the real one, and the flag makes later
        // covers unsure.
        if (r) state_.clip = state_.clip ? state_.clip->intersection(*r) : *r;
        else state_.clipUnknown = true;
    }
    clipNext_ = false;
    curved_ = false;
    path_.clear();
    pathPoints_ = 0;
    // Comes after fill has added its covers, so they carry the order from before the step.
    ++order_;
}

void PDFInk::drawImage(const std::optional<pdf::Object>& dictionary) {
    const State& s = state_;
    const LayerState layer = currentLayer();
    if (layer != LayerState::no && s.fillAlpha > 0.02) {
        painted();
        // An image fills the unit square of its user space, so the CTM alone gives its place and
        // size.
        const pdf::Rect rect = s.ctm.apply(pdf::Rect{0, 0, 1, 1});
        const bool unsure = s.fillAlpha < 0.97 || !s.normalBlend || s.soft || layer == LayerState::unknown;
        bool masked = unsure;
        if (dictionary) {
            const pdf::Object& d = *dictionary;
            // A mask of one of these kinds can leave parts of the image open, so text below may
            // show through. IM is the short form of ImageMask in inline images.
            masked = masked || !d.get("SMask").isNull() || !d.get("Mask").isNull() ||
                     d.get("ImageMask").boolean().value_or(false) || d.get("IM").boolean().value_or(false) ||
                     !d.get("SMaskInData").isNull();
        }
        // A turned image's bounding box is larger than the image.
        if (std::fabs(s.ctm.b) > 0.01 && std::fabs(s.ctm.a) > 0.01) masked = true;
        // After a quarter turn a is 0 and the box fits exactly, so such an image can still be a
        // sure cover. The picture area is recorded without the clip.
        addCover(rect, !masked);
        pictures_.push_back(rect);
    }
    ++order_;
}

void PDFInk::drawXObject(std::string_view name) {
    const pdf::Object x = resource("XObject", name);
    if (!x.isStream()) return;
    const std::optional<pdf::Object> dict = x.dictionary();
    if (!dict) return;
    const pdf::Object oc = dict->get("OC");
    const bool marked = oc.isDictionary() || oc.isStream();
    // The object's own layer works like a mark around it, and is taken off again after drawing.
    if (marked) pushMark(layers_.shown(oc));
    const std::optional<std::string> subtype = dict->get("Subtype").name();
    if (subtype == "Image") drawImage(dict);
    else if (subtype == "Form") drawForm(x, *dict);
    if (marked) popMark();
}

std::shared_ptr<const std::string> PDFInk::formContent(const pdf::Object& form) {
    const pdf::Object::ID id = form.identity();
    // Failures are cached as null too, so a damaged form drawn many times is decoded once.
    if (auto it = formContents_.find(id); it != formContents_.end()) return it->second;
    // A form larger than the page's whole budget could never be scanned anyway.
    auto data = form.streamData(std::min(pdf::maxStreamBytes, budget_.contentBytes + 1));
    auto content = data ? std::make_shared<const std::string>(std::move(*data)) : nullptr;
    formContents_.emplace(id, content);
    return content;
}

void PDFInk::drawForm(const pdf::Object& form, const pdf::Object& dictionary) {
    if (depth_ >= maxFormDepth) return;  // a form that draws itself: viewers stop such loops too
    // Forms that each draw several others multiply quickly even within the depth limit, so their
    // total number is limited as well.
    if (forms_ >= maxForms) throw BudgetReached{};
    ++forms_;
    ++depth_;
    State savedState = state_;
    // The form starts with an empty stack, so a surplus Q inside it cannot restore the caller's
    // states. The marks are copied instead, because a layer around the form still applies inside
    // it.
    std::vector<State> savedStack = std::move(saved_);
    const std::size_t savedOverflow = overflowSaves_;
    const pdf::Transform savedTm = tm_, savedTlm = tlm_;
    std::vector<PDFLayers::Shown> savedMarks = marks_;
    const std::size_t savedNo = marksNo_, savedUnknown = marksUnknown_;
    saved_.clear();
    overflowSaves_ = 0;

    const pdf::Object matrix = dictionary.get("Matrix");
    if (matrix.isArray() && matrix.count() == 6) {
        std::vector<double> v(6);
        for (std::size_t i = 0; i < 6; ++i) v[i] = matrix.at(i).number().value_or(0);
        // The form's matrix applies before the caller's CTM. An entry that is not a number counts
        // as 0, and an array of another length is ignored.
        state_.ctm = matrixOf(v).concatenating(state_.ctm);
    }
    std::optional<pdf::Object> resources = dictionary.get("Resources").dictionary();
    // Something is pushed even without Resources, so that the pop below stays paired; lookups then
    // go on to the outer resources.
    resources_.push_back(resources ? *resources : dictionary);

    if (auto content = formContent(form)) run(*content);
    else unchecked_ = true;  // damaged, or larger than the page's whole budget

    resources_.pop_back();
    // Needs the form's glyphs but not its marks: a span opened inside has a higher count than the
    // caller's marks and ends here, while one opened outside goes on.
    closeReplacements(savedMarks.size());
    state_ = std::move(savedState);
    saved_ = std::move(savedStack);
    overflowSaves_ = savedOverflow;
    tm_ = savedTm;
    tlm_ = savedTlm;
    marks_ = std::move(savedMarks);
    marksNo_ = savedNo;
    marksUnknown_ = savedUnknown;
    --depth_;
}

// ---------------------------------------------------------------------------------------------
// The covered pass

void PDFInk::markCovered() {
    if (covers_.empty() || glyphs_.empty()) return;
    CoverGrid grid(covers_, glyphs_, budget_.coverTests);
    for (Glyph& g : glyphs_) {
        // A glyph on an unknown layer is still tested, since an opaque cover settles the matter.
        // The other reasons are already final.
        if (g.hidden && *g.hidden != Hidden::layerUnknown) continue;
        bool opaque = false, any = false;
        // Glyphs marked before the tests ran out keep their result, and the rest stay as they
        // were.
        if (!grid.test(g, opaque, any)) {
            unchecked_ = true;
            return;
        }
        // A sure cover replaces the unknown layer as the reason, but a possible one is noted only
        // where no reason stands yet.
        if (opaque) g.hidden = Hidden::covered;
        else if (any && !g.hidden) g.hidden = Hidden::coveredMaybe;
    }
}

}  // namespace tavrel
