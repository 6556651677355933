#pragma once
// The one intake of a returned file, shared by the Restore tab, the menu command and the tray:
// the checked read, the refusal of a PDF, the opening and the restore run on the pool while the
// session shows itself busy; the result comes back to the session on the main thread.

#include "TavrelKit/key/ProjectKey.hpp"

#include <QFuture>
#include <QString>

class QThreadPool;

namespace corvane {

class RestoreSession;

// Reads, opens and restores the file at `path` with a copy of `key`. Every failure lands in the
// session's `error`; a result already shown stays. The future ends once the session has the
// result (or dropped it, after a reset or a later intake).
QFuture<void> openFileForRestore(const QString& path, RestoreSession& session, const tavrel::ProjectKey& key,
                                 QThreadPool* pool = nullptr);

}  // namespace corvane
