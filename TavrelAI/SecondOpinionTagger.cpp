// The tagger pass: candidate free-text cells, and the names a name tagger sees in each of them
// that the scan's rules missed (lower-case names after a cue word, names in short cells).

#include "TavrelAI/SecondOpinion.hpp"
#include "TavrelAI/SecondOpinionSupport.hpp"
#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/text/Text.hpp"
#include "TavrelKit/text/TextEnds.hpp"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

namespace tavrel {

namespace {

// Picks the free-text cells worth a second look and runs a name tagger over them. Gathering keeps
// cells in auto-detect columns whose header does not rule people out and which have a word the
// scan left uncovered. Texts of up to four words are title-cased and read in a made-up greeting;
// longer ones are read in place with likely lower-case names capitalised, and capitalised runs can
// be read separately. Recasing keeps UTF-16 lengths, so ranges the tagger returns for an altered
// copy still index the original text. Surviving ranges go to the shared grouping.
TextSet wordSet(std::initializer_list<std::u16string_view> words) {
    TextSet s;
    for (auto w : words) s.emplace(w);
    return s;
}

std::u16string_view slice(std::u16string_view s, Range r) { return s.substr(r.lower, r.length()); }

// A header whose letter runs hold a word such as "company" or "city" names no people.
bool namesNoPeople(std::u16string_view header) {
    // Letter runs are compared whole, so "companywide" does not match "company". A header without
    // letters gives no runs and leaves the column in.
    const TextSet& words = SecondOpinion::nonPersonHeaderWords();
    for (const auto& run : letterRuns(text::lowercased(header)))
        if (words.count(run)) return true;
    return false;
}

bool overlapsAny(Range r, const std::vector<Range>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [&](Range o) { return r.overlaps(o); });
}

// Which row of the sheet is the header: the first with any text; none without one.
std::optional<std::size_t> headerRowIndex(const GridView& grid) {
    for (std::size_t r = 0; r < grid.size(); ++r) {
        GridView::Row row = grid[r];
        for (std::size_t c = 0; c < row.size(); ++c)
            if (!row[c].text.empty()) return r;
    }
    return std::nullopt;
}

// Short cells (one to four words): the cell title-cased in a greeting, so that lower-case
// names read as names. A lone word counts only as a known first name.
std::vector<Range> shortCellNames(std::u16string_view text, NameTagger& tagger) {
    std::u16string frame = SecondOpinion::titleCased(text);
    frame += u" said hello.";
    std::vector<Range> out;
    // The limit cuts away the added greeting, and because title-casing kept every length, the
    // ranges fit the original text.
    for (Range tagged : SecondOpinion::collectPersonalNames(tagger, frame, text.size())) {
        std::optional<Range> span = SecondOpinion::trimNameSpan(tagged, text);
        if (!span) continue;
        std::u16string_view sub = slice(text, *span);
        std::vector<WordToken> tokens = wordTokens(sub);
        auto longWord = std::find_if(tokens.begin(), tokens.end(),
                                     [](const WordToken& t) { return text::graphemeCount(t.text) >= 2; });
        // A span of single characters only, such as "J. K.", is dropped here although
        // nameWordCount() would count two words in it.
        if (longWord == tokens.end()) continue;
        if (SecondOpinion::looksDescriptive(sub)) continue;
        // Two name words are enough; otherwise the first longer word must be a known first name.
        // If the tagger marks "Maria Late", trimming the stop word "late" leaves "maria", which
        // then needs that lookup.
        if (detail::nameWordCount(sub, tokens) >= 2 ||
            Pools::knownFirstNames().count(text::lowercased(longWord->text)))
            out.push_back(*span);
    }
    return out;
}

// Whether a lower-case word may be part of a name in running text.
bool isLowerNameWord(const WordToken& t, const std::u16string& lower) {
    return t.text == lower && text::graphemeCount(t.text) >= 2 && !SecondOpinion::isListedWord(lower);
}

// Long cells: lower-case words that are known first names or follow a cue word are title-cased
// in place, and the tagger reads the whole text once.
std::vector<Range> longCellNames(std::u16string_view text, const std::vector<WordToken>& tokens,
                                 NameTagger& tagger) {
    std::vector<Range> out;
    std::u16string copy(text);
    std::vector<Range> lowerSpans;
    std::vector<std::u16string> lower;
    lower.reserve(tokens.size());
    // Entry i of this list belongs to token i; the cue test below relies on that to look back one
    // word.
    for (const auto& t : tokens) lower.push_back(text::lowercased(t.text));

    for (std::size_t i = 0; i < tokens.size();) {
        const WordToken& t = tokens[i];
        // In "please call maria lopez before noon", "maria" follows the cue "call" and "lopez"
        // joins it below, giving the span 12 to 23, provided neither is a listed word. The tagger
        // then reads "please call Maria Lopez before noon". The cue may be in any letter case, as
        // its lower-cased form is compared.
        bool candidate = isLowerNameWord(t, lower[i]) &&
                         (Pools::knownFirstNames().count(lower[i]) ||
                          (i >= 1 && SecondOpinion::cueWords().count(lower[i - 1])));
        if (!candidate) {
            ++i;
            continue;
        }
        Range span = t.range;
        std::size_t next = i + 1;
        // At most one following word is taken in, and it needs no cue or first-name match of its
        // own.
        if (next < tokens.size() && isLowerNameWord(tokens[next], lower[next]) &&
            isSpaceGap(text, t.range.upper, tokens[next].range.lower)) {
            span.upper = tokens[next].range.upper;
            ++next;
        }
        bool lengthChanged = false;
        std::u16string title = detail::titleCase(slice(text, span), &lengthChanged);
        // A span whose casing would change its length is left as it was, because the replacement
        // would shift every later range in the copy.
        if (!lengthChanged && title.size() == span.length()) {
            copy.replace(span.lower, span.length(), title);
            lowerSpans.push_back(span);
        }
        i = next;
    }
    if (lowerSpans.empty()) return out;

    for (Range tagged : SecondOpinion::collectPersonalNames(tagger, copy, text.size())) {
        // Names that touch no recased span are ignored here; capitalised ones are left to
        // capitalizedRunNames().
        if (!overlapsAny(tagged, lowerSpans)) continue;
        std::optional<Range> trimmed = SecondOpinion::trimNameSpan(tagged, text);
        if (trimmed && !SecondOpinion::looksDescriptive(slice(text, *trimmed))) out.push_back(*trimmed);
    }
    return out;
}

bool startsUpperCase(const WordToken& t) { return text::characterIsUppercase(text::firstCharacter(t.text)); }

// Runs of up to four capitalised words that the tagger reads, in a greeting, as one whole name.
std::vector<Range> capitalizedRunNames(std::u16string_view text, const std::vector<WordToken>& tokens,
                                       const std::vector<Range>& covered, NameTagger& tagger) {
    std::vector<Range> out;
    auto fits = [](const WordToken& t) {
        return startsUpperCase(t) && !SecondOpinion::isListedWord(text::lowercased(t.text));
    };
    for (std::size_t i = 0; i < tokens.size();) {
        // Only the first word is checked against the covered ranges. A run that reaches a covered
        // word further on is dropped by the overlap test in taggerSuggestions().
        if (!fits(tokens[i]) || overlapsAny(tokens[i].range, covered)) {
            ++i;
            continue;
        }
        std::size_t last = i;
        // The run length so far is last - i + 1, so growth stops at four words. A fifth
        // capitalised word can start a run of its own, as the search resumes after the last word
        // taken.
        while (last + 1 < tokens.size() && last - i + 1 < 4 && fits(tokens[last + 1]) &&
               isSpaceGap(text, tokens[last].range.upper, tokens[last + 1].range.lower))
            ++last;
        Range run{tokens[i].range.lower, tokens[last].range.upper};
        std::u16string frame(slice(text, run));
        frame += u" said hello.";
        // Ranges are clipped to the run, so a tag that reaches into the greeting still counts as
        // whole; one that leaves out part of the run does not.
        for (Range tagged : SecondOpinion::collectPersonalNames(tagger, frame, run.length()))
            if (tagged.lower == 0 && tagged.upper == run.length()) {
                out.push_back(run);
                break;
            }
        i = last + 1;
    }
    return out;
}

}  // namespace

namespace detail {

// Works by grapheme cluster, so a letter and its combining marks are cased together. A letter
// after an apostrophe does not start a word, while one after another kind of non-letter does:
// "o'neil" becomes "O'neil" and "mary-ann" becomes "Mary-Ann".
std::u16string titleCase(std::u16string_view s, bool* lengthChanged) {
    std::u16string out;
    out.reserve(s.size());
    bool wordStart = true;
    auto bounds = text::graphemeBoundaries(s);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        std::u16string_view c = s.substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (text::characterIsLetter(c)) {
            std::u16string changed = wordStart ? text::uppercased(c) : text::lowercased(c);
            if (changed.size() == c.size()) {
                out += changed;
            } else {
                // Copying the letter as written keeps all offsets valid. The flag is set but never
                // cleared here, so callers start it at false.
                out += c;
                if (lengthChanged) *lengthChanged = true;
            }
            wordStart = false;
        } else {
            out += c;
            wordStart = !(c == u"'" || c == u"\u2019");
        }
    }
    return out;
}

// The text must be the string the tokens were cut from, since their ranges index it. "J. Lee"
// counts 2 and "J Lee" counts 1; a lone "J" at the very end has nothing after it and counts 0.
std::size_t nameWordCount(std::u16string_view text, const std::vector<WordToken>& tokens) {
    std::size_t n = 0;
    for (const auto& t : tokens) {
        std::size_t length = text::graphemeCount(t.text);
        if (length >= 2 || (length == 1 && t.range.upper < text.size() && text[t.range.upper] == u'.')) ++n;
    }
    return n;
}

}  // namespace detail

// Entries must be lower case, because headers are lower-cased before the lookup. The static set is
// built on the first call and shared from then on.
const TextSet& SecondOpinion::nonPersonHeaderWords() {
    static const TextSet s = wordSet({u"company", u"companies", u"business", u"organization", u"organisation",
                                      u"org",     u"brand",     u"brands",   u"store",        u"shop",
                                      u"vendor",  u"vendors",   u"supplier", u"suppliers",    u"employer",
                                      u"firm",    u"agency",    u"bank",     u"product",      u"products",
                                      u"item",    u"items",     u"city",     u"state",        u"country",
                                      u"town",    u"region",    u"venue",    u"location"});
    return s;
}

// A cue lets the lower-case word after it be tried as a name even if it is no known first name. A
// word can be both cue and stop word: "thanks" may introduce a name but cannot start one.
const TextSet& SecondOpinion::cueWords() {
    static const TextSet s = wordSet({u"with",   u"from",   u"per",    u"for",      u"by",       u"to",
                                      u"via",    u"cc",     u"ask",    u"asked",    u"tell",     u"told",
                                      u"call",   u"called", u"knows",  u"met",      u"thanks",   u"thank",
                                      u"sister", u"brother", u"mom",   u"dad",      u"mother",   u"father",
                                      u"wife",   u"husband", u"son",   u"daughter", u"friend",   u"boss",
                                      u"mr",     u"mrs",    u"ms",     u"dr",       u"miss",     u"cover",
                                      u"covering", u"pair", u"and"});
    return s;
}

// A word added here has wide effect: it is trimmed from the ends of spans and cannot start or
// extend a lower-case name or a capitalised run. A name made up of listed words alone is not
// suggested by either source.
const TextSet& SecondOpinion::stopWords() {
    static const TextSet s = wordSet({
        u"i",        u"a",         u"an",         u"at",       u"in",       u"on",        u"of",
        u"is",       u"was",       u"be",         u"it",       u"he",       u"she",       u"we",
        u"they",     u"you",       u"my",         u"her",      u"his",      u"our",       u"their",
        u"said",     u"says",      u"will",       u"can",      u"did",      u"do",        u"does",
        u"has",      u"had",       u"have",       u"not",      u"no",       u"yes",       u"ok",
        u"okay",     u"up",        u"out",        u"back",     u"new",      u"next",      u"last",
        u"late",     u"early",     u"again",      u"also",     u"just",     u"still",     u"too",
        u"mon",      u"tue",       u"tues",       u"wed",      u"thu",      u"thur",      u"thurs",
        u"fri",      u"sat",       u"sun",        u"tbd",      u"tba",      u"none",      u"unknown",
        u"unassigned", u"nobody",  u"everyone",   u"front",    u"desk",     u"reception", u"office",
        u"team",     u"staff",     u"door",       u"dock",     u"counter",  u"lobby",     u"warehouse",
        u"shipping", u"accounting", u"sales",     u"support",  u"manager",  u"demo",      u"the",
        u"this",     u"that",      u"these",      u"those",    u"what",     u"who",       u"how",
        u"why",      u"when",      u"where",      u"thanks",   u"hello",    u"hi",        u"am",
        u"pm",       u"won",       u"lost",       u"done",     u"open",     u"closed",    u"paid",
        u"unpaid",   u"pending",   u"cancelled",  u"active",   u"inactive", u"high",      u"low",
        u"medium",   u"urgent",    u"normal",     u"na"});
    return s;
}

bool SecondOpinion::isListedWord(std::u16string_view w) {
    return nonNameWords().count(w) || nameTitles().count(w) || stopWords().count(w);
}

std::vector<SecondOpinion::Cell> SecondOpinion::cells(const Spreadsheet& document, const Scan& scan,
                                                      const ScanOptions& options) {
    return detail::candidateCells(document, scan, options, SIZE_MAX);
}

std::vector<SecondOpinion::Cell> detail::candidateCells(const Spreadsheet& document, const Scan& scan,
                                                        const ScanOptions& options, std::size_t limit) {
    using Cell = SecondOpinion::Cell;
    std::vector<Cell> out;
    FileKind kind = document.kind();
    // Only CSV and XLSX documents lose a header row; for other kinds the option is ignored here
    // and the first row is a candidate like the rest.
    bool skipHeader = options.headerRow && (kind == FileKind::csv || kind == FileKind::xlsx);
    std::size_t sheets = document.sheetNames().size();
    for (std::size_t sheet = 0; sheet < sheets; ++sheet) {
        GridView grid = document.gridView(sheet);
        std::optional<std::size_t> header = skipHeader ? headerRowIndex(grid) : std::nullopt;
        // The header test is the same for every cell of a column.
        std::unordered_map<std::size_t, bool> peopleColumn;
        for (std::size_t r = 0; r < grid.size(); ++r) {
            if (header && r == *header) continue;
            GridView::Row row = grid[r];
            for (std::size_t c = 0; c < row.size(); ++c) {
                GridCellView cell = row[c];
                if (!cell.editable) continue;
                ColumnID column{static_cast<int64_t>(sheet), static_cast<int64_t>(c)};
                auto kindIt = scan.columns.find(column);
                if (kindIt == scan.columns.end() || kindIt->second != ColumnKind::autoDetect) continue;
                if (text::trimmed(cell.text).empty()) continue;
                auto headerIt = scan.headers.find(column);
                std::u16string_view headerText;
                if (headerIt != scan.headers.end()) headerText = headerIt->second;
                // The cache is keyed by column alone, which is enough because it is created anew
                // for each sheet. A column without a header passes, as an empty text names
                // nothing.
                auto [known, added] = peopleColumn.try_emplace(c, false);
                if (added) known->second = !namesNoPeople(headerText);
                if (!known->second) continue;

                CellRef ref{static_cast<int64_t>(sheet), static_cast<int64_t>(r), static_cast<int64_t>(c)};
                std::vector<Range> covered;
                for (const auto& [range, valueKind] : scan.found(ref)) covered.push_back(range);
                std::vector<Range> words;
                appendWordRanges(cell.text, words);
                // One word clear of everything the scan found is enough to keep the cell. A word
                // that is only partly covered does not count as clear.
                bool free = std::any_of(words.begin(), words.end(),
                                        [&](Range w) { return !overlapsAny(w, covered); });
                if (!free) continue;
                out.push_back(Cell{ref, std::u16string(headerText), std::u16string(cell.text), std::move(covered)});
                if (out.size() >= limit) return out;
            }
        }
    }
    return out;
}

std::vector<NameSuggestion> SecondOpinion::taggerSuggestions(const Spreadsheet& document, const Scan& scan,
                                                             const ScanOptions& options, bool capitalizedRuns,
                                                             NameTagger* tagger) {
    // Cells past the cap are never looked at, so they are not gathered either.
    std::vector<Cell> candidates = detail::candidateCells(document, scan, options, taggerCellCap);
    // Keeps a default tagger alive for the length of this call; one passed in stays with the
    // caller.
    std::unique_ptr<NameTagger> own;
    if (!tagger) {
        own = makeDefaultNameTagger();
        tagger = own.get();
    }
    std::vector<Found> found;
    for (const Cell& cell : candidates) {
        std::vector<Range> kept;
        for (Range r : findNamesWithTagger(cell.text, cell.covered, *tagger, capitalizedRuns)) {
            // The long-text and capitalised-run readings can return the same words, so the first
            // range found is kept and later overlapping ones are dropped.
            if (overlapsAny(r, cell.covered) || overlapsAny(r, kept)) continue;
            kept.push_back(r);
            found.push_back(Found{cell, r});
        }
    }
    return groupSuggestions(found, document, scan, options.columnKinds, options.headerRow,
                            NameSuggestion::Source::tagger);
}

std::vector<Range> SecondOpinion::findNamesWithTagger(std::u16string_view text, const std::vector<Range>& covered,
                                                      NameTagger& tagger, bool capitalizedRuns) {
    std::vector<WordToken> tokens = wordTokens(text);
    if (tokens.empty()) return {};
    // Short texts return here, so the covered ranges and the capitalised-run option have no effect
    // on them, and a short text in capitals is still read.
    if (tokens.size() <= 4) return shortCellNames(text, tagger);

    // Text in capitals (or without cased letters) says nothing about names through its case.
    std::u16string letters;
    auto bounds = text::graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        std::u16string_view c = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (text::characterIsLetter(c)) letters += c;
    }
    if (text::uppercased(letters) == letters) return {};

    std::vector<Range> out = longCellNames(text, tokens, tagger);
    if (capitalizedRuns) {
        std::vector<Range> runs = capitalizedRunNames(text, tokens, covered, tagger);
        out.insert(out.end(), runs.begin(), runs.end());
    }
    return out;
}

std::u16string SecondOpinion::titleCased(std::u16string_view s) { return detail::titleCase(s, nullptr); }

// Drops listed words from the ends only; inside the span they stay. For "the maria lopez said" and
// the span 0 to 20, "the" and "said" go and 4 to 15 comes back. Building the result from token
// ranges also sheds punctuation at the edges. Nothing is returned for an empty or out-of-range
// span, or when every word is listed.
std::optional<Range> SecondOpinion::trimNameSpan(Range span, std::u16string_view text) {
    if (span.upper > text.size() || span.lower >= span.upper) return std::nullopt;
    std::vector<WordToken> tokens = wordTokens(slice(text, span));
    std::size_t first = 0, last = tokens.size();
    while (first < last && isListedWord(text::lowercased(tokens[first].text))) ++first;
    while (last > first && isListedWord(text::lowercased(tokens[last - 1].text))) --last;
    if (first == last) return std::nullopt;
    return Range{span.lower + tokens[first].range.lower, span.lower + tokens[last - 1].range.upper};
}

// A single word that is not descriptive makes this false. Text without words gives true, so
// callers, which reject on true, drop it.
bool SecondOpinion::looksDescriptive(std::u16string_view s) {
    std::vector<WordToken> tokens = wordTokens(s);
    for (const auto& t : tokens)
        if (!isDescriptiveWord(text::lowercased(t.text))) return false;
    return true;
}

// Clips ranges to the first units of the string, up to the limit: with a limit of 7, a tag from 0
// to 12 becomes 0 to 7, and one from 8 to 12 is dropped.
std::vector<Range> SecondOpinion::collectPersonalNames(NameTagger& tagger, std::u16string_view s,
                                                       std::size_t limit) {
    std::vector<Range> out;
    limit = std::min(limit, s.size());
    for (Range r : tagger.personalNames(s)) {
        std::size_t end = std::min(r.upper, limit);
        if (r.lower < end) out.push_back(Range{r.lower, end});
    }
    return out;
}

}  // namespace tavrel
