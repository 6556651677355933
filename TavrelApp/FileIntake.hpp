#pragma once
// Taking in a file from the menu commands or the tray: ask for it, read it off the main thread,
// and hand it to the swap or restore session of the key that is still selected and open.

#include "TavrelApp/SessionHost.hpp"

#include <QFuture>
#include <QString>

namespace corvane {

class AppModel;

// The tab a file is taken in for.
using IntakeMode = AppTab;

// Asks for a CSV, Excel or Word file (no PDF offered) and takes it in for the selected open key;
// nothing without one. The finished future tells the file reached its session, or was dropped.
QFuture<void> chooseFileToSwap(AppModel& app);
QFuture<void> chooseFileToRestore(AppModel& app);
QFuture<void> chooseFileFor(AppModel& app, IntakeMode mode);

// Shows the mode's tab and takes in the file at `path` for the selected open key. A key that is
// locked or no longer selected when the read ends gets nothing.
QFuture<void> takeInFile(AppModel& app, IntakeMode mode, const QString& path);

}  // namespace corvane
