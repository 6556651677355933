#include "TavrelApp/RestoreIntake.hpp"
#include "TavrelApp/Continuation.hpp"

#include "TavrelApp/IntakeFile.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/RestoreSession.hpp"

#include "TavrelKit/document/Spreadsheet.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

namespace {

struct Intake {
    std::shared_ptr<const RestoreSession::Ready> ready;
    std::optional<QString> failure;
};

Intake takeIn(const QString& path, const tavrel::ProjectKey& key, const QString& pdfSentence) {
    try {
        IntakeFile file = readIntakeFile(path);
        const std::u16string name = file.fileName.toStdU16String();
        // A PDF is never written, so there is nothing to restore into: its text goes through
        // the pasted-text half instead.
        if (tavrel::Spreadsheet::isPDF(file.data, name)) return {nullptr, pdfSentence};
        const tavrel::Spreadsheet document(std::move(file.data), name);
        return {RestoreSession::restoreFile(document, key, file.path), std::nullopt};
    } catch (const std::bad_alloc&) {
        return {nullptr, QCoreApplication::translate("Corvane", "There isn’t enough memory to open this file.")};
    } catch (const std::exception& failure) {
        return {nullptr, QString::fromUtf8(failure.what())};
    }
}

}  // namespace

QFuture<void> openFileForRestore(const QString& path, RestoreSession& session, const tavrel::ProjectKey& key,
                                 QThreadPool* pool) {
    const uint64_t ticket = session.beginIntake();
    // Translated here, on the main thread.
    const QString pdfSentence = PDFWording::pdfCannotBeRestoredText();
    QPointer<RestoreSession> target(&session);
    return thenOn(QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                                    [path, key, pdfSentence] { return takeIn(path, key, pdfSentence); }),
                  &session, [target, ticket](Intake intake) {
                      if (target) target->finishIntake(ticket, std::move(intake.ready), std::move(intake.failure));
                  });
}

}  // namespace corvane
