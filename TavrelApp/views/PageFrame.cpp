/*
 * Supplies the layout, text styles, colours and symbol widget that the pages are put together
 * from. The font and colour helpers work out their result from the font or palette passed in and
 * keep no state. SymbolView instead stores a colour function and calls it at each paint.
 */
#include "TavrelApp/views/PageFrame.hpp"

#include "TavrelApp/FlowIcons.hpp"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {
// Kept apart from the other areas' helpers of the same names.
inline namespace page {

QVBoxLayout* framePage(QWidget* page, std::initializer_list<PageRow> children) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An entry with a null widget is skipped, so a caller can list an optional part without a
    // check of its own.
    for (const PageRow& row : children)
        if (row.widget) layout->addWidget(row.widget, row.stretch);
    return layout;
}

QFrame* makeDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // The line takes the palette's placeholder colour at 35% opacity. It is stored as WindowText
    // because that is the role a plain QFrame line is drawn with.
    QColor color = palette.color(QPalette::PlaceholderText);
    color.setAlphaF(0.35f);
    palette.setColor(QPalette::WindowText, color);
    line->setPalette(palette);
    return line;
}

// Two points smaller than the base but never under 6: 13 gives 11, and 7 gives 6.
QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(6.0, base.pointSizeF() - 2));
    return font;
}

QFont calloutFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(6.0, base.pointSizeF() - 1));
    return font;
}

QFont headlineFont(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    return font;
}

QFont title3Font(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() + 4);
    return font;
}

QColor secondaryColor(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }
QColor accentColor(const QPalette& palette) { return palette.color(QPalette::Highlight); }

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The colour is worked out once, from the label's palette at the time of the call.
void makeSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    label->setPalette(palette);
}

SymbolView::SymbolView(QString name, int size, Tone tone, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), size_(size), tone_(std::move(tone)) {
    setFixedSize(size, size);
    setAccessibleName(QString());  // decoration only
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The symbol is requested for the screen's pixel ratio, so it stays sharp on high-density
    // displays.
    painter.drawPixmap(0, 0, flowSymbol(name_, tone_(palette()), size_, devicePixelRatioF()));
}

}  // namespace page
}  // namespace corvane
