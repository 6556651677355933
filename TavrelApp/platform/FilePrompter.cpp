/*
 * Runs Qt's modal file dialogs and turns the answer into a path, or nullopt when the user cancels.
 * Saving passes the chosen name through withSuffix, so the path returned can differ from the one
 * the dialog confirmed; chooseSave then asks about replacing a file itself and starts over on a
 * refusal.
 */
#include "TavrelApp/platform/FilePrompter.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace corvane {

namespace {

// Null when no window of the application is active; the dialog then opens without a parent.
QWidget* dialogParent() { return QApplication::activeWindow(); }

QString translated(const char* text) { return QCoreApplication::translate("Corvane", text); }

}  // namespace

QString withSuffix(const QString& path, const QString& suffix) {
    if (suffix.isEmpty()) return path;
    const QString name = QFileInfo(path).fileName();
    // With the suffix "csv", "clients" becomes "clients.csv", "clients.CSV" stays as it is,
    // "clients.txt" becomes "clients.txt.csv" and ".csv" becomes ".csv.csv".
    const QString ending = u'.' + suffix;
    // A name that is nothing but the ending (".csv") is a hidden file's name, not an extension.
    if (name.size() > ending.size() && name.endsWith(ending, Qt::CaseInsensitive)) return path;
    return path + ending;
}

std::optional<QString> DialogFilePrompter::chooseOpen(const Open& request) {
    QFileDialog dialog(dialogParent(), request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!request.nameFilters.isEmpty()) dialog.setNameFilters(request.nameFilters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> DialogFilePrompter::chooseSave(const Save& request) {
    QString proposed = request.proposedPath;
    for (;;) {
        QFileDialog dialog(dialogParent(), request.title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (!request.nameFilters.isEmpty()) dialog.setNameFilters(request.nameFilters);
        // Qt adds this only to a name without an extension; "clients.txt" comes back unchanged and
        // is completed by withSuffix below.
        if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
        if (!proposed.isEmpty()) {
            const QFileInfo info(proposed);
            dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        const QString chosen = dialog.selectedFiles().constFirst();
        const QString path = withSuffix(chosen, request.defaultSuffix);
        // The dialog confirmed replacing the name typed; the name written is another one.
        if (path == chosen || !QFileInfo::exists(path)) return path;
        const auto answer = QMessageBox::warning(
            dialogParent(), request.title,
            translated("“%1” already exists. Do you want to replace it?").arg(QFileInfo(path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes) return path;
        // The refused path is the next proposal, so the dialog reopens in its folder with that
        // name filled in.
        proposed = path;
    }
}

}  // namespace corvane
