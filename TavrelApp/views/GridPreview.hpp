#pragma once
// The read-only preview of a sheet's first rows in the columns step: row numbers, a pinned header
// naming each column with its "Column holds" menu, and a tint on every cell the scan will change,
// with the stand-in over the struck-through text when asked. It knows nothing of the session:
// the owner hands it plain values and a handler for the column menus.

#include "TavrelKit/core/GridCell.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/swap/Scrubber.hpp"

#include <QAbstractTableModel>
#include <QHash>
#include <QHeaderView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QTableView;

namespace corvane {

// The grid's rows as a table: the header row left out, at most `shownRows` sheet rows.
class GridPreviewModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int shownRows = 300;
    enum Role {
        PreviewRole = Qt::UserRole + 1,  // the cell's text with its stand-ins, or null
        EditableRole,
        SheetRowRole,  // the sheet's own 0-based row index
        KindRole,      // header: the column's ColumnKind as an int
    };

    explicit GridPreviewModel(QObject* parent = nullptr);

    void setContent(tavrel::Grid grid, int sheet, bool headerRow, std::shared_ptr<const tavrel::Scan> scan,
                    tavrel::ItemIDSet excluded, bool isDocument);
    void setScan(std::shared_ptr<const tavrel::Scan> scan, tavrel::ItemIDSet excluded);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const tavrel::Grid& grid() const { return grid_; }
    int sheet() const { return sheet_; }
    bool isDocument() const { return isDocument_; }
    int headerIndex() const { return headerIndex_; }
    // Whether the sheet goes on past the rows shown.
    bool truncated() const { return grid_.size() > std::size_t(shownRows); }
    QString headerLabel(int column) const;
    tavrel::ColumnKind kind(int column) const;
    // The sheet's row index shown at a table row.
    int sheetRow(int row) const { return rows_.value(row, -1); }
    std::optional<QString> preview(int row, int column) const;

private:
    void rebuildRows();

    tavrel::Grid grid_;
    int sheet_ = 0;
    bool headerRow_ = true;
    bool isDocument_ = false;
    std::shared_ptr<const tavrel::Scan> scan_;
    tavrel::ItemIDSet excluded_;
    int headerIndex_ = -1;
    int columns_ = 0;
    QList<int> rows_;  // sheet row index of each table row
    // A preview is worked out only for painted cells, once per scan and exclusion set.
    mutable QHash<qint64, std::optional<QString>> previews_;
};

// The pinned column header: each section shows its label over the column's kind, and a click
// opens the "Column holds" menu.
class GridHeader final : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(QWidget* parent = nullptr);
    // Builds the menu of a column as it stands now (also what a click shows).
    std::unique_ptr<QMenu> menuFor(int section);

signals:
    void kindChosen(int column, tavrel::ColumnKind kind);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
};

class GridPreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;
    static constexpr int numberWidth = 50;
    using KindHandler = std::function<void(tavrel::ColumnID, tavrel::ColumnKind)>;

    explicit GridPreview(QWidget* parent = nullptr);

    void setContent(tavrel::Grid grid, int sheet, bool headerRow, std::shared_ptr<const tavrel::Scan> scan,
                    tavrel::ItemIDSet excluded, bool isDocument);
    void setScan(std::shared_ptr<const tavrel::Scan> scan, tavrel::ItemIDSet excluded);
    void setShowStandIns(bool on);
    bool showStandIns() const { return showStandIns_; }
    void setKindHandler(KindHandler handler) { setKind_ = std::move(handler); }

    GridPreviewModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    GridHeader* header() const { return header_; }
    QLabel* note() const { return note_; }
    int columnWidth() const { return width_; }
    // The width rule: every column alike, from the view's own width.
    static int columnWidthFor(int viewWidth, int columns, bool isDocument);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyWidth();

    GridPreviewModel* model_;
    QTableView* table_;
    GridHeader* header_;
    QLabel* note_;
    KindHandler setKind_;
    bool showStandIns_ = true;
    int width_ = 190;  // until the view first knows its width
    bool measured_ = false;
};

}  // namespace corvane
