#pragma once
// The application's own two colours: cautionColor for warnings, successColor for confirmations.
// Each follows the palette it is drawn with: on a dark window the bright system-like shade, on any
// other a darker fixed shade that reads well on white.

#include <QColor>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include <functional>

class QWidget;

namespace corvane {

enum class Tone { caution, success };

// Dark when the window colour's lightness is below the middle.
bool isDarkPalette(const QPalette& palette);

QColor cautionColor(const QPalette& palette);
QColor successColor(const QPalette& palette);
QColor toneColor(Tone tone, const QPalette& palette);

// Keeps the widget's text roles in the colour `colour` gives for the palette its parent hands
// down, resolved again on every palette change (a switch to a dark palette needs no rebuild).
// A later call replaces an earlier one.
void keepTextColor(QWidget* widget, std::function<QColor(const QPalette&)> colour);

// Draws the widget's text (and a symbol drawn in its text colour) in the tone.
void paintInTone(QWidget* widget, Tone tone);

// The SVG at `resource` (drawn in black) as a `pixels`-square pixmap in `color`, for `ratio`.
QPixmap tintedSymbol(const QString& resource, const QColor& color, int pixels, qreal ratio);

}  // namespace corvane
