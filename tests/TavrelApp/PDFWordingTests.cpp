/*
 * Checks the app's English sentences about PDFs word for word. The first test compares built
 * sentences with literals, chosen so that singular and plural, page lists and both choices about
 * hidden words are covered. The second holds the app's wording against the engine's own English
 * for the same values, so a sentence changed on one side only makes it fail.
 */
#include "TavrelApp/PDFWording.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using tavrel::PDFHidden;
using tavrel::PDFTextDocument;
using Fact = PDFTextDocument::Fact;
using FailureReason = PDFTextDocument::Failure::Reason;

// The expected texts hold curly quotes and ellipses, so they are decoded as UTF-8 before being
// compared with a QString.
QString u8(const char* text) { return QString::fromUtf8(text); }

// Makes a document whose notes count the given numbers of words: 3 becomes the single entry "w w
// w". Zero adds no entry, so that list stays empty.
PDFTextDocument withWords(int hidden, int unsure, bool keepHidden) {
    PDFTextDocument pdf;
    std::u16string words;
    for (int i = 0; i < hidden; ++i) words += (i ? u" w" : u"w");
    if (hidden) pdf.hidden.push_back(PDFHidden(1, PDFHidden::Reason::noInk, words));
    // The buffer is used twice; without clearing it, the unsure count would include the hidden
    // words.
    words.clear();
    for (int i = 0; i < unsure; ++i) words += (i ? u" w" : u"w");
    if (unsure) pdf.unsure.push_back(PDFHidden(2, PDFHidden::Reason::faint, words));
    pdf.choice.keepHidden = keepHidden;
    return pdf;
}

TEST(PDFWording, BuildsItsSentencesExactly) {
    // One takes the singular and zero the plural, down to "it" and "them" later in the sentence.
    // Large numbers are written without a group separator, as in 1200 and 12000.
    const std::pair<QString, const char*> cases[] = {
        {PDFWording::pagesLabel({7}), "Page 7"},
        {PDFWording::pagesLabel({2, 5, 9}), "Pages 2, 5, 9"},
        {PDFWording::pagesLabel({1200}), "Page 1200"},
        {PDFWording::hiddenWordsNote(withWords(1, 0, false)),
         "1 word that doesn’t show is left out of the text, so pasting it into an AI chat won’t give it away. The "
         "PDF still holds it."},
        {PDFWording::hiddenWordsNote(withWords(3, 0, true)),
         "3 words that don’t show are included, because you chose to. An AI chat you paste the text into would see "
         "them."},
        {PDFWording::hiddenWordsNote(withWords(1, 0, true)),
         "1 word that doesn’t show is included, because you chose to. An AI chat you paste the text into would see it."},
        {PDFWording::hiddenWordsNote(withWords(0, 0, false)),
         "0 words that don’t show are left out of the text, so pasting it into an AI chat won’t give them away. The "
         "PDF still holds them."},
        {PDFWording::unsureWordsNote(withWords(0, 2, false)),
         "It can’t be told whether 2 words show. Look at the page, then choose."},
        {PDFWording::unsureWordsNote(withWords(0, 1, true)),
         "It can’t be told whether 1 word shows. Look at the page, then choose."},
        {PDFWording::hiddenWordLabel(12, PDFHidden::Reason::offPage), "Page 12, off the edge of the page"},
        {PDFWording::pdfFactText(Fact::scanned({3})),
         "Page 3: a picture of text (a scan), so its words aren’t read or copied."},
        {PDFWording::pdfFactText(Fact::unreadablePages({1, 4})),
         "Pages 1, 4: some letters can’t be read and are missing from the text."},
        {PDFWording::readingProgressText(1, 1), "Reading page 1 of 1…"},
        {PDFWording::readingProgressText(3, 1200), "Reading page 3 of 1200…"},
        {PDFWording::copiedTextTitle(0), "Copied the text with 0 stand-ins"},
        {PDFWording::copiedTextTitle(1), "Copied the text with 1 stand-in"},
        {PDFWording::copiedTextTitle(12000), "Copied the text with 12000 stand-ins"},
        {PDFWording::pdfCannotBeRestoredText(),
         "A PDF can’t be restored: Corvane never writes one. Copy the text you got back and paste it under “Restore "
         "pasted text”."},
        {PDFWording::hiddenWordsTitle(), "This PDF has text you can’t see on the page"},
    };
    for (const auto& [built, expected] : cases) EXPECT_EQ(built, u8(expected));
}

TEST(PDFWording, SaysWhatTheReaderSays) {
    // Covers the reasons from 0 up to cancelled, which works while their values run without gaps
    // and cancelled is the last. A reason added after it would go unchecked until the bound is
    // moved.
    for (int r = 0; r <= int(FailureReason::cancelled); ++r)
        EXPECT_EQ(PDFWording::pdfFailureMessage(FailureReason(r)),
                  u8(PDFTextDocument::Failure::english(FailureReason(r))))
            << r;
    // The first three facts carry page numbers, the others only their kind, so both ways of
    // building the text are compared.
    const Fact facts[] = {Fact::scanned({3}),     Fact::uncheckedPages({1, 2}), Fact::unreadablePages({9}),
                          Fact::of(Fact::Kind::textOnly), Fact::of(Fact::Kind::notes), Fact::of(Fact::Kind::order)};
    for (const Fact& fact : facts)
        EXPECT_EQ(PDFWording::pdfFactText(fact), QString::fromStdU16String(fact.english())) << int(fact.kind);
    // The same kind of loop, with coveredMaybe as its upper bound; the printed number tells which
    // reason differs.
    for (int r = 0; r <= int(PDFHidden::Reason::coveredMaybe); ++r)
        EXPECT_EQ(PDFWording::hiddenReasonPhrase(PDFHidden::Reason(r)),
                  QString::fromStdU16String(std::u16string(tavrel::english(PDFHidden::Reason(r)))))
            << r;
}

}  // namespace
}  // namespace corvane
