/*
 * Draws a tray panel row and keeps it in step with its QAction. The action's changed signal runs
 * syncFromAction(), which copies title, enabled state and visibility, while a click on the row
 * travels back as trigger(). layoutFor() works out the rectangles for a given width and serves
 * both the size queries and paintEvent(), so the height asked for matches what is painted. The
 * free functions supply the fonts, colours and symbols used in that painting.
 */
#include "TavrelApp/MenuRow.hpp"

#include "TavrelApp/AppColors.hpp"

#include <QAction>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextLayout>

#include <cmath>

// Kept at file scope because Q_INIT_RESOURCE cannot be used inside a namespace; traySymbol() calls
// it before reading a ":/tray/" file.
static void initTrayResources() { Q_INIT_RESOURCE(tray); }

namespace corvane {

namespace {

// A menu title without its mnemonic marks.
QString plainTitle(const QAction* action) {
    if (!action) return {};
    QString text = action->text();
    // Doubled ampersands are parked as a control character while single ones are removed: "R&&D
    // &List" becomes "R&D List".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Height of `text` wrapped at `width` in `font`.
int wrappedHeight(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    // The 100000 is just a bound tall enough not to limit the text; the width is kept at 1 or more
    // so the rectangle stays valid.
    return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text).height();
}

}  // namespace

// Expects a font sized in points. A 10 point base gives 8.5, and the floor of 6 takes over for
// small ones: 7 points would give 5.95.
QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(6.0, base.pointSizeF() * 0.85));
    return font;
}

QFont calloutFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(std::max(6.0, base.pointSizeF() * 0.92));
    return font;
}

QColor secondaryTextColor(const QPalette& palette) {
    // Halfway between text and window: readable, and plainly less than the title.
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    // Three parts text to two parts window in each channel, so black text on a white window gives
    // 0.4.
    return QColor::fromRgbF((text.redF() * 3 + window.redF() * 2) / 5, (text.greenF() * 3 + window.greenF() * 2) / 5,
                            (text.blueF() * 3 + window.blueF() * 2) / 5);
}

// Reads the Active group explicitly, so the colour does not fade when the panel is not the active
// window.
QColor accentColor(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Highlight); }

QPixmap traySymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    initTrayResources();
    // Converts logical to device pixels, so a 16 pixel symbol at a ratio of 1.5 is drawn 24 pixels
    // wide and stays sharp.
    return tintedSymbol(QStringLiteral(":/tray/%1.svg").arg(name), color, int(std::lround(size * devicePixelRatio)),
                        devicePixelRatio);
}

// Rectangles are in the row's own coordinates; `detail` and `shortcut` stay null when the row has
// no such text.
struct MenuRow::Geometry {
    QRect icon, title, detail, shortcut;
    int height = 0;
};

MenuRow::MenuRow(QAction* action, std::optional<QString> detail, const QString& icon, QWidget* parent)
    : QAbstractButton(parent), action_(action), detail_(std::move(detail)), icon_(icon) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A narrower row wraps its detail onto more lines and so needs more height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (action_) {
        connect(action_, &QAction::changed, this, &MenuRow::syncFromAction);
        // With the action as context, the connection ends when either the row or the action is
        // destroyed.
        connect(this, &QAbstractButton::clicked, action_, [this] {
            if (action_ && action_->isEnabled()) action_->trigger();
        });
    }
    syncFromAction();
}

void MenuRow::syncFromAction() {
    const QString title = plainTitle(action_);
    setText(title);
    // A row whose action is missing or has been deleted counts as disabled.
    setEnabled(action_ && action_->isEnabled());
    setVisible(!action_ || action_->isVisible());
    setAccessibleName(detail_ ? title + QStringLiteral(", ") + *detail_ : title);
    updateGeometry();
    update();
}

void MenuRow::setShortcutText(const std::optional<QString>& text) {
    if (shortcut_ == text) return;
    shortcut_ = text;
    // The shortcut takes width from the text column, which can rewrap the detail and change the
    // row's height.
    updateGeometry();
    update();
}

qreal MenuRow::highlightOpacity() const {
    if (!hover_ || !isEnabled()) return 0;
    return isDown() ? 0.35 : 0.18;
}

// layoutFor() measures with these same two fonts that paintEvent() draws with; a change in one
// place only would cut or misplace text.
QFont MenuRow::detailFont() const { return captionFont(font()); }
QFont MenuRow::shortcutFont() const { return calloutFont(font()); }

MenuRow::Geometry MenuRow::layoutFor(int width) const {
    Geometry g;
    const QFontMetrics titleMetrics(font());
    const int shortcutWidth = shortcut_ ? QFontMetrics(shortcutFont()).horizontalAdvance(*shortcut_) : 0;
    // At width 314 the text starts at 8 + 18 + 8 = 34 and ends at 306. A shortcut 40 wide moves
    // that end to 258 and itself starts at 266.
    const int textLeft = paddingX + iconWidth + spacing;
    // The spacer keeps at least `spacing` between the texts and the shortcut.
    const int textRight = width - paddingX - (shortcut_ ? shortcutWidth + spacing : 0);
    const int textWidth = std::max(textRight - textLeft, 40);
    const int titleHeight = titleMetrics.height();
    g.title = QRect(textLeft, paddingY, textWidth, titleHeight);
    // QRect::bottom() is the last row inside, hence the + 1. With a title 17 high, `bottom` is 22,
    // a detail 14 high covers 23 to 36, and the row's height is 37 + 5 = 42.
    int bottom = g.title.bottom() + 1;
    if (detail_) {
        const int detailHeight = wrappedHeight(*detail_, detailFont(), textWidth);
        g.detail = QRect(textLeft, bottom + 1, textWidth, detailHeight);
        bottom = g.detail.bottom() + 1;
    }
    g.height = bottom + paddingY;
    // The symbol and the shortcut sit on the title's line.
    const int iconSize = std::min(16, titleHeight);
    g.icon = QRect(paddingX + (iconWidth - iconSize) / 2, paddingY + (titleHeight - iconSize) / 2, iconSize, iconSize);
    if (shortcut_) {
        const int shortcutHeight = QFontMetrics(shortcutFont()).height();
        // Lowers the smaller shortcut text so that both baselines meet: ascents of 14 and 12 give
        // a shift of 2.
        const int baselineShift = titleMetrics.ascent() - QFontMetrics(shortcutFont()).ascent();
        g.shortcut = QRect(width - paddingX - shortcutWidth, paddingY + baselineShift, shortcutWidth, shortcutHeight);
    }
    return g;
}

int MenuRow::heightForWidth(int width) const { return layoutFor(width).height; }

QSize MenuRow::sizeHint() const {
    // The panel fixes the width; this is what a lone row would like.
    const int width = 314;
    return {width, heightForWidth(width)};
}

// Uses the current width when it is above 120, so the minimum height leaves room for the detail as
// it wraps now.
QSize MenuRow::minimumSizeHint() const { return {120, heightForWidth(std::max(width(), 120))}; }

void MenuRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    const qreal highlight = highlightOpacity();
    if (highlight > 0) {
        QColor fill = accentColor(palette());
        fill.setAlphaF(highlight);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(path, fill);
    }
    const Geometry g = layoutFor(width());
    painter.drawPixmap(g.icon.topLeft(), traySymbol(icon_, accentColor(palette()), g.icon.width(), devicePixelRatioF()));
    const QColor textColor = palette().color(QPalette::Active, QPalette::WindowText);
    painter.setPen(textColor);
    painter.setFont(font());
    // The title is cut with an ellipsis to stay on one line, while the detail wraps within the
    // height measured for it.
    painter.drawText(g.title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, g.title.width()));
    painter.setPen(secondaryTextColor(palette()));
    if (detail_) {
        painter.setFont(detailFont());
        painter.drawText(g.detail, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *detail_);
    }
    if (shortcut_) {
        painter.setFont(shortcutFont());
        painter.drawText(g.shortcut, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, *shortcut_);
    }
}

void MenuRow::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRow::leaveEvent(QEvent* event) {
    // A press dragged off the row loses its highlight at once.
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MenuRow::changeEvent(QEvent* event) {
    // Text heights come from the font, so the layout has to ask for the row's size again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
    QAbstractButton::changeEvent(event);
}

}  // namespace corvane
