/*
 * Walks the rows from the top and stops at the first one with text, once for each form a sheet is
 * held in. Both loops must keep the same test, or the same sheet could get two different headers.
 */
#include "TavrelApp/SheetHeader.hpp"

#include <algorithm>

namespace corvane {

int headerRowIndex(const tavrel::Grid& grid, bool headerRow) {
    if (!headerRow) return -1;
    for (std::size_t r = 0; r < grid.size(); ++r)
        if (std::any_of(grid[r].begin(), grid[r].end(), [](const tavrel::GridCell& c) { return !c.text.empty(); }))
            return int(r);
    return -1;
}

int headerRowIndex(const QList<QStringList>& rows, bool headerRow) {
    if (!headerRow) return -1;
    for (qsizetype r = 0; r < rows.size(); ++r)
        if (std::any_of(rows[r].begin(), rows[r].end(), [](const QString& c) { return !c.isEmpty(); }))
            return int(r);
    return -1;
}

}  // namespace corvane
