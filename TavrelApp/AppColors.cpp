#include "TavrelApp/AppColors.hpp"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QWidget>

#include <algorithm>

namespace corvane {

bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor cautionColor(const QPalette& palette) {
    return isDarkPalette(palette) ? QColor(255, 159, 10) : QColor(158, 71, 0) /* sRGB 0.62, 0.28, 0.00 */;
}

QColor successColor(const QPalette& palette) {
    return isDarkPalette(palette) ? QColor(48, 209, 88) : QColor(26, 117, 46) /* sRGB 0.10, 0.46, 0.18 */;
}

QColor toneColor(Tone tone, const QPalette& palette) {
    return tone == Tone::caution ? cautionColor(palette) : successColor(palette);
}

namespace {

// Lives as the widget's child; re-tints the text roles whenever the palette reaching the widget
// changes. Setting the palette sends one more change, which the flag swallows.
class TextColorKeeper final : public QObject {
public:
    TextColorKeeper(QWidget* widget, std::function<QColor(const QPalette&)> colour)
        : QObject(widget), widget_(widget), colour_(std::move(colour)) {
        widget->installEventFilter(this);
        apply();
    }
    void setColour(std::function<QColor(const QPalette&)> colour) {
        colour_ = std::move(colour);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && !applying_ && event->type() == QEvent::PaletteChange) apply();
        return false;
    }

private:
    void apply() {
        applying_ = true;
        // Start from what the parent hands down, so an earlier colour does not feed into this one.
        const QPalette handed = widget_->parentWidget() ? widget_->parentWidget()->palette() : QApplication::palette();
        const QColor colour = colour_(handed);
        QPalette own = widget_->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            own.setColor(group, QPalette::WindowText, colour);
            own.setColor(group, QPalette::Text, colour);
            own.setColor(group, QPalette::ButtonText, colour);
        }
        widget_->setPalette(own);
        applying_ = false;
    }

    QWidget* widget_;
    std::function<QColor(const QPalette&)> colour_;
    bool applying_ = false;
};

}  // namespace

void keepTextColor(QWidget* widget, std::function<QColor(const QPalette&)> colour) {
    for (QObject* child : widget->children()) {
        if (auto* keeper = dynamic_cast<TextColorKeeper*>(child)) {
            keeper->setColour(std::move(colour));
            return;
        }
    }
    new TextColorKeeper(widget, std::move(colour));
}

void paintInTone(QWidget* widget, Tone tone) {
    keepTextColor(widget, [tone](const QPalette& palette) { return toneColor(tone, palette); });
}

QPixmap tintedSymbol(const QString& resource, const QColor& color, int pixels, qreal ratio) {
    // Rows and headers draw their symbols on every paint: parse and raster each one once.
    const QString cacheKey = QStringLiteral("tinted|%1|%2|%3|%4").arg(resource).arg(color.rgba()).arg(pixels).arg(ratio);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached)) return cached;
    QPixmap pixmap(std::max(1, pixels), std::max(1, pixels));
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // Keep the black drawing's shape, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(cacheKey, pixmap);
    return pixmap;
}

}  // namespace corvane
