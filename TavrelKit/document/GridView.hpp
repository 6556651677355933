#pragma once
// A sheet's preview grid read in place: the same rows and cells as Spreadsheet::grid, but the
// texts are read where the opened document keeps them instead of being copied. A view, its
// rows and its cells stay valid while the view and its document live unchanged.

#include "TavrelKit/document/CSVDocument.hpp"
#include "TavrelKit/core/GridCell.hpp"
#include "TavrelKit/core/PositionIterator.hpp"
#include "TavrelKit/office/Workbook.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// One position: its text and whether it can be rewritten (as GridCell).
struct GridCellView {
    std::u16string_view text;
    bool editable = false;
};

class GridView {
public:
    // One row: ragged, it ends at its last placed cell.
    class Row {
    public:
        std::size_t size() const { return length_; }
        bool empty() const { return length_ == 0; }
        // 0 ≤ column < size().
        GridCellView operator[](std::size_t column) const;
        // Any column: beyond the row's end an empty, non-editable cell.
        GridCellView at(std::size_t column) const;
        PositionIterator<Row, GridCellView> begin() const { return {*this, 0}; }
        PositionIterator<Row, GridCellView> end() const { return {*this, length_}; }
        // No cell holds more than spaces and tabs. The one test of a blank row, so that the
        // header row the scan takes and the data rows counted never disagree.
        bool isBlank() const;

    private:
        friend class GridView;
        enum class Source : std::uint8_t { grid, csv, workbook, workbookInOrder };
        Source source_ = Source::grid;
        const void* data_ = nullptr;  // GridCell, CSV field bounds or slot (cell index + 1, 0 for none)
        std::size_t first_ = 0;       // workbookInOrder: the cell at the row's first position
        XLSXDocument::CellList::View cells_;
        const char16_t* texts_ = nullptr;  // a CSV document's texts
        std::size_t length_ = 0;
    };

    // An empty grid.
    GridView() = default;
    // A grid of its own (for documents that build their grid).
    explicit GridView(Grid grid);
    // The rows of a CSV document, every cell editable.
    explicit GridView(const CSVDocument& csv);
    // A workbook sheet's cells placed as XLSXDocument::grid places them.
    GridView(const XLSXDocument& workbook, std::size_t sheet);

    std::size_t size() const { return rowCount_; }
    bool empty() const { return rowCount_ == 0; }
    // 0 ≤ row < size().
    Row operator[](std::size_t row) const;
    PositionIterator<const GridView*, Row> begin() const { return {this, 0}; }
    PositionIterator<const GridView*, Row> end() const { return {this, rowCount_}; }

    // A copy as a Grid, equal to Spreadsheet::grid.
    Grid grid() const;

private:
    Row::Source source_ = Row::Source::grid;
    std::size_t rowCount_ = 0;
    std::shared_ptr<const Grid> owned_;
    const CSVDocument* csv_ = nullptr;
    XLSXDocument::CellList::View cells_;
    std::shared_ptr<const XLSXDocument::Layout> layout_;  // workbook sheets: the sheet's own
};

}  // namespace tavrel
