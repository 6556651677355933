#pragma once
// Walks the content stream of one PDF page, and of the forms it draws, and records what the page
// paints without drawing it: every shown character code placed in page space with its size,
// direction, fill colour and drawing order; every filled rectangle and image that may hide text
// drawn before it; the area of every image. Text that leaves no ink, lies in a layer that is off,
// is too small, or sits under a later cover is marked with the reason.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TavrelKit/pdf/PDFFonts.hpp"
#include "TavrelKit/pdf/PDFLayers.hpp"
#include "TavrelKit/pdf/backend/PDFContent.hpp"
#include "TavrelKit/pdf/backend/PDFGeometry.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"

namespace tavrel {

// The fill colour of text.
struct PDFColor {
    double r = 0, g = 0, b = 0;

    // Gray (1 component), RGB (3) or CMYK (4) operands, in operand order; none for other counts.
    static std::optional<PDFColor> fromComponents(const std::vector<double>& components);
    friend bool operator==(const PDFColor&, const PDFColor&) = default;
};

class PDFInk {
public:
    // Why a glyph does not show, or may not, as far as the content stream tells.
    enum class Hidden : int { noInk = 0, layerOff = 1, tiny = 2, covered = 3, layerUnknown = 4, coveredMaybe = 5 };

    // One shown character code in page space (default user space, points).
    struct Glyph {
        pdf::Point center, low, high;  // on the vertical middle line, 0.3, 0.06 and 0.48 em above the baseline
        pdf::Point origin;             // on the baseline
        double size = 0;               // font size on the page
        double width = 0;              // advance along the baseline on the page
        std::optional<std::u32string> scalars;  // none when the font gives no text
        int64_t order = 0;             // drawing order of the string
        std::optional<Hidden> hidden;
        std::optional<PDFColor> color;  // only where certain
        bool reliable = true;          // the font's decoding is trusted
        double angle = 0;              // degrees, counter-clockwise
        bool afterSpace = false;       // the code before it on this page was whitespace
        pdf::Rect box;                 // the glyph cell's bounding box
    };

    // An area painted over earlier marks.
    struct Cover {
        pdf::Rect rect;
        int64_t order = 0;
        bool opaque = false;  // surely hides what lies below; false: it may
    };

    // The graphics and text state that "q" saves and "Q" restores.
    struct State {
        pdf::Transform ctm;
        std::optional<PDFColor> fill = PDFColor{};
        int fillComponents = 1;
        double fillAlpha = 1;
        double strokeAlpha = 1;
        bool soft = false;
        bool normalBlend = true;
        std::shared_ptr<PDFFont> font;
        double size = 0;
        double charSpace = 0;
        double wordSpace = 0;
        double scale = 1;
        double leading = 0;
        double rise = 0;
        int mode = 0;
        std::optional<pdf::Rect> clip;
        bool clipUnknown = false;
        std::size_t clipText = 0;  // entries of the clip-text list that this state's clip holds
    };

    // How much one page may cost. A page that reaches a limit is not fully checked: the scan stops
    // (or, for the state stack and the path, stops growing) and `unchecked()` says so. So is a page
    // with a content stream that cannot be decoded.
    struct Budget {
        int64_t operations = 5'000'000;       // operators and TJ elements, forms included
        std::size_t contentBytes = 128u << 20;  // content bytes scanned, each form draw counted again
        std::size_t glyphs = 100'000;        // a dense page holds some 10,000
        std::size_t pathPoints = 1'000'000;   // points of one path
        std::size_t savedStates = 16'384;     // "q" nesting
        int64_t coverTests = 100'000'000;     // glyph-against-cover tests of the covered pass
    };

    // Form nesting and the number of forms entered per page.
    static constexpr int maxFormDepth = 12;
    static constexpr int maxForms = 20'000;

    // `fonts` is the document's font cache; without one the interpreter keeps its own.
    explicit PDFInk(PDFLayers layers, std::shared_ptr<PDFFontCache> fonts = nullptr);
    PDFInk(PDFLayers layers, std::shared_ptr<PDFFontCache> fonts, Budget budget);

    // Scans the page's content (and the forms it draws).
    void scan(const pdf::Page& page);
    // Scans decoded content whose names resolve in `resources` (a dictionary).
    void scanContent(std::string_view content, const pdf::Object& resources);
    // Marks the glyphs that a later cover hides; run once after the scan.
    void markCovered();

    const std::vector<Glyph>& glyphs() const { return glyphs_; }
    const std::vector<Cover>& covers() const { return covers_; }
    const std::vector<pdf::Rect>& pictures() const { return pictures_; }
    // The page reached its budget and was not checked to the end.
    bool unchecked() const { return unchecked_; }
    // The page costs more than its budget allows (operations, content bytes, glyphs or forms
    // entered): the scan stopped early, and no other reader should be handed the page either.
    bool overBudget() const { return overBudget_; }
    // Forms entered on this page.
    int forms() const { return forms_; }

    // A subpath as a rectangle: four corners on two x and two y values (to 1/20 point).
    static std::optional<pdf::Rect> rectangle(std::vector<pdf::Point> points);

private:
    struct BudgetReached {};
    enum class LayerState { yes, no, unknown };

    void run(std::string_view content);
    void perform(const pdf::Operation& op);
    bool spend(std::size_t contentBytes);
    pdf::Object resource(std::string_view category, std::string_view name) const;
    void setFont(const pdf::Object& dictionary, double size);
    void applyExtGState(std::string_view name);
    void show(const std::string& bytes);
    void nextLine();
    void moveLine(double tx, double ty);
    void fill();
    void endPath();
    void painted();
    void addPoint(pdf::Point p, bool newSubpath);
    void addCover(pdf::Rect rect, bool sure);
    void drawImage(const std::optional<pdf::Object>& dictionary);
    void drawXObject(std::string_view name);
    void drawForm(const pdf::Object& form, const pdf::Object& dictionary);
    void pushMark(PDFLayers::Shown shown);
    void popMark();
    void openReplacement(const pdf::Object& properties);
    void closeReplacements(std::size_t marks);
    LayerState currentLayer() const;
    std::shared_ptr<const std::string> formContent(const pdf::Object& form);

    // Results.
    std::vector<Glyph> glyphs_;
    std::vector<Cover> covers_;
    std::vector<pdf::Rect> pictures_;
    // Interpreter state.
    State state_;
    std::vector<State> saved_;
    std::size_t overflowSaves_ = 0;  // "q" past the stack's limit, matched by "Q" without restoring
    pdf::Transform tm_, tlm_;
    std::vector<std::vector<pdf::Point>> path_;
    std::size_t pathPoints_ = 0;
    bool curved_ = false;
    bool clipNext_ = false;
    std::vector<PDFLayers::Shown> marks_;
    std::size_t marksNo_ = 0, marksUnknown_ = 0;
    // An open marked-content span whose replacement text ("ActualText") stands for its glyphs:
    // the marks open with it, its first glyph and the text. Only the outermost one counts.
    struct Replacement {
        std::size_t marks = 0;
        std::size_t firstGlyph = 0;
        std::u32string text;
    };
    std::optional<Replacement> replacement_;
    // Glyphs drawn only into the clip (rendering mode 7), with the reason each would have if it
    // left ink: whatever is painted through that clip afterwards makes them show.
    std::vector<std::pair<std::size_t, std::optional<Hidden>>> clipText_;
    std::size_t clipTextPainted_ = 0;  // leading entries already painted through
    int64_t order_ = 0;
    bool space_ = true;
    int depth_ = 0;
    int forms_ = 0;
    PDFLayers layers_;
    std::shared_ptr<PDFFontCache> fonts_;
    std::vector<pdf::Object> resources_;  // outermost first
    // Decoded form content by form (forms are streams, hence indirect objects with stable identities).
    std::unordered_map<pdf::Object::ID, std::shared_ptr<const std::string>, pdf::ObjectIDHash> formContents_;
    Budget budget_;
    int64_t operations_ = 0;
    std::size_t contentBytes_ = 0;
    bool unchecked_ = false;
    bool overBudget_ = false;
};

}  // namespace tavrel
