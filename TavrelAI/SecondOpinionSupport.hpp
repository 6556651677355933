#pragma once
// Helpers the name-suggestion sources share; not part of the library's interface.

#include "TavrelAI/SecondOpinion.hpp"
#include "TavrelKit/core/Kinds.hpp"

#include <cstdint>

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::detail {

// Title case that keeps each character's UTF-16 length; `lengthChanged` (when given) is set
// when some letter could not be cased in place because its cased form is longer or shorter.
std::u16string titleCase(std::u16string_view text, bool* lengthChanged);

// Words of two or more characters, and one-character words followed by "." (initials).
std::size_t nameWordCount(std::u16string_view text, const std::vector<WordToken>& tokens);

// The first `limit` candidate cells, in grid order.
std::vector<SecondOpinion::Cell> candidateCells(const Spreadsheet& document, const Scan& scan,
                                                const ScanOptions& options, std::size_t limit);

// Whether the word reads as an adjective, verb or adverb after "the".
bool descriptiveWord(std::u16string_view lowercasedWord);

}  // namespace tavrel::detail
