#pragma once
// Pieces the swap wizard's pages share: the page's vertical frame (children stacked with no
// space between them), a divider, a symbol drawn in a colour resolved at paint time, and the
// text styles.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace corvane {
// Kept apart from the other areas' helpers of the same names.
inline namespace page {

// Lays `page` out as one column of `children`, edge to edge; a child given with stretch takes
// the height left.
struct PageRow {
    QWidget* widget;
    int stretch = 0;
};
QVBoxLayout* framePage(QWidget* page, std::initializer_list<PageRow> children);

QFrame* makeDivider(QWidget* parent = nullptr);

// Text styles, relative to the widget's font.
QFont captionFont(const QFont& base);
QFont calloutFont(const QFont& base);
QFont headlineFont(const QFont& base);
QFont title3Font(const QFont& base);

// The secondary text colour, and the accent.
QColor secondaryColor(const QPalette& palette);
QColor accentColor(const QPalette& palette);
// `color` at opacity `alpha`, for tints.
QColor withAlpha(QColor color, qreal alpha);

// A label in the secondary colour.
void makeSecondary(QLabel* label);

// One of our symbols, drawn in the colour `tone` gives for the palette it is painted with.
class SymbolView final : public QWidget {
    Q_OBJECT
public:
    using Tone = std::function<QColor(const QPalette&)>;
    SymbolView(QString name, int size, Tone tone, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int size_;
    Tone tone_;
};

}  // namespace page
}  // namespace corvane
