/*
 * Runs the restore of a returned file on a thread pool and hands the outcome to the session. The
 * session gives out a ticket first, the pool work reads, checks and restores the file using its
 * own copy of the key, and the continuation passes that ticket back with a result or a failure.
 */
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

QFuture<void> openFileForRestore(const QString& path, RestoreSession& session, const tavrel::ProjectKey& key,
                                 QThreadPool* pool) {
    const uint64_t ticket = session.beginIntake();
    // Translated here, on the main thread.
    const QString pdfSentence = PDFWording::pdfCannotBeRestoredText();
    // A guarded pointer, since the session may be destroyed while the pool is still working; it is
    // then null in the continuation.
    QPointer<RestoreSession> target(&session);
    using Ready = std::shared_ptr<const RestoreSession::Ready>;
    return thenOn(readAndOpen(pool ? pool : QThreadPool::globalInstance(), path,
                              [key, pdfSentence](IntakeFile file) -> Ready {
                                  const std::u16string name = file.fileName.toStdU16String();
                                  // A PDF is never written, so there is nothing to restore into:
                                  // its text goes through the pasted-text half instead.
                                  if (tavrel::Spreadsheet::isPDF(file.data, name)) throw IntakeFailure(pdfSentence);
                                  // The bytes are moved only now, after the PDF check has read
                                  // them.
                                  const tavrel::Spreadsheet document(std::move(file.data), name);
                                  return RestoreSession::restoreFile(document, key, file.path);
                              }),
                  &session, [target, ticket](Opened<Ready> intake) {
                      // Without a value, a null result goes along with the failure, which
                      // `finishIntake` turns into the session's error.
                      if (target)
                          target->finishIntake(ticket, intake.value ? std::move(*intake.value) : nullptr,
                                               std::move(intake.failure));
                  });
}

}  // namespace corvane
