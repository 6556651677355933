#pragma once
// The callback both office writers make once for every text-bearing unit they can rewrite.

#include "TavrelKit/core/Kinds.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tavrel {

// Takes the unit's address and its current text; returns the new text, or nothing to keep it.
// A text canonically equal to the current one also leaves the unit unchanged. The address is
// absent only for a workbook shared string that no cell uses; a workbook passes
// (sheet position, row, column), a Word document (part index, paragraph index, 0).
// Called synchronously, in document order, and not kept after the writer returns.
using TextReplacer =
    std::function<std::optional<std::u16string>(const std::optional<CellRef>& cell, const std::u16string& text)>;

}  // namespace tavrel
