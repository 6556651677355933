#pragma once
// The shell's own symbols (key, lock, eye, …): small SVGs in the "shell" resource, drawn in the
// colour the caller resolves from its palette when it paints.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace corvane {

// `name` is the symbol's file name without ".svg" ("key.fill", "eye.slash"). A name that is not
// in the set gives a null pixmap.
QPixmap shellSymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon shellIcon(const QString& name, const QColor& color);
// Corvane's own icon, as the running application reports it, else the shell's drawing of it.
QIcon applicationIcon();

}  // namespace corvane
