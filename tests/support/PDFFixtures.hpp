#pragma once
// Builds small, exact PDFs for tests on qpdf's writer: objects are written in PDF syntax, so a
// test states precisely the construct it needs. Every file it writes passes `qpdf --check`.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPDF;

namespace corvane::test {

class PDFBuilder {
public:
    PDFBuilder();
    ~PDFBuilder();
    PDFBuilder(const PDFBuilder&) = delete;
    PDFBuilder& operator=(const PDFBuilder&) = delete;

    // Adds an indirect object written in PDF syntax (it may refer to earlier ones as "N 0 R");
    // returns its reference "N 0 R".
    std::string add(std::string_view syntax);
    // Adds a stream holding `data` (stored as given; pass a "/Filter" in `dict` only with matching
    // data) with the entries of the dictionary `dict` (written "<< … >>"); returns its reference.
    std::string addStream(std::string_view data, std::string_view dict = "<< >>");
    // Adds a stream whose data is stored Flate-compressed.
    std::string addCompressedStream(std::string_view data, std::string_view dict = "<< >>");

    // The root of the page tree, a "Pages" node.
    std::string pagesRoot() const;
    // Adds an intermediate "Pages" node under `parent` (the root when empty) with extra entries.
    std::string addPagesNode(std::string_view entries = "", std::string_view parent = "");
    // Adds a page under `parent` (the root when empty). `entries` are the page's own entries, such
    // as "/MediaBox [0 0 612 792] /Contents 4 0 R /Resources << … >>".
    std::string addPage(std::string_view entries, std::string_view parent = "");
    // Adds entries to the catalog (for example "/OCProperties << … >>").
    void setCatalogEntries(std::string_view entries);

    struct Encryption {
        std::string userPassword;   // empty: the file opens without a password
        std::string ownerPassword = "owner";
    };
    // The finished file; encrypted (AES-256) when `encryption` is given.
    std::string bytes(const Encryption* encryption = nullptr);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A font dictionary of a standard font without widths, such as "Helvetica".
std::string standardFont(PDFBuilder& b, std::string_view baseFont);

// A ToUnicode CMap stream mapping single-byte codes to UTF-16BE hex destinations, each given as
// {code, "hex"}, for example {0x58, "D835DC00"}.
std::string toUnicodeCMap(PDFBuilder& b, const std::vector<std::pair<int, std::string>>& map);

// An embedded Type 0 font (Identity-H) over the URW Nimbus Sans OpenType file, with widths, and a
// ToUnicode map when asked. Empty when the font file is missing.
struct EmbeddedFont {
    std::string ref;
    // The content-stream hex string ("<…>") that shows `text` (ASCII) with this font.
    std::string show(std::string_view text) const;
    std::vector<unsigned> glyphs;  // glyph index per ASCII code (0 when the font has none)
    std::map<char32_t, unsigned> byScalar;  // glyph index per character, for embeddedTrueType
    std::map<char32_t, long> advances;      // its advance in thousandths of the size
    // The hex string that draws the characters of `text` (UTF-8) in the order given.
    std::string showScalars(std::string_view text) const;
};
EmbeddedFont embeddedSans(PDFBuilder& b, bool withToUnicode);
// An embedded CID TrueType font (Identity-H, glyph indexes as codes) over a TrueType file such as
// DejaVu Sans, holding the characters of `characters` (UTF-8), with widths and a ToUnicode map.
// Empty when the font file is missing.
EmbeddedFont embeddedTrueType(PDFBuilder& b, const std::string& path, std::string_view characters);

// One US Letter page whose content stream is `content`, with the resources written in
// `resources` (default: Helvetica as /F1).
std::string onePagePDF(std::string_view content, std::string_view resources = "");

}  // namespace corvane::test
