#pragma once
// The pieces of the restorer's fast path, each standing for a general form that it must match
// exactly: shortcuts for ASCII text, prefilters that skip a pattern's search when the text
// cannot hold a match, and an index of one key's stand-ins. Apart so that tests can compare
// each with the form it stands for.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/ProjectKey.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::restoring {

// canonicalKey(ProjectKey::normalized(text, kind)) into `out`, without allocating for ASCII.
void normalKey(std::u16string_view text, EntryKind kind, std::u16string& out);

// One key's stand-ins by the normal form of their group: finds the position in the key's
// entries of what ProjectKey::entryForStandIn finds, without building a group key or copying
// the entry. It holds positions only, so it serves every copy of the key.
class StandInIndex {
public:
    explicit StandInIndex(const ProjectKey& key);

    // `scratch` is the caller's buffer, reused from one lookup to the next.
    std::optional<std::size_t> find(std::u16string_view text, EntryKind kind, std::u16string& scratch) const;
    // The most words in one of the key’s name or town stand-ins, at most Restorer::maxPhraseWords.
    std::size_t phraseWords() const { return phraseWords_; }
    // False only when no name or town stand-in of several words starts with the word, a
    // word without white space. Words outside ASCII are always let through.
    bool mayStartPhrase(std::u16string_view word, std::u16string& scratch) const;

private:
    // Open addressing over one flat array, the normal forms side by side in one buffer: a
    // lookup that finds nothing, the common case, mostly touches one slot.
    struct Slot {
        uint64_t hash = 0;
        uint32_t offset = 0, length = 0;
        uint32_t position = 0;
        uint32_t group = empty;
    };
    static constexpr uint32_t empty = ~uint32_t{0};

    Slot* slotFor(uint32_t group, std::u16string_view normal, uint64_t hash);
    const Slot* slotFor(uint32_t group, std::u16string_view normal, uint64_t hash) const;

    std::vector<Slot> slots_;
    std::u16string normals_;
    // Groups 0-4 hold the stand-ins by kind group; group 5 the first words of the name and
    // town stand-ins of several words.
    static constexpr uint32_t phraseStarts = 5;
    std::array<bool, 6> groupUsed_{};
    std::size_t phraseWords_ = 1;
};

// The ranges of wordTokens(text), into `out`.
void wordRanges(std::u16string_view text, std::vector<Range>& out);

// False only when the restorer's phone, street or ZIP pattern cannot match in the text.
bool mayHoldPhone(std::u16string_view text);
bool mayHoldStreet(std::u16string_view text);
bool mayHoldZip(std::u16string_view text);

// matchCase(replacement, model).
std::u16string casedLike(std::u16string_view replacement, std::u16string_view model);
// Equal to its upper-cased form and not to its lower-cased one.
bool isAllUpper(std::u16string_view s);
// Restorer::phoneLikeMatch(real, matched).
std::u16string phoneLike(std::u16string_view real, std::u16string_view matched);

}  // namespace tavrel::restoring
