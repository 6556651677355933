#include "TavrelKit/restore/Restorer.hpp"

#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/core/RestoreForms.hpp"
#include "TavrelKit/restore/RestorerFast.hpp"
#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/document/GridView.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tavrel {
namespace {

// A replacement's text: its own string, or a view of text that outlives the restore (a real
// value held by the restorer's index), which saves a copy per value put back.
class ReplacementText {
public:
    ReplacementText(std::u16string own) : own_(std::move(own)) {}
    static ReplacementText viewing(std::u16string_view text) {
        ReplacementText r{std::u16string()};
        r.view_ = text;
        r.viewing_ = true;
        return r;
    }
    std::u16string_view text() const { return viewing_ ? view_ : std::u16string_view(own_); }

private:
    std::u16string own_;
    std::u16string_view view_;
    bool viewing_ = false;
};

struct Replacement {
    Range range;
    ReplacementText text;
};

// The replacements accepted so far, disjoint and sorted by start. A pass offers its
// candidates in text order and each is checked against the earlier passes' list with one
// forward cursor, so a pass costs time linear in both lists; its own acceptances are merged
// in when it ends. The earliest offer of an overlapping pair wins.
class Accepted {
public:
    // Whether a range overlaps nothing accepted by an earlier pass. Asked in text order.
    bool isFree(Range range) {
        if (range.empty()) return false;
        while (probe_ < done_.size() && done_[probe_].range.upper <= range.lower) ++probe_;
        return !(probe_ < done_.size() && done_[probe_].range.lower < range.upper);
    }

    bool offer(Range range, ReplacementText text) {
        if (range.empty()) return false;
        while (cursor_ < done_.size() && done_[cursor_].range.upper <= range.lower) ++cursor_;
        if (cursor_ < done_.size() && done_[cursor_].range.lower < range.upper) return false;
        if (!pass_.empty() && pass_.back().range.upper > range.lower) return false;
        pass_.push_back({range, std::move(text)});
        return true;
    }

    void endPass() {
        probe_ = 0;
        if (pass_.empty()) {
            cursor_ = 0;
            return;
        }
        if (done_.empty()) {
            done_.swap(pass_);
        } else {
            // Into a buffer kept from text to text, as are both lists.
            merged_.clear();
            merged_.reserve(done_.size() + pass_.size());
            std::merge(std::make_move_iterator(done_.begin()), std::make_move_iterator(done_.end()),
                       std::make_move_iterator(pass_.begin()), std::make_move_iterator(pass_.end()),
                       std::back_inserter(merged_),
                       [](const Replacement& a, const Replacement& b) { return a.range.lower < b.range.lower; });
            done_.swap(merged_);
        }
        pass_.clear();
        cursor_ = 0;
    }

    // The text with every accepted range replaced. Built front to back in one pass: the same
    // result as replacing from the end, without moving the tail once per replacement.
    std::u16string applied(std::u16string_view text) const {
        std::size_t size = text.size();
        for (const auto& r : done_) size = size - r.range.length() + r.text.text().size();
        std::u16string out;
        out.reserve(size);
        std::size_t at = 0;
        for (const auto& r : done_) {
            out.append(text.substr(at, r.range.lower - at));
            out.append(r.text.text());
            at = r.range.upper;
        }
        out.append(text.substr(at));
        return out;
    }

    int64_t count() const { return static_cast<int64_t>(done_.size()); }

    // Ready for another text, keeping the lists' storage.
    void clear() {
        done_.clear();
        pass_.clear();
        cursor_ = 0;
        probe_ = 0;
    }

private:
    std::vector<Replacement> done_;
    std::vector<Replacement> pass_;
    std::vector<Replacement> merged_;
    std::size_t cursor_ = 0;
    std::size_t probe_ = 0;
};

// Words of a run of stand-in words are parted by white space only.
bool onlySpaceBetween(std::u16string_view text, Range before, Range after) {
    if (after.lower <= before.upper) return false;
    for (std::size_t i = before.upper; i < after.lower; ++i)
        if (!text::isWhitespaceOrNewline(text[i])) return false;
    return true;
}

bool isApostrophe(char16_t c) { return c == u'\'' || c == u'\u2019'; }

// Two words parted by one hyphen (typographic or not) with white space around it, a line
// break too: how a hyphenated stand-in comes back from a reply that wrapped or retyped it.
bool isHyphenJoin(std::u16string_view text, Range before, Range after) {
    if (after.lower <= before.upper) return false;
    std::size_t hyphens = 0;
    for (std::size_t i = before.upper; i < after.lower; ++i) {
        if (restoreForms::isZipHyphen(text[i])) ++hyphens;
        else if (!text::isWhitespaceOrNewline(text[i])) return false;
    }
    return hyphens == 1;
}


// Whether the token's first character (grapheme cluster) is upper case.
bool startsUpper(std::u16string_view token) {
    if (token.empty()) return false;
    char16_t first = token[0];
    if (first < 0x80 && (token.size() == 1 || token[1] < 0x80)) return first >= u'A' && first <= u'Z';
    auto bounds = text::graphemeBoundaries(token.substr(0, std::min<std::size_t>(token.size(), 16)));
    std::size_t end = bounds.size() > 1 ? bounds[1] : token.size();
    return text::characterIsUppercase(token.substr(0, end));
}

// Any text that holds a decimal digit, which the street and ZIP patterns need.
bool holdsNumber(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = 0;
        if (text::isNumeric(text::codePointAt(text, i, &next))) return true;
        i = next;
    }
    return false;
}

// How the passes look stand-ins up and which searches they skip. The general path asks the
// key and spends nothing before the first lookup; the indexed path uses a restorer's index and
// shortcuts that give the same results (RestorerFast.hpp), for many texts and one key.
// What a lookup gives the passes, on both paths; its view lasts until the next lookup.
using Found = restoring::StandInIndex::Found;

class GeneralPath {
public:
    explicit GeneralPath(const ProjectKey& key) : key_(key) {}

    std::optional<Found> find(std::u16string_view text, EntryKind kind) {
        const ProjectKey::Entry* found = key_.findEntryForStandIn(text, kind);
        if (!found) return std::nullopt;
        return Found{static_cast<std::size_t>(found - key_.entries().data()), found->real,
                     text::hasSuffix(found->standIn, u"."),
                     found->kind == EntryKind::zip && zipFive(found->standIn).size() < found->standIn.size(),
                     restoring::hasSeveralWords(found->standIn)};
    }
    // The key does not change while it restores, so its entries stay where they are.
    static ReplacementText kept(std::u16string_view real) { return ReplacementText::viewing(real); }
    const std::vector<Range>& tokens(std::u16string_view text) {
        ranges_.clear();
        for (const auto& token : wordTokens(text)) ranges_.push_back(token.range);
        return ranges_;
    }
    static bool mayStartPhrase(std::u16string_view) { return true; }
    bool isStandInPiece(std::u16string_view word) const { return key_.isStandInPiece(word); }
    bool areNeighbourPieces(std::u16string_view first, std::u16string_view second) const {
        return key_.areNeighbourPieces(first, second);
    }
    template <class Each>
    static void eachMatch(const regex::Pattern& pattern, bool (*)(std::u16string_view, std::vector<Range>&),
                          std::u16string_view text, Each each) {
        pattern.enumerate(text, [&](const regex::Match& m) {
            each(m.range);
            return true;
        });
    }
    static bool mayHoldPhone(std::u16string_view text) { return text.find(u"555") != std::u16string_view::npos; }
    static bool mayHoldStreet(std::u16string_view text) { return holdsNumber(text); }
    static bool mayHoldZip(std::u16string_view text) { return holdsNumber(text); }
    static ReplacementText cased(std::u16string_view real, std::u16string_view model) { return matchCase(real, model); }
    static bool isAllUpper(std::u16string_view s) {
        return text::canonicallyEqual(s, text::uppercased(s)) && !text::canonicallyEqual(s, text::lowercased(s));
    }
    static std::u16string phoneLike(std::u16string_view real, std::u16string_view matched) {
        return restoreForms::phoneLikeMatch(real, matched);
    }

private:
    const ProjectKey& key_;
    std::vector<Range> ranges_;
};

class IndexedPath {
public:
    IndexedPath(const restoring::StandInIndex& index, const ProjectKey& key) : index_(index), key_(key) {}

    std::optional<Found> find(std::u16string_view text, EntryKind kind) { return index_.find(text, kind, scratch_); }
    // The index holds the real values for the restorer's life.
    static ReplacementText kept(std::u16string_view real) { return ReplacementText::viewing(real); }
    const std::vector<Range>& tokens(std::u16string_view text) {
        restoring::wordRanges(text, ranges_);
        return ranges_;
    }
    bool mayStartPhrase(std::u16string_view word) { return index_.mayStartPhrase(word, scratch_); }
    bool isStandInPiece(std::u16string_view word) {
        if (auto piece = index_.isStandInPiece(word, scratch_)) return *piece;
        return key_.isStandInPiece(word);
    }
    bool areNeighbourPieces(std::u16string_view first, std::u16string_view second) {
        if (auto neighbours = index_.areNeighbourPieces(first, second, scratch_, pair_)) return *neighbours;
        return key_.areNeighbourPieces(first, second);
    }
    // The ASCII matcher where it serves, else the pattern.
    template <class Each>
    void eachMatch(const regex::Pattern& pattern, bool (*ascii)(std::u16string_view, std::vector<Range>&),
                   std::u16string_view text, Each each) {
        if (!ascii(text, matches_)) return GeneralPath::eachMatch(pattern, ascii, text, each);
        for (Range r : matches_) each(r);
    }
    static bool mayHoldPhone(std::u16string_view text) { return restoring::mayHoldPhone(text); }
    static bool mayHoldStreet(std::u16string_view text) { return restoring::mayHoldStreet(text); }
    static bool mayHoldZip(std::u16string_view text) { return restoring::mayHoldZip(text); }
    static ReplacementText cased(std::u16string_view real, std::u16string_view model) {
        if (auto recased = restoring::casedLike(real, model)) return std::move(*recased);
        return ReplacementText::viewing(real);
    }
    static bool isAllUpper(std::u16string_view s) { return restoring::isAllUpper(s); }
    static std::u16string phoneLike(std::u16string_view real, std::u16string_view matched) {
        return restoring::phoneLike(real, matched);
    }

private:
    const restoring::StandInIndex& index_;
    const ProjectKey& key_;  // the key the index was made of
    std::u16string scratch_, pair_;
    std::vector<Range> ranges_, matches_;
};

// The real ZIP+4 for a matched one: the real five digits, the hyphen as the text writes it and
// the extension with the key's shift taken off, as the swap wrote it. An entry whose real value
// has no extension while its stand-in has one gives the real value as stored.
template <class Path>
ReplacementText zipPlusFour(const ProjectKey& key, const ProjectKey::Entry& entry, std::u16string_view matched,
                            Path& path) {
    const std::optional<unsigned> extension = restoreForms::zipExtension(matched);
    if (!extension) return path.kept(entry.real);  // digits beyond ASCII, which no swap writes
    if (!restoreForms::zipExtension(entry.real) && zipFive(entry.standIn).size() < entry.standIn.size())
        return path.kept(entry.real);
    return restoreForms::zipWithExtension(entry.real, matched[5], (*extension + 10000 - key.zipExtensionShift(entry)) % 10000);
}

// Every pass over one text: e-mails, phones, streets, ZIP codes, then words, the earliest
// pass winning where two overlap.
template <class Path>
void collect(const ProjectKey& key, std::size_t phraseWords, std::u16string_view text, Path& path,
             Accepted& accepted) {
    if (key.count() == 0 || text.empty()) return;
    auto sub = [&](Range r) { return text.substr(r.lower, r.length()); };
    // Kept for the word pass: where the street pattern matched, and the words of stand-ins of
    // several words found whole. The lists keep their room from text to text.
    struct Held {
        Range range;
        ReplacementText text;
        std::size_t token;  // the lone piece's token, or noToken
    };
    static constexpr std::size_t noToken = std::size_t(-1), brokenToken = std::size_t(-2);
    thread_local std::vector<Range> streets;
    thread_local std::vector<std::u16string> present, joinedForms;
    // Entries whose stand-in of several words stands whole in the text; their pieces are worked
    // out only when a lone piece needs them, which is rare.
    struct Whole {
        std::size_t position;
        bool street;  // found by the street pass: every piece counts
    };
    thread_local std::vector<Whole> wholeEntries;
    thread_local std::vector<Held> held;
    streets.clear();
    present.clear();
    wholeEntries.clear();
    joinedForms.clear();
    held.clear();
    bool names = key.count(ValueKind::name) > 0, addresses = key.count(ValueKind::address) > 0;

    if (key.count(ValueKind::email) > 0) {
        for (Range r : emailMatches(text)) {
            std::u16string_view matched = sub(r);
            auto entry = path.find(matched, EntryKind::email);
            if (!entry) continue;
            accepted.offer(r, path.isAllUpper(matched) ? text::uppercased(entry->real) : path.kept(entry->real));
        }
        accepted.endPass();
    }

    if (key.count(ValueKind::phone) > 0 && path.mayHoldPhone(text)) {
        path.eachMatch(restoreForms::phonePattern(), restoring::phoneMatches, text, [&](Range r) {
            while (r.lower < r.upper && restoreForms::isPhoneLead(text[r.lower])) ++r.lower;
            std::u16string_view matched = sub(r);
            if (auto entry = path.find(matched, EntryKind::phone))
                accepted.offer(r, path.phoneLike(entry->real, matched));
        });
        accepted.endPass();
    }

    if (addresses && path.mayHoldStreet(text)) {
        path.eachMatch(restoreForms::streetPattern(), restoring::streetMatches, text, [&](Range r) {
            streets.push_back(r);
            auto entry = path.find(sub(r), EntryKind::street);
            if (!entry) return;
            wholeEntries.push_back({entry->position, true});
            // A sentence's full stop after the street is not part of it.
            if (text[r.upper - 1] == u'.' && !entry->standInEndsWithPeriod) --r.upper;
            accepted.offer(r, path.kept(entry->real));
        });
        accepted.endPass();
    }

    if (addresses && path.mayHoldZip(text)) {
        path.eachMatch(restoreForms::zipPattern(), restoring::zipMatches, text, [&](Range r) {
            // A ZIP+4 stand-in written with five digits stood for a five-digit ZIP (planning
            // shortens it so), even where the key holds the ZIP+4.
            auto entry = path.find(sub(r), EntryKind::zip);
            if (!entry) return;
            std::u16string_view matched = sub(r);
            if (std::none_of(matched.begin(), matched.end(), restoreForms::isZipHyphen)) {
                accepted.offer(r, path.kept(entry->standInZipHasExtension ? zipFive(entry->real) : entry->real));
                return;
            }
            accepted.offer(r, zipPlusFour(key, key.entries()[entry->position], matched, path));
        });
        accepted.endPass();
    }

    if (names || addresses) {
        // The token range's entry, or that of its part before the first apostrophe in the last
        // token (a possessive: the suffix stays in the text).
        auto lookUp = [&](Range r, std::size_t lastToken) -> std::pair<Range, std::optional<Found>> {
            if (auto entry = path.find(sub(r), EntryKind::firstName)) return {r, entry};
            std::u16string_view last = text.substr(lastToken, r.upper - lastToken);
            auto apostrophe = std::find_if(last.begin(), last.end(), isApostrophe);
            if (apostrophe == last.end()) return {r, std::nullopt};
            r.upper = lastToken + static_cast<std::size_t>(apostrophe - last.begin());
            return {r, path.find(sub(r), EntryKind::firstName)};
        };
        // The words of the stand-ins of several words found whole: met alone elsewhere in the
        // text, such a word may be theirs.
        auto notePresent = [&](const Found& found) {
            if (found.standInHasSeveralWords) wholeEntries.push_back({found.position, false});
        };
        // Offers are held back until the whole text is read: a lone word that is a piece of
        // a stand-in found whole later on is left as it is.
        auto hold = [&](const std::pair<Range, std::optional<Found>>& found, std::size_t token, bool whole) {
            if (!found.second || !accepted.isFree(found.first)) return false;
            const bool piece = !whole && path.isStandInPiece(sub(found.first));
            held.push_back({found.first, path.cased(found.second->real, sub(found.first)), piece ? token : noToken});
            if (!piece) notePresent(*found.second);
            return true;
        };
        const std::vector<Range>& tokens = path.tokens(text);
        auto token = [&](std::size_t i) { return sub(tokens[i]); };
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (!startsUpper(token(i))) continue;
            // A hyphenated stand-in written with a typographic hyphen, or broken across a line
            // at its hyphen, is found whole.
            std::size_t covered = i;
            if (i + 1 < tokens.size() && isHyphenJoin(text, tokens[i], tokens[i + 1])) {
                std::u16string joined(token(i));
                std::vector<std::size_t> ends{i};
                for (std::size_t j = i + 1; j < tokens.size() && j - i < 3 && isHyphenJoin(text, tokens[j - 1], tokens[j]); ++j) {
                    joined += u'-';
                    joined += token(j);
                    ends.push_back(j);
                    joinedForms.emplace_back(joined);
                }
                for (std::size_t k = ends.size(); k-- > 1 && covered == i;) {
                    Range whole{tokens[i].lower, tokens[ends[k]].upper};
                    auto entry = path.find(joinedForms[k - 1], EntryKind::firstName);
                    if (!entry) {
                        // A possessive: the name before the apostrophe, the suffix kept.
                        std::u16string_view last = token(ends[k]);
                        auto apostrophe = std::find_if(last.begin(), last.end(), isApostrophe);
                        if (apostrophe == last.end()) continue;
                        const std::size_t cut = static_cast<std::size_t>(last.end() - apostrophe);
                        whole.upper -= cut;
                        entry = path.find(std::u16string_view(joinedForms[k - 1]).substr(0, joinedForms[k - 1].size() - cut),
                                          EntryKind::firstName);
                    }
                    if (hold({whole, entry}, i, true)) covered = ends[k];
                }
                joinedForms.clear();
            }
            if (covered != i) {
                i = covered;
                continue;
            }
            // Town stand-ins can be several words: the longest run of capitalised words that is
            // one wins, so that its first word is not restored as a stand-in of its own.
            std::size_t reach = i;
            while (reach + 1 < tokens.size() && reach + 1 - i < phraseWords &&
                   onlySpaceBetween(text, tokens[reach], tokens[reach + 1]) && startsUpper(token(reach + 1)))
                ++reach;
            if (reach > i && !path.mayStartPhrase(token(i))) reach = i;
            for (std::size_t last = reach; last > i && covered == i; --last)
                if (hold(lookUp(Range{tokens[i].lower, tokens[last].upper}, tokens[last].lower), i, true)) covered = last;
            if (covered == i) hold(lookUp(tokens[i], tokens[i].lower), i, false);
            i = covered;
        }
        // A lone piece is restored only when nothing in the text says whose it may be: no stand-in
        // it is a piece of stands in the text, whole or broken apart around it, and it is not
        // inside a street. Pieces met next to each other first count as that stand-in's.
        auto nearby = [&](std::size_t a, std::size_t b) {
            for (std::size_t c = tokens[a].upper; c < tokens[b].lower; ++c)
                if (text::isLetterCategory(text[c]) || text::isNumeric(text[c])) return false;
            return tokens[b].lower - tokens[a].upper <= 4;
        };
        // A neighbour's word, without the suffix of a possessive.
        auto wordOf = [&](std::size_t k) {
            std::u16string_view t = token(k);
            return t.substr(0, static_cast<std::size_t>(std::find_if(t.begin(), t.end(), isApostrophe) - t.begin()));
        };
        auto brokenApart = [&](const Held& h) {
            const std::size_t k = h.token;
            std::u16string_view word = sub(h.range);
            return (k > 0 && nearby(k - 1, k) && path.areNeighbourPieces(wordOf(k - 1), word)) ||
                   (k + 1 < tokens.size() && nearby(k, k + 1) && path.areNeighbourPieces(word, wordOf(k + 1)));
        };
        bool anyPiece = false;
        for (auto& h : held) {
            if (h.token == noToken) continue;
            if (!anyPiece) {
                anyPiece = true;
                for (const Whole& w : wholeEntries) {
                    const ProjectKey::Entry& e = key.entries()[w.position];
                    auto pieces = ProjectKey::standInPieces(e.standIn, w.street ? EntryKind::street : e.kind);
                    if (w.street || pieces.size() > 1) present.insert(present.end(), pieces.begin(), pieces.end());
                }
            }
            if (brokenApart(h)) {
                h.token = brokenToken;
                present.push_back(ProjectKey::normalized(sub(h.range), EntryKind::firstName));
            }
        }
        for (auto& h : held) {
            if (anyPiece && h.token != noToken) {
                if (h.token == brokenToken) continue;
                const std::u16string normal = ProjectKey::normalized(sub(h.range), EntryKind::firstName);
                if (std::find(present.begin(), present.end(), normal) != present.end() ||
                    std::any_of(streets.begin(), streets.end(),
                                [&](Range r) { return r.lower <= h.range.lower && h.range.upper <= r.upper; }))
                    continue;
            }
            accepted.offer(h.range, std::move(h.text));
        }
        accepted.endPass();
    }
}

// The most words in one of the key's name or town stand-ins (capped).
std::size_t phraseWordsOf(const ProjectKey& key) {
    std::size_t most = 1;
    for (const auto& entry : key.entries()) {
        if (groupWord(entry.kind) != u"word") continue;
        std::u16string normal = ProjectKey::normalized(entry.standIn, entry.kind);
        std::size_t words = static_cast<std::size_t>(std::count(normal.begin(), normal.end(), u' ')) + 1;
        most = std::max(most, std::min<std::size_t>(words, restoreForms::maxPhraseWords));
    }
    return most;
}

}  // namespace

Restorer::Restorer(ProjectKey key)
    : key_(std::move(key)), index_(std::make_shared<const restoring::StandInIndex>(key_)) {}

Restorer::RestoredText Restorer::restore(const ProjectKey& key, std::u16string_view text) {
    Accepted accepted;
    GeneralPath path(key);
    collect(key, phraseWordsOf(key), text, path, accepted);
    return {accepted.applied(text), accepted.count()};
}

Restorer::RestoredText Restorer::restore(std::u16string_view text) const {
    Accepted accepted;
    IndexedPath path(*index_, key_);
    collect(key_, index_->phraseWords(), text, path, accepted);
    return {accepted.applied(text), accepted.count()};
}

Restorer::RestoredDocument Restorer::restore(const Spreadsheet& document) const {
    if (document.kind() == FileKind::pdf)
        throw Spreadsheet::Failure(Spreadsheet::Failure::Code::pdfNeverRestored,
            "A PDF can’t be restored: Corvane never writes one. Copy the text you got back and paste it under "
            "Pasted Text.");
    // Every text is restored by the same function wherever and whenever it is asked, so the
    // writers may ask on every core.
    Spreadsheet::Rewritten written = document.rewrittenInParallel([this]() -> Spreadsheet::Replier {
        return [this, path = IndexedPath(*index_, key_), accepted = Accepted()](const std::optional<CellRef>&,
                                                                        const std::u16string& text) mutable {
            accepted.clear();
            collect(key_, index_->phraseWords(), text, path, accepted);
            if (accepted.count() == 0) return Spreadsheet::Reply{};
            return Spreadsheet::Reply{accepted.applied(text), accepted.count()};
        };
    });
    return {std::move(written.data), written.count};
}

}  // namespace tavrel
