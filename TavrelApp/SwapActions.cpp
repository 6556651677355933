// The review step's actions on the swap session: suggestions, the local model's second opinion,
// and the swap itself. The heavy parts (merge and rewrite, the key's sealing and writing,
// reading the copy back) run on the pool while `working` holds the window; the save dialog and
// the host's taking of the saved key run here.

#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/Continuation.hpp"

#include "TavrelApp/CopyFiles.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/TextJoin.hpp"
#include "TavrelApp/platform/Clipboard.hpp"

#include "TavrelAI/NameModel.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <utility>

namespace corvane {

using tavrel::ProjectKey;
using tavrel::Scan;
using tavrel::Spreadsheet;

// The copies one swap works on, taken before anything can change under it.
struct SwapSession::SwapJob {
    std::shared_ptr<const Spreadsheet> file;
    std::shared_ptr<const Scan> scan;
    tavrel::ItemIDSet excluded;
    ProjectKey key;
    int sheet = 0;
    bool headerRow = false;
    int64_t version = 0;
    QString sourcePath;
    SessionHost::KeySaver saver;
};

// What the pool hands back: the merged key and the copy's bytes (or the PDF's text).
struct SwapSession::Applied {
    // Grown and written, with the file list as it was; it takes `files` once the file is out.
    std::optional<ProjectKey> key;
    std::vector<std::u16string> files;  // the list that names the file
    std::string data;
    std::vector<std::u16string> texts;
    int64_t replaced = 0;
    QString failure;
};

namespace {

QString swapFailedTitle() { return QCoreApplication::translate("SwapSession", "The file couldn’t be swapped"); }

QList<QStringList> rowsOf(const tavrel::GridView& view, std::size_t limit) {
    QList<QStringList> rows;
    const std::size_t count = std::min(view.size(), limit);
    rows.reserve(qsizetype(count));
    for (std::size_t r = 0; r < count; ++r) {
        QStringList& cells = rows.emplace_back();
        const auto row = view[r];
        cells.reserve(qsizetype(row.size()));
        for (const tavrel::GridCellView cell : row) cells << QString::fromUtf16(cell.text.data(), qsizetype(cell.text.size()));
    }
    return rows;
}

// The written copy read back, and the original's first rows.
struct ReadBack {
    std::optional<QList<QStringList>> after;  // none: the copy does not open
    QList<QStringList> before;
    bool saved = false;               // the key naming the copy was written
    std::optional<QString> failure;   // writing that key failed
};

QList<QStringList> oneCellRows(const std::vector<std::u16string>& texts) {
    QList<QStringList> rows;
    rows.reserve(qsizetype(texts.size()));
    for (const std::u16string& text : texts) rows.push_back(QStringList{QString::fromStdU16String(text)});
    return rows;
}

}  // namespace

void SwapSession::setCopyReader(CopyReader reader) { copyReader_ = std::move(reader); }

// ---- Suggestions ----

void SwapSession::accept(const NameSuggestion& suggestion, const ProjectKey& key) {
    changeOptions([&](tavrel::ScanOptions& options) { acceptInto(suggestion, options); });
    std::vector<NameSuggestion> kept = suggestions_;
    std::erase_if(kept, [&](const NameSuggestion& s) { return s.id == suggestion.id; });
    setSuggestions(std::move(kept));
    rescan(key);
}

void SwapSession::dismiss(const NameSuggestion& suggestion) {
    // Remembered without its source: the tagger and the model may both find the name again.
    const std::u16string key = dismissalKey(suggestion);
    if (!dismissed_.contains(key)) {
        dismissed_.insert(key);
        emit dismissedChanged();
    }
    std::vector<NameSuggestion> kept = suggestions_;
    std::erase_if(kept, [&](const NameSuggestion& s) { return dismissalKey(s) == key; });
    setSuggestions(std::move(kept));
}

// ---- The local model ----

SwapSession::Estimate SwapSession::modelEstimate() const {
    if (!file_ || !scan_) return {};
    return estimate_;
}

void SwapSession::askModel(const ProjectKey& key) {
    if (!file_ || !scan_) return;
    ++modelProbe_;  // what this run finds out is newer than any answer still on its way
    // The model starts loading while the run is set up.
    std::shared_ptr<tavrel::NameModel> model = names_->modelAvailable() ? names_->startModel() : nullptr;
    if (!model) {
        setModelAvailable(false);
        return;
    }
    // A run already going is replaced: its reports and completion no longer count.
    if (modelTask_) modelTask_->request_stop();
    const uint64_t run = ++modelRun_;
    auto file = file_;
    auto scan = scan_;
    auto options = std::make_shared<const tavrel::ScanOptions>(options_);
    std::shared_ptr<const NameSuggestions> names = names_;
    auto keyCopy = std::make_shared<const ProjectKey>(key);
    setModelState(ModelState::asking(0, modelEstimate().cells));
    std::stop_source task;
    setModelTask(task);

    QPointer<SwapSession> self(this);
    auto progress = [self, run](int done, int total) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run, done, total] {
                if (self) self->reportModelProgress(run, done, total);
            },
            Qt::QueuedConnection);
    };
    const std::stop_token stop = task.get_token();
    thenQueued(QtConcurrent::run(workers(),
                                 [names, file, scan, options, model, progress, stop]() {
                                     return names->askModel(*file, *scan, *options, *model, stop, progress);
                                 }),
               this, [this, run, stop, file, keyCopy](ModelRun result) {
                   // A stopped or replaced run, or one for a file no longer open, changes nothing.
                   if (stop.stop_requested() || run != modelRun_) return;
                   if (!file_ || file_->fileName != file->fileName) return;
                   const ModelState finished = ModelState::finished(result.asked(), result.failed(), result.skipped);
                   setModelAnswers(std::move(result.answers));
                   setModelState(finished);
                   rescan(*keyCopy);
               });
}

void SwapSession::reportModelProgress(uint64_t run, int64_t done, int64_t total) {
    if (run != modelRun_ || modelState_.kind != ModelState::Kind::asking) return;
    setModelState(ModelState::asking(done, total));
}

void SwapSession::stopModel() {
    if (modelTask_) modelTask_->request_stop();
    ++modelRun_;
    setModelTask(std::nullopt);
    setModelState(ModelState::idle());
}

void SwapSession::recheckModel() {
    if (!file_ || modelState_.kind == ModelState::Kind::asking) return;
    const uint64_t probe = ++modelProbe_;
    thenOn(names_->probeModel(), this, [this, probe](bool available) {
        if (probe != modelProbe_ || !file_ || modelState_.kind == ModelState::Kind::asking) return;
        setModelAvailable(available);
    });
}

void SwapSession::setModelRecheckInterval(int ms) { recheckTimer_->setInterval(ms); }

void SwapSession::stopRunningModel() {
    if (modelState_.kind == ModelState::Kind::asking) stopModel();
}

// ---- The swap ----

void SwapSession::setWorking(bool on) {
    if (working_ == on) return;
    working_ = on;
    emit workingChanged();
}

bool SwapSession::holds(const SwapJob& job) const { return file_ == job.file && version_ == job.version; }

void SwapSession::startSwap(SessionHost& host, const QString& failureTitle, bool headerRow, ApplyStep apply,
                            TakeStep take) {
    const ProjectKey* open = host.openKey();
    if (!open) return;
    stopRunningModel();
    SessionHost::KeySaver saver;
    try {
        saver = host.keySaver(open->id());
    } catch (const std::exception& failure) {
        host.problem(failureTitle, QString::fromUtf8(failure.what()));
        return;
    }
    auto job = std::make_shared<SwapJob>(
        SwapJob{file_, scan_, excluded_, *open, sheet_, headerRow, version_, sourcePath_, saver});
    setWorking(true);
    thenOn(QtConcurrent::run(workers(),
                             [job, apply = std::move(apply)]() {
                                 auto applied = std::make_shared<Applied>();
                                 try {
                                     ProjectKey key = job->key;
                                     apply(*job, key, *applied);
                                     saveGrownKey(*job, std::move(key), *applied);
                                 } catch (const std::exception& failure) {
                                     applied->failure = QString::fromUtf8(failure.what());
                                 }
                                 return applied;
                             }),
           this, [this, &host, job, failureTitle, take](std::shared_ptr<Applied> applied) {
               setWorking(false);
               // A written key file becomes the open key even when the session moved on: its entries stay.
               if (applied->key) {
                   try {
                       job->saver.adopt(*applied->key);
                   } catch (const std::exception& failure) {
                       if (holds(*job)) host.problem(failureTitle, QString::fromUtf8(failure.what()));
                       return;
                   }
               }
               if (!holds(*job)) return;  // reset or another file meanwhile
               if (!applied->key) {
                   host.problem(failureTitle, applied->failure);
                   return;
               }
               (this->*take)(host, std::move(job), std::move(applied));
           });
}

void SwapSession::swapAndSave(SessionHost& host) {
    if (working_ || !file_ || !scan_ || file_->kind() == tavrel::FileKind::pdf) return;
    startSwap(
        host, swapFailedTitle(), options_.headerRow,
        [](const SwapJob& job, ProjectKey& key, Applied& applied) {
            auto written = tavrel::Scrubber::apply(*job.scan, *job.file, job.excluded, key);
            applied.data = std::move(written.data);
            applied.replaced = written.replaced;
        },
        &SwapSession::saveApplied);
}

// On the pool: the grown key is saved with its new entries but names the copy only once it is
// written, so a cancel keeps the entries and leaves the file list as it was.
void SwapSession::saveGrownKey(const SwapJob& job, ProjectKey grown, Applied& applied) {
    applied.files = std::exchange(grown.files(), job.key.files());
    job.saver.write(grown);
    applied.key = std::move(grown);
}

void SwapSession::saveApplied(SessionHost& host, std::shared_ptr<const SwapJob> job, std::shared_ptr<Applied> applied) {
    const QString name = outputName(QString::fromStdU16String(job->file->fileName), QStringLiteral("stand-ins"));
    std::optional<QString> path;
    try {
        // Runs a nested event loop: everything below goes on only if the session still holds the file.
        path = saveCopy(host.prompter(), applied->data, name,
                        tr("Save a copy with stand-ins. Your original file isn’t changed."),
                        CopyTarget{job->sourcePath, false});
    } catch (const std::exception& failure) {
        host.problem(swapFailedTitle(), QString::fromUtf8(failure.what()));
        return;
    }
    if (!path) return;
    // The key names the copy now that it is written; that save and reading the copy back run on
    // the pool too.
    const bool renames = applied->files != job->key.files();
    const QString savedAs = QFileInfo(*path).fileName();
    setWorking(true);
    thenOn(
        QtConcurrent::run(workers(),
                          [job, applied, name, renames, reader = copyReader_]() {
                              ReadBack read;
                              if (renames) {
                                  try {
                                      applied->key->files() = applied->files;
                                      job->saver.write(*applied->key);
                                      read.saved = true;
                                  } catch (const std::exception& failure) {
                                      read.failure = QString::fromUtf8(failure.what());
                                      return std::make_shared<ReadBack>(std::move(read));
                                  }
                              }
                              read.before = rowsOf(job->file->gridView(std::size_t(job->sheet)), std::size_t(beforeRows));
                              try {
                                  const Spreadsheet copy = reader ? reader(std::move(applied->data), name.toStdU16String())
                                                                  : Spreadsheet(std::move(applied->data),
                                                                                name.toStdU16String());
                                  read.after = rowsOf(copy.gridView(std::size_t(job->sheet)), SIZE_MAX);
                              } catch (const std::exception&) {
                              }
                              return std::make_shared<ReadBack>(std::move(read));
                          }),
        this, [this, &host, job, applied, savedAs](std::shared_ptr<ReadBack> read) {
            setWorking(false);
            if (read->saved) {
                try {
                    job->saver.adopt(*applied->key);
                } catch (const std::exception& failure) {
                    read->failure = QString::fromUtf8(failure.what());
                }
            }
            if (!holds(*job)) return;
            if (read->failure) {
                host.problem(swapFailedTitle(), *read->failure);
                return;
            }
            if (!read->after) {
                host.problem(swapFailedTitle(),
                             tr("The copy “%1” was written but can’t be opened again, so it may be damaged. "
                                "Don’t share it.")
                                 .arg(savedAs));
                return;
            }
            Outcome outcome;
            outcome.savedAs = savedAs;
            outcome.replaced = applied->replaced;
            outcome.before = std::move(read->before);
            outcome.after = std::move(*read->after);
            outcome.headerRow = job->headerRow;
            outcome.isDocument = tavrel::isDocument(job->file->kind());
            outcome.isPDF = false;
            setOutcome(std::move(outcome));
            setStep(Step::done);
        });
}

void SwapSession::swapAndCopyText(SessionHost& host) {
    if (working_ || !file_ || !scan_) return;
    const tavrel::PDFTextDocument* pdf = file_->pdf();
    if (!pdf) return;
    const ProjectKey* open = host.openKey();
    if (!open) return;
    if (pdf->needsAnswer()) return;  // the hidden-word notice asks first
    startSwap(
        host, PDFWording::textCopyFailedTitle(), false,
        [](const SwapJob& job, ProjectKey& key, Applied& applied) {
            auto text = tavrel::Scrubber::applyText(*job.scan, *job.file, job.excluded, key);
            for (auto& sheet : text.sheets)
                for (auto& paragraph : sheet) applied.texts.push_back(std::move(paragraph));
            applied.replaced = text.replaced;
        },
        &SwapSession::copyApplied);
}

void SwapSession::copyApplied(SessionHost& host, std::shared_ptr<const SwapJob> job, std::shared_ptr<Applied> applied) {
    const QString title = PDFWording::textCopyFailedTitle();
    // The entries are saved; the text leaves only now, and the key names the PDF once it has.
    if (!host.clipboard().setText(joinParagraphs(applied->texts))) {
        host.problem(title, tr("The clipboard didn’t keep the text. Try again."));
        return;
    }
    auto finish = [this, &host, job, applied, title](std::optional<QString> failure) {
        if (!holds(*job)) return;
        if (failure) {
            host.problem(title, *failure);
            return;
        }
        Outcome outcome;
        outcome.savedAs = QString::fromStdU16String(job->file->fileName);
        outcome.replaced = applied->replaced;
        outcome.before = oneCellRows(job->file->pdf()->paragraphs());
        outcome.after = oneCellRows(applied->texts);
        outcome.headerRow = false;
        outcome.isDocument = true;
        outcome.isPDF = true;
        setOutcome(std::move(outcome));
        setStep(Step::done);
    };
    if (applied->files == job->key.files()) {
        finish(std::nullopt);
        return;
    }
    setWorking(true);
    thenOn(QtConcurrent::run(workers(),
                             [job, applied]() -> std::optional<QString> {
                                 try {
                                     applied->key->files() = applied->files;
                                     job->saver.write(*applied->key);
                                     return std::nullopt;
                                 } catch (const std::exception& failure) {
                                     return QString::fromUtf8(failure.what());
                                 }
                             }),
           this, [this, job, applied, finish](std::optional<QString> failure) {
               setWorking(false);
               if (!failure) {
                   try {
                       job->saver.adopt(*applied->key);
                   } catch (const std::exception& adoptFailure) {
                       failure = QString::fromUtf8(adoptFailure.what());
                   }
               }
               finish(std::move(failure));
           });
}

}  // namespace corvane
