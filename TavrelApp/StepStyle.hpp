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
    // A size of 0 follows the height of the label's font.
    explicit SymbolLabel(const QString& name, int size = 16, QWidget* parent = nullptr);
    const QString& symbol() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int side() const;
    QString name_;
    int size_;
};

// Text cut to at most `lines` lines of at most `maxWidth` pixels, the last ending in an ellipsis;
// it yields width down to a few characters and cuts again at the width it gets.
class ClampedLabel final : public QLabel {
public:
    ClampedLabel(const QString& text, int lines, int maxWidth, QWidget* parent = nullptr);
    const QString& fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString full_;
    int lines_;
    int maxWidth_;
};

// `text` laid out in `width` and cut after `lines` lines, the last one ending in an ellipsis.
QString clampLines(const QString& text, const QFont& font, int width, int lines);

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
