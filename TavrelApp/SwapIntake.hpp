#pragma once
// The one intake of a file to swap, shared by the start screen's drop zone, the menu command and
// the tray: the checked read and the opening run on the pool while the session holds the window
// busy; a PDF goes on to its background read, any other document to the columns step.

#include "TavrelKit/key/ProjectKey.hpp"

#include <QFuture>
#include <QString>

namespace corvane {

class SwapSession;

// Reads and opens the file at `path` for `session` with a copy of `key`. Every failure lands in
// the session's `error` and changes nothing else. The future ends once the session has taken the
// result, or dropped it after a reset or a later intake.
QFuture<void> openFileForSwap(const QString& path, SwapSession& session, const tavrel::ProjectKey& key);

}  // namespace corvane
