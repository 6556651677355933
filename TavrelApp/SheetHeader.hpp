#pragma once
// Which row of a sheet is its header: the rule the scan uses, shared by the preview grid and the
// done step so that neither labels columns from another row than the one the scan read.

#include "TavrelKit/core/GridCell.hpp"

#include <QList>
#include <QStringList>

namespace corvane {

// With the header row on, the first row holding a non-empty cell (a cell of spaces counts);
// -1 with it off, or when no row holds text.
int headerRowIndex(const tavrel::Grid& grid, bool headerRow);
int headerRowIndex(const QList<QStringList>& rows, bool headerRow);

}  // namespace corvane
