#include "TavrelApp/FileIntake.hpp"
#include "TavrelApp/Continuation.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/CopyFiles.hpp"
#include "TavrelApp/IntakeFile.hpp"
#include "TavrelApp/RestoreIntake.hpp"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

namespace {

// What a read gives back to the main thread: a PDF's bytes, an opened document, or a failure.
struct Intake {
    QString path;
    QString fileName;
    bool isPDF = false;
    std::string pdfData;
    std::shared_ptr<const tavrel::Spreadsheet> document;
    std::optional<QString> failure;
};

Intake readAndOpen(const QString& path) {
    Intake result;
    result.path = path;
    try {
        IntakeFile file = readIntakeFile(path);
        result.fileName = file.fileName;
        const std::u16string name = file.fileName.toStdU16String();
        if (tavrel::Spreadsheet::isPDF(file.data, name)) {
            result.isPDF = true;
            result.pdfData = std::move(file.data);
            return result;
        }
        result.document = std::make_shared<const tavrel::Spreadsheet>(std::move(file.data), name);
    } catch (const std::exception& failure) {
        result.failure = QString::fromUtf8(failure.what());
    }
    return result;
}

QFuture<void> finished() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

void handOver(AppModel& app, Intake intake) {
    const tavrel::ProjectKey* key = app.openKey();
    if (!key) return;
    SwapSession& swap = app.swap();
    if (intake.failure) swap.setError(*intake.failure);
    else if (intake.isPDF) swap.openPDF(std::move(intake.pdfData), intake.fileName, *key, intake.path);
    else swap.load(intake.document, *key, intake.path);
}

}  // namespace

QFuture<void> chooseFileToSwap(AppModel& app) { return chooseFileFor(app, IntakeMode::swap); }
QFuture<void> chooseFileToRestore(AppModel& app) { return chooseFileFor(app, IntakeMode::restore); }

QFuture<void> chooseFileFor(AppModel& app, IntakeMode mode) {
    if (!app.openKey() || !app.selection()) return finished();
    const tavrel::UUID id = *app.selection();
    const QString message = mode == IntakeMode::swap ? QStringLiteral("Choose a CSV, Excel or Word file to swap.")
                                                     : QStringLiteral("Choose a returned file to restore.");
    const std::optional<QString> path = chooseFile(app.prompter(), message, false);
    if (!path) return finished();
    // The dialog ran a nested event loop: the key may have been locked or another chosen.
    if (app.selection() != id || !app.openKey()) return finished();
    return takeInFile(app, mode, *path);
}

QFuture<void> takeInFile(AppModel& app, IntakeMode mode, const QString& path) {
    const tavrel::ProjectKey* key = app.openKey();
    if (!key || !app.selection()) return finished();
    const tavrel::UUID id = *app.selection();
    app.setTab(mode == IntakeMode::swap ? AppTab::swap : AppTab::restore);
    // The Restore tab's own intake: read, refused when a PDF, opened and restored on the pool; a
    // lock or another key resets the session, which then drops the result.
    if (mode == IntakeMode::restore) return openFileForRestore(path, app.restore(), *key);
    const uint64_t generation = app.openGeneration(id);
    // A big file is read and opened off the main thread, so the window keeps drawing.
    return thenOn(QtConcurrent::run(readAndOpen, path), &app, [&app, id, generation](Intake intake) {
        if (app.selection() != id || app.openGeneration(id) != generation || !app.openKey()) return;
        handOver(app, std::move(intake));
    });
}

}  // namespace corvane
