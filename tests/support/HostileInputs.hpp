#pragma once
// Small crafted files that once crashed, hung or exhausted the readers: a page tree too deep
// for a recursive walk, pages whose drawing multiplies, packages that inflate into millions of
// cells or paragraphs, and CSV shapes that grew per character. Made at run time (the large
// ones are never committed); the tests and the hostile-input benchmark share them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

// A PDF whose page tree is a chain of `levels` single-kid "Pages" nodes above its one page.
std::string deepPageTreePDF(int levels);
// A one-page PDF whose page draws a form `fanout` times, that form the next one `fanout` times,
// and so on `levels` forms deep; the last draws a line of text.
std::string nestedFormsPDF(int levels, int fanout);
// A one-page PDF whose "Contents" lists one small text stream `times` times.
std::string repeatedContentsPDF(int times);

// A ZIP package of the given parts, each part's bytes made by `write` in pieces and deflated as
// they come, so a part may inflate to far more than the package holds.
struct StreamedPart {
    std::string path;
    std::function<void(const std::function<void(std::string_view)>& put)> write;
};
std::string streamedPackage(const std::vector<StreamedPart>& parts);

// A workbook whose one sheet holds `cells` cells "<c><v>1</v></c>" in rows of 1,000.
std::string cellBombXLSX(std::uint64_t cells);
// A Word document whose body holds `paragraphs` paragraphs of one short word each.
std::string paragraphBombDOCX(std::uint64_t paragraphs);

// CSV shapes: one header line of `bytes` letters and no rows; one line of `fields` empty fields
// (commas only); a header, then one row whose free-text cell holds `bytes` of words.
std::string longHeaderCSV(std::size_t bytes);
std::string emptyFieldsCSV(std::size_t fields);
std::string bigCellCSV(std::size_t bytes);

// Every input above at the size that once failed, by name, for the benchmark.
struct HostileInput {
    std::string name;      // e.g. "deep-page-tree.pdf"
    std::function<std::string()> make;
};
std::vector<HostileInput> hostileInputs();

}  // namespace corvane::test
