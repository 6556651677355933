#pragma once
// The pieces of the restorer's fast path, each standing for a general form that it must match
// exactly: shortcuts for ASCII text, prefilters that skip a pattern's search when the text
// cannot hold a match, and an index of one key's stand-ins. Apart so that tests can compare
// each with the form it stands for.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/restore/RestoreFailure.hpp"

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

// Whether a stand-in is written as several words: white space or a ZIP's hyphen in it.
bool hasSeveralWords(std::u16string_view standIn);

// One key's stand-ins by the normal form of their group: finds what
// ProjectKey::entryForStandIn finds, without building a group key or copying the entry.
class StandInIndex {
public:
    struct Found {
        std::size_t position;       // in the key's entries
        std::u16string_view real;   // the entry's real value, held by the index
        bool standInEndsWithPeriod;
        bool standInZipHasExtension;  // a ZIP stand-in written as ZIP+4
        bool standInHasSeveralWords;  // white space or a hyphen in the stand-in
    };

    // Throws Failure (keyTooLarge) past the index's 32-bit offsets.
    explicit StandInIndex(const ProjectKey& key);

    // `scratch` is the caller's buffer, reused from one lookup to the next.
    std::optional<Found> find(std::u16string_view text, EntryKind kind, std::u16string& scratch) const;
    // The most words in one of the key’s name or town stand-ins, at most restoreForms::maxPhraseWords.
    std::size_t phraseWords() const { return phraseWords_; }
    // False only when no name or town stand-in of several words starts with the word, a
    // word without white space. Words outside ASCII are always let through.
    bool mayStartPhrase(std::u16string_view word, std::u16string& scratch) const;
    // ProjectKey::isStandInPiece and areNeighbourPieces for the key the index was made of, for
    // words in ASCII; nothing for any other word, which the key answers.
    std::optional<bool> isStandInPiece(std::u16string_view word, std::u16string& scratch) const;
    std::optional<bool> areNeighbourPieces(std::u16string_view first, std::u16string_view second,
                                           std::u16string& scratch, std::u16string& pair) const;

private:
    // Open addressing over one flat array of small slots per group; each slot leads to a
    // record in one buffer holding the lengths, the entry's position and flags, the normal form
    // and the real value side by side. The slots of the names, looked up most, stay in the
    // cache; a lookup touches one record at most.
    struct Slot {
        uint32_t check = 0;   // high bits of the hash
        uint32_t record = 0;  // 1 + the record's offset in the buffer; 0 for an empty slot
    };
    struct Record {
        uint32_t normalLength, realLength, position, flags;
        std::u16string_view normal, real;
    };
    static constexpr uint32_t periodAtEnd = 1;
    static constexpr uint32_t zipExtension = 2;
    static constexpr uint32_t severalWords = 4;
    struct Table {
        std::vector<Slot> buckets;
        std::u16string text;
        std::size_t count = 0;
        Record record(uint32_t at) const;
        // The slot holding the normal form, or the empty one where it would go.
        std::size_t locate(std::u16string_view normal, uint64_t hash) const;
        // Room for `records` records holding `units` units of text in all, so that putting
        // them grows nothing.
        void reserve(std::size_t records, std::size_t units);
        void put(std::u16string_view normal, uint64_t hash, std::u16string_view real, uint32_t position, uint32_t flags);
        void put(std::u16string_view normal, std::u16string_view real, uint32_t position, uint32_t flags);
    };

    // Tables 0-4 hold the stand-ins by kind group; table 5 the first words of the name and
    // town stand-ins of several words; tables 6 and 7 the key's pieces of stand-ins and their
    // neighbouring pairs, as the key holds them.
    static constexpr std::size_t phraseStarts = 5, pieces = 6, piecePairs = 7;
    std::array<Table, 8> tables_;
    std::size_t phraseWords_ = 1;
};

// The ranges of wordTokens(text), into `out`.
void wordRanges(std::u16string_view text, std::vector<Range>& out);

// The ranges of restoreForms::phonePattern's, streetPattern's or zipPattern's matches in an ASCII
// text, in text order, found without the pattern engine; false, with nothing found, when the
// text is not ASCII.
bool phoneMatches(std::u16string_view text, std::vector<Range>& out);
bool streetMatches(std::u16string_view text, std::vector<Range>& out);
bool zipMatches(std::u16string_view text, std::vector<Range>& out);

// False only when the restorer's phone, street or ZIP pattern cannot match in the text.
bool mayHoldPhone(std::u16string_view text);
bool mayHoldStreet(std::u16string_view text);
bool mayHoldZip(std::u16string_view text);

// matchCase(replacement, model); nothing where that is the replacement as it stands because
// the model is neither all upper nor all lower case.
std::optional<std::u16string> casedLike(std::u16string_view replacement, std::u16string_view model);
// Equal to its upper-cased form and not to its lower-cased one.
bool isAllUpper(std::u16string_view s);
// restoreForms::phoneLikeMatch(real, matched).
std::u16string phoneLike(std::u16string_view real, std::u16string_view matched);

}  // namespace tavrel::restoring
