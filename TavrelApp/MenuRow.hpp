#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>

#include <optional>

class QAction;

namespace corvane {

// A row of the tray panel that looks like a menu item: a symbol, a title with an optional detail
// line under it, an optional shortcut text at the right and a rounded highlight under the
// pointer. It shows and triggers a QAction, so the tray's context menu can hold the same action;
// its title and enabled state follow the action.
class MenuRow final : public QAbstractButton {
    Q_OBJECT

public:
    // `icon` names one of the tray's symbols (":/tray/<icon>.svg"), drawn in the accent colour.
    MenuRow(QAction* action, std::optional<QString> detail, const QString& icon, QWidget* parent = nullptr);

    QAction* action() const { return action_; }
    const std::optional<QString>& detail() const { return detail_; }
    // Display only: the row registers no shortcut.
    void setShortcutText(const std::optional<QString>& text);
    const std::optional<QString>& shortcutText() const { return shortcut_; }

    bool hovered() const { return hover_; }
    // The highlight's opacity: 0.35 while pressed, 0.18 otherwise, 0 without hover or when disabled.
    qreal highlightOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int paddingX = 8, paddingY = 5, iconWidth = 18, spacing = 8, radius = 5;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    struct Geometry;
    Geometry layoutFor(int width) const;
    void syncFromAction();
    QFont detailFont() const;
    QFont shortcutFont() const;

    QPointer<QAction> action_;
    std::optional<QString> detail_;
    QString icon_;
    std::optional<QString> shortcut_;
    bool hover_ = false;
};

// Fonts and colours the tray views share: the caption (small) and callout (a little smaller than
// the default) sizes, and the secondary text colour.
QFont captionFont(const QFont& base);
QFont calloutFont(const QFont& base);
QColor secondaryTextColor(const QPalette& palette);
QColor accentColor(const QPalette& palette);
// One of the tray's symbols drawn in `color`, `size` logical pixels square.
QPixmap traySymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio);

}  // namespace corvane
