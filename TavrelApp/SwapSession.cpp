/*
 * Moves a document from its opening through scanning to the state the review needs, keeping fields
 * on the main thread and heavy work on a pool. Both `load` and `openPDF` begin with `reset`; a PDF
 * read that succeeds ends in `load`. `rescan` copies the current state into a job, `startScan`
 * runs it on a worker, and `scanFinished` brings the result back, where `applyScan` publishes it
 * or drops it as stale. Staleness is told by counters and copies: the version, the scan sequence,
 * the options, the PDF read number. Fields change through setters that emit after the new value is
 * in place.
 */
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/Continuation.hpp"

#include "TavrelApp/PDFWording.hpp"
#include "TavrelKit/text/Text.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <exception>

namespace corvane {

using tavrel::PDFTextDocument;
using tavrel::ProjectKey;
using tavrel::Scan;
using tavrel::ScanOptions;
using tavrel::Spreadsheet;

// The copies one background scan works on.
struct SwapSession::ScanJob {
    // Shared and const, so the scan can go on reading it after the session has moved to another
    // file.
    std::shared_ptr<const Spreadsheet> file;
    ScanOptions options;
    std::vector<ModelAnswer> answers;
    // The session's version when the scan was asked for; `applyScan` drops the result once the two
    // differ.
    int64_t version = 0;
    std::shared_ptr<const ProjectKey> key;
    uint64_t sequence = 0;
    std::shared_ptr<tavrel::ScanMemo> memo;  // the file's; scans of it take turns with it
};

// `scan` is filled in last, so a result that carries a failure has a null scan.
struct SwapSession::ScanResult {
    std::shared_ptr<const ScanJob> job;
    std::shared_ptr<const Scan> scan;
    NameSuggestions::Lists lists;
    Estimate estimate;
    std::optional<QString> failure;  // the scan could not be made (the key ran out of stand-ins)
};

namespace {

// What a read hands back to the main thread: the document, the reader's own failure reason, or the
// text of some other exception.
struct PDFResult {
    std::optional<PDFTextDocument> document;
    std::optional<PDFTextDocument::Failure::Reason> reason;
    QString failure;
};

// Lets go of a large value on a worker: freeing a whole scan of a long table takes the main
// thread longer than a frame.
template <typename T>
void releaseOnPool(QThreadPool* pool, std::shared_ptr<T> value) {
    // With another holder left, dropping this copy frees nothing, so no task is needed; the last
    // holder does the freeing.
    if (!value || value.use_count() > 1) return;
    // The pointer is reset inside the task's body, so the destructor runs on the worker; `mutable`
    // is what allows a captured value to be changed.
    pool->start([value = std::move(value)]() mutable { value.reset(); });
}

// One instance shared by the sessions, built at the first call.
std::shared_ptr<const NameSuggestions> defaultNames() {
    static const auto names = std::make_shared<const NameSuggestions>();
    return names;
}

}  // namespace

SwapSession::SwapSession(QObject* parent)
    : QObject(parent), names_(defaultNames()), pdfReader_([](std::string_view data, PDFTextDocument::Progress* p) {
          return PDFTextDocument::read(data, p);
      }),
      recheckTimer_(new QTimer(this)) {
    // The timer is only set up here; `setStep` starts it with the review step and stops it with
    // any other.
    recheckTimer_->setInterval(modelRecheckMs);
    connect(recheckTimer_, &QTimer::timeout, this, &SwapSession::recheckModel);
}

SwapSession::~SwapSession() {
    // A read still running stops before its next page instead of holding a worker.
    if (pdfProgress_) pdfProgress_->cancel();
    // Only asks the run to stop; the destructor doesn't wait for it.
    if (modelTask_) modelTask_->request_stop();
}

// Null brings back the defaults, so `names_` is never null and `load` and `startScan` use it
// unchecked. A scan already running keeps the names it began with.
void SwapSession::setNameSuggestions(std::shared_ptr<const NameSuggestions> names) {
    names_ = names ? std::move(names) : defaultNames();
}

void SwapSession::setPDFReader(PDFReader reader) { pdfReader_ = std::move(reader); }

// The pool is borrowed: it must live for as long as the session may start work on it.
void SwapSession::setThreadPool(QThreadPool* pool) { pool_ = pool; }

QThreadPool* SwapSession::workers() const { return pool_ ? pool_ : QThreadPool::globalInstance(); }

// ---- Fields ----

void SwapSession::setStep(Step step) {
    if (step_ == step) return;
    step_ = step;
    // A server the user starts while looking at the review step is offered without a new file.
    if (step_ == Step::review) {
        // The first tick comes a full interval later, hence the direct question right after the
        // start.
        recheckTimer_->start();
        recheckModel();
    } else {
        recheckTimer_->stop();
    }
    emit stepChanged();
}

void SwapSession::setFile(std::shared_ptr<const Spreadsheet> file) {
    // Each file gets a fresh memo, also when a PDF is rebuilt with another choice. Memo and file
    // are both exchanged before the signal, so a slot never sees one without the other.
    std::shared_ptr<tavrel::ScanMemo> oldMemo = std::exchange(memo_, file ? std::make_shared<tavrel::ScanMemo>() : nullptr);
    std::shared_ptr<const Spreadsheet> old = std::exchange(file_, std::move(file));
    emit fileChanged();
    // Released after the signal: a slot that let go of its own copy in response leaves this one as
    // the last, and the freeing goes to the pool.
    releaseOnPool(workers(), std::move(old));
    releaseOnPool(workers(), std::move(oldMemo));
}

void SwapSession::setScan(std::shared_ptr<const Scan> scan) {
    std::shared_ptr<const Scan> old = std::exchange(scan_, std::move(scan));
    emit scanChanged();
    releaseOnPool(workers(), std::move(old));
}

void SwapSession::setScanning(bool on) {
    if (scanning_ == on) return;
    scanning_ = on;
    emit scanningChanged();
}

void SwapSession::setError(std::optional<QString> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

void SwapSession::setSheet(int sheet) {
    if (sheet_ == sheet) return;
    sheet_ = sheet;
    emit sheetChanged();
    // Slots of `sheetChanged` still see the old sheet's grid; `gridChanged` follows if the new
    // rows differ.
    refreshGrid();
}

void SwapSession::setGrid(tavrel::Grid grid) {
    if (grid_ == grid) return;
    grid_ = std::move(grid);
    emit gridChanged();
}

void SwapSession::setExcluded(tavrel::ItemIDSet excluded) {
    if (excluded_ == excluded) return;
    excluded_ = std::move(excluded);
    emit excludedChanged();
}

void SwapSession::exclude(const std::u16string& id) {
    if (excluded_.contains(id)) return;
    excluded_.insert(id);
    emit excludedChanged();
}

void SwapSession::include(const std::u16string& id) {
    if (excluded_.erase(id) == 0) return;
    emit excludedChanged();
}

void SwapSession::exclude(const std::vector<std::u16string_view>& ids) {
    bool changed = false;
    // Room for the case that no id is in the set yet; duplicates or known ids just leave some of
    // it unused.
    excluded_.reserve(excluded_.size() + ids.size());
    for (const std::u16string_view id : ids)
        if (!excluded_.contains(id)) {
            excluded_.emplace(id);
            changed = true;
        }
    if (changed) emit excludedChanged();
}

void SwapSession::include(const std::vector<std::u16string_view>& ids) {
    bool changed = false;
    for (const std::u16string_view id : ids) {
        // With nothing left out any more, the remaining ids can't match.
        if (excluded_.empty()) break;
        const auto found = excluded_.find(id);
        if (found == excluded_.end()) continue;
        excluded_.erase(found);
        changed = true;
    }
    if (changed) emit excludedChanged();
}

// Notifies even if `change` altered nothing. A scan under way holds a copy of the old options, so
// its result is dropped when the options differ on its return; that is why callers rescan
// afterwards.
void SwapSession::changeOptions(const std::function<void(ScanOptions&)>& change) {
    change(options_);
    emit optionsChanged();
}

void SwapSession::setHeaderRow(bool on) {
    changeOptions([on](ScanOptions& options) { options.headerRow = on; });
}

void SwapSession::setOutcome(std::optional<Outcome> outcome) {
    outcome_ = std::move(outcome);
    emit outcomeChanged();
}

void SwapSession::setOpening(std::optional<Opening> opening) {
    opening_ = opening;
    emit openingChanged();
}

void SwapSession::setPDFProgress(std::shared_ptr<PDFTextDocument::Progress> progress) {
    pdfProgress_ = std::move(progress);
    emit pdfProgressChanged();
}

void SwapSession::setVersion(int64_t version) {
    if (version_ == version) return;
    version_ = version;
    emit versionChanged();
}

void SwapSession::setSuggestions(std::vector<NameSuggestion> suggestions) {
    if (suggestions_ == suggestions) return;
    suggestions_ = std::move(suggestions);
    emit suggestionsChanged();
}

void SwapSession::setModelAnswers(std::vector<ModelAnswer> answers) {
    if (modelAnswers_ == answers) return;
    modelAnswers_ = std::move(answers);
    emit modelAnswersChanged();
}

void SwapSession::setDismissed(DismissedSet dismissed) {
    if (dismissed_ == dismissed) return;
    dismissed_ = std::move(dismissed);
    emit dismissedChanged();
}

void SwapSession::setModelState(ModelState state) {
    if (modelState_ == state) return;
    modelState_ = state;
    emit modelStateChanged();
}

void SwapSession::setModelTask(std::optional<std::stop_source> task) {
    // Stop sources compare by the state they share: the same run is the same task.
    if (modelTask_.has_value() == task.has_value() && (!task || *modelTask_ == *task)) return;
    modelTask_ = std::move(task);
    emit modelTaskChanged();
}

void SwapSession::setModelAvailable(bool available) {
    if (modelAvailable_ == available) return;
    modelAvailable_ = available;
    emit modelAvailableChanged();
}

// Adds up occurrences, not items: with counts 3, 5 and 2 and the second item left out, the answer
// is 5. Without a scan it is 0.
int64_t SwapSession::selectedCount() const {
    if (!scan_) return 0;
    int64_t count = 0;
    for (const tavrel::ReviewItem& item : scan_->items)
        if (!excluded_.contains(item.id)) count += item.count;
    return count;
}

// ---- Lifecycle ----

void SwapSession::reset() {
    // Clearing the progress also disowns the read: its completion compares this pointer with its
    // own and gives up, and late page reports find none.
    if (pdfProgress_) {
        pdfProgress_->cancel();
        setPDFProgress(nullptr);
        setOpening(std::nullopt);
    }
    // Scans and file intakes begun before this carry the older number and are dropped when they
    // return.
    setVersion(version_ + 1);
    pendingScan_.reset();  // its result would be dropped
    setStep(Step::start);
    setFile(nullptr);
    setScan(nullptr);
    if (!(options_ == ScanOptions{})) {
        options_ = ScanOptions{};
        emit optionsChanged();
    }
    setExcluded({});
    setSheet(0);
    setGrid({});
    setOutcome(std::nullopt);
    setError(std::nullopt);
    if (modelTask_) {
        modelTask_->request_stop();
        setModelTask(std::nullopt);
    }
    // Both counters move on so that a report or an availability answer from before the reset no
    // longer counts.
    ++modelRun_;
    ++modelProbe_;  // the availability stays as it is until the next file
    setSuggestions({});
    setModelAnswers({});
    setDismissed({});
    setModelState(ModelState::idle());
    sourcePath_.clear();
}

void SwapSession::load(Spreadsheet file, const ProjectKey& key, const QString& sourcePath) {
    load(std::make_shared<const Spreadsheet>(std::move(file)), key, sourcePath);
}

// A null file does nothing at all: the document already open stays, since the check comes before
// `reset`.
void SwapSession::load(std::shared_ptr<const Spreadsheet> file, const ProjectKey& key, const QString& sourcePath) {
    if (!file) return;
    reset();
    sourcePath_ = sourcePath;
    // Asked before the move below leaves `file` empty.
    const bool document = tavrel::isDocument(file->kind());
    setFile(std::move(file));
    // Has to come after `reset`, which puts the options back to their defaults, and before
    // `rescan`, which copies them.
    if (document) setHeaderRow(false);
    refreshGrid();
    setStep(Step::columns);
    setModelAvailable(names_->modelAvailable());
    rescan(key);
}

void SwapSession::refreshGrid() {
    if (!file_ || sheet_ < 0) {
        setGrid({});
        return;
    }
    // Only the rows the preview can show are copied, however long the sheet.
    const tavrel::GridView view = file_->gridView(std::size_t(sheet_));
    // A sheet of 5000 rows gives 301 here, one of 12 rows gives 12.
    const std::size_t rows = std::min(view.size(), gridRows);
    tavrel::Grid grid;
    grid.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const tavrel::GridView::Row row = view[r];
        std::vector<tavrel::GridCell>& cells = grid.emplace_back();
        cells.reserve(row.size());
        // The text is copied out of the view, so the grid owns what it shows.
        for (const tavrel::GridCellView cell : row) cells.push_back({std::u16string(cell.text), cell.editable});
    }
    setGrid(std::move(grid));
}

// ---- Rescan ----

void SwapSession::rescan(const ProjectKey& key) {
    // Call this after the file, options and version are set: the job takes them as they are now,
    // and later changes don't reach it.
    if (!file_) return;
    setScanning(true);
    auto job = std::make_shared<ScanJob>();
    job->file = file_;
    job->options = options_;
    job->answers = modelAnswers_;
    job->version = version_;
    job->key = std::make_shared<const ProjectKey>(key);
    // Numbers rise with every request. If 2 and 3 arrive while 1 runs, 3 replaces 2 in the waiting
    // slot and 2 is never scanned.
    job->sequence = ++scanSequence_;
    job->memo = memo_;
    if (scanRunning_) {
        // The running scan's result will most likely be dropped; only the newest request waits.
        pendingScan_ = std::move(job);
        return;
    }
    startScan(std::move(job));
}

void SwapSession::startScan(std::shared_ptr<const ScanJob> job) {
    scanRunning_ = true;
    QThreadPool* pool = workers();
    std::shared_ptr<const NameSuggestions> names = names_;
    const std::string locale = QLocale().name().toStdString();
    // Captures copies and no `this`, so the session may change or be destroyed while the worker
    // scans.
    QFuture<ScanResult> scanning = QtConcurrent::run(pool, [pool, job, names, locale]() {
        ScanResult result;
        result.job = job;
        try {
            auto scan = std::make_shared<const Scan>(
                tavrel::Scrubber::scan(*job->file, *job->key, job->options, locale, names->tagger(), job->memo.get()));
            // The model row's estimate walks the whole file: it runs beside the suggestions, and
            // the wait runs it here when no worker is free.
            QFuture<ModelQuestions> questions = QtConcurrent::run(
                pool, [names, job, scan] { return names->modelQuestions(*job->file, *scan, job->options); });
            // If this throws, the block is left without waiting for the questions; their task
            // holds its own copies of the names, job and scan and can finish alone.
            result.lists = names->suggest(*job->file, *scan, job->options, job->answers);
            const ModelQuestions asked = questions.result();
            result.estimate = {asked.count, asked.estimatedSeconds()};
            result.scan = std::move(scan);
        } catch (const std::exception& failure) {
            result.failure = QString::fromUtf8(failure.what());
        }
        return result;
    });
    thenQueued(std::move(scanning), this, [this](ScanResult result) { scanFinished(std::move(result)); });
}

void SwapSession::scanFinished(ScanResult result) {
    scanRunning_ = false;
    // Comes before the release: an applied scan is then also held by the session, and the release
    // below merely drops a reference.
    applyScan(result);
    // A dropped scan is freed on a worker too.
    releaseOnPool(workers(), std::move(result.scan));
    if (pendingScan_) startScan(std::exchange(pendingScan_, nullptr));
}

void SwapSession::applyScan(const ScanResult& result) {
    const ScanJob& job = *result.job;
    // The name alone can't tell a rebuilt PDF from its earlier form; the version does that. The
    // options check catches edits made during the scan, such as a changed column kind.
    if (job.version != version_ || !file_ || file_->fileName != job.file->fileName || !(options_ == job.options))
        return;
    // Once request 5 has been applied, a result of request 4 is too old to show.
    if (job.sequence < lastAppliedScan_) return;
    lastAppliedScan_ = job.sequence;
    if (result.failure) {
        // A scan fails only when the key has no stand-in left for some kind: say so.
        setError(result.failure);
        setScanning(false);
        return;
    }
    // The estimate has no signal of its own, so it is set before `scanChanged` goes out.
    estimate_ = result.estimate;
    setScan(result.scan);
    updateSuggestions(result.lists);
    // Turned off last: whoever waits for the end of scanning finds the new scan and suggestions in
    // place.
    setScanning(false);
}

void SwapSession::updateSuggestions(const NameSuggestions::Lists& lists) {
    std::vector<NameSuggestion> merged = names_->merged(lists);
    // A dismissed name stays away whichever source finds it again.
    // Dismissals are kept by dismissal key; a whole id set from outside counts as well.
    std::erase_if(merged, [&](const NameSuggestion& s) {
        return dismissed_.contains(dismissalKey(s)) || dismissed_.contains(s.id);
    });
    setSuggestions(std::move(merged));
}

// ---- PDF ----

void SwapSession::openPDF(std::string data, const QString& fileName, const ProjectKey& key, const QString& sourcePath) {
    reset();
    const uint64_t read = ++pdfRead_;
    // The reading thread only copies this pointer; it is tested on the main thread, where the
    // session may be gone by then.
    QPointer<SwapSession> self(this);
    // Reports come from the reading thread and reach the session only as queued calls; the
    // application object outlives every session.
    auto progress = std::make_shared<PDFTextDocument::Progress>([self, read](int64_t page, int64_t of) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read, page, of] {
                if (self) self->pdfReport(read, page, of);
            },
            Qt::QueuedConnection);
    });
    // This pointer is also the mark by which the completion below recognises its own read.
    setPDFProgress(progress);
    // Shown until the first page report arrives.
    setOpening(Opening{1, 1});

    QThreadPool* pool = workers();
    auto keyCopy = std::make_shared<const ProjectKey>(key);
    // The task owns the bytes, because the reader gets only a view of them, and holds the
    // progress, which the session may let go of during the read.
    QFuture<PDFResult> reading = QtConcurrent::run(pool, [reader = pdfReader_, data = std::move(data), progress]() {
        PDFResult result;
        try {
            result.document = reader(data, progress.get());
        } catch (const PDFTextDocument::Failure& failure) {
            result.reason = failure.reason;
        } catch (const std::exception& failure) {
            result.failure = QString::fromUtf8(failure.what());
        }
        return result;
    });
    thenOn(std::move(reading), this, [this, progress, fileName, keyCopy, sourcePath](PDFResult result) {
        if (pdfProgress_ != progress) return;  // stopped, or another read began
        // Cleared before `load`, whose `reset` would otherwise treat the finished read as one to
        // cancel.
        setPDFProgress(nullptr);
        setOpening(std::nullopt);
        if (result.reason) {
            // A cancelled read ends quietly, with no error shown.
            if (*result.reason != PDFTextDocument::Failure::Reason::cancelled)
                setError(PDFWording::pdfFailureMessage(*result.reason));
            return;
        }
        if (!result.document) {
            setError(result.failure);
            return;
        }
        // `load` resets once more, so the version rises twice per PDF: from 4 to 5 when the read
        // starts, and to 6 here.
        load(Spreadsheet(std::move(*result.document), fileName.toStdU16String()), *keyCopy, sourcePath);
    });
}

// Reports are queued and can arrive late: one from read 3 is ignored once read 4 has begun, even
// though a progress is set again.
void SwapSession::pdfReport(uint64_t read, int64_t page, int64_t of) {
    // Only the read that is still current moves the progress.
    if (!pdfProgress_ || read != pdfRead_) return;
    setOpening(Opening{page, of});
}

void SwapSession::setPDFChoice(std::optional<bool> keepHidden, std::optional<bool> keepUnsure, const ProjectKey& key) {
    if (!file_) return;
    const PDFTextDocument* pdf = file_->pdf();
    if (!pdf) return;
    PDFTextDocument::Choice choice;
    choice.keepHidden = keepHidden.value_or(pdf->choice.keepHidden);
    // Unlike `keepHidden`, this half may stay unanswered: with no new answer and none before, it
    // remains empty.
    choice.keepUnsure = keepUnsure ? keepUnsure : pdf->choice.keepUnsure;
    // Built while `file_` is still the old file, since `pdf` points into it.
    auto file = std::make_shared<const Spreadsheet>(pdf->choosing(choice), file_->fileName);
    const int last = int(file->sheetNames().size()) - 1;
    setFile(std::move(file));
    // Keeps the sheet within the new file: with 3 sheets, sheet 4 becomes 2. With none, `last` is
    // -1 and the sheet becomes 0.
    setSheet(std::min(sheet_, std::max(last, 0)));
    // Only the cell names go; column kinds, extra terms and the other options carry over to the
    // rebuilt file.
    changeOptions([](ScanOptions& options) { options.cellNames.clear(); });
    // The rebuilt file keeps its name, so without a new version a scan of the old form could pass
    // for one of this file.
    setVersion(version_ + 1);
    setScan(nullptr);
    // `setSheet` refreshes only when the number changes; the rows may differ even on the same
    // sheet.
    refreshGrid();
    rescan(key);
}

void SwapSession::setColumnKind(tavrel::ColumnID column, tavrel::ColumnKind kind, const ProjectKey& key) {
    // Adds the column's entry or overwrites it. The last scan stays visible until the new one is
    // applied.
    changeOptions([&](ScanOptions& options) { options.columnKinds[column] = kind; });
    rescan(key);
}

void SwapSession::addExtraTerm(const QString& text, tavrel::ValueKind kind, const ProjectKey& key) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    const std::u16string term = trimmed.toStdU16String();
    // Compared without regard to case: with "Berg" listed, " berg " is trimmed and then ignored,
    // even when another kind is given, and no rescan starts.
    for (const tavrel::ExtraTerm& extra : options_.extraTerms)
        if (QString::fromStdU16String(extra.text).compare(trimmed, Qt::CaseInsensitive) == 0) return;
    changeOptions([&](ScanOptions& options) { options.extraTerms.push_back(tavrel::ExtraTerm{term, kind}); });
    rescan(key);
}

}  // namespace corvane
