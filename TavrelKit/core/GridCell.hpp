#pragma once
// One position of a sheet's preview grid.

#include <string>
#include <vector>

namespace tavrel {

struct GridCell {
    std::u16string text;
    bool editable = false;  // false for values that are never rewritten and for empty positions
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// Rows of a preview grid. Rows may be ragged: a row ends at its last cell, and a position
// beyond a row's end reads as an empty, non-editable cell.
using Grid = std::vector<std::vector<GridCell>>;

}  // namespace tavrel
