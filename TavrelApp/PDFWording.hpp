#pragma once
// Every text about PDFs in one place: the PDF reader reports facts, reasons and counts, and
// these turn them into the sentences the user reads.

#include "TavrelKit/pdf/PDFTextDocument.hpp"

#include <QString>

#include <cstdint>
#include <vector>

namespace corvane {

struct PDFWording {
    PDFWording() = delete;

    // Constants: translated once, on first use.
    static const QString& hiddenWordsTitle();
    static const QString& unsureWordsTitle();
    static const QString& leaveThemOutText();
    static const QString& includeThemText();
    static const QString& includeHiddenText();
    static const QString& leaveHiddenOutText();
    static const QString& showWordsText();
    static const QString& hideWordsText();
    static const QString& chooseUnsureFirstText();
    static const QString& stopText();
    static const QString& swapAndCopyTextTitle();
    static const QString& textCopyFailedTitle();
    static const QString& pdfColumnsExplanation();
    static const QString& copiedTextExplanation();
    static const QString& pdfCannotBeRestoredText();

    // Builders: translated at each call.
    static QString pagesLabel(const std::vector<int64_t>& pages);
    static QString hiddenWordsNote(const tavrel::PDFTextDocument& pdf);
    static QString unsureWordsNote(const tavrel::PDFTextDocument& pdf);
    static QString hiddenReasonPhrase(tavrel::PDFHidden::Reason reason);
    static QString hiddenWordLabel(int64_t page, tavrel::PDFHidden::Reason reason);
    static QString pdfFactText(const tavrel::PDFTextDocument::Fact& fact);
    static QString pdfFailureMessage(tavrel::PDFTextDocument::Failure::Reason reason);
    static QString readingProgressText(int64_t page, int64_t of);
    static QString copiedTextTitle(int64_t count);
};

}  // namespace corvane
