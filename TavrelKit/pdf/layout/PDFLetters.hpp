#pragma once
// The records the PDF reader's stages hand to one another: one readable letter of a page with the
// verdict on whether it shows, a run of words that does not show (or may not), and what one page
// gives to the document pass. Also the one text rule every letter passes through.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// A rectangle in page space (points, origin at the lower-left corner, y upward) by origin and
// size. The accessors read it standardized, so a negative width or height is harmless.
struct PDFRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return width < 0 ? x + width : x; }
    double maxX() const { return width < 0 ? x : x + width; }
    double minY() const { return height < 0 ? y + height : y; }
    double maxY() const { return height < 0 ? y : y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    // The smallest rectangle holding both.
    PDFRect united(const PDFRect& o) const;
    friend bool operator==(const PDFRect&, const PDFRect&) = default;
};

// One run of words on one page that does not show, or may not.
struct PDFHidden {
    // Why a letter does not show, or may not; declaration order is the listing order.
    enum class Reason { noInk, layerOff, tiny, offPage, covered, unseen, faint, layerMaybe, coveredMaybe };
    static constexpr std::array<Reason, 9> allReasons{Reason::noInk,   Reason::layerOff,   Reason::tiny,
                                                      Reason::offPage, Reason::covered,    Reason::unseen,
                                                      Reason::faint,   Reason::layerMaybe, Reason::coveredMaybe};

    int64_t page = 1;  // counts from 1
    Reason reason = Reason::noInk;
    std::u16string text;

    PDFHidden() = default;
    PDFHidden(int64_t page, Reason reason, std::u16string text)
        : page(page), reason(reason), text(std::move(text)) {}
    friend bool operator==(const PDFHidden&, const PDFHidden&) = default;
};

// The stored name of a reason (its case name) and back; a name that is no reason gives nothing.
std::string_view rawValue(PDFHidden::Reason reason);
std::optional<PDFHidden::Reason> hiddenReasonFromRaw(std::string_view raw);
// The English phrase of a reason, as in "under a box or picture".
std::u16string_view english(PDFHidden::Reason reason);

// One readable letter of a page, in the space of the page as shown (rotation applied).
struct PDFLetter {
    // Whether the letter can be seen: hidden or unsure carry their reason.
    class Shown {
    public:
        enum class Kind { hidden, unsure, yes };

        Shown() = default;
        static Shown hidden(PDFHidden::Reason r) { return Shown(Kind::hidden, r); }
        static Shown unsure(PDFHidden::Reason r) { return Shown(Kind::unsure, r); }
        static Shown yes() { return Shown(); }

        Kind kind() const { return kind_; }
        // The reason of a hidden or unsure letter; nothing for one that shows.
        std::optional<PDFHidden::Reason> reason() const {
            if (kind_ == Kind::yes) return std::nullopt;
            return reason_;
        }
        friend bool operator==(const Shown& a, const Shown& b) {
            return a.kind_ == b.kind_ && (a.kind_ == Kind::yes || a.reason_ == b.reason_);
        }

    private:
        Shown(Kind k, PDFHidden::Reason r) : kind_(k), reason_(r) {}
        Kind kind_ = Kind::yes;
        PDFHidden::Reason reason_ = PDFHidden::Reason::noInk;
    };

    std::u16string text;  // after PDFPageReader::expanded; one glyph may give several characters
    PDFRect rect;
    double size = 0;        // points, as drawn
    double baseline = 0;    // y of the baseline
    bool afterSpace = false;  // a space stands before this letter
    double angle = 0;       // degrees counter-clockwise, in (-180, 180]
    Shown shown;
};

namespace PDFPageReader {

// What one page gives to the document pass.
struct Page {
    std::vector<PDFLetter> letters;  // drawing order, or the order of the page text
    PDFRect box;                     // the crop box as shown: origin (0, 0), turned pages swap the sides
    bool bigPicture = false;         // one picture covers more than half of the box
    int64_t unmatched = 0;           // page-text characters no drawn glyph matched
    int64_t letterCount = 0;
    int64_t unreadable = 0;
    // Not every letter could be checked against what is drawn: the page could not be drawn, its
    // content was too costly to follow to the end, or its text fell far short of its glyphs.
    bool unchecked = false;
    // The page cost more than the interpreter's budget: read only from the glyphs scanned before
    // the stop, never from the page text or a drawing (so `unchecked` too).
    bool overBudget = false;
};

// Latin ligatures (U+FB00…U+FB06) spelled out; hyphen, non-breaking hyphen and soft hyphen as "-".
std::u16string expanded(std::u16string_view text);

}  // namespace PDFPageReader

}  // namespace tavrel

template <>
struct std::hash<tavrel::PDFHidden> {
    std::size_t operator()(const tavrel::PDFHidden& h) const noexcept {
        std::size_t v = std::hash<std::u16string>{}(h.text);
        v ^= std::hash<int64_t>{}(h.page) + 0x9e3779b97f4a7c15ULL + (v << 6) + (v >> 2);
        v ^= std::hash<int>{}(static_cast<int>(h.reason)) + 0x9e3779b97f4a7c15ULL + (v << 6) + (v >> 2);
        return v;
    }
};
