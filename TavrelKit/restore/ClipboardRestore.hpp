#pragma once
// The clipboard side of restoring: a clipboard text and the chosen key in, an outcome and the
// one-line message about it out. Reading and writing the clipboard is the caller's business.

#include "TavrelKit/key/ProjectKey.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrel {

namespace ClipboardRestore {

struct Restored {
    std::u16string text;  // the whole restored text, to put on the clipboard
    int64_t count = 0;
    friend bool operator==(const Restored&, const Restored&) = default;
};
struct NoKey {
    friend bool operator==(const NoKey&, const NoKey&) = default;
};
struct NoText {
    friend bool operator==(const NoText&, const NoText&) = default;
};
struct NothingFound {
    friend bool operator==(const NothingFound&, const NothingFound&) = default;
};
// Only Restored lets the caller replace the clipboard.
using Outcome = std::variant<Restored, NoKey, NoText, NothingFound>;

// `key` is null when no key is chosen or the chosen one is locked.
Outcome run(const std::optional<std::u16string>& text, const ProjectKey* key);
inline Outcome run(const std::optional<std::u16string>& text, const std::optional<ProjectKey>& key) {
    return run(text, key ? &*key : nullptr);
}

// `keyName` is empty when no key is chosen.
std::u16string message(const Outcome& outcome, std::u16string_view keyName);

}  // namespace ClipboardRestore

}  // namespace tavrel
