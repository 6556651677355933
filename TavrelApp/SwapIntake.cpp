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
    QString fileName;
    std::optional<std::string> pdf;                        // bytes of a PDF, read by the session
    std::shared_ptr<const tavrel::Spreadsheet> document;  // any other kind, opened
};

}  // namespace

QFuture<void> openFileForSwap(const QString& path, SwapSession& session, const tavrel::ProjectKey& key) {
    return session.openFile(path, key);
}

QFuture<void> SwapSession::openFile(const QString& path, const tavrel::ProjectKey& key) {
    const uint64_t intake = ++intake_;
    const int64_t version = version_;
    auto keyCopy = std::make_shared<const tavrel::ProjectKey>(key);
    setWorking(true);
    return thenOn(readAndOpen(workers(), path,
                              [](IntakeFile file) {
                                  Intake result;
                                  result.fileName = file.fileName;
                                  const std::u16string name = file.fileName.toStdU16String();
                                  if (tavrel::Spreadsheet::isPDF(file.data, name))
                                      result.pdf = std::move(file.data);
                                  else
                                      result.document =
                                          std::make_shared<const tavrel::Spreadsheet>(std::move(file.data), name);
                                  return result;
                              }),
                  this, [this, intake, version, keyCopy, path](Opened<Intake> opened) {
                      if (intake != intake_) return;  // a newer intake owns the window now
                      setWorking(false);
                      // A reset meanwhile (another key, a lock) means this key no longer applies.
                      if (version != version_) return;
                      if (opened.failure) {
                          setError(opened.failure);
                          return;
                      }
                      Intake& result = *opened.value;
                      if (result.pdf)
                          openPDF(std::move(*result.pdf), result.fileName, *keyCopy, path);
                      else if (result.document)
                          load(std::move(result.document), *keyCopy, path);
                  });
}

}  // namespace corvane
