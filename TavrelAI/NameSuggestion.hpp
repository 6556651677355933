#pragma once
// A possible person name the scan's rules missed, offered in the review step: either a whole
// column of names or one name in the cells that hold it. Ids are stable for a document, so a
// dismissed suggestion stays away after every rescan.

#include "TavrelKit/core/Kinds.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrel {

struct NameSuggestion {
    enum class Source { tagger, model };

    // A column of full names, or one name in these cells (distinct, sorted by sheet, row, column).
    using Target = std::variant<ColumnID, std::vector<CellRef>>;

    std::u16string id;  // "<source>|column|<sheet>|<column>" or "<source>|name|<key>"
    std::u16string text;
    Target target;
    std::vector<std::u16string> samples;
    Source source = Source::tagger;

    const ColumnID* column() const { return std::get_if<ColumnID>(&target); }
    const std::vector<CellRef>* cells() const { return std::get_if<std::vector<CellRef>>(&target); }
    // The cells of a name suggestion; 0 for a column.
    std::size_t cellCount() const;

    friend bool operator==(const NameSuggestion&, const NameSuggestion&) = default;
};

std::string_view rawValue(NameSuggestion::Source source);
std::optional<NameSuggestion::Source> nameSourceFromRaw(std::string_view raw);
// Shown beside a suggestion.
std::u16string_view title(NameSuggestion::Source source);

}  // namespace tavrel

template <>
struct std::hash<tavrel::NameSuggestion> {
    std::size_t operator()(const tavrel::NameSuggestion& s) const noexcept;
};
