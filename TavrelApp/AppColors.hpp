#pragma once
// The application's own two colours: cautionColor for warnings, successColor for confirmations.
// Each follows the palette it is drawn with: on a dark window the bright system-like shade, on any
// other a darker fixed shade that reads well on white.

#include <QColor>
#include <QPalette>

class QWidget;

namespace corvane {

enum class Tone { caution, success };

// Dark when the window colour's lightness is below the middle.
bool isDarkPalette(const QPalette& palette);

QColor cautionColor(const QPalette& palette);
QColor successColor(const QPalette& palette);
QColor toneColor(Tone tone, const QPalette& palette);

// Draws the widget's text (and a symbol drawn in its text colour) in the tone. The colour is
// resolved again on every palette change, so a switch to a dark palette needs no rebuild.
void paintInTone(QWidget* widget, Tone tone);

}  // namespace corvane
