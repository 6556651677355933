/*
 * Gives a grid, a CSV document or a workbook sheet one row-and-column interface. A row carries a
 * source tag and an untyped pointer, and the cell lookup uses the tag to choose the cast. Only the
 * grid is owned: a CSV document or workbook is read in place, so it must outlive the view and keep
 * its cells where they are. For a sheet, the constructor first turns the list of positioned cells
 * into an index of slots.
 */
#include "TavrelKit/GridView.hpp"

#include <limits>
#include <variant>

namespace tavrel {

namespace {

const std::u16string& emptyText() {
    static const std::u16string empty;
    return empty;
}

}  // namespace

// Does no bounds check: the column must be below the row's length, which at() tests first.
GridCellView GridView::Row::operator[](std::size_t column) const {
    switch (source_) {
        case Source::grid: {
            const auto& cell = static_cast<const GridCell*>(data_)[column];
            return {cell.text, cell.editable};
        }
        case Source::csv: return {static_cast<const CSVDocument::Field*>(data_)[column].text, true};
        case Source::workbook: {
            const std::uint32_t slot = static_cast<const std::uint32_t*>(data_)[column];
            // Slots hold the cell's position plus one, so zero is free to mean that the sheet has
            // no cell here.
            if (slot == 0) return {emptyText(), false};
            const auto& cell = cells_[slot - 1];
            return {cell.text, !std::holds_alternative<XLSXDocument::Cell::Other>(cell.source)};
        }
    }
    return {emptyText(), false};
}

GridCellView GridView::Row::at(std::size_t column) const {
    if (column >= length_) return {emptyText(), false};
    return (*this)[column];
}

GridView::GridView(Grid grid)
    : source_(Row::Source::grid), rowCount_(grid.size()), owned_(std::make_shared<const Grid>(std::move(grid))) {}

GridView::GridView(const CSVDocument& csv) : source_(Row::Source::csv), rowCount_(csv.rows.size()), csv_(&csv) {}

GridView::GridView(const XLSXDocument& workbook, std::size_t sheet) {
    if (sheet >= workbook.sheets.size()) return;
    const auto& cells = workbook.sheets[sheet].cells;
    // The sheet's shape was checked when it was read: its positions are bounded by its cells.
    std::size_t rows = 0;
    // Rows count from zero, so a cell in row 4 needs five rows.
    for (const auto& c : cells) rows = std::max(rows, std::size_t(c.row) + 1);
    std::vector<std::uint32_t> lengths(rows, 0);
    for (const auto& c : cells) {
        auto& length = lengths[std::size_t(c.row)];
        // A row reaches its rightmost cell: cells in columns 0 and 3 give length 4, with two gaps
        // between.
        length = std::max<std::uint32_t>(length, std::uint32_t(c.column + 1));
    }
    std::uint64_t total = 0;
    for (auto length : lengths) total += length;
    // The cell count is tested too, because a slot stores a position plus one.
    if (total > std::numeric_limits<std::uint32_t>::max() || cells.size() >= std::numeric_limits<std::uint32_t>::max()) {
        // Beyond what 32-bit slots hold: a copy instead.
        *this = GridView(workbook.grid(sheet));
        return;
    }
    // One extra start closes the last row: lengths 2, 0, 3 give starts 0, 2, 2, 5, so row 1 is
    // empty and row 2 has 5 - 2 = 3 slots.
    auto starts = std::make_shared<std::vector<std::uint32_t>>(rows + 1, 0);
    total = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        (*starts)[r] = std::uint32_t(total);
        total += lengths[r];
    }
    (*starts)[rows] = std::uint32_t(total);
    auto slots = std::make_shared<std::vector<std::uint32_t>>(std::size_t(total), 0);
    // In document order, so that a later cell at the same position wins, as in the grid.
    for (std::size_t i = 0; i < cells.size(); ++i)
        (*slots)[(*starts)[std::size_t(cells[i].row)] + std::size_t(cells[i].column)] = std::uint32_t(i + 1);
    source_ = Row::Source::workbook;
    rowCount_ = rows;
    cells_ = cells.data();
    rowStarts_ = std::move(starts);
    slots_ = std::move(slots);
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
            const auto& fields = csv_->rows[row];
            r.data_ = fields.data();
            r.length_ = fields.size();
            break;
        }
        case Row::Source::workbook: {
            const std::uint32_t start = (*rowStarts_)[row];
            r.data_ = slots_->data() + start;
            // Reads the start after this row's, which exists even for the last row.
            r.length_ = (*rowStarts_)[row + 1] - start;
            r.cells_ = cells_;
            break;
        }
    }
    return r;
}

// Copies each cell, gaps included, so the result no longer depends on the source document.
Grid GridView::grid() const {
    Grid out;
    out.reserve(rowCount_);
    for (const Row row : *this) {
        auto& cells = out.emplace_back();
        cells.reserve(row.size());
        for (const GridCellView cell : row) cells.push_back(GridCell{cell.text, cell.editable});
    }
    return out;
}

}  // namespace tavrel
