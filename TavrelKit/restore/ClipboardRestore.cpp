/*
 * Turns clipboard text and a key into an outcome, and an outcome into a message for the user. The
 * clipboard itself is not touched here: run returns the restored text for its caller to place. The
 * message function takes the key's name separately, since no outcome carries it.
 */
#include "TavrelKit/restore/ClipboardRestore.hpp"

#include "TavrelKit/restore/Restorer.hpp"
#include "TavrelKit/text/Text.hpp"

namespace tavrel::ClipboardRestore {

Outcome run(const std::optional<std::u16string>& text, const ProjectKey* key) {
    // Tested before the text, so a missing key is reported even when the clipboard is empty.
    if (!key) return NoKey{};
    if (!text || text::trimmed(*text).empty()) return NoText{};
    // The text as copied: white space around it is part of what goes back on the clipboard.
    auto restored = Restorer::restore(*key, *text);
    if (restored.count == 0) return NothingFound{};
    return Restored{std::move(restored.text), restored.count};
}

std::u16string message(const Outcome& outcome, std::u16string_view keyName) {
    if (std::holds_alternative<NoKey>(outcome)) return u"Choose a key, and unlock it if it has a passphrase.";
    if (std::holds_alternative<NoText>(outcome)) return u"The clipboard has no text. Copy the reply first.";
    if (std::holds_alternative<NothingFound>(outcome))
        return u"No stand-ins from \u201C" + std::u16string(keyName) + u"\u201D in the clipboard.";
    // std::get throws for any other alternative, so a new outcome needs its own branch above.
    std::size_t count = std::get<Restored>(outcome).count;
    if (count == 1) return u"Restored 1 value. The clipboard has the real text.";
    return u"Restored " + text::u16(std::to_string(count)) + u" values. The clipboard has the real text.";
}

}  // namespace tavrel::ClipboardRestore
