#pragma once
// The built-in lists every stand-in is composed from, and the set of known first names.
// The generator picks from the lists by position, so their contents and order are part of
// the meaning of every stored key: one name more, fewer or moved gives other stand-ins.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tavrel {

// A street type in its two spellings, for example ("Avenue", "Ave").
struct StreetType {
    std::u16string_view full;
    std::u16string_view shortForm;
};

// Hashes any UTF-16 text view, so sets of std::u16string can be asked with a view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
};

using TextSet = std::unordered_set<std::u16string, TextHash, std::equal_to<>>;

struct Pools {
    static std::span<const std::u16string_view> firstNames();   // 266 given names
    static std::span<const std::u16string_view> lastNames();    // 240 family names
    static std::span<const std::u16string_view> streetNames();  // 63
    static std::span<const StreetType> streetTypes();           // 12
    static std::span<const std::u16string_view> townStarts();   // 30
    static std::span<const std::u16string_view> townEnds();     // 16, lower-case
    static std::span<const std::u16string_view> areaCodes();    // 118, three digits each
    static std::span<const std::u16string_view> emailDomains(); // the documentation domains
    // Appended to town names once the plain ones keep colliding.
    static std::span<const std::u16string_view> cityTails();    // 5
    // Common given names that only feed knownFirstNames().
    static std::span<const std::u16string_view> commonFirstNames();  // 227

    // Lower-cased firstNames() and commonFirstNames(); ask it with a lower-cased word.
    // Built once, on first use, thread-safe.
    static const TextSet& knownFirstNames();
};

}  // namespace tavrel
