#include "TavrelKit/pdf/PDFTextDocument.hpp"

#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/pdf/layout/PDFLayout.hpp"
#include "TavrelKit/pdf/PDFPageReader.hpp"
#include "TavrelKit/pdf/backend/PDFObjects.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace tavrel {
namespace {

std::size_t pieceCount(const std::u16string& paragraph) {
    return static_cast<std::size_t>(std::count(paragraph.begin(), paragraph.end(), u'\t')) + 1;
}

bool holdsLetterOrNumber(std::u16string_view text) {
    const std::vector<std::size_t> bounds = text::graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::u16string_view cluster = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (text::characterIsLetter(cluster) || text::characterIsNumber(cluster)) return true;
    }
    return false;
}

// Runs of the letters whose verdict is of `kind`, a run per reason.
std::vector<PDFHidden> runs(const std::vector<PDFLetter>& letters, int64_t page, PDFLetter::Shown::Kind kind) {
    std::vector<PDFHidden> out;
    PDFHidden run;
    bool open = false;
    const PDFLetter* previous = nullptr;
    auto close = [&] {
        if (open && holdsLetterOrNumber(run.text)) out.push_back(run);
        open = false;
    };
    for (const PDFLetter& letter : letters) {
        if (letter.shown.kind() != kind) {
            close();
            previous = &letter;
            continue;
        }
        const PDFHidden::Reason reason = *letter.shown.reason();
        if (open && run.reason == reason) {
            if (letter.afterSpace || (previous && std::fabs(letter.baseline - previous->baseline) > 0.6 * letter.size))
                run.text += u' ';
            run.text += letter.text;
        } else {
            close();
            run = PDFHidden(page, reason, letter.text);
            open = true;
        }
        previous = &letter;
    }
    close();
    return out;
}

bool isScanned(const PDFPageReader::Page& page) {
    if (!page.bigPicture) return false;
    const std::size_t all = page.letters.size();
    const auto visible = static_cast<std::size_t>(std::count_if(
        page.letters.begin(), page.letters.end(), [](const PDFLetter& l) { return l.shown == PDFLetter::Shown::yes(); }));
    return all < 20 || visible * 5 < all;
}

// Scanned with text behind the pictures: 20 letters or more, nearly none of them visible.
bool hidesText(const PDFPageReader::Page& page) {
    const std::size_t all = page.letters.size();
    const auto visible = static_cast<std::size_t>(std::count_if(
        page.letters.begin(), page.letters.end(), [](const PDFLetter& l) { return l.shown == PDFLetter::Shown::yes(); }));
    return page.bigPicture && all >= 20 && visible * 5 < all;
}

bool keeps(const PDFLetter::Shown& shown, const PDFTextDocument::Choice& choice) {
    switch (shown.kind()) {
    case PDFLetter::Shown::Kind::yes: return true;
    case PDFLetter::Shown::Kind::hidden: return choice.keepHidden;
    case PDFLetter::Shown::Kind::unsure: return choice.keepUnsure.value_or(false);
    }
    return false;
}

// The stored pages laid out with the letters the choice keeps, one page at a time.
PDFLayout::Result layOut(const std::vector<PDFTextDocument::StoredPage>& pages, const PDFTextDocument::Choice& choice) {
    std::vector<PDFRect> boxes;
    boxes.reserve(pages.size());
    for (const auto& p : pages) boxes.push_back(p.box);
    return PDFLayout::read(pages.size(), [&](std::size_t i) {
        const PDFTextDocument::StoredPage& p = pages[i];
        if (p.letters.empty()) return p.packed.unpacked();
        std::vector<PDFLetter> kept;
        kept.reserve(p.letters.size());
        for (const auto& l : p.letters)
            if (keeps(l.shown, choice)) kept.push_back(l);
        return PDFLayout::pageWords(kept);
    }, boxes);
}

}  // namespace

const char* PDFTextDocument::Failure::english(Reason r) {
    switch (r) {
        case Reason::damaged: return "This PDF couldn’t be opened. It may be damaged.";
        case Reason::password:
            return "This PDF is protected with a password (to open it, or to limit copying), so Corvane doesn’t read "
                   "it. Ask for a copy without one.";
        case Reason::scan:
            return "This PDF is a scan: pictures of pages, with no text inside. Corvane reads only text, so it can’t "
                   "find names in it.";
        case Reason::hiddenScan:
            return "This PDF is a scan with text that another app put behind the pictures. That text can’t be seen "
                   "and can differ from the page, so Corvane doesn’t use it.";
        case Reason::unreadable: return "The text in this PDF can’t be read: its fonts don’t say which letters they draw.";
        case Reason::noText: return "There’s no text in this PDF to swap.";
        case Reason::cancelled: return "Opening the PDF was stopped.";
    }
    return "";
}

std::u16string PDFTextDocument::Fact::english() const {
    std::u16string_view ending;
    switch (kind) {
    case Kind::textOnly:
        return u"Only the text is read, to copy with stand-ins. The PDF isn’t changed and still holds the real values: "
               u"share the copied text, not the PDF.";
    case Kind::notes: return u"Comments, marks, form answers and file properties aren’t read or copied.";
    case Kind::order:
        return u"Columns and tables are put in order from where the words stand. Check the order before you share.";
    case Kind::scannedPages: ending = u": a picture of text (a scan), so its words aren’t read or copied."; break;
    case Kind::unchecked:
        ending = u": not every letter could be matched with what’s drawn there, so words that don’t show may have been "
                 u"missed. Compare the copied text with the page.";
        break;
    case Kind::unreadable: ending = u": some letters can’t be read and are missing from the text."; break;
    }
    std::u16string out = pages.size() == 1 ? u"Page " + pageList(pages) : u"Pages " + pageList(pages);
    out += ending;
    return out;
}

namespace {

// One page through the page pass. A page whose reading broke off is told as unchecked, never
// passed over in silence.
PDFPageReader::Page readPage(PDFPageSource& source, int index) {
    try {
        return PDFPageReader::read(source, index);
    } catch (const std::exception&) {
        const pdf::Page page = source.document().page(index);
        PDFPageReader::Page result;
        const pdf::Rect crop = page.cropBox();
        result.box = {0, 0, crop.width, crop.height};
        if (page.rotation() % 180 == 90) std::swap(result.box.width, result.box.height);
        result.unchecked = true;
        return result;
    }
}

// Pages read by several workers, each with its own copy of the document (qpdf and poppler
// documents are not shared between threads), handed out in page order. Workers run at most
// `ahead` pages in front of the page taken last, so that few pages' letters wait at once.
class PageWorkers {
public:
    PageWorkers(std::string_view data, const pdf::Document& document, int workers)
        : count_(document.pageCount()), ahead_(2 * workers), copies_(PDFPageSource::Copies::of(document)) {
        for (int w = 0; w < workers; ++w) threads_.emplace_back([this, data] { work(data); });
    }
    ~PageWorkers() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopped_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
    }
    PageWorkers(const PageWorkers&) = delete;
    PageWorkers& operator=(const PageWorkers&) = delete;

    // Waits for page `index` (asked for in order from 0) and hands it over.
    PDFPageReader::Page take(int index) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return failure_ || done_.count(index) > 0; });
        if (failure_) std::rethrow_exception(failure_);
        PDFPageReader::Page page = std::move(done_.at(index));
        done_.erase(index);
        taken_ = index + 1;
        guard.unlock();
        changed_.notify_all();
        return page;
    }

private:
    void work(std::string_view data) {
        try {
            auto opened = pdf::Document::open(std::string(data));
            if (!std::holds_alternative<pdf::Document>(opened)) throw PDFTextDocument::Failure(PDFTextDocument::Failure::Reason::damaged);
            const pdf::Document& document = std::get<pdf::Document>(opened);
            if (document.pageCount() != count_) throw PDFTextDocument::Failure(PDFTextDocument::Failure::Reason::damaged);
            PDFPageSource source(document, copies_);
            for (;;) {
                int index = 0;
                {
                    std::unique_lock<std::mutex> guard(lock_);
                    changed_.wait(guard, [&] { return stopped_ || next_ >= count_ || next_ < taken_ + ahead_; });
                    if (stopped_ || next_ >= count_) return;
                    index = next_++;
                }
                PDFPageReader::Page page = readPage(source, index);
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    done_.emplace(index, std::move(page));
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!failure_) failure_ = std::current_exception();
                stopped_ = true;
            }
            changed_.notify_all();
        }
    }

    const int count_;
    const int ahead_;
    const PDFPageSource::Copies copies_;  // poppler's copies, made once for all workers
    std::mutex lock_;
    std::condition_variable changed_;
    int next_ = 0;   // the next page a worker takes up
    int taken_ = 0;  // pages handed over so far
    bool stopped_ = false;
    std::exception_ptr failure_;
    std::map<int, PDFPageReader::Page> done_;
    std::vector<std::thread> threads_;  // last: joined before the rest goes
};

}  // namespace

int PDFTextDocument::workersFor(int pageCount, int workers) {
    // As many as the process may run at once (its CPU affinity, or a set count).
    if (workers <= 0) workers = static_cast<int>(parallel::workerCount());
    return std::clamp(workers, 1, std::max(1, pageCount));
}

namespace {

// Each worker keeps a drawing of its page (4 bytes a pixel and a byte of coverage): workers are
// fewer when the largest page's drawings would together pass this.
constexpr double drawingBudget = 256e6;

int workersWithin(const pdf::Document& document, int workers) {
    double largest = 0;
    for (int i = 0; i < document.pageCount(); ++i) {
        const pdf::Rect box = document.page(i).cropBox().standardized();
        const double factor = PDFPaper::factorFor(box);
        const double pixels = std::floor(box.width * factor) * std::floor(box.height * factor);
        if (std::isfinite(pixels)) largest = std::max(largest, std::min(pixels, double(pdf::maxRenderPixels)));
    }
    if (largest <= 0) return workers;
    return std::clamp(static_cast<int>(drawingBudget / (largest * 5)), 1, workers);
}

}  // namespace

PDFTextDocument PDFTextDocument::read(std::string_view data, Progress* progress, int workers) {
    auto opened = pdf::Document::open(std::string(data));
    if (auto* problem = std::get_if<pdf::Document::Problem>(&opened))
        throw Failure(*problem == pdf::Document::Problem::password ? Failure::Reason::password : Failure::Reason::damaged);
    const pdf::Document& document = std::get<pdf::Document>(opened);
    const int count = document.pageCount();
    if (count < 1) throw Failure(Failure::Reason::damaged);
    workers = workersFor(count, workers);
    if (workers > 1) workers = workersWithin(document, workers);

    PDFTextDocument doc;
    doc.pageCount = count;
    // One worker reads here, on the caller's thread; more read ahead on threads of their own.
    std::optional<PDFPageSource> source;
    std::optional<PageWorkers> pool;
    if (workers == 1) source.emplace(document);
    else pool.emplace(data, document, workers);
    // Each page is judged and stored as soon as it is taken, in page order, so that no more than a
    // few pages' letters are held unless a later choice needs them.
    bool anyScanned = false, behind = false, anyUnreadable = false;
    std::size_t textLetters = 0;
    int64_t counted = 0, unreadable = 0;
    doc.pages.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        if (progress) {
            if (progress->isCancelled()) throw Failure(Failure::Reason::cancelled);
            if (progress->report) progress->report(index + 1, count);
        }
        if (!doc.hasNotes)
            for (const pdf::Annotation& a : document.page(index).annotations())
                if (a.type != "Link" && a.type != "Popup") {
                    doc.hasNotes = true;
                    break;
                }
        PDFPageReader::Page result = pool ? pool->take(index) : readPage(*source, index);

        const int64_t number = static_cast<int64_t>(index) + 1;
        const bool scanned = isScanned(result);
        counted += result.letterCount;
        unreadable += result.unreadable;
        if (result.unreadable > 0) {
            anyUnreadable = true;
            doc.unreadablePages.push_back(number);
        }
        StoredPage stored;
        stored.box = result.box;
        if (scanned) {
            anyScanned = true;
            behind = behind || hidesText(result);
            doc.scannedPages.push_back(number);
        } else {
            textLetters += result.letters.size();
            for (auto& run : hiddenRuns(result.letters, number)) doc.hidden.push_back(std::move(run));
            for (auto& run : unsureRuns(result.letters, number)) doc.unsure.push_back(std::move(run));
            if (result.unchecked || result.unmatched * 10 > std::max<int64_t>(1, result.letterCount))
                doc.uncheckedPages.push_back(number);
            const bool allShow = std::all_of(result.letters.begin(), result.letters.end(), [](const PDFLetter& l) {
                return l.shown == PDFLetter::Shown::yes();
            });
            if (allShow) stored.packed = PDFLayout::PackedPage(PDFLayout::pageWords(result.letters));
            else stored.letters = std::move(result.letters);
        }
        doc.pages.push_back(std::move(stored));
    }

    if (textLetters == 0) {
        if (anyScanned) throw Failure(behind ? Failure::Reason::hiddenScan : Failure::Reason::scan);
        throw Failure(anyUnreadable ? Failure::Reason::unreadable : Failure::Reason::noText);
    }
    if (counted < 3 * unreadable) throw Failure(Failure::Reason::unreadable);

    const PDFLayout::Result layout = layOut(doc.pages, doc.choice);
    doc.parts = partsOf(layout.paragraphs, layout.furniture);
    doc.columnPages = layout.columnPages;
    doc.tableCount = layout.tableCount;
    if (doc.parts.front().paragraphs.empty() && doc.parts.size() == 1 && doc.hidden.empty() && doc.unsure.empty())
        throw Failure(Failure::Reason::noText);
    return doc;
}

PDFTextDocument PDFTextDocument::choosing(const Choice& newChoice) const {
    PDFTextDocument out = *this;
    const PDFLayout::Result layout = layOut(pages, newChoice);
    out.parts = partsOf(layout.paragraphs, layout.furniture);
    out.choice = newChoice;
    return out;
}

std::vector<PDFTextDocument::Fact> PDFTextDocument::facts() const {
    std::vector<Fact> out{Fact::of(Fact::Kind::textOnly)};
    if (!scannedPages.empty()) out.push_back(Fact::scanned(scannedPages));
    if (!unreadablePages.empty()) out.push_back(Fact::unreadablePages(unreadablePages));
    if (!uncheckedPages.empty()) out.push_back(Fact::uncheckedPages(uncheckedPages));
    if (hasNotes) out.push_back(Fact::of(Fact::Kind::notes));
    if (columnPages > 0 || tableCount > 0) out.push_back(Fact::of(Fact::Kind::order));
    return out;
}

std::vector<PDFHidden> PDFTextDocument::hiddenRuns(const std::vector<PDFLetter>& letters, int64_t page) {
    return runs(letters, page, PDFLetter::Shown::Kind::hidden);
}

std::vector<PDFHidden> PDFTextDocument::unsureRuns(const std::vector<PDFLetter>& letters, int64_t page) {
    return runs(letters, page, PDFLetter::Shown::Kind::unsure);
}

std::vector<PDFTextDocument::Part> PDFTextDocument::partsOf(const std::vector<std::u16string>& paragraphs,
                                                            const std::vector<std::u16string>& furniture) {
    Part document{u"Document", {}};
    for (const auto& p : paragraphs)
        if (p.find_first_not_of(u" \t") != std::u16string::npos) document.paragraphs.push_back(p);
    std::vector<Part> out{std::move(document)};
    if (!furniture.empty()) out.push_back({u"Headers and footers", furniture});
    return out;
}

int64_t PDFTextDocument::wordCount(const std::vector<PDFHidden>& runs) {
    int64_t n = 0;
    for (const auto& run : runs) {
        bool inWord = false;
        for (char16_t c : run.text) {
            if (c == u' ') inWord = false;
            else if (!inWord) {
                inWord = true;
                ++n;
            }
        }
    }
    return n;
}

Grid PDFTextDocument::grid(std::size_t part) const {
    Grid rows;
    if (part >= parts.size()) return rows;
    for (auto& cell : cells(parts[part].paragraphs)) rows.push_back({GridCell{std::move(cell), true}});
    return rows;
}

std::vector<std::u16string> PDFTextDocument::paragraphs() const {
    std::vector<std::u16string> out;
    for (const auto& p : parts) out.insert(out.end(), p.paragraphs.begin(), p.paragraphs.end());
    return out;
}

std::vector<std::u16string> PDFTextDocument::cells(const std::vector<std::u16string>& of) {
    std::vector<std::u16string> out;
    for (const auto& paragraph : of) {
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = paragraph.find(u'\t', start);
            if (tab == std::u16string::npos) {
                out.push_back(paragraph.substr(start));
                break;
            }
            out.push_back(paragraph.substr(start, tab - start));
            start = tab + 1;
        }
    }
    return out;
}

std::vector<std::u16string> PDFTextDocument::paragraphs(const std::vector<std::u16string>& from,
                                                        const std::vector<std::u16string>& like) {
    std::vector<std::u16string> out;
    out.reserve(like.size());
    std::size_t next = 0;
    for (const auto& paragraph : like) {
        std::size_t take = std::min(pieceCount(paragraph), from.size() - next);
        std::u16string joined;
        for (std::size_t i = 0; i < take; ++i) {
            if (i) joined.push_back(u'\t');
            joined += from[next + i];
        }
        next += take;
        out.push_back(std::move(joined));
    }
    return out;
}

std::u16string PDFTextDocument::pageList(const std::vector<int64_t>& pages) {
    std::u16string out;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i) out += u", ";
        out += text::u16(std::to_string(pages[i]));
    }
    return out;
}

}  // namespace tavrel
