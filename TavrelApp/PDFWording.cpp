/*
 * Turns page numbers, word counts and reason codes into translated sentences for the user. Each
 * text starts as an English key passed to `translated`, and the result goes through `fill` when it
 * has placeholders. Fixed texts come from accessors stamped out by a macro and are kept after the
 * first call, while texts built from arguments are looked up again each time. The builders stack:
 * a page list becomes a page label, which becomes the opening of a longer sentence. The code keeps
 * no state besides the cached constants, and those depend on the translation being in place before
 * their first use.
 */
#include "TavrelApp/PDFWording.hpp"

#include <QCoreApplication>

namespace corvane {

namespace {

using Reason = tavrel::PDFHidden::Reason;
using FailureReason = tavrel::PDFTextDocument::Failure::Reason;
using Fact = tavrel::PDFTextDocument::Fact;

// Texts are keyed by their English form, with "%lld" for a number and "%@" for a text.
QString translated(const char* key) { return QCoreApplication::translate("Corvane", key); }

// Puts the arguments in place of the placeholders, in order.
QString fill(QString text, std::initializer_list<QString> args) {
    // Everything before `from` is finished text. Arguments go in by position, whatever the kind of
    // placeholder, so a translation has to keep the placeholders in the order of the English key:
    // with "%@" moved ahead of "%lld", the number would land in the text's place.
    qsizetype from = 0;
    for (const QString& arg : args) {
        const qsizetype number = text.indexOf(QLatin1String("%lld"), from);
        const qsizetype string = text.indexOf(QLatin1String("%@"), from);
        qsizetype at = -1, length = 0;
        // The nearer placeholder wins, and its length is what gets replaced: 4 characters for
        // "%lld", 2 for "%@". With neither left, `at` stays -1.
        if (number >= 0 && (string < 0 || number < string)) at = number, length = 4;
        else if (string >= 0) at = string, length = 2;
        // More arguments than placeholders is harmless: the rest are dropped. With too few, the
        // leftover placeholders stay visible in the text.
        if (at < 0) break;
        text.replace(at, length, arg);
        // Continuing after the inserted text keeps a "%@" inside an argument from being taken for
        // a placeholder. For "Page %lld, %@" with "3" and a phrase, the number goes in at 5,
        // `from` becomes 6, and "%@" is then found at 8 in "Page 3, %@".
        from = at + arg.size();
    }
    return text;
}

// Plain decimal: no grouping, whatever the locale.
QString plain(int64_t n) { return QString::number(n); }

QString pageList(const std::vector<int64_t>& pages) {
    return QString::fromStdU16String(tavrel::PDFTextDocument::pageList(pages));
}

}  // namespace

// The function-local static is initialized once, even with several threads calling, and lives
// until the program ends, so the returned reference can be kept. The price is that a translator
// installed after the first call no longer changes the text. The macro is undefined below, so it
// stays private to these definitions.
#define CORVANE_CONSTANT(name, text)           \
    const QString& PDFWording::name() {        \
        static const QString value = translated(text); \
        return value;                          \
    }

CORVANE_CONSTANT(hiddenWordsTitle, "This PDF has text you can’t see on the page")
CORVANE_CONSTANT(unsureWordsTitle, "Some words may not show on the page")
CORVANE_CONSTANT(leaveThemOutText, "Leave Them Out")
CORVANE_CONSTANT(includeThemText, "Include Them")
CORVANE_CONSTANT(includeHiddenText, "Include Hidden Words")
CORVANE_CONSTANT(leaveHiddenOutText, "Leave Hidden Words Out")
CORVANE_CONSTANT(showWordsText, "Show the Words")
CORVANE_CONSTANT(hideWordsText, "Hide the Words")
CORVANE_CONSTANT(chooseUnsureFirstText, "Choose what to do with the words that may not show first.")
CORVANE_CONSTANT(stopText, "Stop")
CORVANE_CONSTANT(swapAndCopyTextTitle, "Swap and Copy Text")
CORVANE_CONSTANT(textCopyFailedTitle, "The text couldn’t be copied")
CORVANE_CONSTANT(pdfColumnsExplanation,
                 "Each paragraph and table cell of the text is searched for names, emails, phone numbers and "
                 "addresses. You copy the text with stand-ins; no PDF is made, and yours isn’t changed.")
CORVANE_CONSTANT(copiedTextExplanation,
                 "The copied text is on the clipboard. The PDF wasn’t changed and still holds the real values: "
                 "share the copied text, not the PDF. Keep this key: it’s the only way to put the real values "
                 "back in the reply.")
CORVANE_CONSTANT(pdfCannotBeRestoredText,
                 "A PDF can’t be restored: Corvane never writes one. Copy the text you got back and paste it "
                 "under “Restore pasted text”.")

#undef CORVANE_CONSTANT

QString PDFWording::pagesLabel(const std::vector<int64_t>& pages) {
    // Singular for exactly one page; an empty list takes the plural form.
    return fill(translated(pages.size() == 1 ? "Page %@" : "Pages %@"), {pageList(pages)});
}

// The wording follows the user's choice first, then the count. One word has its own full sentence
// because verb and pronoun change with the number, not just the noun; 0 takes the plural form.
// Three hidden words without `keepHidden` give "3 words that don’t show are left out of the
// text…".
QString PDFWording::hiddenWordsNote(const tavrel::PDFTextDocument& pdf) {
    const int64_t n = pdf.hiddenWords();
    if (pdf.choice.keepHidden) {
        if (n == 1)
            return translated("1 word that doesn’t show is included, because you chose to. An AI chat you paste the "
                      "text into would see it.");
        return fill(translated("%lld words that don’t show are included, because you chose to. An AI chat you paste "
                       "the text into would see them."),
                    {plain(n)});
    }
    if (n == 1)
        return translated("1 word that doesn’t show is left out of the text, so pasting it into an AI chat won’t "
                  "give it away. The PDF still holds it.");
    return fill(translated("%lld words that don’t show are left out of the text, so pasting it into an AI chat won’t "
                   "give them away. The PDF still holds them."),
                {plain(n)});
}

// Unlike the hidden-words note, this one ignores the choice already made and asks the user to
// decide.
QString PDFWording::unsureWordsNote(const tavrel::PDFTextDocument& pdf) {
    const int64_t n = pdf.unsureWords();
    if (n == 1) return translated("It can’t be told whether 1 word shows. Look at the page, then choose.");
    return fill(translated("It can’t be told whether %lld words show. Look at the page, then choose."), {plain(n)});
}

QString PDFWording::hiddenReasonPhrase(Reason reason) {
    // The phrases are lowercase fragments because they end a label after a comma. There is no
    // `default`, so a compiler that checks enum switches can point out a new reason that has no
    // phrase; at run time such a value gives an empty string.
    switch (reason) {
    case Reason::noInk: return translated("drawn with no ink");
    case Reason::layerOff: return translated("in a layer that’s turned off");
    case Reason::tiny: return translated("too small to read");
    case Reason::offPage: return translated("off the edge of the page");
    case Reason::covered: return translated("under a box or picture");
    case Reason::unseen: return translated("the color of the page, or under something");
    case Reason::faint: return translated("almost too faint to see");
    case Reason::layerMaybe: return translated("in a layer that may be off");
    case Reason::coveredMaybe: return translated("behind something see-through");
    }
    return {};
}

// Page 4 with `Reason::tiny` gives "Page 4, too small to read". The page number has to be the
// first argument, matching the order in the key.
QString PDFWording::hiddenWordLabel(int64_t page, Reason reason) {
    return fill(translated("Page %lld, %@"), {plain(page), hiddenReasonPhrase(reason)});
}

// Facts tied to certain pages open with the label from `pagesLabel`, so the sentence starts with
// "Page" or "Pages". The text-only, notes and order facts speak of the whole document and ignore
// `fact.pages`.
QString PDFWording::pdfFactText(const Fact& fact) {
    switch (fact.kind) {
    case Fact::Kind::scannedPages:
        return fill(translated("%@: a picture of text (a scan), so its words aren’t read or copied."),
                    {pagesLabel(fact.pages)});
    case Fact::Kind::unchecked:
        return fill(translated("%@: not every letter could be matched with what’s drawn there, so words that don’t show "
                       "may have been missed. Compare the copied text with the page."),
                    {pagesLabel(fact.pages)});
    case Fact::Kind::unreadable:
        return fill(translated("%@: some letters can’t be read and are missing from the text."), {pagesLabel(fact.pages)});
    case Fact::Kind::textOnly:
        return translated("Only the text is read, to copy with stand-ins. The PDF isn’t changed and still holds the real "
                  "values: share the copied text, not the PDF.");
    case Fact::Kind::notes:
        return translated("Comments, marks, form answers and file properties aren’t read or copied.");
    case Fact::Kind::order:
        return translated("Columns and tables are put in order from where the words stand. Check the order before you "
                  "share.");
    }
    return {};
}

// Each message is a complete sentence that stands alone, with no page numbers or counts to fill
// in.
QString PDFWording::pdfFailureMessage(FailureReason reason) {
    switch (reason) {
    case FailureReason::damaged: return translated("This PDF couldn’t be opened. It may be damaged.");
    case FailureReason::password:
        return translated("This PDF is protected with a password (to open it, or to limit copying), so Corvane doesn’t "
                  "read it. Ask for a copy without one.");
    case FailureReason::scan:
        return translated("This PDF is a scan: pictures of pages, with no text inside. Corvane reads only text, so it "
                  "can’t find names in it.");
    case FailureReason::hiddenScan:
        return translated("This PDF is a scan with text that another app put behind the pictures. That text can’t be "
                  "seen and can differ from the page, so Corvane doesn’t use it.");
    case FailureReason::unreadable:
        return translated("The text in this PDF can’t be read: its fonts don’t say which letters they draw.");
    case FailureReason::noText: return translated("There’s no text in this PDF to swap.");
    case FailureReason::cancelled: return translated("Opening the PDF was stopped.");
    }
    return {};
}

// Both placeholders are numbers, so only their order tells the current page from the total.
QString PDFWording::readingProgressText(int64_t page, int64_t of) {
    return fill(translated("Reading page %lld of %lld…"), {plain(page), plain(of)});
}

QString PDFWording::copiedTextTitle(int64_t count) {
    if (count == 1) return translated("Copied the text with 1 stand-in");
    return fill(translated("Copied the text with %lld stand-ins"), {plain(count)});
}

}  // namespace corvane
