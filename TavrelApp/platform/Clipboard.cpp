/*
 * Reads and writes plain text through Qt's clipboard object, naming the Clipboard mode in each
 * call, so the separate mouse selection of X11 is untouched.
 */
#include "TavrelApp/platform/Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {

QString SystemClipboard::text() const {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

bool SystemClipboard::setText(const QString& text) {
    QClipboard* board = QGuiApplication::clipboard();
    board->clear(QClipboard::Clipboard);
    board->setText(text, QClipboard::Clipboard);
    return board->text(QClipboard::Clipboard) == text;
}

}  // namespace corvane
