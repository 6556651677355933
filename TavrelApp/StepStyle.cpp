/*
 * Turns a few named sizes and shades into fonts, colours and small painted widgets. Colours start
 * from the widget's palette in `shadeColor`, and the custom widgets read the palette again on each
 * paint instead of storing a colour. Text cutting goes through `clampLines`, which `ClampedLabel`
 * calls for its hint, its stored text and its painting, so these follow the same rules at
 * different widths. Icons come from a compiled-in resource that `stepSymbol` registers on first
 * use.
 */
#include "TavrelApp/StepStyle.hpp"

#include "TavrelApp/AppColors.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextLayout>

#include <cmath>

// Stays outside the namespace because `Q_INIT_RESOURCE` declares a global function and does not
// link from within one.
static void initStepIcons() { Q_INIT_RESOURCE(steps); }

namespace corvane {

namespace {

// An amount of 0 gives `a` and 1 gives `b`. Alpha is not carried over: the result is opaque.
QColor blend(const QColor& a, const QColor& b, qreal amount) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * amount),
                            float(a.greenF() + (b.greenF() - a.greenF()) * amount),
                            float(a.blueF() + (b.blueF() - a.blueF()) * amount));
}

}  // namespace

// Starts from the application's font, not the widget's, so repeated calls do not compound the
// ratio.
void setTextStyle(QWidget* widget, TextStyle style, bool bold) {
    QFont font = QApplication::font();
    // `pointSizeF` is -1 for a font sized in pixels, hence the fallback.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    qreal ratio = 1.0;
    switch (style) {
    case TextStyle::title2: ratio = 17.0 / 13.0; bold = true; break;
    case TextStyle::title3: ratio = 15.0 / 13.0; break;
    case TextStyle::headline: bold = true; break;
    case TextStyle::body: break;
    case TextStyle::callout: ratio = 12.0 / 13.0; break;
    case TextStyle::caption: ratio = 10.0 / 13.0; break;
    }
    // Rounds to half points, never below 6: from a base of 10, caption is 7.69 and becomes 7.5,
    // title2 is 13.08 and becomes 13.
    font.setPointSizeF(std::max(6.0, std::round(base * ratio * 2) / 2));
    font.setBold(bold);
    widget->setFont(font);
}

QColor shadeColor(Shade shade, const QPalette& palette) {
    // Reads the Active group whatever the window's state, so text does not shift shade when the
    // window loses focus.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    switch (shade) {
    case Shade::primary: return text;
    case Shade::secondary: return blend(text, window, 0.42);
    case Shade::tertiary: return blend(text, window, 0.62);
    case Shade::accent: return palette.color(QPalette::Active, QPalette::Highlight);
    }
    return text;
}

void paintInShade(QWidget* widget, Shade shade) {
    keepTextColor(widget, [shade](const QPalette& palette) { return shadeColor(shade, palette); });
}

QPixmap stepSymbol(const QString& name, const QColor& color, int size, qreal ratio) {
    // A function-local static runs the registration once, before the first icon is looked up.
    static const bool loaded = (initStepIcons(), true);
    (void)loaded;
    // The pixmap is sized in device pixels, rounded up: 13 at a ratio of 1.5 gives 20.
    return tintedSymbol(QStringLiteral(":/steps/%1.svg").arg(name), color, int(std::ceil(size * ratio)), ratio);
}

SymbolLabel::SymbolLabel(const QString& name, int size, QWidget* parent) : QLabel(parent), name_(name), size_(size) {
    setFixedSize(side(), side());
    setAccessibleName({});
    // Clicks pass through to the widget underneath, so an icon does not block its row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int SymbolLabel::side() const { return size_ > 0 ? size_ : std::max(12, QFontMetrics(font()).height()); }

void SymbolLabel::changeEvent(QEvent* event) {
    // Only a label of size 0 depends on its font; a fixed size stays as given.
    if (event->type() == QEvent::FontChange && size_ == 0) setFixedSize(side(), side());
    QLabel::changeEvent(event);
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    painter.drawPixmap(0, 0, stepSymbol(name_, colour, side(), devicePixelRatioF()));
}

// Lines before the last keep their own characters and end in a newline. The last takes all the
// remaining text and is elided to the width, so an ellipsis appears only when the rest does not
// fit. Text that runs out early ends the loop uncut.
QString clampLines(const QString& text, const QFont& font, int width, int lines) {
    QString flat = text;
    if (lines == 1) flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics(font);
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QString out;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (i == lines - 1) {
            out += metrics.elidedText(flat.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        } else {
            out += flat.mid(line.textStart(), line.textLength()).trimmed() + QLatin1Char('\n');
        }
    }
    layout.endLayout();
    return out.trimmed();
}

ClampedLabel::ClampedLabel(const QString& text, int lines, int maxWidth, QWidget* parent)
    : QLabel(parent), full_(text), lines_(std::max(1, lines)), maxWidth_(maxWidth) {
    setTextFormat(Qt::PlainText);
    setText(clampLines(full_, font(), maxWidth_, lines_));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ClampedLabel::sizeHint() const {
    const QString shown = clampLines(full_, font(), maxWidth_, lines_);
    // Measured at `maxWidth_`, not the current width, so the hint does not shrink along with the
    // label.
    const QRect box = fontMetrics().boundingRect(QRect(0, 0, maxWidth_, 10000), Qt::AlignLeft, shown);
    return {std::min(maxWidth_, box.width() + 2), box.height()};
}

QSize ClampedLabel::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 8, sizeHint().height()}; }

void ClampedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        setText(clampLines(full_, font(), maxWidth_, lines_));
        // The new font changes the hint, so the layout must ask for it again.
        updateGeometry();
    }
    QLabel::changeEvent(event);
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Cuts again at the real width. No word wrap is requested: the line breaks are the newlines
    // `clampLines` put in.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, clampLines(full_, font(), width(), lines_));
}

RoundedBox::RoundedBox(qreal radius, Style style, QWidget* parent) : QFrame(parent), radius_(radius), style_(style) {
    setFrameShape(QFrame::NoFrame);
}

void RoundedBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = shadeColor(Shade::secondary, palette());
    if (style_ == Style::filled) {
        colour.setAlphaF(0.06f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(path, colour);
    } else {
        colour.setAlphaF(0.3f);
        painter.setPen(QPen(colour, 1));
        // A one-pixel pen straddles its path, so the half-pixel inset keeps the stroke inside: a
        // box 100 wide is traced from 0.5 to 99.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }
    QFrame::paintEvent(event);
}

// The label handed out through `textLabel` belongs to the returned box and dies with it.
QWidget* makeSymbolText(const QString& symbol, const QString& text, QLabel** textLabel, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(text, box);
    auto* icon = new SymbolLabel(symbol, 0, box);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(label, 1, Qt::AlignVCenter);
    box->setAccessibleName(text);
    if (textLabel) *textLabel = label;
    return box;
}

}  // namespace corvane
