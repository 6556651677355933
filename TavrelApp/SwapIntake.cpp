// The swap's file intake: the checked read and the opening of the document run on the pool, the
// session takes the result on the main thread.

#include "TavrelApp/SwapIntake.hpp"
#include "TavrelApp/Continuation.hpp"
#include "TavrelApp/SwapSession.hpp"

#include "TavrelApp/IntakeFile.hpp"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

namespace corvane {

namespace {

struct Intake {
    QString path;
    QString fileName;
    std::optional<std::string> pdf;                        // bytes of a PDF, read by the session
    std::shared_ptr<const tavrel::Spreadsheet> document;  // any other kind, opened
    QString failure;
};

}  // namespace

QFuture<void> openFileForSwap(const QString& path, SwapSession& session, const tavrel::ProjectKey& key) {
    return session.openFile(path, key);
}

QFuture<void> SwapSession::openFile(const QString& path, const tavrel::ProjectKey& key) {
    const uint64_t intake = ++intake_;
    const int64_t version = version_;
    auto keyCopy = std::make_shared<const tavrel::ProjectKey>(key);
    // Translated here, on the main thread.
    const QString noMemory = QCoreApplication::translate("Corvane", "There isn’t enough memory to open this file.");
    setWorking(true);
    return thenOn(QtConcurrent::run(workers(),
                             [path, noMemory]() {
                                 Intake result;
                                 result.path = path;
                                 try {
                                     IntakeFile file = readIntakeFile(path);
                                     result.fileName = file.fileName;
                                     const std::u16string name = file.fileName.toStdU16String();
                                     if (tavrel::Spreadsheet::isPDF(file.data, name))
                                         result.pdf = std::move(file.data);
                                     else
                                         result.document = std::make_shared<const tavrel::Spreadsheet>(std::move(file.data),
                                                                                                       name);
                                 } catch (const std::bad_alloc&) {
                                     result.failure = noMemory;
                                 } catch (const std::exception& failure) {
                                     result.failure = QString::fromUtf8(failure.what());
                                 }
                                 return result;
                             }),
           this, [this, intake, version, keyCopy](Intake result) {
               if (intake != intake_) return;  // a newer intake owns the window now
               setWorking(false);
               // A reset meanwhile (another key, a lock) means this key no longer applies.
               if (version != version_) return;
               if (!result.failure.isEmpty())
                   setError(result.failure);
               else if (result.pdf)
                   openPDF(std::move(*result.pdf), result.fileName, *keyCopy, result.path);
               else if (result.document)
                   load(std::move(result.document), *keyCopy, result.path);
           });
}

}  // namespace corvane
