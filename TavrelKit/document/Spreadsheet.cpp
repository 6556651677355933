/*
 * Opens a file's bytes as CSV, Excel, Word or PDF and offers the same questions and rewriting for
 * all of them. open() picks the reader once, from the name and the leading bytes, and the result
 * is held in a variant; the methods then branch on the type it holds. Sheet indexes follow the
 * order of sheetNames(), where a Word or PDF part counts as a sheet. Rewriting is left to each
 * format's own writer, and a PDF is refused.
 */
#include "TavrelKit/document/Spreadsheet.hpp"

#include "TavrelKit/office/ZipArchive.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <unordered_set>

namespace tavrel {
namespace {

// Joins several lambdas into one callable, so std::visit picks the one for the held type. A type
// with no matching lambda is a compile error, which points out these places when a format is
// added.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// One non-blank row is taken off as the header: five give 4, and an empty grid gives 0, not -1.
int64_t countDataRows(const GridView& grid) {
    int64_t rows = 0;
    for (const auto row : grid)
        if (!row.isBlank()) ++rows;
    return std::max<int64_t>(rows - 1, 0);
}

const char* const libreOfficeFiles = "LibreOffice files (.ods, .odt): save them as Excel (.xlsx) or Word (.docx) first.";

// The order of the tests decides. A PDF is known by name or content, then the known extensions
// settle the matter, and only other names, .csv among them, are judged by their bytes. `data` is
// moved only in a return, so the later tests still see it whole.
Spreadsheet::Content open(std::string data, std::u16string_view fileName) {
    if (Spreadsheet::isPDF(data, fileName)) return PDFTextDocument::read(data);
    const std::u16string ext = pathExtension(fileName);
    if (ext == u"xlsx" || ext == u"xlsm") return XLSXDocument(std::move(data));
    if (ext == u"docx" || ext == u"docm" || ext == u"dotx") return DOCXDocument(std::move(data));
    if (ext == u"doc")
        throw Spreadsheet::Failure(Spreadsheet::Failure::Code::olderWordDocument, "Older .doc documents need saving as .docx first (File › Save As in Word or LibreOffice).");
    // LibreOffice opens Pages and Numbers files too, so the same advice serves them here.
    if (ext == u"ods" || ext == u"odt" || ext == u"pages" || ext == u"numbers") throw Spreadsheet::Failure(Spreadsheet::Failure::Code::libreOffice, libreOfficeFiles);
    if (ext == u"xls") throw Spreadsheet::Failure(Spreadsheet::Failure::Code::olderWorkbook, "Older .xls workbooks need saving as .xlsx or CSV first (File › Save As in Excel).");
    // The signature of a ZIP entry, so a package is recognised even under a wrong or missing
    // extension. One that is neither OpenDocument nor Word goes to the workbook reader.
    if (data.size() >= 4 && data.compare(0, 4, "PK\x03\x04", 4) == 0) {
        bool word = false, openDocument = false;
        try {
            const ZipArchive archive(data);
            word = archive.entry(u"word/document.xml").has_value();
            // An OpenDocument package names its kind in a first, stored part "mimetype".
            if (auto mimetype = archive.entry(u"mimetype"); mimetype && mimetype->size < 100)
                openDocument = archive.contents(*mimetype).starts_with("application/vnd.oasis.opendocument.");
        } catch (const ZipArchive::Failure&) {
            // Not readable as an archive here: the workbook reader says why in its own words.
        }
        if (openDocument) throw Spreadsheet::Failure(Spreadsheet::Failure::Code::libreOffice, libreOfficeFiles);
        if (word) return DOCXDocument(std::move(data));
        return XLSXDocument(std::move(data));
    }
    const bool utf16Mark = data.size() >= 2 && ((data[0] == '\xFF' && data[1] == '\xFE') || (data[0] == '\xFE' && data[1] == '\xFF'));
    // Zero bytes are normal in UTF-16, where "A" is 41 00 or 00 41, so they count against a file
    // at once only if it has no byte order mark.
    const bool nul = data.find('\0') != std::string::npos;
    // A UTF-16 text holding U+0000 would be written back as UTF-8 with NUL bytes, a copy that
    // could never be opened again to restore it.
    if (nul && (!utf16Mark || CSVDocument::decodeText(data).text.find(u'\0') != std::u16string::npos))
        throw Spreadsheet::Failure(Spreadsheet::Failure::Code::notATable, "“" + text::utf8(fileName) + "” isn’t a CSV or Excel file.");
    return CSVDocument(data);
}

}  // namespace

// The array is indexed by the enum's value, so it must follow the order of FileKind, as must the
// one in title().
std::string_view rawValue(FileKind kind) {
    static constexpr std::string_view raw[] = {"csv", "xlsx", "docx", "pdf"};
    return raw[static_cast<int>(kind)];
}

// The match is exact: "csv" is found, "CSV" is not.
std::optional<FileKind> fileKindFromRaw(std::string_view raw) {
    for (FileKind k : {FileKind::csv, FileKind::xlsx, FileKind::docx, FileKind::pdf})
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

std::u16string_view title(FileKind kind) {
    static constexpr std::u16string_view titles[] = {u"CSV", u"Excel workbook", u"Word document", u"PDF"};
    return titles[static_cast<int>(kind)];
}

bool isDocument(FileKind kind) { return kind == FileKind::docx || kind == FileKind::pdf; }

// Only the last path component counts, and a dot at its start is no extension: "in/Book.XLSX"
// gives "xlsx", while ".csv" and "v1.2/notes" give nothing.
std::u16string pathExtension(std::u16string_view fileName) {
    std::size_t slash = fileName.rfind(u'/');
    std::u16string_view last = slash == std::u16string_view::npos ? fileName : fileName.substr(slash + 1);
    std::size_t dot = last.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0) return {};
    return text::lowercased(last.substr(dot + 1));
}

// The folder part is kept and only the last extension goes: "in/a.tar.gz" becomes "in/a.tar". A
// dot in a folder name or at the start of the file name leaves the name unchanged.
std::u16string deletingPathExtension(std::u16string_view fileName) {
    std::size_t slash = fileName.rfind(u'/');
    std::size_t base = slash == std::u16string_view::npos ? 0 : slash + 1;
    std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string_view::npos || dot <= base) return std::u16string(fileName);
    return std::u16string(fileName.substr(0, dot));
}

// The second initialiser reads `fileName`, so that member must be declared before `content` in the
// class: members are initialised in order of declaration, not in the order written here. `name`
// has been moved from by then.
Spreadsheet::Spreadsheet(std::string data, std::u16string name)
    : fileName(std::move(name)),
      content(guarded(Stopped::Stage::opening, [&] { return open(std::move(data), fileName); })) {}

// For a PDF that has already been read; open() and its tests are skipped.
Spreadsheet::Spreadsheet(PDFTextDocument pdf, std::u16string name) : fileName(std::move(name)), content(std::move(pdf)) {}

bool Spreadsheet::isPDF(std::string_view data, std::u16string_view name) {
    return pathExtension(name) == u"pdf" || data.substr(0, 5) == "%PDF-";
}

// A plain cast of the variant's index, so the variant's types and FileKind must list the formats
// in the same order.
FileKind Spreadsheet::kind() const { return static_cast<FileKind>(content.index()); }

const PDFTextDocument* Spreadsheet::pdf() const { return std::get_if<PDFTextDocument>(&content); }

std::vector<std::u16string> Spreadsheet::sheetNames() const {
    return std::visit(Overloaded{
                          [&](const CSVDocument&) { return std::vector<std::u16string>{deletingPathExtension(fileName)}; },
                          [](const XLSXDocument& x) {
                              std::vector<std::u16string> names;
                              for (const auto& s : x.sheets) names.push_back(s.name);
                              return names;
                          },
                          [](const DOCXDocument& d) {
                              std::vector<std::u16string> names;
                              for (const auto& p : d.parts) names.push_back(p.name);
                              return names;
                          },
                          [](const PDFTextDocument& p) {
                              std::vector<std::u16string> names;
                              for (const auto& part : p.parts) names.push_back(part.name);
                              return names;
                          },
                      },
                      content);
}

// A sheet index past the end gives an empty grid for a workbook or Word file. A CSV has a single
// sheet and ignores the index.
Grid Spreadsheet::grid(std::size_t sheet) const {
    return std::visit(Overloaded{
                          [](const CSVDocument& c) { return GridView(c).grid(); },
                          [&](const XLSXDocument& x) { return sheet < x.sheets.size() ? x.grid(sheet) : Grid{}; },
                          [&](const DOCXDocument& d) { return sheet < d.parts.size() ? d.grid(sheet) : Grid{}; },
                          [&](const PDFTextDocument& p) { return p.grid(sheet); },
                      },
                      content);
}

// CSV and workbook views are made directly from the document; the other two kinds have to build a
// Grid first.
GridView Spreadsheet::gridView(std::size_t sheet) const {
    if (const auto* c = std::get_if<CSVDocument>(&content)) return GridView(*c);
    if (const auto* x = std::get_if<XLSXDocument>(&content)) return GridView(*x, sheet);
    return GridView(grid(sheet));
}

// The unit depends on the format: cells for a PDF, paragraphs for Word, non-blank rows below the
// header for the rest. A workbook whose sheets have 4 and 1 non-blank rows counts 3 + 0 = 3.
int64_t Spreadsheet::dataRowCount() const {
    if (const auto* p = pdf()) {
        int64_t cells = 0;
        for (const auto& part : p->parts) cells += static_cast<int64_t>(PDFTextDocument::cells(part.paragraphs).size());
        return cells;
    }
    if (const auto* d = std::get_if<DOCXDocument>(&content)) {
        int64_t paragraphs = 0;
        for (const auto& part : d->parts) paragraphs += static_cast<int64_t>(part.paragraphs.size());
        return paragraphs;
    }
    int64_t total = 0;
    const std::size_t sheets = sheetNames().size();
    for (std::size_t i = 0; i < sheets; ++i) total += countDataRows(gridView(i));
    return total;
}

std::vector<std::u16string> Spreadsheet::warnings() const {
    if (const auto* x = std::get_if<XLSXDocument>(&content)) return x->warnings;
    if (const auto* d = std::get_if<DOCXDocument>(&content)) return d->warnings;
    return {};
}

// Finds shared strings that no cell on any sheet points to, text that is in the file but that the
// grids don't show. Every used index is marked first, then the unmarked strings are returned in
// table order. A cell index that is negative or past the table marks nothing.
std::vector<std::u16string> Spreadsheet::looseSharedStrings() const {
    const auto* x = std::get_if<XLSXDocument>(&content);
    if (!x) return {};
    std::vector<bool> used(x->shared.size());
    for (const auto& sheet : x->sheets)
        for (const auto& cell : sheet.cells)
            if (const auto* s = std::get_if<XLSXDocument::Cell::Shared>(&cell.source))
                if (s->index >= 0 && std::uint64_t(s->index) < used.size()) used[std::size_t(s->index)] = true;
    std::vector<std::u16string> loose;
    for (std::size_t i = 0; i < x->shared.size(); ++i)
        if (!used[i]) loose.emplace_back(x->shared[i].text.str());
    return loose;
}

std::string Spreadsheet::rewritten(const TextReplacer& replacer) const {
    return guarded(Stopped::Stage::working, [&] { return rewrittenUnguarded(replacer); });
}

// Does the work without the guard, so that both rewritten() and the parallel path, which has a
// guard of its own, can call it.
std::string Spreadsheet::rewrittenUnguarded(const TextReplacer& replacer) const {
    return std::visit(Overloaded{
                          [&](const CSVDocument& c) {
                              // Written straight from the replies: no copy of the document's texts.
                              return c.data([&](std::size_t row, std::size_t column, const std::u16string& text) {
                                  // A CSV is a single sheet, so its cells are addressed with sheet
                                  // 0.
                                  return replacer(CellRef{0, static_cast<int64_t>(row), static_cast<int64_t>(column)}, text);
                              });
                          },
                          [&](const XLSXDocument& x) { return x.rewritten(replacer); },
                          [&](const DOCXDocument& d) { return d.rewritten(replacer); },
                          [](const PDFTextDocument&) -> std::string {
                              throw Spreadsheet::Failure(Spreadsheet::Failure::Code::pdfNeverWritten, "Corvane never writes a PDF. Its text is copied instead.");
                          },
                      },
                      content);
}

Spreadsheet::Rewritten Spreadsheet::rewrittenInParallel(const ReplierMaker& makeReplier) const {
    return guarded(Stopped::Stage::working, [&] { return rewrittenInParallelUnguarded(makeReplier); });
}

// Each format's writer takes the maker, not one finished replier, and reports its own count along
// with the bytes.
Spreadsheet::Rewritten Spreadsheet::rewrittenInParallelUnguarded(const ReplierMaker& makeReplier) const {
    if (const auto* c = std::get_if<CSVDocument>(&content)) {
        CSVDocument::Written written = c->data(makeReplier);
        return {std::move(written.data), written.count};
    }
    if (const auto* x = std::get_if<XLSXDocument>(&content)) {
        XLSXDocument::Written written = x->rewritten(makeReplier);
        return {std::move(written.data), written.count};
    }
    if (const auto* d = std::get_if<DOCXDocument>(&content)) {
        DOCXDocument::Written written = d->rewritten(makeReplier);
        return {std::move(written.data), written.count};
    }
    // The empty replacer is never called, because the PDF branch throws before using it.
    return {rewrittenUnguarded(TextReplacer()), 0};  // a PDF: refused there
}

}  // namespace tavrel
