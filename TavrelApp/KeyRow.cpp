/*
 * Draws a key row by hand over a background painted by the widget style, and builds the strings
 * the row shows. The data comes through the item's roles: an index without a valid idRole is the
 * empty-list line, and paint() and sizeHint() both branch on that same test. Their heights belong
 * together, because paint() centres its two lines in the space that sizeHint() asks for.
 */
#include "TavrelApp/KeyRow.hpp"

#include "TavrelApp/ShellIcons.hpp"

#include <QApplication>
#include <QPainter>

namespace corvane {

// Only a count of exactly 1 takes the singular, so 0 gives "0 values". Larger numbers follow the
// locale's digit grouping, such as "1,200 values · Passphrase" in US English.
QString KeyRow::detail(const tavrel::KeyFile& file, std::optional<int64_t> count, const QLocale& locale) {
    const QString protection =
        file.protection().isPassphrase() ? QStringLiteral("Passphrase") : QStringLiteral("Keyring");
    if (!count) return protection;
    return locale.toString(qlonglong(*count)) + (*count == 1 ? QStringLiteral(" value") : QStringLiteral(" values")) +
           QStringLiteral(" · ") + protection;
}

QString KeyRow::accessibleName(const tavrel::KeyFile& file, bool open, const QString& detail) {
    return QString::fromStdU16String(file.name()) + (open ? QStringLiteral(", open, ") : QStringLiteral(", locked, ")) +
           detail;
}

void KeyRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!index.data(idRole).isValid()) {  // the "No keys yet" line
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.palette.setColor(QPalette::Text, option.palette.color(QPalette::PlaceholderText));
        QStyledItemDelegate::paint(painter, plain, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption() may have filled these from the index, so they are cleared after it;
    // otherwise the style would draw its own text and icon under those painted below.
    background.text.clear();
    background.icon = QIcon();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const bool open = index.data(openRole).toBool();
    const QPalette& palette = option.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = selected ? text : palette.color(QPalette::PlaceholderText);
    if (selected) secondary.setAlphaF(0.8);
    const QColor symbolColor = selected ? text : (open ? palette.color(QPalette::Highlight) : secondary);

    const QRect area = option.rect.adjusted(8, 0, -8, 0);
    const int symbolSize = 16;
    const QRect symbolRect(area.left() + 1, area.center().y() - symbolSize / 2, symbolSize, symbolSize);
    painter->drawPixmap(symbolRect, shellSymbol(open ? QStringLiteral("key.fill") : QStringLiteral("lock.fill"),
                                                symbolColor, symbolSize, painter->device()->devicePixelRatioF()));

    // The symbol sits in an 18 pixel slot (1 + 16 + 1), followed by an 8 pixel gap.
    const int textLeft = area.left() + 18 + 8;
    QFont nameFont = option.font;
    QFont captionFont = option.font;
    captionFont.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics nameMetrics(nameFont), captionMetrics(captionFont);
    // Name, one pixel and caption are centred as one block. With heights 20 and 17 the block is
    // 38, so in a 54 pixel row it starts 8 pixels down.
    const int block = nameMetrics.height() + 1 + captionMetrics.height();
    const int top = option.rect.top() + (option.rect.height() - block) / 2;
    const int width = area.right() - textLeft;
    painter->save();
    painter->setFont(nameFont);
    painter->setPen(text);
    painter->drawText(QRect(textLeft, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    painter->setFont(captionFont);
    painter->setPen(secondary);
    painter->drawText(QRect(textLeft, top + nameMetrics.height() + 1, width, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(detailRole).toString(), Qt::ElideRight, width));
    painter->restore();
}

// With a font height of 20, a key row asks for 54 pixels and the empty-list line for 32.
QSize KeyRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics metrics(option.font);
    if (!index.data(idRole).isValid()) return {200, metrics.height() + 12};
    return {200, metrics.height() * 2 + 14};
}

}  // namespace corvane
