#pragma once
// The one value through which the rest of the system handles an opened file of any kind:
// CSV/TSV, Excel workbook, Word document or the text read from a PDF.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/document/CSVDocument.hpp"
#include "TavrelKit/core/GridCell.hpp"
#include "TavrelKit/document/GridView.hpp"
#include "TavrelKit/pdf/PDFTextDocument.hpp"
#include "TavrelKit/core/TextReplacer.hpp"
#include "TavrelKit/office/Workbook.hpp"
#include "TavrelKit/office/WordDocument.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrel {

enum class FileKind { csv, xlsx, docx, pdf };
std::string_view rawValue(FileKind kind);
std::optional<FileKind> fileKindFromRaw(std::string_view raw);
std::u16string_view title(FileKind kind);
bool isDocument(FileKind kind);

struct Spreadsheet {
    using Content = std::variant<CSVDocument, XLSXDocument, DOCXDocument, PDFTextDocument>;

    // A refusal; what() and message are the sentence the user sees.
    struct Failure : tavrel::Failure {
        enum class Code {
            olderWordDocument,  // .doc
            olderWorkbook,      // .xls
            libreOffice,        // .ods, .odt (and .pages, .numbers), or an OpenDocument package
            notATable,          // neither CSV nor a package: binary bytes
            pdfNeverWritten,
            pdfNeverRestored,
        };
        Failure(Code code, const std::string& sentence) : tavrel::Failure(sentence), message(sentence), code_(code) {}
        Code code() const { return code_; }
        std::string message;

    private:
        Code code_;
    };

    std::u16string fileName;
    Content content;

    // Opens a file's bytes under its name. Throws Spreadsheet::Failure for refusals; the
    // workbook, Word and PDF readers' own failures pass through unchanged; anything else
    // (memory running out) becomes Stopped.
    Spreadsheet(std::string data, std::u16string fileName);
    // Wraps a PDF already read.
    Spreadsheet(PDFTextDocument pdf, std::u16string fileName);

    static bool isPDF(std::string_view data, std::u16string_view fileName);

    FileKind kind() const;
    const PDFTextDocument* pdf() const;
    std::vector<std::u16string> sheetNames() const;
    // The index must name an existing sheet (an unknown one gives an empty grid).
    Grid grid(std::size_t sheet) const;
    // The same grid read in place, without copying the texts of a CSV or workbook; valid
    // while this document lives unchanged.
    GridView gridView(std::size_t sheet) const;
    int64_t dataRowCount() const;
    std::vector<std::u16string> warnings() const;
    std::vector<std::u16string> looseSharedStrings() const;
    // The rewritten file's bytes. Throws.
    std::string rewritten(const TextReplacer& replacer) const;

    using Reply = UnitReply;
    using Replier = UnitReplier;
    using ReplierMaker = UnitReplierMaker;
    struct Rewritten {
        std::string data;
        int64_t count = 0;  // the replies' counts added up
    };
    // The bytes rewritten() gives with the repliers' answers, the units rewritten on every core
    // (Parallel.hpp). A replier answers from the unit's address and text alone, so that which
    // thread asks it, and when, changes nothing; each unit is asked once. Throws as rewritten().
    Rewritten rewrittenInParallel(const ReplierMaker& makeReplier) const;

private:
    std::string rewrittenUnguarded(const TextReplacer& replacer) const;
    Rewritten rewrittenInParallelUnguarded(const ReplierMaker& makeReplier) const;
};

// The lower-cased extension after the last "." of the name's last path component, or "".
std::u16string pathExtension(std::u16string_view fileName);
// The name without its last extension.
std::u16string deletingPathExtension(std::u16string_view fileName);

}  // namespace tavrel
