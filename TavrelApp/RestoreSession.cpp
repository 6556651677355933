/*
 * Holds the state behind restoring a returned file and a pasted text, and announces changes
 * through signals. A file restore builds an immutable `Ready`, either directly in
 * `loadReturnedFile` or elsewhere between `beginIntake` and `finishIntake`, and `show` then
 * publishes it. The counter `intake_` decides which asynchronous result still counts: starting an
 * intake, loading directly and resetting all advance it. Pasted text takes a separate path through
 * `restorePasted` and leaves the file's state alone.
 */
#include "TavrelApp/RestoreSession.hpp"

#include "TavrelApp/CopyFiles.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelKit/restore/Restorer.hpp"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>

namespace corvane {

namespace {
QString translated(const char* text) { return QCoreApplication::translate("Corvane", text); }
}  // namespace

RestoreSession::RestoreSession(QObject* parent) : QObject(parent) {}
RestoreSession::~RestoreSession() = default;

// No comparison here, unlike the other setters: assigning null over null still emits.
void RestoreSession::setReady(std::shared_ptr<const Ready> ready) {
    ready_ = std::move(ready);
    emit readyChanged();
}

void RestoreSession::setSavedAs(std::optional<QString> name) {
    if (savedAs_ == name) return;
    savedAs_ = std::move(name);
    emit savedAsChanged();
}

void RestoreSession::setError(std::optional<QString> error) {
    // The guard means that setting the same error again emits nothing, which `finishIntake` has to
    // work around.
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

void RestoreSession::setPasted(const QString& text) {
    if (pasted_ == text) return;
    pasted_ = text;
    emit pastedChanged();
}

void RestoreSession::setRestoredText(const QString& text) {
    if (restoredText_ == text) return;
    restoredText_ = text;
    emit restoredTextChanged();
}

void RestoreSession::setRestoredCount(std::optional<int64_t> count) {
    if (restoredCount_ == count) return;
    restoredCount_ = count;
    emit restoredCountChanged();
}

// Two intakes started in a row emit `busyChanged` once, not twice.
void RestoreSession::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void RestoreSession::reset() {
    ++intake_;  // a result still on its way belongs to what was reset
    setBusy(false);
    setReady(nullptr);
    setSavedAs(std::nullopt);
    setError(std::nullopt);
    setPasted({});
    setRestoredText({});
    setRestoredCount(std::nullopt);
}

// Touches no session members, which is what lets it run on a pool thread. The whole file is
// restored first for its bytes and count, then single cells are restored again just to build the
// samples.
std::shared_ptr<const RestoreSession::Ready> RestoreSession::restoreFile(const tavrel::Spreadsheet& file,
                                                                         const tavrel::ProjectKey& key,
                                                                         const QString& sourcePath) {
    auto ready = std::make_shared<Ready>();
    const tavrel::Restorer restorer(key);
    tavrel::Restorer::RestoredDocument restored = restorer.restore(file);
    ready->data = std::move(restored.data);
    ready->count = restored.count;
    // Samples: the first editable cells that hold a stand-in, sheet by sheet, row by row.
    const std::size_t sheets = file.sheetNames().size();
    // The limit is tested in all three loops because `break` leaves only the innermost one. With 4
    // matching cells on the first sheet and 10 on the second, the samples are those 4 and the
    // first 2 of the next.
    for (std::size_t sheet = 0; sheet < sheets && ready->sample.size() < maxSamples; ++sheet) {
        const tavrel::GridView grid = file.gridView(sheet);
        for (std::size_t row = 0; row < grid.size() && ready->sample.size() < maxSamples; ++row) {
            for (const tavrel::GridCellView cell : grid[row]) {
                if (!cell.editable || cell.text.empty()) continue;
                const tavrel::Restorer::RestoredText text = restorer.restore(cell.text);
                if (text.count == 0) continue;
                ready->sample.emplace_back(QString::fromUtf16(cell.text.data(), qsizetype(cell.text.size())), QString::fromStdU16String(text.text));
                if (ready->sample.size() == maxSamples) break;
            }
        }
    }
    ready->fileName = QString::fromStdU16String(file.fileName);
    ready->kind = file.kind();
    ready->sourcePath = sourcePath;
    return ready;
}

// The old error and saved name are cleared first, so listeners to `readyChanged` don't see them
// beside the new result.
void RestoreSession::show(std::shared_ptr<const Ready> ready) {
    setError(std::nullopt);
    setSavedAs(std::nullopt);
    setReady(std::move(ready));
}

void RestoreSession::loadReturnedFile(const tavrel::Spreadsheet& file, const tavrel::ProjectKey& key,
                                      const QString& sourcePath) {
    ++intake_;  // a load made here supersedes an intake still running
    setBusy(false);
    setError(std::nullopt);
    std::shared_ptr<const Ready> ready;
    try {
        // Assigned to a local first, so a throw leaves `ready_` and `savedAs_` as they were.
        ready = restoreFile(file, key, sourcePath);
    } catch (const std::exception& failure) {
        // A result already shown stays: only the error tells that this file failed.
        setError(QString::fromUtf8(failure.what()));
        return;
    }
    show(std::move(ready));
}

// The ticket is the new counter value, so starting another intake invalidates the earlier one.
uint64_t RestoreSession::beginIntake() {
    setBusy(true);
    return ++intake_;
}

void RestoreSession::finishIntake(uint64_t ticket, std::shared_ptr<const Ready> ready, std::optional<QString> failure) {
    // A stale ticket must leave `busy_` alone as well, since a later intake may still be running.
    // With tickets 1 and 2 handed out, finishing 1 does nothing, and finishing 2 clears the flag
    // and shows its outcome.
    if (ticket != intake_) return;
    setBusy(false);
    if (ready) {
        show(std::move(ready));
    } else {
        // Cleared first, so the same sentence twice still reaches the alert.
        setError(std::nullopt);
        setError(failure.value_or(QString()));
    }
}

void RestoreSession::saveRestoredCopy(SessionHost& host) {
    // The dialog runs a nested event loop, in which a reset may drop `ready_`: hold it.
    const std::shared_ptr<const Ready> ready = ready_;
    if (!ready) return;
    const QString name = outputName(ready->fileName, QStringLiteral("restored"));
    std::optional<QString> path;
    try {
        path = saveCopy(host.prompter(), ready->data, name,
                        translated("Save a copy with the real values back. Keep it private."),
                        CopyTarget{ready->sourcePath, true});
    } catch (const std::exception& failure) {
        host.problem(translated("The file couldn’t be saved"), QString::fromUtf8(failure.what()));
        return;
    }
    // No path means no copy was written, so there is no name to show and no error either.
    if (!path) return;
    // Shown only while the same restored file is still the one on screen.
    if (ready_ == ready) setSavedAs(QFileInfo(*path).fileName());
}

// A count of 0 is stored as 0, which differs from the empty value that `reset` leaves.
void RestoreSession::restorePasted(const tavrel::ProjectKey& key) {
    const tavrel::Restorer::RestoredText restored = tavrel::Restorer::restore(key, pasted_.toStdU16String());
    setRestoredText(QString::fromStdU16String(restored.text));
    setRestoredCount(restored.count);
}

}  // namespace corvane
