#include "TavrelApp/AppColors.hpp"

#include <QEvent>
#include <QObject>
#include <QWidget>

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
class ToneKeeper final : public QObject {
public:
    ToneKeeper(QWidget* widget, Tone tone) : QObject(widget), widget_(widget), tone_(tone) {
        widget->installEventFilter(this);
        apply();
    }
    void setTone(Tone tone) {
        tone_ = tone;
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
        QPalette palette = widget_->palette();
        const QColor colour = toneColor(tone_, palette);
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, colour);
            palette.setColor(group, QPalette::Text, colour);
            palette.setColor(group, QPalette::ButtonText, colour);
        }
        widget_->setPalette(palette);
        applying_ = false;
    }

    QWidget* widget_;
    Tone tone_;
    bool applying_ = false;
};

}  // namespace

void paintInTone(QWidget* widget, Tone tone) {
    for (QObject* child : widget->children()) {
        if (auto* keeper = dynamic_cast<ToneKeeper*>(child)) {
            keeper->setTone(tone);
            return;
        }
    }
    new ToneKeeper(widget, tone);
}

}  // namespace corvane
