#pragma once
// The swap workflow's symbols: our own SVGs, drawn in whatever colour the caller paints with.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace corvane {

// A symbol of the workflow's set by name ("person", "key", …) at `size` logical pixels, every
// stroke in `color`. An unknown name gives an empty pixmap.
QPixmap flowSymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon flowIcon(const QString& name, const QColor& color, int size = 16);

}  // namespace corvane
