// Writing an accepted scan: the planned entries are merged into a copy of the key, the document
// is rewritten (or its text returned) with the stand-ins in place, and only then does the
// caller's key become the merged copy.

#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace tavrel {

namespace {

bool sharesOtherRole(const ProjectKey& key, const ProjectKey::Entry& e) {
    if (e.kind != EntryKind::firstName && e.kind != EntryKind::lastName) return false;
    const ProjectKey::Entry* other =
        key.findEntry(e.real, e.kind == EntryKind::firstName ? EntryKind::lastName : EntryKind::firstName);
    return other && other->standIn == e.standIn;
}

// Whether the planned key holds the whole merge: nothing left out of a key that has not changed
// since the scan.
bool takesPlannedKey(const Scan& scan, const ItemIDSet& excluding, const ProjectKey& key) {
    const ProjectKey* planned = scan.entriesByItem.key();
    return planned && excluding.empty() && planned == scan.plannedKey.get() && key.revision() == scan.keyRevision;
}

// The planned key's entries that the key lacks, in the order of the items that rest on them
// (each once): what the merge adds. Each item's entries are looked up on every core, then
// gathered in order. Throws Failure (outdated) for a place outside the planned key.
std::vector<uint32_t> addedInItemOrder(const Scan& scan, const ProjectKey& key) {
    const std::size_t entryCount = scan.entriesByItem.key()->entries().size();
    using Places = std::pair<const uint32_t*, const uint32_t*>;
    std::vector<Places> places(scan.items.size(), Places{nullptr, nullptr});
    parallel::forEach(scan.items.size(), 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (const auto found = scan.entriesByItem.places(scan.items[i].id, i)) places[i] = *found;
    });
    std::vector<uint32_t> order;
    std::vector<bool> met(entryCount);
    for (const auto& [first, last] : places) {
        for (const uint32_t* p = first; p != last; ++p) {
            if (*p >= entryCount) throw Scrubber::Failure(Scrubber::Failure::Case::outdated);
            if (*p < key.count() || met[*p]) continue;
            met[*p] = true;
            order.push_back(*p);
        }
    }
    return order;
}

ProjectKey mergedInto(const Scan& scan, const ItemIDSet& excluding, const ProjectKey& key,
                      const std::vector<uint32_t>* added) {
    const ProjectKey* planned = scan.entriesByItem.key();
    if (!planned) return key;
    const auto& entries = planned->entries();
    // The planned key holds the merge, its new entries only ordered by item.
    if (takesPlannedKey(scan, excluding, key)) {
        std::vector<uint32_t> order;
        if (!added) order = addedInItemOrder(scan, key);
        if (auto merged = key.grownTo(*planned, scan.keyRevision, added ? *added : order)) return std::move(*merged);
    }
    ProjectKey merged = key;
    merged.reserve(std::max(key.count(), entries.size()));
    // An entry that passed once passes again (the merged key only grows, and its entry for the
    // real value keeps its stand-in): items share most of theirs, so each is looked up once.
    std::vector<bool> settled(entries.size());
    for (const auto& item : scan.items) {
        if (excluding.contains(item.id)) continue;
        const auto places = scan.entriesByItem.places(item.id);
        if (!places) continue;
        for (const uint32_t* p = places->first; p != places->second; ++p) {
            if (*p >= entries.size()) throw Scrubber::Failure(Scrubber::Failure::Case::outdated);
            if (settled[*p]) continue;
            settled[*p] = true;  // a failure below ends the merge
            const ProjectKey::Entry& e = entries[*p];
            const ProjectKey::Entry* now = merged.findEntry(e.real, e.kind);
            // A stand-in that became any value of its group since the scan (a real value as
            // well as another stand-in) would restore to the wrong text; but a name keeps the
            // stand-in it has in its other role (first name or surname).
            if (!now && (!merged.isTaken(e.standIn, e.kind) || sharesOtherRole(merged, e))) {
                merged.add(e);
                now = &merged.entries().back();
            }
            if (!now || now->standIn != e.standIn) throw Scrubber::Failure(Scrubber::Failure::Case::outdated);
        }
    }
    return merged;
}

}  // namespace

ProjectKey Scrubber::mergePlanned(const Scan& scan, const ItemIDSet& excluding, const ProjectKey& key) {
    return mergedInto(scan, excluding, key, nullptr);
}

namespace {

// The writer asks for the cells in document order, and the planned lists are kept in that
// order too: a cursor walks them along instead of searching for each cell. A cell asked for
// out of order is searched for, and the walk goes on from there.
class PlannedCells {
public:
    explicit PlannedCells(const Scan& scan) : lists_(scan.planned), next_(lists_.begin()) {}

    const Scan::PlannedList* find(const CellRef& cell) {
        auto before = [](const Scan::CellLists::value_type& list, const CellRef& c) { return list.first < c; };
        if (next_ == lists_.end() || cell < next_->first) {
            // Between the list passed last and the next one: a cell without a list.
            if (next_ == lists_.begin() || std::prev(next_)->first < cell) return nullptr;
            next_ = std::lower_bound(lists_.begin(), next_, cell, before);
        } else if (next_->first < cell) {
            next_ = std::lower_bound(next_, lists_.end(), cell, before);
        }
        if (next_ == lists_.end() || next_->first != cell) return nullptr;
        return &(next_++)->second;
    }

private:
    const Scan::CellLists& lists_;
    Scan::CellLists::const_iterator next_;
};

void recordFile(ProjectKey& key, const std::u16string& fileName, int64_t replaced) {
    if (replaced <= 0) return;
    auto& files = key.files();
    if (std::find(files.begin(), files.end(), fileName) == files.end()) files.push_back(fileName);
}

}  // namespace

Scrubber::Written Scrubber::apply(const Scan& scan, const Spreadsheet& document, const ItemIDSet& excluding,
                                  ProjectKey& key) try {
    // The merged key and the copy need nothing of each other: the key is merged on a thread of
    // its own while the copy is written on every core. What the merge adds is listed first, on
    // every core too, as only one loop at a time has the cores.
    std::optional<std::vector<uint32_t>> added;
    if (takesPlannedKey(scan, excluding, key)) added = addedInItemOrder(scan, key);
    std::optional<ProjectKey> mergedKey;
    Spreadsheet::Rewritten written;
    parallel::alongside([&] { mergedKey.emplace(mergedInto(scan, excluding, key, added ? &*added : nullptr)); },
              [&] {
                  written = document.rewrittenInParallel([&]() -> Spreadsheet::Replier {
                      return [&scan, &excluding, cells = PlannedCells(scan)](const std::optional<CellRef>& cell,
                                                                            const std::u16string& text) mutable {
                          const Scan::PlannedList* planned = cell ? cells.find(*cell) : scan.plannedFor(text);
                          Replaced r = applyPlanned(planned, text, excluding);
                          return Spreadsheet::Reply{std::move(r.text), r.count};
                      };
                  });
              });
    // A PDF is refused by the writer, and any writer failure passes on, with the key untouched.
    recordFile(*mergedKey, document.fileName, written.count);
    key = std::move(*mergedKey);
    return {std::move(written.data), written.count};
} catch (...) {
    rethrowAsStopped(Stopped::Stage::working);  // memory ran out: the key stays untouched
}

Scrubber::Text Scrubber::applyText(const Scan& scan, const Spreadsheet& document, const ItemIDSet& excluding,
                                   ProjectKey& key) try {
    ProjectKey merged = mergePlanned(scan, excluding, key);
    Text result;
    const PDFTextDocument* pdf = document.pdf();
    const std::size_t sheetCount = document.sheetNames().size();
    for (std::size_t s = 0; s < sheetCount; ++s) {
        const GridView grid = document.gridView(s);
        std::vector<std::u16string> lines;
        lines.reserve(grid.size());
        for (std::size_t r = 0; r < grid.size(); ++r) {
            std::u16string line;
            for (std::size_t c = 0; c < grid[r].size(); ++c) {
                if (c) line.push_back(u'\t');
                const std::u16string_view cellText = grid[r][c].text;
                CellRef ref{static_cast<int64_t>(s), static_cast<int64_t>(r), static_cast<int64_t>(c)};
                Replaced rep = applyPlanned(scan.plannedFor(ref), cellText, excluding);
                result.replaced += rep.count;
                line += rep.text ? *rep.text : cellText;
            }
            lines.push_back(std::move(line));
        }
        if (pdf && s < pdf->parts.size()) lines = PDFTextDocument::paragraphs(lines, pdf->parts[s].paragraphs);
        result.sheets.push_back(std::move(lines));
    }
    recordFile(merged, document.fileName, result.replaced);
    key = std::move(merged);
    return result;
} catch (...) {
    rethrowAsStopped(Stopped::Stage::working);  // memory ran out: the key stays untouched
}

}  // namespace tavrel
