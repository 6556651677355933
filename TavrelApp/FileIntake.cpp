#include "TavrelApp/FileIntake.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/CopyFiles.hpp"
#include "TavrelApp/RestoreIntake.hpp"
#include "TavrelApp/SwapIntake.hpp"

#include <optional>

namespace corvane {

QFuture<void> chooseFileToSwap(AppModel& app) { return chooseFileFor(app, IntakeMode::swap); }
QFuture<void> chooseFileToRestore(AppModel& app) { return chooseFileFor(app, IntakeMode::restore); }

QFuture<void> chooseFileFor(AppModel& app, IntakeMode mode) {
    if (!app.openKey() || !app.selection()) return QtFuture::makeReadyFuture();
    const tavrel::UUID id = *app.selection();
    const QString message = mode == IntakeMode::swap ? QStringLiteral("Choose a CSV, Excel or Word file to swap.")
                                                     : QStringLiteral("Choose a returned file to restore.");
    const std::optional<QString> path = chooseFile(app.prompter(), message, false);
    if (!path) return QtFuture::makeReadyFuture();
    // The dialog ran a nested event loop: the key may have been locked or another chosen.
    if (app.selection() != id || !app.openKey()) return QtFuture::makeReadyFuture();
    return takeInFile(app, mode, *path);
}

QFuture<void> takeInFile(AppModel& app, IntakeMode mode, const QString& path) {
    const tavrel::ProjectKey* key = app.openKey();
    if (!key || !app.selection()) return QtFuture::makeReadyFuture();
    app.setTab(mode);
    // The tabs' own intakes: the file is read and opened on the pool behind the window's busy
    // state; a lock or another key resets the session, which then drops the result.
    if (mode == IntakeMode::restore) return openFileForRestore(path, app.restore(), *key);
    return openFileForSwap(path, app.swap(), *key);
}

}  // namespace corvane
