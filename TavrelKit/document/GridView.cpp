/*
 * Gives one way to read rows and cells over four kinds of storage: an owned grid, a CSV table, and
 * a workbook sheet with or without a slot table. The constructors pick the source and the row
 * count, operator[] on the view packs the pointers for one row, and the row resolves a column to
 * text only when asked. Both switches must agree on what each source leaves in the row's fields.
 */
#include "TavrelKit/document/GridView.hpp"

#include "TavrelKit/text/Text.hpp"

#include <limits>
#include <variant>

namespace tavrel {

GridCellView GridView::Row::operator[](std::size_t column) const {
    switch (source_) {
        case Source::grid: {
            const auto& cell = static_cast<const GridCell*>(data_)[column];
            return {cell.text, cell.editable};
        }
        case Source::csv:
            return {CSVDocument::Table::RowView(texts_, static_cast<const std::uint64_t*>(data_), length_)[column].text, true};
        case Source::workbook: {
            const std::uint32_t slot = static_cast<const std::uint32_t*>(data_)[column];
            // Slot 5 reads cells_[4]; 0 is a gap in the row, shown as empty and not editable.
            if (slot == 0) return {std::u16string_view(), false};
            const auto& cell = cells_[slot - 1];
            return {cell.text, !std::holds_alternative<XLSXDocument::Cell::Other>(cell.source)};
        }
        case Source::workbookInOrder: {
            // Here positions and cells run in the same order, so no slot is looked up: with first_
            // 3, column 1 is cells_[4].
            const auto& cell = cells_[first_ + column];
            return {cell.text, !std::holds_alternative<XLSXDocument::Cell::Other>(cell.source)};
        }
    }
    return {std::u16string_view(), false};
}

// A row of length 0 counts as blank too.
bool GridView::Row::isBlank() const {
    for (std::size_t c = 0; c < length_; ++c)
        if (!text::isSpacesAndTabsOnly((*this)[c].text)) return false;
    return true;
}

GridCellView GridView::Row::at(std::size_t column) const {
    if (column >= length_) return {std::u16string_view(), false};
    return (*this)[column];
}

// rowCount_ is declared before owned_, so the size is read before the grid is moved away; keep
// that order.
GridView::GridView(Grid grid)
    : source_(Row::Source::grid), rowCount_(grid.size()), owned_(std::make_shared<const Grid>(std::move(grid))) {}

GridView::GridView(const CSVDocument& csv) : source_(Row::Source::csv), rowCount_(csv.rows.size()), csv_(&csv) {}

GridView::GridView(const XLSXDocument& workbook, std::size_t sheet) {
    // A sheet index out of range leaves the view empty.
    if (sheet >= workbook.sheets.size()) return;
    const auto& read = workbook.sheets[sheet];
    if (!read.layout) {
        // Beyond what 32-bit slots hold: a copy instead.
        *this = GridView(workbook.grid(sheet));
        return;
    }
    source_ = read.layout->inOrder() ? Row::Source::workbookInOrder : Row::Source::workbook;
    // rowStarts has a closing entry after the last row: {0, 3, 5} means two rows, and row 1 starts
    // at 3 with length 5 - 3 = 2.
    rowCount_ = read.layout->rowStarts.size() - 1;
    cells_ = read.cells.view();
    layout_ = read.layout;
}

GridView::Row GridView::operator[](std::size_t row) const {
    Row r;
    r.source_ = source_;
    switch (source_) {
        case Row::Source::grid: {
            const auto& cells = (*owned_)[row];
            r.data_ = cells.data();
            r.length_ = cells.size();
            break;
        }
        case Row::Source::csv: {
            const auto fields = csv_->rows[row];
            r.data_ = fields.bounds();
            r.texts_ = fields.texts();
            r.length_ = fields.size();
            break;
        }
        case Row::Source::workbook:
        case Row::Source::workbookInOrder: {
            const std::uint32_t start = layout_->rowStarts[row];
            if (source_ == Row::Source::workbook) r.data_ = layout_->positions.data() + start;
            r.first_ = start;
            r.length_ = layout_->rowStarts[row + 1] - start;
            r.cells_ = cells_;
            break;
        }
    }
    return r;
}

Grid GridView::grid() const {
    Grid out;
    out.reserve(rowCount_);
    for (const Row row : *this) {
        auto& cells = out.emplace_back();
        cells.reserve(row.size());
        // Each text becomes a string of its own, so the result does not depend on the document.
        for (const GridCellView cell : row) cells.push_back(GridCell{std::u16string(cell.text), cell.editable});
    }
    return out;
}

}  // namespace tavrel
