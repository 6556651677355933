/*
 * Describes each mapping kind through one constant table and converts kinds to JSON strings and
 * back. The accessors reach a row by the enum's value, while parsing searches the same rows by raw
 * name, so reading accepts the very spellings that writing produces.
 */
#include "TavrelKit/key/EntryKind.hpp"

#include "TavrelKit/core/Codec.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace tavrel {
namespace {

struct EntryKindInfo {
    std::string_view raw;
    std::u16string_view raw16;
    ValueKind valueKind;
    std::u16string_view group;
    std::string_view plural;
};

// Rows must follow the order of EntryKind's enumerators, since info() uses the enum value as the
// index. A row out of place would give one kind another's group and spelling.
constexpr std::array<EntryKindInfo, 7> entryKindInfo{{
    {"firstName", u"firstName", ValueKind::name, u"word", "first names"},
    {"lastName", u"lastName", ValueKind::name, u"word", "last names"},
    {"email", u"email", ValueKind::email, u"email", "e-mail addresses"},
    {"phone", u"phone", ValueKind::phone, u"phone", "phone numbers"},
    {"street", u"street", ValueKind::address, u"street", "streets"},
    {"city", u"city", ValueKind::address, u"word", "towns"},
    {"zip", u"zip", ValueKind::address, u"zip", "ZIP codes"},
}};

const EntryKindInfo& info(EntryKind kind) { return entryKindInfo[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view rawValue(EntryKind kind) { return info(kind).raw; }

std::optional<EntryKind> entryKindFromRaw(std::string_view raw) {
    // The match is exact: "zip" gives EntryKind::zip, "Zip" or an empty text gives nothing.
    for (auto kind : allEntryKinds)
        if (info(kind).raw == raw) return kind;
    return std::nullopt;
}

ValueKind valueKind(EntryKind kind) { return info(kind).valueKind; }
std::u16string_view groupWord(EntryKind kind) { return info(kind).group; }
std::u16string_view rawValue16(EntryKind kind) { return info(kind).raw16; }
std::string_view pluralName(EntryKind kind) { return info(kind).plural; }

void to_json(nlohmann::json& j, EntryKind k) { j = std::string(rawValue(k)); }
// A value that is no string or no known word throws before k is assigned, leaving k as it was.
void from_json(const nlohmann::json& j, EntryKind& k) {
    if (!j.is_string()) throw DecodingError();
    auto v = entryKindFromRaw(j.get_ref<const std::string&>());
    if (!v) throw DecodingError();
    k = *v;
}

}  // namespace tavrel
