#pragma once

#include "TavrelApp/NameSuggestions.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/pdf/PDFTextDocument.hpp"
#include "TavrelKit/swap/Scrubber.hpp"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QThreadPool;
class QTimer;

namespace corvane {

// The swap wizard's state: the opened document and its preview, the options the user edits, the
// latest scan with its name suggestions, the local model's second opinion, the reading of a PDF
// and the outcome of the last swap. Main thread only; scans and PDF reads run on a worker pool
// over copies, and a late result is recognised and dropped when it comes back.
class SwapSession final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Step step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(int sheet READ sheet WRITE setSheet NOTIFY sheetChanged)
    Q_PROPERTY(bool modelAvailable READ modelAvailable NOTIFY modelAvailableChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)

public:
    enum class Step { start, columns, review, done };
    Q_ENUM(Step)

    struct ModelState {
        enum class Kind { asking, finished, idle };
        Kind kind = Kind::idle;
        int64_t done = 0, total = 0;                 // asking
        int64_t asked = 0, failed = 0, skipped = 0;  // finished
        static ModelState asking(int64_t done, int64_t total) { return {Kind::asking, done, total, 0, 0, 0}; }
        static ModelState finished(int64_t asked, int64_t failed, int64_t skipped) {
            return {Kind::finished, 0, 0, asked, failed, skipped};
        }
        static ModelState idle() { return {}; }
        friend bool operator==(const ModelState&, const ModelState&) = default;
    };

    // What the done step shows after a swap.
    struct Outcome {
        QString savedAs;  // the saved copy's name; after a PDF text copy, the PDF's own name
        int64_t replaced = 0;
        QList<QStringList> before;  // cell texts of the current sheet before the swap
        QList<QStringList> after;
        bool headerRow = false;
        bool isDocument = false;
        bool isPDF = false;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    struct Opening {
        int64_t page = 0;
        int64_t of = 0;
        friend bool operator==(const Opening&, const Opening&) = default;
    };

    using DismissedSet = std::unordered_set<std::u16string>;
    // Reads a PDF on a worker thread; tests put their own in its place.
    using PDFReader = std::function<tavrel::PDFTextDocument(std::string_view data, tavrel::PDFTextDocument::Progress*)>;

    // What a model run would cost: distinct cells asked, and seconds.
    struct Estimate {
        int64_t cells = 0;
        int64_t seconds = 0;
        friend bool operator==(const Estimate&, const Estimate&) = default;
    };

    // Rows of the sheet before the swap that the outcome keeps: the done step shows no more.
    static constexpr int beforeRows = 7;

    // How often the local model's availability is asked again while the review step is shown.
    static constexpr int modelRecheckMs = 15000;

    // Rows kept for the preview: one more than it draws, so it can tell the sheet goes on.
    static constexpr std::size_t gridRows = 301;

    explicit SwapSession(QObject* parent = nullptr);
    ~SwapSession() override;

    // ---- Seams ----
    void setNameSuggestions(std::shared_ptr<const NameSuggestions> names);
    const std::shared_ptr<const NameSuggestions>& nameSuggestions() const { return names_; }
    void setPDFReader(PDFReader reader);
    void setThreadPool(QThreadPool* pool);  // null: the global pool
    // Opens a written copy again on a worker thread; tests put their own in its place.
    using CopyReader = std::function<tavrel::Spreadsheet(std::string data, std::u16string fileName)>;
    void setCopyReader(CopyReader reader);

    // ---- State ----
    Step step() const { return step_; }
    const std::shared_ptr<const tavrel::Spreadsheet>& file() const { return file_; }
    const std::shared_ptr<const tavrel::Scan>& scan() const { return scan_; }
    // What the open file's scans found in its texts, for its rescans; none without a file.
    const tavrel::ScanMemo* scanMemo() const { return memo_.get(); }
    bool scanning() const { return scanning_; }
    const tavrel::ScanOptions& options() const { return options_; }
    const tavrel::ItemIDSet& excluded() const { return excluded_; }
    int sheet() const { return sheet_; }
    const tavrel::Grid& grid() const { return grid_; }
    const std::optional<Outcome>& outcome() const { return outcome_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<Opening>& opening() const { return opening_; }
    const std::shared_ptr<tavrel::PDFTextDocument::Progress>& pdfProgress() const { return pdfProgress_; }
    int64_t version() const { return version_; }
    const std::vector<NameSuggestion>& suggestions() const { return suggestions_; }
    const std::vector<ModelAnswer>& modelAnswers() const { return modelAnswers_; }
    const DismissedSet& dismissed() const { return dismissed_; }
    const ModelState& modelState() const { return modelState_; }
    const std::optional<std::stop_source>& modelTask() const { return modelTask_; }
    bool modelAvailable() const { return modelAvailable_; }
    // Where the opened file was read, kept until the next reset; the save dialog starts there.
    const QString& sourcePath() const { return sourcePath_; }
    // Occurrences the swap will replace: the counts of the items not left out.
    int64_t selectedCount() const;

    // ---- Settable fields ----
    void setStep(Step step);
    void setError(std::optional<QString> error);
    void setSheet(int sheet);  // a new value rebuilds the grid, without a rescan
    void setExcluded(tavrel::ItemIDSet excluded);
    void exclude(const std::u16string& id);
    void include(const std::u16string& id);
    // Leaves out, or takes back, many at once with one notification; none when nothing changed.
    void exclude(const std::vector<std::u16string_view>& ids);
    void include(const std::vector<std::u16string_view>& ids);
    // The header-row switch; the caller rescans.
    void setHeaderRow(bool on);
    void setOutcome(std::optional<Outcome> outcome);
    void setSuggestions(std::vector<NameSuggestion> suggestions);
    void setModelAnswers(std::vector<ModelAnswer> answers);
    void setDismissed(DismissedSet dismissed);
    void setModelState(ModelState state);
    void setModelTask(std::optional<std::stop_source> task);
    // Changes options in place and notifies; the caller rescans.
    void changeOptions(const std::function<void(tavrel::ScanOptions&)>& change);

    // ---- Operations ----
    // Back to the start step with nothing loaded; a PDF read is stopped, late results dropped.
    void reset();
    // Shows an opened document in the columns step and starts its first scan.
    void load(std::shared_ptr<const tavrel::Spreadsheet> file, const tavrel::ProjectKey& key,
              const QString& sourcePath = {});
    void load(tavrel::Spreadsheet file, const tavrel::ProjectKey& key, const QString& sourcePath = {});
    // Starts reading a PDF in the background; `opening` follows its pages.
    void openPDF(std::string data, const QString& fileName, const tavrel::ProjectKey& key,
                 const QString& sourcePath = {});
    void refreshGrid();
    // The intake of a file to swap, called through `openFileForSwap` (SwapIntake.hpp): read and
    // opened on the pool while `working` holds the window, then a PDF read or `load`. A failure
    // sets `error` only; page, file and scan stay as they were. The future ends once the session
    // has taken the result or dropped it (a reset or a later intake meanwhile).
    QFuture<void> openFile(const QString& path, const tavrel::ProjectKey& key);
    // Rescans the opened file with the current options in the background.
    void rescan(const tavrel::ProjectKey& key);
    // The user's answer about hidden or uncertain words; none keeps that half as it is.
    void setPDFChoice(std::optional<bool> keepHidden, std::optional<bool> keepUnsure, const tavrel::ProjectKey& key);
    void setColumnKind(tavrel::ColumnID column, tavrel::ColumnKind kind, const tavrel::ProjectKey& key);
    void addExtraTerm(const QString& text, tavrel::ValueKind kind, const tavrel::ProjectKey& key);
    // The merged suggestion lists, without those the user dismissed.
    void updateSuggestions(const NameSuggestions::Lists& lists);

    // ---- Actions of the review step ----
    // Applies a suggestion to the options and rescans.
    void accept(const NameSuggestion& suggestion, const tavrel::ProjectKey& key);
    // Hides a suggestion for the rest of this file, whichever source finds it again.
    void dismiss(const NameSuggestion& suggestion);
    // What a model run over the current scan would cost; worked out on the pool with each scan.
    Estimate modelEstimate() const;
    // Starts a run of the local model over the candidate cells; its answers become suggestions.
    void askModel(const tavrel::ProjectKey& key);
    void stopModel();
    // Asks the name suggestions again whether the local model can be asked, without blocking; a
    // changed answer updates `modelAvailable`. The review step's showing and reactivation and a
    // slow timer while it is shown call it. Nothing is asked without a file or while a run is
    // going; an answer that comes back after a reset, another file, a run's start or a later
    // question changes nothing.
    void recheckModel();
    void setModelRecheckInterval(int ms);
    // Merges the planned stand-ins into the host's open key, saves the key, asks where to save
    // the copy and writes it. Failures become the host's problems; the step stays review.
    void swapAndSave(SessionHost& host);
    // The PDF's swapped text onto the clipboard; the key grows and is saved as for a copy.
    void swapAndCopyText(SessionHost& host);
    // True while a swap's work runs on the pool; the window holds input meanwhile.
    bool working() const { return working_; }

signals:
    void stepChanged();
    void fileChanged();
    void scanChanged();
    void scanningChanged();
    void optionsChanged();
    void excludedChanged();
    void sheetChanged();
    void gridChanged();
    void outcomeChanged();
    void errorChanged();
    void openingChanged();
    void pdfProgressChanged();
    void versionChanged();
    void suggestionsChanged();
    void modelAnswersChanged();
    void dismissedChanged();
    void modelStateChanged();
    void modelTaskChanged();
    void modelAvailableChanged();
    void workingChanged();

private:
    struct ScanJob;
    struct ScanResult;

    void setFile(std::shared_ptr<const tavrel::Spreadsheet> file);
    void setScan(std::shared_ptr<const tavrel::Scan> scan);
    void setScanning(bool on);
    void setOpening(std::optional<Opening> opening);
    void setPDFProgress(std::shared_ptr<tavrel::PDFTextDocument::Progress> progress);
    void setVersion(int64_t version);
    void setModelAvailable(bool available);
    void setGrid(tavrel::Grid grid);

    QThreadPool* workers() const;
    void startScan(std::shared_ptr<const ScanJob> job);
    void scanFinished(ScanResult result);
    void applyScan(const ScanResult& result);
    void pdfReport(uint64_t read, int64_t page, int64_t of);
    void setWorking(bool on);
    void reportModelProgress(uint64_t run, int64_t done, int64_t total);
    // Stops a run that is going, so that no swap races a rescan made with the old key.
    void stopRunningModel();
    struct SwapJob;
    struct Applied;
    static void saveGrownKey(const SwapJob& job, tavrel::ProjectKey grown, Applied& applied);
    // What both swaps share: a model run stops, the host's key saver is taken, `apply` merges and
    // rewrites on the pool and the grown key is saved there; back here the saved key becomes the
    // open one, and `take` goes on only while the session still holds the file.
    using ApplyStep = std::function<void(const SwapJob& job, tavrel::ProjectKey& key, Applied& applied)>;
    using TakeStep = void (SwapSession::*)(SessionHost&, std::shared_ptr<const SwapJob>, std::shared_ptr<Applied>);
    void startSwap(SessionHost& host, const QString& failureTitle, bool headerRow, ApplyStep apply, TakeStep take);
    void saveApplied(SessionHost& host, std::shared_ptr<const SwapJob> job, std::shared_ptr<Applied> applied);
    void copyApplied(SessionHost& host, std::shared_ptr<const SwapJob> job, std::shared_ptr<Applied> applied);
    bool holds(const SwapJob& job) const;

    Step step_ = Step::start;
    std::shared_ptr<const tavrel::Spreadsheet> file_;
    std::shared_ptr<const tavrel::Scan> scan_;
    // Kept with file_: a rescan after a change of a column's kind, the header row or a marked
    // name searches only the texts no scan of the file has met under the same kind.
    std::shared_ptr<tavrel::ScanMemo> memo_;
    Estimate estimate_;  // of scan_
    bool scanning_ = false;
    tavrel::ScanOptions options_;
    tavrel::ItemIDSet excluded_;
    int sheet_ = 0;
    tavrel::Grid grid_;
    std::optional<Outcome> outcome_;
    std::optional<QString> error_;
    std::optional<Opening> opening_;
    std::shared_ptr<tavrel::PDFTextDocument::Progress> pdfProgress_;
    int64_t version_ = 0;
    std::vector<NameSuggestion> suggestions_;
    std::vector<ModelAnswer> modelAnswers_;
    DismissedSet dismissed_;
    ModelState modelState_;
    std::optional<std::stop_source> modelTask_;
    bool modelAvailable_ = false;
    QString sourcePath_;

    std::shared_ptr<const NameSuggestions> names_;
    PDFReader pdfReader_;
    CopyReader copyReader_;
    QThreadPool* pool_ = nullptr;

    // One scan runs at a time; requests made meanwhile keep only the latest.
    bool scanRunning_ = false;
    std::shared_ptr<const ScanJob> pendingScan_;
    uint64_t scanSequence_ = 0;
    uint64_t lastAppliedScan_ = 0;
    // Marks which PDF read is current, for page reports and completions.
    uint64_t pdfRead_ = 0;
    // Marks which model run is current: reports of a stopped or replaced run are dropped.
    uint64_t modelRun_ = 0;
    // Marks the availability question that still counts.
    uint64_t modelProbe_ = 0;
    QTimer* recheckTimer_ = nullptr;
    uint64_t intake_ = 0;  // the latest intake; an older one that comes back is dropped
    bool working_ = false;
};

}  // namespace corvane
