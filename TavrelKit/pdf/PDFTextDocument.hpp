#pragma once
// The text of a PDF in reading order, split into parts of paragraphs, with the words that
// don't show (or may not), the pages that can't be read fully and the facts shown beside it.
// A PDF is never written: its text is swapped and copied elsewhere.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/GridCell.hpp"
#include "TavrelKit/pdf/layout/PDFLayout.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct PDFTextDocument {
    struct Part {
        std::u16string name;
        std::vector<std::u16string> paragraphs;
        friend bool operator==(const Part&, const Part&) = default;
    };

    // Which of the words that don't show, or may not, the parts include.
    struct Choice {
        bool keepHidden = false;
        std::optional<bool> keepUnsure;  // none until the user has answered
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    struct Failure : tavrel::Failure {
        enum class Reason { damaged, password, scan, hiddenScan, unreadable, noText, cancelled };
        explicit Failure(Reason r) : tavrel::Failure(english(r)), reason(r) {}
        static const char* english(Reason r);
        Reason code() const { return reason; }
        Reason reason;
        friend bool operator==(const Failure& a, const Failure& b) { return a.reason == b.reason; }
    };

    // A reading limit shown with a PDF.
    struct Fact {
        enum class Kind { scannedPages, unchecked, unreadable, textOnly, notes, order };
        Kind kind = Kind::textOnly;
        std::vector<int64_t> pages;  // for the three page kinds

        static Fact scanned(std::vector<int64_t> pages) { return {Kind::scannedPages, std::move(pages)}; }
        static Fact uncheckedPages(std::vector<int64_t> pages) { return {Kind::unchecked, std::move(pages)}; }
        static Fact unreadablePages(std::vector<int64_t> pages) { return {Kind::unreadable, std::move(pages)}; }
        static Fact of(Kind kind) { return {kind, {}}; }

        // The English sentence, for example "Pages 2, 3: a picture of text (a scan), …".
        std::u16string english() const;
        friend bool operator==(const Fact&, const Fact&) = default;
    };

    // The stop flag and page reports of one running read, shared with another thread.
    class Progress {
    public:
        explicit Progress(std::function<void(int64_t page, int64_t pageCount)> report) : report(std::move(report)) {}
        void cancel() {
            std::lock_guard<std::mutex> guard(lock_);
            stopped_ = true;
        }
        bool isCancelled() const {
            std::lock_guard<std::mutex> guard(lock_);
            return stopped_;
        }
        // Called on the reading thread, outside the lock, before each page: (page from 1, page count).
        const std::function<void(int64_t, int64_t)> report;

    private:
        mutable std::mutex lock_;
        bool stopped_ = false;
    };

    // What a later choice lays out again of one page, with its crop box. A page with letters that
    // don't show, or may not, keeps all its letters; any other page keeps only its words, which
    // no choice changes, packed (a scanned page keeps nothing).
    struct StoredPage {
        std::vector<PDFLetter> letters;
        PDFRect box;
        PDFLayout::PackedPage packed;
    };

    std::vector<Part> parts;
    std::vector<PDFHidden> hidden;  // runs that don't show, page by page in letter order
    std::vector<PDFHidden> unsure;  // runs that may not show
    Choice choice;
    int64_t pageCount = 0;
    std::vector<int64_t> scannedPages;     // pictures of text
    std::vector<int64_t> uncheckedPages;   // not every letter matched with what is drawn
    std::vector<int64_t> unreadablePages;  // letters that can't be read
    int64_t columnPages = 0;
    int64_t tableCount = 0;
    bool hasNotes = false;  // annotations other than links and pop-ups
    std::vector<StoredPage> pages;

    // Reads a whole PDF; throws Failure. With a progress, the stop flag is checked and the report
    // made before each page is taken, in page order. `workers` pages are read at once, each by its
    // own copy of the document (0: one per processor core); the result is the same for any number.
    static PDFTextDocument read(std::string_view data, Progress* progress = nullptr, int workers = 0);
    // The workers a read of `pageCount` pages uses when asked for `workers` (0: one per core).
    static int workersFor(int pageCount, int workers);

    // The same document laid out again with another choice; nothing else changes.
    PDFTextDocument choosing(const Choice& choice) const;

    // Unsure words wait for the user's answer.
    bool needsAnswer() const { return !unsure.empty() && !choice.keepUnsure; }
    std::vector<Fact> facts() const;
    int64_t hiddenWords() const { return wordCount(hidden); }
    int64_t unsureWords() const { return wordCount(unsure); }

    // Preview rows of one part: one row per cell, each a single editable cell.
    Grid grid(std::size_t part) const;
    // Every part's paragraphs, parts in order.
    std::vector<std::u16string> paragraphs() const;

    // Each paragraph split at every tab, all pieces kept, in order.
    static std::vector<std::u16string> cells(const std::vector<std::u16string>& of);
    // The inverse of cells(of:): one paragraph per template paragraph.
    static std::vector<std::u16string> paragraphs(const std::vector<std::u16string>& from,
                                                  const std::vector<std::u16string>& like);
    // "1, 2, 10".
    static std::u16string pageList(const std::vector<int64_t>& pages);

    // The runs of a page's hidden (or unsure) letters, kept when they hold a letter or number.
    static std::vector<PDFHidden> hiddenRuns(const std::vector<PDFLetter>& letters, int64_t page);
    static std::vector<PDFHidden> unsureRuns(const std::vector<PDFLetter>& letters, int64_t page);
    // "Document" with every paragraph that is not blank, then "Headers and footers" when there are any.
    static std::vector<Part> partsOf(const std::vector<std::u16string>& paragraphs,
                                     const std::vector<std::u16string>& furniture);
    // The words of all runs: pieces between spaces that are not empty.
    static int64_t wordCount(const std::vector<PDFHidden>& runs);
};

}  // namespace tavrel
