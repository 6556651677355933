#pragma once
// The engine's shared vocabulary: value and column kinds, cell and column addresses,
// the word and e-mail patterns, the header guess and small text helpers.

#include "TavrelKit/Base.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// The kinds shown to the user; ordered by declaration.
enum class ValueKind { name, email, phone, address };
inline constexpr std::array<ValueKind, 4> allValueKinds{ValueKind::name, ValueKind::email, ValueKind::phone,
                                                        ValueKind::address};
std::string_view rawValue(ValueKind kind);
std::optional<ValueKind> valueKindFromRaw(std::string_view raw);
std::u16string_view title(ValueKind kind);
std::u16string_view pluralTitle(ValueKind kind);

// What the user says a column holds.
enum class ColumnKind { autoDetect, skip, fullName, firstName, lastName, email, phone, address };
inline constexpr std::array<ColumnKind, 8> allColumnKinds{
    ColumnKind::autoDetect, ColumnKind::skip,  ColumnKind::fullName, ColumnKind::firstName,
    ColumnKind::lastName,   ColumnKind::email, ColumnKind::phone,    ColumnKind::address};
std::string_view rawValue(ColumnKind kind);  // "auto" for autoDetect
std::optional<ColumnKind> columnKindFromRaw(std::string_view raw);
std::u16string_view label(ColumnKind kind);
// The kind a header label suggests; nothing means no opinion.
std::optional<ColumnKind> guessColumnKind(std::u16string_view header);
bool isNonPersonHeader(std::u16string_view header);

// The address of one cell; all zero-based.
struct CellRef {
    int64_t sheet = 0;
    int64_t row = 0;
    int64_t column = 0;

    std::u16string label() const;  // "B3"; the sheet is not part of it
    static std::u16string columnName(int64_t column);
    friend bool operator==(const CellRef&, const CellRef&) = default;
    friend auto operator<=>(const CellRef&, const CellRef&) = default;
};

// The address of one column.
struct ColumnID {
    int64_t sheet = 0;
    int64_t column = 0;
    friend bool operator==(const ColumnID&, const ColumnID&) = default;
};

void to_json(nlohmann::json& j, ValueKind k);
void from_json(const nlohmann::json& j, ValueKind& k);
void to_json(nlohmann::json& j, ColumnKind k);
void from_json(const nlohmann::json& j, ColumnKind& k);
void to_json(nlohmann::json& j, const CellRef& c);
void from_json(const nlohmann::json& j, CellRef& c);
void to_json(nlohmann::json& j, const ColumnID& c);
void from_json(const nlohmann::json& j, ColumnID& c);

// Bijective base-26 letters: 0 → "A", 26 → "AA"; a negative index gives "".
std::u16string columnLetters(int64_t index);

struct WordToken {
    Range range;
    std::u16string text;
};
// Every word (letters, with apostrophe and hyphen joins) in text order.
std::vector<WordToken> wordTokens(std::u16string_view text);
// The ranges of the same words, appended to `out` without copying their texts.
void appendWordRanges(std::u16string_view text, std::vector<Range>& out);

// Every e-mail address as the e-mail pattern defines it, in text order, in time linear
// in the text (the pattern's own backtracking is quadratic on long runs without "@").
std::vector<Range> emailMatches(std::u16string_view text);
// The e-mail pattern's source, for readers that need it inside a larger pattern.
extern const char16_t* const emailPatternSource;

// The runs of letters in text; characters that are not letters split it.
std::vector<std::u16string> letterRuns(std::u16string_view text);

// The characters between "0" and "9".
std::u16string digitsOnly(std::u16string_view text);
// A ZIP written up to its fifth digit ("55252-5398" → "55252"); with fewer digits, all of it.
std::u16string_view zipFive(std::u16string_view zip);
// Pours digits into the template's digit positions; nothing when the counts differ.
std::optional<std::u16string> layoutDigits(std::u16string_view digits, std::u16string_view templateText);
// The replacement in the model's case when the model is all upper or all lower case.
std::u16string matchCase(std::u16string_view replacement, std::u16string_view model);

}  // namespace tavrel

template <>
struct std::hash<tavrel::CellRef> {
    std::size_t operator()(const tavrel::CellRef& c) const noexcept {
        std::size_t h = std::hash<int64_t>{}(c.sheet);
        h = h * 1000003u ^ std::hash<int64_t>{}(c.row);
        return h * 1000003u ^ std::hash<int64_t>{}(c.column);
    }
};

template <>
struct std::hash<tavrel::ColumnID> {
    std::size_t operator()(const tavrel::ColumnID& c) const noexcept {
        return std::hash<int64_t>{}(c.sheet) * 1000003u ^ std::hash<int64_t>{}(c.column);
    }
};
