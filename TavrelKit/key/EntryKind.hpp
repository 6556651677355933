#pragma once
// The kinds of a project key's mappings.

#include "TavrelKit/core/Kinds.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace tavrel {

// The kind of one mapping. Raw values are the case names.
enum class EntryKind { firstName, lastName, email, phone, street, city, zip };
inline constexpr std::array<EntryKind, 7> allEntryKinds{EntryKind::firstName, EntryKind::lastName, EntryKind::email,
                                                        EntryKind::phone,     EntryKind::street,   EntryKind::city,
                                                        EntryKind::zip};
std::string_view rawValue(EntryKind kind);
std::optional<EntryKind> entryKindFromRaw(std::string_view raw);
ValueKind valueKind(EntryKind kind);
// First names, last names and cities share "word", so they are checked for collisions together.
std::u16string_view groupWord(EntryKind kind);
// rawValue as UTF-16, the prefix of a real value's key.
std::u16string_view rawValue16(EntryKind kind);
// The kind's values in a sentence: "first names", "ZIP codes".
std::string_view pluralName(EntryKind kind);

void to_json(nlohmann::json& j, EntryKind k);
void from_json(const nlohmann::json& j, EntryKind& k);

}  // namespace tavrel
