#pragma once
// Text styles, shades and symbols shared by the swap wizard's pages and the Restore tab. Shades
// are resolved from the palette each time it changes, so a switch to a dark palette needs no
// rebuild.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QWidget;

namespace corvane {

// Sizes relative to the application's font, in the ratios of a desktop type ramp.
enum class TextStyle { title2, title3, headline, body, callout, caption };
void setTextStyle(QWidget* widget, TextStyle style, bool bold = false);

// Foreground shades: the text colour, its quieter forms and the accent colour.
enum class Shade { primary, secondary, tertiary, accent };
QColor shadeColor(Shade shade, const QPalette& palette);
// Keeps the widget's text roles in the shade; replaces an earlier shade or tone of the widget.
void paintInShade(QWidget* widget, Shade shade);

// A symbol from the steps' icon set, drawn in `color`, `size` pixels square at `ratio`.
QPixmap stepSymbol(const QString& name, const QColor& color, int size, qreal ratio);

// A label showing one symbol in its own text colour (so a tone or shade reaches it), `size`
// pixels square; hidden from accessibility, as the text beside it says what it means.
class SymbolLabel final : public QLabel {
public:
    explicit SymbolLabel(const QString& name, int size = 16, QWidget* parent = nullptr);
    const QString& symbol() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int size_;
};

// A box drawn as a rounded rectangle filled with the secondary colour at a low opacity, or
// outlined in it.
class RoundedBox final : public QFrame {
public:
    enum class Style { filled, outlined };
    explicit RoundedBox(qreal radius = 10, Style style = Style::filled, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    Style style_;
};

// A label with a symbol before it, one widget, for result lines and warnings.
QWidget* makeSymbolText(const QString& symbol, const QString& text, QLabel** textLabel = nullptr,
                        QWidget* parent = nullptr);

}  // namespace corvane
