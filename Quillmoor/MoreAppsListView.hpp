#pragma once
// The more-apps list as a grouped form: a row for each listed app, which opens its page, a last
// row that opens the maker's catalogue when the host is sold directly, and a note on where the
// links open.

#include "Quillmoor/MoreAppsFeed.hpp"
#include "Quillmoor/MoreAppsList.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace quillmoor {

// Hands a link to the desktop; the default opens it in the user's browser.
using MoreAppsURLOpener = std::function<void(const QUrl&)>;
MoreAppsURLOpener defaultURLOpener();

// One clickable row: icon tile, texts and the open arrow, painted as one element so that it is
// one accessible link with a label and a hint.
class MoreAppsRowButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Content {
        QImage symbol;    // white, drawn on the tile
        QColor tile;
        QString title;
        QString detail;   // may be empty
    };
    MoreAppsRowButton(Content content, QUrl link, QWidget* parent = nullptr);

    const QUrl& link() const { return link_; }
    const Content& content() const { return content_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect textRect(int width) const;
    Content content_;
    QUrl link_;
    bool hovered_ = false;
    QImage arrow_;  // drawn once per accent colour
    QColor arrowColor_;
};

// A row for one feed entry.
class MoreAppsRow final : public MoreAppsRowButton {
    Q_OBJECT
public:
    // The row of `entry`, or nothing when the entry has no link.
    static MoreAppsRow* make(const MoreAppsEntry& entry, const QString& utmSource, const QString& language,
                             QWidget* parent = nullptr);
    const MoreAppsEntry& entry() const { return entry_; }
    // What the row shows: the feed's symbol when our set has it, else "app.fill".
    const QString& shownSymbol() const { return shownSymbol_; }

private:
    MoreAppsRow(const MoreAppsEntry& entry, QString shownSymbol, Content content, QUrl link, QWidget* parent);
    MoreAppsEntry entry_;
    QString shownSymbol_;
};

// The last row: all of the maker's apps on its site.
class SeeAllMacAppsRow final : public MoreAppsRowButton {
    Q_OBJECT
public:
    SeeAllMacAppsRow(const QString& utmSource, const QString& language, QWidget* parent = nullptr);
    // https://<maker>/mac with the campaign query; a source that is not a slug becomes "linux-app".
    static QUrl url(const QString& utmSource);
};

class MoreAppsListView final : public QWidget {
    Q_OBJECT
public:
    // Over a list of its own with the default loader, filled from the process's memory or the disk.
    MoreAppsListView(const MoreAppsConfig& config, MoreAppsURLOpener opener, QWidget* parent = nullptr);
    // Over a list the caller made.
    MoreAppsListView(MoreAppsList* list, MoreAppsURLOpener opener, QWidget* parent = nullptr);

    static QString title();
    static QString menuTitle();
    static QString madeBy(const QString& appName);

    MoreAppsList* list() const { return list_; }
    // The rows in order: entry rows, then the see-all row when the host is sold directly.
    QList<MoreAppsRowButton*> rows() const;
    QLabel* footer() const { return footer_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void rebuildRows();

    MoreAppsList* list_;
    MoreAppsURLOpener opener_;
    QWidget* group_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* footer_ = nullptr;
};

// The list's rows for a set of entries: each entry with the link it opens; entries without one
// are left out and the others keep their order.
std::vector<std::pair<MoreAppsEntry, QUrl>> moreAppsRowLinks(const std::vector<MoreAppsEntry>& apps,
                                                             const QString& utmSource);

}  // namespace quillmoor
