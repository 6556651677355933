/*
 * Shows the first rows of a sheet or document with the planned replacements, and lets the user
 * choose what a column holds. GridPreviewModel keeps the cells, the scan and the exclusions, and
 * maps view rows to sheet rows; the delegate and the two headers paint what they read from it
 * through roles. setContent resets the model, while setScan keeps its shape and only refreshes
 * what is drawn. A choice in a header menu does not alter the model: it goes out through the kind
 * handler and shows once a new scan arrives.
 */
#include "TavrelApp/views/GridPreview.hpp"

#include "TavrelApp/FlowIcons.hpp"
#include "TavrelApp/SheetHeader.hpp"
#include "TavrelApp/views/PageFrame.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

using tavrel::ColumnKind;

namespace {

QString kindSymbol(ColumnKind kind) {
    // There is no default case, so compilers can warn when a new kind lacks a symbol. A value
    // outside the enum falls through to an empty name.
    switch (kind) {
        case ColumnKind::autoDetect: return QStringLiteral("sparkle-magnifyingglass");
        case ColumnKind::skip: return QStringLiteral("minus-circle");
        case ColumnKind::fullName:
        case ColumnKind::firstName:
        case ColumnKind::lastName: return QStringLiteral("person");
        case ColumnKind::email: return QStringLiteral("envelope");
        case ColumnKind::phone: return QStringLiteral("phone");
        case ColumnKind::address: return QStringLiteral("house");
    }
    return {};
}

QString kindLabel(ColumnKind kind) { return QString::fromStdU16String(std::u16string(tavrel::label(kind))); }

// Lays `text` out in at most `lines` lines of `width`, the last one elided.
// The lines are centred in `rect`.
void drawLines(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, int lines) {
    const QFontMetrics metrics(font);
    QString flat = text;
    // Line breaks in a cell become spaces, so the text wraps by width alone and a short first line
    // does not use up one of the few lines.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList shown;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        // The last permitted line takes all the remaining text, not just what fits, so that
        // eliding puts an ellipsis where something is cut off. Text that runs out earlier ends the
        // loop through the invalid line.
        if (i == lines - 1) {
            shown << metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, rect.width());
            break;
        }
        shown << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    const int height = int(shown.size()) * metrics.lineSpacing();
    int y = rect.top();
    // Centres by the number of lines really used: in a box 40 high with a line spacing of 15, two
    // lines start 5 below the top and one line starts 12 below.
    y += (rect.height() - height) / 2;
    painter->setFont(font);
    for (const QString& line : shown) {
        painter->drawText(QRect(rect.left(), y, rect.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                          line);
        y += metrics.lineSpacing();
    }
}

class CellDelegate final : public QStyledItemDelegate {
public:
    CellDelegate(const GridPreview* grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QPalette& palette = option.palette;
        const QColor secondary = secondaryColor(palette);
        const QColor accent = accentColor(palette);
        const QRect rect = option.rect;
        painter->save();
        // Stripes follow the sheet row, not the view row, so they match RowNumbers, which applies
        // the same test and the same tint.
        if (index.data(GridPreviewModel::SheetRowRole).toInt() % 2 == 0)
            painter->fillRect(rect, withAlpha(secondary, 0.04));
        const QVariant preview = index.data(GridPreviewModel::PreviewRole);
        const bool findings = !preview.isNull();
        if (findings) painter->fillRect(rect, withAlpha(accent, 0.09));
        painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), withAlpha(secondary, 0.12));

        const QRect content = rect.adjusted(8, 5, -8, -5);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (findings && grid_->showStandIns()) {
            const QFont body = option.font;
            const QFont caption = captionFont(option.font);
            const QFontMetrics bodyMetrics(body), captionMetrics(caption);
            const int height = bodyMetrics.height() + 1 + captionMetrics.height();
            const int top = content.top() + (content.height() - height) / 2;
            painter->setPen(accent);
            painter->setFont(body);
            QString flatPreview = preview.toString();
            flatPreview.replace(QLatin1Char('\n'), QLatin1Char(' '));
            painter->drawText(QRect(content.left(), top, content.width(), bodyMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              bodyMetrics.elidedText(flatPreview, Qt::ElideRight, content.width()));
            QFont struck = caption;
            struck.setStrikeOut(true);
            painter->setPen(secondary);
            painter->setFont(struck);
            QString flat = text;
            flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
            painter->drawText(QRect(content.left(), top + bodyMetrics.height() + 1, content.width(),
                                    captionMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(struck).elidedText(flat, Qt::ElideRight, content.width()));
        } else if (!text.isEmpty()) {
            // Text in cells not marked editable is drawn in the secondary colour to set it apart.
            const bool editable = index.data(GridPreviewModel::EditableRole).toBool();
            painter->setPen(editable ? palette.color(QPalette::Text) : secondary);
            drawLines(painter, content, text, option.font, 2);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {grid_->columnWidth(), GridPreview::rowHeight};
    }

private:
    const GridPreview* grid_;
};

// Row numbers: the sheet's own, small and secondary, right-aligned, on the row's stripe.
class RowNumbers final : public QHeaderView {
public:
    explicit RowNumbers(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        if (!model()) return;
        const QPalette& palette = this->palette();
        painter->save();
        // The base colour goes down first because the stripe is nearly transparent and would
        // otherwise blend with whatever was there.
        painter->fillRect(rect, palette.color(QPalette::Base));
        // The role gives the row counted from 0 for the stripe test, while the display text drawn
        // below counts from 1.
        const int sheetRow = model()->headerData(logicalIndex, Qt::Vertical, GridPreviewModel::SheetRowRole).toInt();
        if (sheetRow % 2 == 0) painter->fillRect(rect, withAlpha(secondaryColor(palette), 0.04));
        QFont font = captionFont(this->font());
        font.setStyleHint(QFont::Monospace);
        painter->setFont(font);
        painter->setPen(secondaryColor(palette));
        painter->drawText(rect.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter,
                          model()->headerData(logicalIndex, Qt::Vertical).toString());
        painter->restore();
    }
};

}  // namespace

// ---- Model ----

GridPreviewModel::GridPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

void GridPreviewModel::setContent(tavrel::Grid grid, int sheet, bool headerRow, std::shared_ptr<const tavrel::Scan> scan,
                                  tavrel::ItemIDSet excluded, bool isDocument) {
    // Everything that decides the table's shape changes between the begin and end calls, as Qt
    // requires, so views never see new cells with old row counts.
    beginResetModel();
    grid_ = std::move(grid);
    sheet_ = sheet;
    headerRow_ = headerRow;
    isDocument_ = isDocument;
    scan_ = std::move(scan);
    excluded_ = std::move(excluded);
    // Cached previews are keyed by row and column but not by sheet, so they must be dropped
    // whenever the sheet, the scan or the exclusions change.
    previews_.clear();
    // Must follow the assignments above, since it reads the grid, the header switch and the
    // document flag.
    rebuildRows();
    endResetModel();
}

void GridPreviewModel::setScan(std::shared_ptr<const tavrel::Scan> scan, tavrel::ItemIDSet excluded) {
    scan_ = std::move(scan);
    excluded_ = std::move(excluded);
    previews_.clear();
    // The guard is needed because an empty table has no valid index to name as a corner of the
    // changed range.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    // Column kinds come from the scan, so the headers can change along with the cells.
    if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void GridPreviewModel::rebuildRows() {
    // A document has no header row; -1 matches no row in the loop below, so none is left out.
    headerIndex_ = isDocument_ ? -1 : headerRowIndex(grid_, headerRow_);
    columns_ = 0;
    // The widest row of the whole grid sets the column count, even if it lies past the rows shown.
    // Shorter rows read as empty at the end.
    for (const auto& row : grid_) columns_ = std::max(columns_, int(row.size()));
    rows_.clear();
    // The limit is applied before the header row is taken out, so a header within it leaves one
    // row fewer on view.
    const int shown = std::min<int>(int(grid_.size()), shownRows);
    // Maps view rows to sheet rows. For five grid rows with the header at 0, rows_ holds 1, 2, 3,
    // 4, so view row 0 is sheet row 1 and is numbered 2.
    for (int i = 0; i < shown; ++i)
        if (i != headerIndex_) rows_.push_back(i);
}

// A valid parent is a cell, and table cells have no children, hence zero here and in columnCount.
int GridPreviewModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int GridPreviewModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QString GridPreviewModel::headerLabel(int column) const {
    if (isDocument_) return tr("Paragraphs");
    if (headerIndex_ >= 0 && std::size_t(headerIndex_) < grid_.size()) {
        const auto& row = grid_[std::size_t(headerIndex_)];
        // Header rows can be short or have blank cells; both cases fall back to the column's own
        // name.
        if (std::size_t(column) < row.size() && !row[std::size_t(column)].text.empty())
            return QString::fromStdU16String(row[std::size_t(column)].text);
    }
    return QString::fromStdU16String(tavrel::CellRef::columnName(column));
}

ColumnKind GridPreviewModel::kind(int column) const {
    // Without a scan, or without an entry for this column on this sheet, the kind reads as
    // automatic.
    if (!scan_) return ColumnKind::autoDetect;
    const auto found = scan_->columns.find(tavrel::ColumnID{sheet_, column});
    return found == scan_->columns.end() ? ColumnKind::autoDetect : found->second;
}

// Works out what a cell would become, asking the scan once per cell and keeping the answer. No
// value means no scan, a row out of range, empty text or no change.
std::optional<QString> GridPreviewModel::preview(int row, int column) const {
    if (!scan_) return std::nullopt;
    const int sheetRow = rows_.value(row, -1);
    if (sheetRow < 0) return std::nullopt;
    // The sheet row fills the upper 32 bits and the column the lower, so two cells never share a
    // key. Row 2, column 3 gives 2 × 4294967296 + 3 = 8589934595.
    const qint64 key = (qint64(sheetRow) << 32) | qint64(column);
    if (const auto cached = previews_.constFind(key); cached != previews_.constEnd()) return *cached;
    const auto& cells = grid_[std::size_t(sheetRow)];
    static const std::u16string empty;
    const std::u16string& text = std::size_t(column) < cells.size() ? cells[std::size_t(column)].text : empty;
    std::optional<QString> result;
    // The scan is asked by sheet row, not view row; the two differ as soon as a header row is left
    // out. Empty text is not asked about at all.
    if (!text.empty())
        if (auto changed = scan_->preview(tavrel::CellRef{sheet_, sheetRow, column}, text, excluded_))
            result = QString::fromStdU16String(*changed);
    // "No change" is cached too, so repainting unchanged cells does not ask the scan again.
    previews_.insert(key, result);
    return result;
}

QVariant GridPreviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columns_) return {};
    const int sheetRow = rows_[index.row()];
    const auto& cells = grid_[std::size_t(sheetRow)];
    // The column count comes from the widest row, so a valid index can still lie past the end of
    // this row. Each read of a cell below depends on this test.
    const bool inRow = std::size_t(index.column()) < cells.size();
    switch (role) {
        case Qt::DisplayRole:
            return inRow ? QString::fromStdU16String(cells[std::size_t(index.column())].text) : QString();
        case EditableRole: return inRow && cells[std::size_t(index.column())].editable;
        case SheetRowRole: return sheetRow;
        case PreviewRole: {
            const auto changed = preview(index.row(), index.column());
            // An invalid QVariant is how the delegate learns that there is nothing to replace.
            return changed ? QVariant(*changed) : QVariant();
        }
        case Qt::AccessibleTextRole: {
            const QString text = inRow ? QString::fromStdU16String(cells[std::size_t(index.column())].text) : QString();
            // Screen readers hear the row as numbered in the margin: sheet row 4 is read as row 5.
            // The replacement, if there is one, is added after the text.
            QString label = tr("%1, row %2: %3").arg(headerLabel(index.column())).arg(sheetRow + 1).arg(text);
            if (const auto changed = preview(index.row(), index.column())) label = tr("%1, becomes %2").arg(label, *changed);
            return label;
        }
        default: return {};
    }
}

QVariant GridPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= rowCount()) return {};
        // The display number counts from 1 and keeps the sheet's numbering, so a left-out header
        // shows as a gap; SheetRowRole returns the same row counted from 0.
        if (role == Qt::DisplayRole) return QString::number(rows_[section] + 1);
        if (role == SheetRowRole) return rows_[section];
        return {};
    }
    if (section < 0 || section >= columns_) return {};
    switch (role) {
        case Qt::DisplayRole: return headerLabel(section);
        case KindRole: return int(kind(section));
        case Qt::AccessibleTextRole:
            return tr("Column %1 holds %2").arg(headerLabel(section), kindLabel(kind(section)));
        default: return {};
    }
}

// ---- Header ----

GridHeader::GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(false);
    // Users cannot drag the column edges; GridPreview::applyWidth sets the widths.
    setSectionResizeMode(QHeaderView::Fixed);
    setStretchLastSection(false);
    // Lowered from the style's own minimum so that it cannot override the width GridPreview sets.
    setMinimumSectionSize(1);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize GridHeader::sectionSizeFromContents(int logicalIndex) const {
    const QFontMetrics headline(font()), caption(captionFont(font()));
    // Adds up the layout used in paintSection: 6 above, the title, a gap of 3, a kind line at
    // least 14 high, 6 below. Font heights of 16 and 12 give 6 + 16 + 3 + 14 + 6 = 45. Change the
    // two together.
    return {sectionSize(logicalIndex), 6 + headline.height() + 3 + std::max(caption.height(), 14) + 6};
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!model()) return;
    const QPalette& palette = this->palette();
    const QColor secondary = secondaryColor(palette);
    painter->save();
    painter->fillRect(rect, palette.color(QPalette::Window));
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), withAlpha(secondary, 0.25));
    const QRect content = rect.adjusted(8, 6, -8, -6);
    QFont headline = font();
    headline.setBold(true);
    const QFontMetrics headlineMetrics(headline);
    painter->setFont(headline);
    painter->setPen(palette.color(QPalette::WindowText));
    const QString label = model()->headerData(logicalIndex, Qt::Horizontal).toString();
    painter->drawText(QRect(content.left(), content.top(), content.width(), headlineMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, headlineMetrics.elidedText(label, Qt::ElideRight, content.width()));

    // The kind travels through the model as an int, since roles return QVariant; the cast undoes
    // what headerData did.
    const auto kind = ColumnKind(model()->headerData(logicalIndex, Qt::Horizontal, GridPreviewModel::KindRole).toInt());
    const QColor tone = kind == ColumnKind::skip ? secondary : accentColor(palette);
    const QFont caption = captionFont(font());
    const QFontMetrics captionMetrics(caption);
    const int lineTop = content.top() + headlineMetrics.height() + 3;
    const int lineHeight = std::max(captionMetrics.height(), 14);
    const int iconSize = 12;
    painter->drawPixmap(content.left(), lineTop + (lineHeight - iconSize) / 2,
                        flowSymbol(kindSymbol(kind), tone, iconSize, painter->device()->devicePixelRatioF()));
    painter->setFont(caption);
    painter->setPen(tone);
    // The text starts 16 pixels in, past the 12 pixel icon and a gap of 4, and its width shrinks
    // by the same amount so that eliding stays within the column.
    const QRect text(content.left() + iconSize + 4, lineTop, content.width() - iconSize - 4, lineHeight);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(kindLabel(kind) + QStringLiteral(" ▾"), Qt::ElideRight, text.width()));
    painter->restore();
}

std::unique_ptr<QMenu> GridHeader::menuFor(int section) {
    auto menu = std::make_unique<QMenu>(this);
    // A section out of range yields an empty menu, not null, so callers can use the result without
    // a test.
    if (!model() || section < 0 || section >= model()->columnCount()) return menu;
    menu->setAccessibleName(model()->headerData(section, Qt::Horizontal, Qt::AccessibleTextRole).toString());
    menu->addSection(tr("Column holds"));
    // The group and the actions belong to the menu and go when the caller's unique_ptr deletes it.
    auto* group = new QActionGroup(menu.get());
    group->setExclusive(true);
    const auto current = ColumnKind(model()->headerData(section, Qt::Horizontal, GridPreviewModel::KindRole).toInt());
    for (ColumnKind kind : tavrel::allColumnKinds) {
        QAction* action = menu->addAction(kindLabel(kind));
        action->setCheckable(true);
        // The tick shows the kind the model reports now. Choosing another only emits kindChosen.
        action->setChecked(kind == current);
        action->setData(int(kind));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, section, kind] { emit kindChosen(section, kind); });
    }
    return menu;
}

void GridHeader::mousePressEvent(QMouseEvent* event) {
    const int section = logicalIndexAt(event->position().toPoint());
    // Other buttons, and clicks beyond the last column, where the index is -1, keep Qt's normal
    // handling.
    if (event->button() != Qt::LeftButton || section < 0) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    // The menu opens on press, not on release, and the base class is not told of the click. exec
    // runs until the menu closes, and the local unique_ptr keeps it alive that long.
    std::unique_ptr<QMenu> menu = menuFor(section);
    // Section positions already allow for scrolling, so the menu opens under the column as it is
    // seen, 4 pixels in from its left edge.
    const QPoint below(sectionViewportPosition(section) + 4, height());
    menu->exec(viewport()->mapToGlobal(below));
}

// ---- View ----

GridPreview::GridPreview(QWidget* parent)
    : QWidget(parent), model_(new GridPreviewModel(this)), table_(new QTableView(this)), header_(new GridHeader(table_)),
      note_(new QLabel(tr("Showing the first 300 rows. Every row is scanned and swapped."), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    table_->setHorizontalHeader(header_);
    table_->setVerticalHeader(new RowNumbers(table_));
    // setModel also hands the model to both headers installed above, whose painting relies on its
    // roles.
    table_->setModel(model_);
    // Qt's setItemDelegate does not take ownership, so the table is given as the parent to delete
    // it.
    table_->setItemDelegate(new CellDelegate(this, table_));
    // The delegate draws its own faint line at each cell's right edge in place of Qt's grid.
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->setCornerButtonEnabled(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setFrameShape(QFrame::NoFrame);
    QHeaderView* numbers = table_->verticalHeader();
    numbers->setSectionResizeMode(QHeaderView::Fixed);
    numbers->setDefaultSectionSize(rowHeight);
    numbers->setMinimumSectionSize(rowHeight);
    numbers->setFixedWidth(numberWidth);
    numbers->setAccessibleName(QString());
    layout->addWidget(table_, 1);

    QFont caption = captionFont(note_->font());
    note_->setFont(caption);
    QPalette palette = note_->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    note_->setPalette(palette);
    note_->setContentsMargins(12, 12, 12, 12);
    note_->setVisible(false);
    layout->addWidget(note_);

    connect(header_, &GridHeader::kindChosen, this, [this](int column, ColumnKind kind) {
        // The header knows only a column number; the sheet on show is added here to make the full
        // ColumnID. With no handler set, the choice is dropped.
        if (setKind_) setKind_(tavrel::ColumnID{model_->sheet(), column}, kind);
    });
}

void GridPreview::setContent(tavrel::Grid grid, int sheet, bool headerRow, std::shared_ptr<const tavrel::Scan> scan,
                             tavrel::ItemIDSet excluded, bool isDocument) {
    model_->setContent(std::move(grid), sheet, headerRow, std::move(scan), std::move(excluded), isDocument);
    // The note and the column width both depend on the new content, so the model must be filled
    // first.
    note_->setVisible(model_->truncated());
    applyWidth();
}

void GridPreview::setScan(std::shared_ptr<const tavrel::Scan> scan, tavrel::ItemIDSet excluded) {
    // Rows and columns stay the same, so neither the note nor the widths need another look.
    model_->setScan(std::move(scan), std::move(excluded));
}

void GridPreview::setShowStandIns(bool on) {
    if (showStandIns_ == on) return;
    showStandIns_ = on;
    // The model's data is the same with the switch on or off, as only the delegate reads it, so
    // repainting the cells is enough.
    table_->viewport()->update();
}

int GridPreview::columnWidthFor(int viewWidth, int columns, bool isDocument) {
    // For a view 1056 wide this leaves 1000. Four columns get 250 each; two would get 500 and are
    // held to 260; ten would get 100 and are raised to 150, so the table scrolls sideways. A
    // document's single column takes the full 1000, and zero columns count as one to avoid
    // dividing by zero.
    const double available = viewWidth - 56;
    if (isDocument) return int(std::max(available, 150.0));
    const double each = available / double(std::max(columns, 1));
    return int(std::floor(std::clamp(each, 150.0, 260.0)));
}

void GridPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The first resize event counts whatever its old size says; after that, changes in height
    // alone are skipped because the rule depends on width.
    if (!measured_ || event->size().width() != event->oldSize().width()) {
        measured_ = true;
        applyWidth();
    }
}

void GridPreview::applyWidth() {
    // The rule reads the view's own width, never the viewport's, so scroll bars coming and going
    // cannot feed back into it.
    if (measured_) width_ = columnWidthFor(width(), model_->columnCount(), model_->isDocument());
    // Before the first resize event width_ keeps its earlier value, so setContent may call this
    // before the widget has been laid out.
    header_->setDefaultSectionSize(width_);
    for (int c = 0; c < header_->count(); ++c) header_->resizeSection(c, width_);
}

}  // namespace corvane
