#pragma once
// Puts real values back in place of one project key's stand-ins, in a text or a whole
// document, leaving every text without stand-ins as it was.

#include "TavrelKit/ProjectKey.hpp"
#include "TavrelKit/platform/Regex.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

struct Spreadsheet;

class Restorer {
public:
    struct RestoredText {
        std::u16string text;
        int64_t count = 0;  // one per replaced occurrence
    };
    struct RestoredDocument {
        std::string data;
        int64_t count = 0;
    };

    explicit Restorer(ProjectKey key) : key_(std::move(key)), phraseWords_(phraseWords(key_)) {}

    const ProjectKey& key() const { return key_; }

    // Never fails: a text without stand-ins comes back unchanged with count 0.
    RestoredText restore(std::u16string_view text) const { return restore(key_, phraseWords_, text); }
    // The same with a key the caller holds, for callers that need no restorer of their own.
    static RestoredText restore(const ProjectKey& key, std::u16string_view text);
    // The restored file's bytes, written by the writer that a swap uses, so that only the
    // restored values' bytes change. Throws the writers' failures unchanged, and
    // Spreadsheet::Failure for a PDF, which is never written.
    RestoredDocument restore(const Spreadsheet& document) const;

    // The real number in the layout of the stand-in as it was matched.
    static std::u16string phoneLikeMatch(std::u16string_view real, std::u16string_view matched);

    static const regex::Pattern& phonePattern();
    static const regex::Pattern& streetPattern();
    static const regex::Pattern& zipPattern();

private:
    // The most words in one of the key's name or town stand-ins (capped).
    static constexpr std::size_t maxPhraseWords = 4;
    static std::size_t phraseWords(const ProjectKey& key);
    static RestoredText restore(const ProjectKey& key, std::size_t phraseWords, std::u16string_view text);

    ProjectKey key_;
    std::size_t phraseWords_;
};

}  // namespace tavrel
