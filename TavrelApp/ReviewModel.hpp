#pragma once
// The review step's list as one model: its top rows are the sections (notices, name suggestions,
// one per value kind, "Missed something?"), their children the rows. Findings are checkable: the
// check state reads and writes the session's left-out ids. The model keeps the session's scan
// only to index its items; a new scan rebuilds it.

#include "TavrelKit/swap/Scrubber.hpp"

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

class QTreeView;

namespace corvane {

class SwapSession;

class ReviewModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum class Section { notices, suggestions, name, email, phone, address, missed };
    enum class Row { section, notice, suggestion, model, footer, finding, term };
    enum class Look { caution, info, secondary };
    enum Role {
        rowRole = Qt::UserRole + 1,  // Row
        sectionRole,                 // Section of a top row
        symbolRole,                  // QString: the symbol of a notice
        lookRole,                    // Look of a notice's symbol
        standInRole,                 // QString
        countRole,                   // qint64: cells of a finding
        inFreeTextRole,              // bool
        inKeyRole,                   // bool
        itemIDRole,                  // QString
    };
    struct Notice {
        QString symbol;
        Look look = Look::info;
        QString text;
    };

    explicit ReviewModel(SwapSession& session, QObject* parent = nullptr);

    // Rebuilds every section from the session (a reset: views keep no index across it).
    void rebuild();
    // The section's top row, or an invalid index when the section is not shown.
    QModelIndex sectionIndex(Section section) const;
    // The ids of the findings of one value kind.
    std::vector<std::u16string> idsOf(tavrel::ValueKind kind) const;
    // The same without copies, valid until the next rebuild.
    std::vector<std::u16string_view> idViewsOf(tavrel::ValueKind kind) const;
    const std::vector<Notice>& notices() const { return notices_; }
    bool hasModelRow() const;

    // The texts shared with the page.
    static QString kindWord(tavrel::ValueKind kind);
    static QString sectionTitle(tavrel::ValueKind kind);
    static QString freeTextWarning(int64_t freeTextCells);
    static QString cellsText(int64_t count);  // "1 cell", "1,234 cells"

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Part {
        Section section;
        QString title;
        std::vector<int> items;  // kind sections: indexes into the scan's items
    };
    Row rowOf(const QModelIndex& index) const;
    void excludedChanged();

    SwapSession& session_;
    std::shared_ptr<const tavrel::Scan> scan_;
    std::vector<Part> parts_;
    std::vector<char> checked_;  // by scan item: the check state last told to views
    std::vector<Notice> notices_;
    int suggestionCount_ = 0;
    bool modelRow_ = false;
    QString footer_;
};

// Draws the rows that carry no widget: notices and the footer (wrapped, with a symbol), section
// titles, and findings (check box, value, arrow, stand-in, capsules, count).
class ReviewDelegate final : public QStyledItemDelegate {
public:
    explicit ReviewDelegate(QTreeView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    int textWidth() const;
    QTreeView* view_;
};

// A short text on a capsule, as a widget, and the same drawn by a delegate.
QWidget* makeCapsule(const QString& text, QWidget* parent);
int paintCapsule(QPainter* painter, const QString& text, const QFont& font, const QPalette& palette, int right, int centreY);

}  // namespace corvane
