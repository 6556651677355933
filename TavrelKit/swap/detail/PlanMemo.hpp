#pragma once
// What the last scan of a document planned, kept for the next scan of it: planning is a pure
// function of the distinct findings in the order they are met, the reserved words and the key,
// so a rescan that meets the same takes the stand-ins, items and planned key as they are.

#include "TavrelKit/core/detail/SharedText.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavrel::detail {

// A distinct finding as planned: its item, and its stand-in and text as its replacements take
// them.
struct PlannedFinding {
    std::size_t item;  // npos: the stand-in equals the text, nothing to replace
    SharedText standIn;
    SharedText text;
};

struct PlanMemo {
    // What the plan was made from: a digest of the distinct findings and the order each kind
    // meets them in, the revision of the key (shared only by copies of one key, entries
    // unchanged), and the reserved words, kept whole.
    crypto::Digest findings{};
    uint64_t keyRevision = 0;
    CanonicalSet words;
    // What it gave.
    std::vector<std::optional<PlannedFinding>> plannings;  // by distinct finding
    std::vector<SharedText> itemIDs;                      // by item position
    std::vector<bool> alreadyInKey;                       // by item position
    std::vector<std::pair<uint32_t, uint32_t>> itemEntries;
    std::shared_ptr<const ProjectKey> key;  // null: nothing is kept

    bool holds() const { return key != nullptr; }
    // Whether it was made from this input. The words are compared one by one on every core.
    bool madeFrom(const crypto::Digest& findingsNow, uint64_t keyRevisionNow, const CanonicalSet& wordsNow) const;
};

}  // namespace tavrel::detail
