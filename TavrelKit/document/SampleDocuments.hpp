#pragma once
// Small sample files holding made-up personal data: a PDF, a Word document and a workbook.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

// A classic PDF of the given object bodies (object i + 1 is bodies[i]; object 1 is the catalog)
// with an exact cross-reference table; `trailer` holds further entries of the trailer dictionary.
std::string pdfOfObjects(const std::vector<std::string>& bodies, std::string_view trailer = {},
                         std::string_view header = "%PDF-1.7\n");

// A PDF 1.7 file written by hand: two standard fonts (F1 regular, F2 bold), Letter pages.
struct SamplePDF {
    std::vector<std::u16string> pages;  // one content stream per page
    std::u16string resources;           // extra entries in each page's resource dictionary
    std::u16string pageEntries;         // extra entries at the end of each page dictionary
    std::u16string catalog;             // extra entries at the end of the catalog
    std::vector<std::u16string> extra;  // further objects, numbered from firstExtra on
    std::u16string trailer;             // extra entries at the end of the trailer

    static constexpr int firstExtra = 6;

    SamplePDF() = default;
    explicit SamplePDF(std::vector<std::u16string> pageStreams) : pages(std::move(pageStreams)) {}

    static std::u16string text(std::u16string_view text, double x, double y, double size,
                               std::u16string_view color, bool bold, std::u16string_view before);
    static std::u16string lines(const std::vector<std::u16string>& lines, double x, double y, double size,
                                double step);
    std::string data() const;

    static const SamplePDF& intake();
};

struct SampleDocument {
    struct Run {
        std::u16string text;
        bool bold = false;
    };
    using Paragraph = std::vector<Run>;

    static const std::vector<Paragraph>& memo();
    static std::string make(const std::vector<Paragraph>& paragraphs,
                            const std::vector<std::vector<std::u16string>>& table, std::u16string_view header,
                            const std::optional<std::u16string>& deleted, const std::optional<std::u16string>& author);
};

struct SampleWorkbook {
    struct Formula {
        std::u16string header;
        // 1-based row number → (formula text, cached value text); must be thread-safe.
        std::function<std::pair<std::u16string, std::u16string>(int64_t)> make;
    };

    static std::string make(std::u16string_view sheetName, const std::vector<std::vector<std::u16string>>& rows,
                            const std::optional<Formula>& formula);
    // A finite number written in plain decimal notation (what a number cell may hold).
    static bool isNumberText(std::u16string_view text);
};

}  // namespace tavrel
