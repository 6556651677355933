#pragma once
// Puts real values back in place of one project key's stand-ins, in a text or a whole
// document, leaving every text without stand-ins as it was.

#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/restore/RestoreFailure.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

struct Spreadsheet;
namespace restoring {
class StandInIndex;
}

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

    using Failure = restoring::Failure;

    // Builds an index of the key's stand-ins once, so that many texts restore quickly; throws
    // Failure (keyTooLarge) for a key past what the index can hold.
    explicit Restorer(ProjectKey key);

    const ProjectKey& key() const { return key_; }

    // Never fails: a text without stand-ins comes back unchanged with count 0.
    RestoredText restore(std::u16string_view text) const;
    // The same with a key the caller holds, for callers that need no restorer of their own:
    // no index is built, so one short text costs little, but each lookup costs more.
    static RestoredText restore(const ProjectKey& key, std::u16string_view text);
    // The restored file's bytes, written by the writer that a swap uses, so that only the
    // restored values' bytes change. Throws the writers' failures unchanged, and
    // Spreadsheet::Failure for a PDF, which is never written.
    RestoredDocument restore(const Spreadsheet& document) const;

private:
    ProjectKey key_;
    std::shared_ptr<const restoring::StandInIndex> index_;  // never changed once built, so copies share it
};

}  // namespace tavrel
