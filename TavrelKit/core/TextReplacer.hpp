#pragma once
// The callback both office writers make once for every text-bearing unit they can rewrite.

#include "TavrelKit/core/Kinds.hpp"

#include <cstdint>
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

// The same for writers that rewrite on several threads at once: a unit's new text (none keeps
// it) with the number of values the reply replaced. A replier answers from its arguments
// alone and is used on one thread; each thread that rewrites units makes its own.
struct UnitReply {
    std::optional<std::u16string> text;
    int64_t count = 0;
};
using UnitReplier = std::function<UnitReply(const std::optional<CellRef>& cell, const std::u16string& text)>;
using UnitReplierMaker = std::function<UnitReplier()>;

}  // namespace tavrel
