/*
 * Restores the clipboard's text with the open key and writes the result back to the clipboard,
 * reporting through the menu bar message. The result is true only when text was restored and the
 * clipboard accepted it.
 */
#include "TavrelApp/AppModel.hpp"

#include "TavrelKit/restore/ClipboardRestore.hpp"

#include <variant>

namespace corvane {

bool AppModel::restoreClipboard() {
    const QString board = clipboard_.text();
    // A null string becomes "no text", while an empty but non-null one is still passed on as text.
    const std::optional<std::u16string> text =
        board.isNull() ? std::nullopt : std::optional(board.toStdU16String());
    const tavrel::ClipboardRestore::Outcome outcome = tavrel::ClipboardRestore::run(text, openKey());
    const tavrel::KeyFile* file = selectedFile();
    const std::u16string keyName = file ? file->name() : std::u16string();
    setMenuBarMessage(QString::fromStdU16String(tavrel::ClipboardRestore::message(outcome, keyName)));
    const auto* restored = std::get_if<tavrel::ClipboardRestore::Restored>(&outcome);
    if (!restored) return false;
    // A clipboard that did not keep the text must not be reported as holding it.
    if (!clipboard_.setText(QString::fromStdU16String(restored->text))) {
        setMenuBarMessage(QStringLiteral("The restored text couldn’t be put on the clipboard."));
        return false;
    }
    return true;
}

}  // namespace corvane
