#pragma once
// The icons of the more-apps rows: our own small SVG symbols, drawn in one colour, and the
// tile colours by tint name.

#include <QColor>
#include <QImage>
#include <QString>

namespace quillmoor {

// The tile colour of a tint name, exact and case-sensitive; anything else (and "blue") is blue.
QColor tintColor(const QString& name);

// Whether our symbol set has an image of that name.
bool hasSymbol(const QString& name);
// The symbol `name` (or "app.fill" when there is none of that name) in `color`, `size` device
// pixels square.
QImage symbolImage(const QString& name, int size, const QColor& color);

}  // namespace quillmoor
