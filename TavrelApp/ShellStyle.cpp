/*
 * Builds the labels, centred column and busy bar that views share, with fonts scaled from the
 * application's default and colours taken from the palette. The factories hand back plain widgets
 * or layouts that belong to the given parent; without a parent the caller has to place or delete
 * them.
 */
#include "TavrelApp/ShellStyle.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace corvane {

SecondaryLabel::SecondaryLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { applyTone(); }

// Setting the palette in applyTone sends another PaletteChange to this label; the applying_ flag
// stops that one from starting the work again.
void SecondaryLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !applying_) applyTone();
}

void SecondaryLabel::applyTone() {
    // Only the text role is set, so every other role keeps following the window's palette.
    applying_ = true;
    QPalette tone = palette();
    tone.setColor(QPalette::WindowText, tone.color(QPalette::PlaceholderText));
    tone.setColor(QPalette::Text, tone.color(QPalette::PlaceholderText));
    setPalette(tone);
    applying_ = false;
}

void applyTextStyle(QWidget* widget, ShellText style, bool bold) {
    QFont font = widget->font();
    // The base is the application's font, not the widget's, so applying a style twice doesn't
    // scale twice. A font sized in pixels reports -1 points, hence the fallback of 10, which makes
    // a large title 20 and a caption 8.5.
    const qreal base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10.0;
    switch (style) {
    case ShellText::largeTitle: font.setPointSizeF(base * 2.0); break;
    case ShellText::title2: font.setPointSizeF(base * 1.45); break;
    case ShellText::body: font.setPointSizeF(base); break;
    case ShellText::callout: font.setPointSizeF(base * 0.94); break;
    case ShellText::caption: font.setPointSizeF(base * 0.85); break;
    }
    font.setBold(bold);
    widget->setFont(font);
}

QLabel* makeTitle(const QString& text, ShellText style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    applyTextStyle(label, style, true);
    // Plain text keeps a title that holds markup, such as a name with angle brackets, from being
    // drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

SecondaryLabel* makeSecondaryText(const QString& text, QWidget* parent) {
    auto* label = new SecondaryLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// The parent must not have a layout yet, since Qt refuses a second one. The column takes the whole
// row until it reaches maxWidth; the side stretches, with factor 0, then share what is left and
// centre it.
QVBoxLayout* makeCentredColumn(QWidget* parent, int maxWidth, int spacing, int margin) {
    auto* outer = new QVBoxLayout(parent);
    outer->setContentsMargins(margin, margin, margin, margin);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    auto* column = new QWidget(parent);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    outer->addLayout(row);
    outer->addStretch(1);
    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(spacing);
    return inner;
}

QProgressBar* makeSpinner(QWidget* parent) {
    auto* spinner = new QProgressBar(parent);
    // An empty range of 0 to 0 switches the bar to its busy animation.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    spinner->setAccessibleName(QStringLiteral("Working"));
    return spinner;
}

}  // namespace corvane
