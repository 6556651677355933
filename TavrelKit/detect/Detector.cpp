/*
 * Finds e-mail addresses, phone numbers, postal addresses, names and caller-supplied terms in one
 * UTF-16 text and returns them in text order without overlaps. find() runs the passes that suit
 * the column and offers their results to a Collector, so with few exceptions the pass that claims
 * a stretch first keeps it; reordering the passes changes results. Extra terms go in first, but
 * give way to a longer finding that wholly covers them. Names come from a tagger and from a list
 * of known first names, both working on one list of words, and nameParts() then splits each into
 * first and last names. When a dedicated pass finds nothing, some columns fall back to judging the
 * whole cell. Ranges count UTF-16 units, so code that steps backwards must watch for surrogate
 * pairs.
 */
#include "TavrelKit/detect/Detector.hpp"

#include "TavrelKit/detect/AddressRecognizer.hpp"
#include "TavrelKit/text/PhoneNumbers.hpp"
#include "TavrelKit/text/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory_resource>

namespace tavrel {
namespace {

constexpr const char* sourceFile = "TavrelKit/detect/Detector";

bool isSpaceOrNoBreak(char16_t c) { return c == u' ' || c == u'\u00A0'; }

// text::isWhitespaceOrNewline for an ASCII character.
bool isASCIISpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

// The first character (grapheme cluster) of a text.
std::u16string_view firstCharacter(std::u16string_view s) {
    if (s.empty()) return s;
    // One ASCII unit is a whole character only if no combining mark follows it, so the shortcut
    // also looks at the next unit: "Jo" gives "J" here, while "J" followed by a combining accent
    // goes on to the cluster search.
    if (s[0] < 0x80 && (s.size() == 1 || s[1] < 0x80)) return s.substr(0, 1);
    // Capping the search at 32 units keeps the cost of a first character independent of the length
    // of the text; a cluster longer than that is cut at the cap.
    std::u16string_view prefix = s.substr(0, std::min<std::size_t>(s.size(), 32));
    std::vector<std::size_t> b = text::graphemeBoundaries(prefix);
    // Boundaries come as offsets beginning with 0, so b[1] is where the first cluster ends. With
    // fewer than two of them the whole prefix stands in.
    return b.size() >= 2 ? s.substr(0, b[1]) : prefix;
}

bool startsUpperCase(std::u16string_view word) {
    std::u16string_view c = firstCharacter(word);
    // A lone ASCII unit is decided by its range; any other cluster, such as an accented capital,
    // needs the Unicode test.
    if (c.size() == 1 && c[0] < 0x80) return c[0] >= u'A' && c[0] <= u'Z';
    return text::characterIsUppercase(c);
}

// A set of lower-case words with a bit table in front of it: an ASCII word, lowered on the
// stack, whose hash no word of the set shares is turned away without the set's own lookup.
class LowerCaseWords {
public:
    // Only a reference to the set is kept, so the set must outlive this object and must not gain
    // words afterwards: a later word would have no bit and could be turned away. The words must
    // already be lower case, because holds() lowers only what it is asked about.
    explicit LowerCaseWords(const TextSet& set) : set_(set) {
        for (const std::u16string& w : set) {
            std::uint32_t h = hash(w);
            // A hash of 130 sets bit 2 of element 2, since 130 / 64 is 2 and 130 % 64 is 2;
            // holds() reads it back by the same split.
            bits_[h / 64] |= std::uint64_t{1} << (h % 64);
        }
    }

    // Case-insensitive lookup. Words of up to 40 ASCII units are lowered in the buffer without an
    // allocation; longer words, and those with a unit of 0x80 or above, leave the fast path and go
    // through text::lowercased.
    bool holds(std::u16string_view w) const {
        char16_t buffer[40];
        if (w.size() <= std::size(buffer)) {
            std::size_t i = 0;
            for (; i < w.size() && w[i] < 0x80; ++i) buffer[i] = w[i] >= u'A' && w[i] <= u'Z' ? static_cast<char16_t>(w[i] + 32) : w[i];
            if (i == w.size()) {
                std::u16string_view lower(buffer, i);
                std::uint32_t h = hash(lower);
                // A clear bit proves the word absent. A set bit may come from another word with
                // the same hash, so the set itself still has the last word.
                if (!(bits_[h / 64] >> (h % 64) & 1)) return false;
                return set_.find(lower) != set_.end();
            }
        }
        return set_.find(text::lowercased(w)) != set_.end();
    }

private:
    // Must stay a power of two, because hash() masks with bitCount - 1, and a multiple of 64,
    // because the table is made of 64-bit elements. At 65536 bits the table takes 8 KiB per word
    // set.
    static constexpr std::size_t bitCount = 1 << 16;
    static std::uint32_t hash(std::u16string_view w) {
        std::uint32_t h = 2166136261u;  // FNV-1a over the units
        for (char16_t c : w) h = (h ^ c) * 16777619u;
        // Mixes the upper 16 bits into the lower ones before the mask drops them, so that the
        // whole hash has a say in the bit chosen.
        return (h ^ (h >> 16)) & (bitCount - 1);
    }
    const TextSet& set_;
    std::array<std::uint64_t, bitCount / 64> bits_{};
};

bool isKnownFirstName(std::u16string_view word) {
    // Built at the first call and shared by later ones; the language makes that first
    // initialisation safe between threads. The other word tests here work the same way.
    static const LowerCaseWords names(Pools::knownFirstNames());
    return names.holds(word);
}

bool isNonNameWord(std::u16string_view word) {
    static const LowerCaseWords words(nonNameWords());
    return words.holds(word);
}

// Declared ahead of its definition because isSentenceWord() below already builds its set with it.
TextSet wordSet(std::initializer_list<const char16_t*> words);

// Words of the closed classes (pronouns, determiners, auxiliaries, conjunctions, sentence
// adverbs) that no one is named: capitalised after a name, they open the next sentence of a
// note written without a full stop ("Alice Wonderly Nothing else to add"), so they end the name.
// Words that are also given names or surnames (Will, May, Hope, Joy) are left out.
bool isSentenceWord(std::u16string_view word) {
    // Entries must be written in lower case to be found. This set is static as well as the table
    // behind it, because LowerCaseWords refers to it rather than copying it.
    static const TextSet set = wordSet(
        {u"nothing",  u"something", u"anything",  u"everything", u"nobody", u"somebody", u"anybody",  u"everybody",
         u"someone",  u"anyone",    u"everyone",  u"none",       u"this",   u"that",     u"these",    u"those",
         u"there",    u"here",      u"it",        u"its",        u"we",     u"they",     u"he",       u"she",
         u"you",      u"i",         u"me",        u"my",         u"our",    u"your",     u"his",      u"her",
         u"their",    u"them",      u"us",        u"is",         u"are",    u"was",      u"were",     u"be",
         u"been",     u"has",       u"have",      u"had",        u"do",     u"does",     u"did",      u"can",
         u"could",    u"would",     u"should",    u"shall",      u"must",   u"not",      u"no",       u"yes",
         u"if",       u"but",       u"so",        u"then",       u"also",   u"when",     u"what",     u"which",
         u"who",      u"whom",      u"whose",     u"why",        u"how",    u"where",    u"while",    u"because",
         u"although", u"though",    u"unless",    u"until",      u"since",  u"after",    u"before",   u"into",
         u"onto",     u"upon",      u"of",        u"in",         u"on",     u"at",       u"as",       u"an",
         u"a",        u"else",      u"again",     u"only",       u"just",   u"still",    u"maybe",    u"perhaps",
         u"however",  u"otherwise", u"meanwhile", u"ok",         u"okay",   u"sorry",    u"all",      u"any",
         u"each",     u"every",     u"some",      u"both",       u"either", u"neither",  u"another",  u"such",
         u"more",     u"most",      u"very",      u"too",        u"now",    u"soon",     u"later",    u"never",
         u"always",   u"often",     u"sometimes", u"let",        u"lets",   u"see",      u"regarding"});
    static const LowerCaseWords words(set);
    return words.holds(word);
}

// A word that may carry on a name already begun: a name word that opens no new sentence.
bool continuesName(std::u16string_view word) { return looksLikeNameWord(word) && !isSentenceWord(word); }

bool isNameTitle(std::u16string_view word) {
    static const LowerCaseWords titles(nameTitles());
    return titles.holds(word);
}

// The range must start within s: substr throws when r.lower lies past the end, though it shortens
// a length that runs over.
std::u16string_view slice(std::u16string_view s, Range r) { return s.substr(r.lower, r.length()); }

using text::isASCII;

// The length of digitsOnly(s), without building it where s is ASCII.
std::size_t digitUnits(std::u16string_view s) {
    if (!isASCII(s)) return digitsOnly(s).size();
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }));
}

// Whether a word holds at least two characters; ASCII words are counted by their units.
bool hasTwoCharacters(std::u16string_view word) {
    if (word.size() < 2) return false;
    return isASCII(word) || text::graphemeCount(word) >= 2;
}

// A free-text word starts a first name there: capitalised, a known first name and no word
// that never counts as a name (the same test as looksLikeNameWord && isKnownFirstName).
bool isFirstNameWord(std::u16string_view word) {
    // A word on both lists is refused, so the list of non-name words overrules the list of first
    // names.
    return !word.empty() && startsUpperCase(word) && isKnownFirstName(word) && !isNonNameWord(word);
}

// A quick test: false only when the separator pattern has no match in text. The pattern
// needs '&', '/', ';', a line feed or the word "and"; texts beyond ASCII are left to it.
bool mayHoldNameSeparator(std::u16string_view s) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so one range check serves
    // both cases.
    auto letter = [](char16_t c) { return ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'); };
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c >= 0x80 || c == u'&' || c == u'/' || c == u';' || c == u'\n') return true;
        // The neighbours keep "and" inside a longer word from counting: in "Sandy" the "a" follows
        // a letter, so the scan goes on. Being too generous here costs only a run of the pattern,
        // whereas a wrong false would leave two names joined.
        if ((c | 0x20) == u'a' && i + 2 < n && (s[i + 1] | 0x20) == u'n' && (s[i + 2] | 0x20) == u'd' &&
            (i == 0 || !letter(s[i - 1])) && (i + 3 == n || !letter(s[i + 3])))
            return true;
    }
    return false;
}

// The whole-word, case-insensitive pattern of a trimmed term.
std::optional<regex::Pattern> termPattern(std::u16string_view trimmedTerm) {
    // Lookarounds are used instead of \b because a term may begin or end with punctuation. For
    // "Acme Inc." a \b after the full stop would demand a word character next, while this asks
    // only that no letter or digit touches the term. The term itself is escaped, so its characters
    // match literally.
    std::u16string source = u"(?<![\\p{L}\\p{N}])";
    source += regex::escapedPattern(trimmedTerm);
    source += u"(?![\\p{L}\\p{N}])";
    return regex::Pattern::compile(source, regex::caseInsensitive);
}

const regex::Pattern& nameSeparatorPattern() {
    // Takes the white space on both sides into the separator. The \b pair keeps "and" from
    // splitting names such as "Sandy" or "Anderson".
    static const regex::Pattern p(u"\\s*(?:&|/|;|\\n|\\band\\b)\\s*", regex::caseInsensitive, sourceFile);
    return p;
}

TextSet wordSet(std::initializer_list<const char16_t*> words) {
    TextSet s;
    for (const char16_t* w : words) s.emplace(w);
    return s;
}

// Non-empty ranges that never overlap one another, kept by start, so that the overlap test
// stays logarithmic even for a text with thousands of findings.
template <typename Value>
class DisjointRanges {
public:
    using Map = std::pmr::map<std::size_t, std::pair<Range, Value>>;

    // The memory resource must outlive this object, as the map's nodes are taken from it.
    explicit DisjointRanges(std::pmr::memory_resource* memory = std::pmr::get_default_resource()) : entries_(memory) {}

    // The entries that intersect r, in text order.
    std::vector<typename Map::iterator> intersecting(Range r) {
        std::vector<typename Map::iterator> out;
        // Entries are disjoint and sorted, so of those starting before r only the nearest can
        // reach into it. With entries [0, 5) and [8, 12) and r = [4, 9), the search lands on 8,
        // the step back adds [0, 5), and the loop adds [8, 12) because 8 < 9.
        auto it = entries_.lower_bound(r.lower);
        if (it != entries_.begin()) {
            auto before = std::prev(it);
            if (before->second.first.overlaps(r)) out.push_back(before);
        }
        for (; it != entries_.end() && it->first < r.upper; ++it) out.push_back(it);
        return out;
    }
    bool fits(Range r) { return !r.empty() && intersecting(r).empty(); }
    // The caller must have made room first. emplace does nothing when an entry with the same start
    // exists, so an unchecked insert could silently lose the new value, and an overlapping one
    // would break the step back in intersecting().
    void insert(Range r, Value v) { entries_.emplace(r.lower, std::make_pair(r, std::move(v))); }
    // Erasing from a map leaves iterators to its other entries valid, which lets offer() erase its
    // hits one after another.
    void erase(typename Map::iterator it) { entries_.erase(it); }
    Map& entries() { return entries_; }

private:
    Map entries_;
};

// The findings of one text, gathered pass by pass under the overlap rule. A finding that
// wholly contains extra-term findings takes their place: the term is then replaced as part
// of the longer value, rather than leaving the rest of that value in clear.
class Collector {
public:
    // Among terms the first one offered keeps its place, even against a longer one, so the order
    // of the term list matters.
    void offerTerm(Finding f) {
        if (!set_.fits(f.range)) return;
        // The range is copied out beforehand because f is moved from in the very call that also
        // needs its range as the key.
        Range r = f.range;
        set_.insert(r, Entry{std::move(f), true});
    }

    // Whether offer() would add a finding over r.
    bool accepts(Range r) {
        if (r.empty()) return false;
        for (auto it : set_.intersecting(r))
            if (!it->second.second.isTerm || !r.contains(it->second.first)) return false;
        return true;
    }

    // True when the finding was added.
    bool offer(Finding f) {
        if (f.range.empty()) return false;
        auto hits = set_.intersecting(f.range);
        // Checks every hit before erasing one, so a refused finding leaves the collection as it
        // was. With the term "Doe" at [5, 8), the name "Jane Doe" at [0, 8) replaces it; with the
        // term at [0, 8), a finding at [5, 8) is refused.
        for (auto it : hits)
            if (!it->second.second.isTerm || !f.range.contains(it->second.first)) return false;
        for (auto it : hits) set_.erase(it);
        Range r = f.range;
        set_.insert(r, Entry{std::move(f), false});
        return true;
    }

    Collector() = default;
    // A copy would be wrong: set_ takes its nodes from memory_, which points into this very
    // object's arena_. Deleting the copy also keeps the compiler from supplying a move.
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Moves the findings out, so it can be called only on a collector that is given up. The map is
    // keyed by start, so walking it already yields text order.
    std::vector<Finding> sorted() && {
        std::vector<Finding> out;
        out.reserve(set_.entries().size());
        for (auto& [start, entry] : set_.entries()) out.push_back(std::move(entry.second.finding));
        return out;
    }

private:
    struct Entry {
        Finding finding;
        // Set by offerTerm() only; it marks an entry that a longer finding may displace.
        bool isTerm;
    };
    // The entries of a usual text fit on the stack; a text with many findings goes on to the heap.
    alignas(std::max_align_t) std::array<std::byte, 4096> arena_;
    // The order of these members matters: memory_ needs arena_, and set_ needs memory_, both when
    // built and when destroyed in reverse. A monotonic resource gives nothing back on erase, so
    // displaced terms keep their node space until the collector goes. The texts inside the
    // findings have their own storage.
    std::pmr::monotonic_buffer_resource memory_{arena_.data(), arena_.size()};
    DisjointRanges<Entry> set_{&memory_};
};

// The phone matcher reads runs of digits leniently: in "59124 15th Street" or a ZIP+4 it
// finds a "number" that is really part of an address, and a real number written right
// after a ZIP can be lost in one long run. So where the text holds addresses (that the
// earlier passes leave free), phones are read only in the stretches between them.
std::vector<Finding> phonesBesideAddresses(std::u16string_view text, const std::vector<Finding>& addresses,
                                           Collector& found) {
    // An address the collector would refuse, say because it runs into an e-mail address, does not
    // block, so phones are still read across it.
    std::vector<Range> blocking;  // in text order, disjoint
    for (const Finding& a : addresses)
        if (found.accepts(a.range)) blocking.push_back(a.range);
    std::vector<Finding> out;
    auto readStretch = [&](std::size_t lo, std::size_t hi) {
        if (hi <= lo) return;
        // The recogniser sees only the stretch and answers with offsets into it. The check below
        // drops ranges that do not fit, and adding lo brings the rest back to offsets in the whole
        // text: with lo = 20, [3, 15) becomes [23, 35).
        for (Range r : phone::matches(text.substr(lo, hi - lo), 7)) {  // as dataDetectorFindings
            if (r.upper > hi - lo || r.lower > r.upper) continue;
            DataDetectorMatch m{DataDetectorMatch::Type::phoneNumber, Range{lo + r.lower, lo + r.upper}, {}};
            if (std::optional<Finding> f = Detector::phoneFinding(std::move(m), text)) out.push_back(std::move(*f));
        }
    };
    // Walks the gaps: for a text of 50 units with an address at [10, 30), the stretches read are
    // [0, 10) and [30, 50). Two addresses that touch leave an empty stretch, which readStretch
    // skips.
    std::size_t from = 0;
    for (Range a : blocking) {
        readStretch(from, a.lower);
        from = std::max(from, a.upper);
    }
    readStretch(from, text.size());
    return out;
}

std::optional<Finding> wholeCellPhone(std::u16string_view text) {
    Range r = trimmedRange(text);
    std::u16string_view t = slice(text, r);
    std::size_t digits = digitUnits(t);
    // Only the number of digits counts, from 7 to 15 inclusive, whatever stands between them:
    // "555-0100" has seven and is taken whole, "555 12" has five and is not.
    if (digits < 7 || digits > 15) return std::nullopt;
    return Finding{ValueKind::phone, r, std::u16string(t), {}, std::nullopt};
}

std::optional<Finding> wholeCellAddress(std::u16string_view text) {
    Range r = trimmedRange(text);
    std::u16string_view t = slice(text, r);
    std::vector<std::size_t> b = text::graphemeBoundaries(t);
    // One letter anywhere is enough, so "Suite 4" passes and a bare "12345" does not. The
    // boundaries include both ends, hence the loop stops one short of the last.
    bool letter = false;
    for (std::size_t i = 0; i + 1 < b.size() && !letter; ++i) letter = text::characterIsLetter(t.substr(b[i], b[i + 1] - b[i]));
    if (!letter) return std::nullopt;
    AddressParts parts;
    // Nothing was recognised inside the cell, so its whole trimmed text stands as the street and
    // the other components stay empty.
    parts.street = std::u16string(t);
    return Finding{ValueKind::address, r, std::u16string(t), {}, parts};
}

// Brackets, quotes and separators left where a name piece was cut at an e-mail address.
bool isCutPunctuation(char16_t c) {
    // Each of these characters is a single UTF-16 unit, which lets the caller strip them unit by
    // unit without cutting a surrogate pair.
    switch (c) {
        case u'<': case u'>': case u'(': case u')': case u'[': case u']': case u'{': case u'}':
        case u'"': case u'\'': case u'\u201C': case u'\u201D': case u'\u2018': case u'\u2019':
        case u',': case u':': case u'|': case u'-':
            return true;
        default:
            return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\n' || c == u'\r';
    }
}

}  // namespace

// ---- Name roles and extra terms ----------------------------------------------------------

std::string_view rawValue(NameRole role) { return role == NameRole::first ? "first" : "last"; }

// The comparison is exact, so "First" is unknown. Must stay the inverse of rawValue(), or stored
// roles could not be read back.
std::optional<NameRole> nameRoleFromRaw(std::string_view raw) {
    if (raw == "first") return NameRole::first;
    if (raw == "last") return NameRole::last;
    return std::nullopt;
}

void to_json(nlohmann::json& j, NameRole role) { j = std::string(rawValue(role)); }

void from_json(const nlohmann::json& j, NameRole& role) {
    auto r = nameRoleFromRaw(j.get<std::string>());
    // Thrown before role is assigned, so a failed read leaves the caller's value alone.
    if (!r) throw nlohmann::json::type_error::create(302, "unknown name role", &j);
    role = *r;
}

void to_json(nlohmann::json& j, const ExtraTerm& term) {
    j = nlohmann::json{{"text", text::utf8(term.text)}, {"kind", std::string(rawValue(term.kind))}};
}

void from_json(const nlohmann::json& j, ExtraTerm& term) {
    // Text that is not valid UTF-8 is refused instead of being repaired, since an altered term
    // would no longer match what was meant. Both keys are required: at() throws when one is
    // missing. The term is written only after both values have been read.
    std::optional<std::u16string> t = text::fromUTF8Strict(j.at("text").get<std::string>());
    if (!t) throw nlohmann::json::type_error::create(302, "extra term text is not UTF-8", &j);
    term.kind = j.at("kind").get<ValueKind>();
    term.text = std::move(*t);
}

// ---- Word sets -----------------------------------------------------------------------------

const TextSet& nonNameWords() {
    // Refuses these words as name words in free text even when capitalised, so "Call Jane" does
    // not start a name at "Call". Months are included apart from "may". Entries must be lower
    // case.
    static const TextSet s = wordSet({
        u"call",      u"called",   u"email",     u"emailed",   u"text",      u"texted",    u"dear",
        u"hi",        u"hello",    u"hey",       u"thanks",    u"thank",     u"customer",  u"client",
        u"contact",   u"spoke",    u"met",       u"meet",      u"with",      u"ask",       u"asked",
        u"tell",      u"told",     u"cc",        u"attn",      u"per",       u"from",      u"to",
        u"by",        u"and",      u"or",        u"the",       u"re",        u"fwd",       u"fw",
        u"note",      u"notes",    u"patient",   u"tenant",    u"owner",     u"ship",      u"bill",
        u"sent",      u"send",     u"reply",     u"replied",   u"follow",    u"followup",  u"remind",
        u"reminder",  u"visit",    u"visited",   u"invoice",   u"order",     u"refund",    u"via",
        u"for",       u"about",    u"mr",        u"mrs",       u"ms",        u"miss",      u"mx",
        u"dr",        u"prof",     u"sir",       u"madam",     u"rev",       u"jr",        u"sr",
        u"ii",        u"iii",      u"iv",        u"md",        u"phd",       u"esq",       u"today",
        u"tomorrow",  u"yesterday", u"monday",   u"tuesday",   u"wednesday", u"thursday",  u"friday",
        u"saturday",  u"sunday",   u"january",   u"february",  u"march",     u"april",     u"june",
        u"july",      u"august",   u"september", u"october",   u"november",  u"december",  u"street",
        u"avenue",    u"road",     u"referred",  u"wants",     u"wanted",    u"loves",     u"prefers",
        u"signed",    u"orders",   u"ordered",   u"paid",      u"left",      u"please",    u"regards",
        u"best",      u"talked",   u"says",      u"said",      u"messaged",  u"booked",    u"cancelled",
        u"canceled",  u"confirmed", u"invited",
    });
    return s;
}

const TextSet& nameTitles() {
    // These are all in nonNameWords() too. The shorter set exists for nameParts(), which drops
    // titles from a name already found: "Dr Jane Doe" leaves Jane and Doe.
    static const TextSet s = wordSet({u"mr", u"mrs", u"ms", u"miss", u"mx", u"dr", u"prof", u"sir", u"rev", u"jr",
                                      u"sr", u"ii", u"iii", u"iv", u"md", u"phd", u"esq"});
    return s;
}

// ---- Helpers -------------------------------------------------------------------------------

std::vector<Range> wholeWordRanges(std::u16string_view term, std::u16string_view text) {
    std::u16string trimmed = text::trimmed(term);
    // A blank term would give a pattern that matches between characters, so it stops here. A term
    // whose pattern does not compile likewise yields no ranges instead of an error.
    if (trimmed.empty()) return {};
    std::optional<regex::Pattern> p = termPattern(trimmed);
    if (!p) return {};
    std::vector<Range> out;
    for (const regex::Match& m : p->matches(text)) out.push_back(m.range);
    return out;
}

bool isSpaceGap(std::u16string_view text, std::size_t from, std::size_t to) {
    // Testing from >= to first keeps the unsigned subtraction from wrapping. A gap must be one or
    // two spaces or no-break spaces, so a comma, a tab or a line feed between two words ends a
    // name, and so do words that touch.
    if (from >= to || to - from > 2 || to > text.size()) return false;
    for (std::size_t i = from; i < to; ++i)
        if (!isSpaceOrNoBreak(text[i])) return false;
    return true;
}

bool looksLikeNameWord(std::u16string_view word) {
    return !word.empty() && startsUpperCase(word) && !isNonNameWord(word);
}

bool mayHoldTerm(std::u16string_view term, std::u16string_view text) {
    // Case folding can match ASCII letters with other characters ("ss" and "ß"); only
    // ASCII against ASCII is decided here.
    if (!isASCII(term) || !isASCII(text)) return true;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    // Looks for the letters anywhere, not for whole words: "Ann" is found in "Joanna". A true
    // answer is therefore only a hint that the pattern is worth running, while false rules a match
    // out.
    auto at = std::search(text.begin(), text.end(), term.begin(), term.end(),
                          [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
    return at != text.end();
}

Range trimmedRange(std::u16string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = start + 1;
        if (s[start] < 0x80 ? !isASCIISpace(s[start]) : !text::isWhitespaceOrNewline(text::codePointAt(s, start, &next))) break;
        start = next;
    }
    // Blank text gives an empty range at the end, not at 0; callers test it with empty().
    if (start == s.size()) return Range{s.size(), s.size()};
    std::size_t end = s.size();
    while (end > start) {
        std::size_t prev = end - 1;
        if (s[prev] < 0x80) {
            if (!isASCIISpace(s[prev])) break;
            end = prev;
            continue;
        }
        // Steps from the low half of a surrogate pair to its high half, so the whole code point is
        // tested. With a pair at units 4 and 5 and end at 6, prev goes from 5 to 4.
        if (prev > start && (s[prev] & 0xFC00) == 0xDC00 && (s[prev - 1] & 0xFC00) == 0xD800) --prev;
        if (!text::isWhitespaceOrNewline(text::codePointAt(s, prev))) break;
        end = prev;
    }
    return Range{start, end};
}

void appendUnlessOverlapping(Finding finding, std::vector<Finding>& list) {
    // An empty finding is dropped, and empty ones already in the list block nothing. The earlier
    // entry wins an overlap; the list is scanned in full for each call.
    if (finding.range.empty()) return;
    for (const Finding& e : list)
        if (!e.range.empty() && e.range.overlaps(finding.range)) return;
    list.push_back(std::move(finding));
}

std::optional<Range> trimmedPieceRange(Range range, std::u16string_view text) {
    if (range.upper > text.size() || range.lower > range.upper) return std::nullopt;
    auto isSpace = [&](std::size_t i) {
        return text[i] < 0x80 ? isASCIISpace(text[i]) : text::isWhitespaceOrNewline(text::codePointAt(text, i));
    };
    // Quotes are stripped at both ends but a comma only at the back, so ' "Jane Doe", ' gives
    // 'Jane Doe'. A comma inside the piece stays, because nameParts() reads "Doe, Jane" by it. A
    // piece with nothing left gives no range.
    std::size_t lo = range.lower, hi = range.upper;
    while (lo < hi && (text[lo] == u'"' || isSpace(lo))) ++lo;
    while (hi > lo && (text[hi - 1] == u'"' || text[hi - 1] == u',' || isSpace(hi - 1))) --hi;
    if (lo >= hi) return std::nullopt;
    return Range{lo, hi};
}

// ---- The detector --------------------------------------------------------------------------

Detector::Detector(const std::vector<ExtraTerm>& extraTerms, std::unique_ptr<NameTagger> tagger)
    : tagger_(tagger ? std::move(tagger) : makeDefaultNameTagger()) {
    // Patterns are compiled once here and reused for each text. Blank terms, and terms whose
    // pattern does not compile, are left out without an error, so extraTerms_ can be shorter than
    // the list given.
    for (const ExtraTerm& term : extraTerms) {
        std::u16string trimmed = text::trimmed(term.text);
        if (trimmed.empty()) continue;
        std::optional<regex::Pattern> p = termPattern(trimmed);
        if (!p) continue;
        extraTerms_.push_back(Term{ExtraTerm{std::move(trimmed), term.kind}, std::move(*p)});
    }
}

std::vector<Finding> Detector::find(std::u16string_view text, ColumnKind column) {
    // Blank text ends here, so the whole-cell fallbacks further down have at least one visible
    // character to work on.
    if (column == ColumnKind::skip || trimmedRange(text).empty()) return {};
    Collector found;

    // Terms go first so that later passes meet them in the collector, where a finding that covers
    // a term replaces it and one that only cuts into it is refused.
    for (const Term& t : extraTerms_) {
        if (!mayHoldTerm(t.term.text, text)) continue;
        for (const regex::Match& m : t.pattern.matches(text)) {
            Finding f{t.term.kind, m.range, std::u16string(slice(text, m.range)), {}, std::nullopt};
            // The column decides the roles: in a last-name column each part of the term is a last
            // name, elsewhere the general rule of nameParts() applies.
            if (t.term.kind == ValueKind::name) f.nameParts = nameParts(f.text, column);
            if (t.term.kind == ValueKind::address) f.address = AddressParts{f.text, std::nullopt, std::nullopt, std::nullopt};
            found.offerTerm(std::move(f));
        }
    }

    switch (column) {
        case ColumnKind::skip:
            break;
        case ColumnKind::autoDetect: {
            // E-mail addresses are claimed before anything else is read, so digits or words inside
            // one cannot become a phone number or a name.
            for (Finding& f : emails(text)) found.offer(std::move(f));
            std::vector<Finding> addresses = dataDetectorFindings(text, &Detector::addressFinding);
            // Addresses are found before the phones, which need them to know which stretches to
            // leave out, but are offered after them. The phones lie outside the addresses the
            // collector would accept, so the two do not compete for those.
            for (Finding& f : phonesBesideAddresses(text, addresses, found)) found.offer(std::move(f));
            for (Finding& f : addresses) found.offer(std::move(f));
            std::vector<Word> tokens = words(text);
            std::vector<Finding> prose = names(text, tokens);
            // Taken before the offers, so it asks whether names were read at all, not whether they
            // were accepted. A name refused for overlapping an e-mail address still keeps the
            // whole-cell guess from running.
            bool none = prose.empty();
            for (Finding& f : prose) found.offer(std::move(f));
            if (none)
                if (auto whole = wholeCellName(text, tokens)) found.offer(std::move(*whole));
            break;
        }
        case ColumnKind::email:
            for (Finding& f : emails(text)) found.offer(std::move(f));
            break;
        case ColumnKind::phone: {
            // Unlike free text, this column is read without regard to addresses. The whole cell is
            // tried only if the recogniser gave nothing, so a number with a remark beside it keeps
            // just the number.
            std::vector<Finding> phones = dataDetectorFindings(text, &Detector::phoneFinding);
            bool none = phones.empty();
            for (Finding& f : phones) found.offer(std::move(f));
            if (none)
                if (auto whole = wholeCellPhone(text)) found.offer(std::move(*whole));
            break;
        }
        case ColumnKind::address: {
            std::vector<Finding> addresses = dataDetectorFindings(text, &Detector::addressFinding);
            bool none = addresses.empty();
            for (Finding& f : addresses) found.offer(std::move(f));
            if (none)
                if (auto whole = wholeCellAddress(text)) found.offer(std::move(*whole));
            break;
        }
        case ColumnKind::fullName:
        case ColumnKind::firstName:
        case ColumnKind::lastName:
            // The e-mail addresses become findings of their own; nameColumnFindings() works out
            // their ranges again to cut the names around them.
            for (Finding& f : emails(text)) found.offer(std::move(f));
            for (Finding& f : nameColumnFindings(text, column)) found.offer(std::move(f));
            break;
    }
    return std::move(found).sorted();
}

// The single names of a name-column text, each cut where an e-mail address lies inside it,
// so that "Jane Doe <jane@example.com>" still gives the name beside the address.
std::vector<Finding> Detector::nameColumnFindings(std::u16string_view text, ColumnKind column) const {
    std::vector<Range> mails = emailMatches(text);
    std::vector<Finding> out;
    auto offerPiece = [&](Range piece) {
        std::u16string pieceText(slice(text, piece));
        // No parts means there were only initials or titles, or too many words, and such a piece
        // is not reported as a name.
        std::vector<NamePart> parts = nameParts(pieceText, column);
        if (!parts.empty()) out.push_back(Finding{ValueKind::name, piece, std::move(pieceText), std::move(parts), std::nullopt});
    };
    for (Range piece : splitNames(text)) {
        std::size_t from = piece.lower;
        bool cut = false;
        // Cleans up one remainder beside an e-mail address. Its ends may be brackets or separators
        // that belonged to the address, and if nothing else is left no piece is offered.
        auto emit = [&](std::size_t lo, std::size_t hi) {
            while (lo < hi && isCutPunctuation(text[lo])) ++lo;
            while (hi > lo && isCutPunctuation(text[hi - 1])) --hi;
            if (auto r = trimmedPieceRange(Range{lo, hi}, text)) offerPiece(*r);
        };
        for (Range m : mails) {
            if (!m.overlaps(piece)) continue;
            cut = true;
            // In the example above the address covers [10, 26), so emit(0, 10) strips "<" and the
            // space to give [0, 8). Then from becomes 26, and the last unit, ">", is stripped to
            // nothing.
            if (m.lower > from) emit(from, m.lower);
            from = std::max(from, m.upper);
        }
        if (!cut) {
            // Without an address inside, the piece is offered as it stands; brackets are stripped
            // only from remainders.
            offerPiece(piece);
        } else if (from < piece.upper) {
            emit(from, piece.upper);
        }
    }
    return out;
}

std::vector<Finding> Detector::addConfirmedNames(const std::vector<std::u16string>& confirmed,
                                                 std::u16string_view text, std::vector<Finding> findings) const {
    // The given findings may overlap one another; the added ones never do.
    std::vector<Range> given;
    for (const Finding& f : findings)
        if (!f.range.empty()) given.push_back(f.range);
    // Sorting by start is what the binary search in hitsGiven() depends on.
    std::sort(given.begin(), given.end());
    std::vector<std::size_t> reach(given.size());  // the furthest end among given[0...i]
    for (std::size_t i = 0; i < given.size(); ++i) reach[i] = std::max(i ? reach[i - 1] : 0, given[i].upper);
    // n counts the given ranges that start before r ends; one of them overlaps r exactly when the
    // furthest end among them lies past r.lower. Looking only at the nearest would miss long ones:
    // with [0, 20) and [5, 8) given and r = [10, 12), n is 2 and reach[1] is 20, a hit.
    auto hitsGiven = [&](Range r) {
        std::size_t n = static_cast<std::size_t>(
            std::lower_bound(given.begin(), given.end(), r.upper, [](const Range& g, std::size_t v) { return g.lower < v; }) -
            given.begin());
        return n > 0 && reach[n - 1] > r.lower;
    };
    // Used as a set of ranges; the bool carries no meaning. Names earlier in the confirmed list
    // win over later ones that overlap them.
    DisjointRanges<bool> added;
    for (const std::u16string& name : confirmed) {
        for (Range r : wholeWordRanges(name, text)) {
            if (r.empty() || hitsGiven(r) || !added.fits(r)) continue;
            std::u16string t(slice(text, r));
            std::vector<NamePart> parts = nameParts(t, ColumnKind::fullName);
            if (parts.empty()) continue;
            added.insert(r, true);
            findings.push_back(Finding{ValueKind::name, r, std::move(t), std::move(parts), std::nullopt});
        }
    }
    // Being stable, the sort keeps findings with the same start in the order in which they were
    // given.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.range.lower < b.range.lower; });
    return findings;
}

std::vector<Finding> Detector::dataDetectorFindings(std::u16string_view text, Transform transform) const {
    std::vector<DataDetectorMatch> matches;
    // Each transform keeps only its own type, so only that recogniser needs to run.
    bool phones = transform != &Detector::addressFinding;
    bool addresses = transform != &Detector::phoneFinding;
    if (phones)
        // The phone transform keeps no match with fewer than seven ASCII digits; the matcher
        // need not read stretches that cannot hold one.
        for (Range r : phone::matches(text, transform == &Detector::phoneFinding ? 7 : 0))
            matches.push_back({DataDetectorMatch::Type::phoneNumber, r, {}});
    if (addresses) {
        auto part = [&](const std::optional<Range>& r) -> std::optional<std::u16string> {
            if (!r) return std::nullopt;
            return std::u16string(slice(text, *r));
        };
        for (const AddressMatch& a : AddressRecognizer::matches(text))
            matches.push_back({DataDetectorMatch::Type::address, a.range,
                               AddressParts{part(a.street), part(a.city), part(a.state), part(a.zip)}});
    }
    // One recogniser's matches need no merging. With both, this brings them into text order, and
    // at equal starts the phone number stays first because it was added first.
    if (phones && addresses)
        std::stable_sort(matches.begin(), matches.end(), [](const DataDetectorMatch& a, const DataDetectorMatch& b) {
            return a.range.lower < b.range.lower;
        });
    std::vector<Finding> out;
    for (DataDetectorMatch& m : matches) {
        // A recogniser's range is trusted only inside the text it was given.
        if (m.range.upper > text.size() || m.range.lower > m.range.upper) continue;
        // The transform can still refuse a match or shorten it, so fewer findings than matches may
        // come out.
        if (std::optional<Finding> f = transform(std::move(m), text)) out.push_back(std::move(*f));
    }
    return out;
}

std::vector<NamePart> Detector::nameParts(std::u16string_view name, ColumnKind column) {
    // Every name finding is split into its parts: its words are read into buffers kept by
    // the thread, not into vectors of their own.
    thread_local std::vector<Range> ranges;
    ranges.clear();
    appendWordRanges(name, ranges);
    // A name may have up to six words that count. At the seventh the result is empty altogether,
    // not cut to six, so a long run of text is not split as if it were a name.
    constexpr std::size_t most = 6;
    std::array<Range, most> tokens;
    std::size_t count = 0;
    bool tooMany = false;
    for (Range r : ranges) {
        const std::u16string_view t = slice(name, r);
        if (!hasTwoCharacters(t)) continue;  // initials
        if (isNameTitle(t)) continue;
        if (count == most) {
            tooMany = true;
            break;
        }
        tokens[count++] = r;
    }
    // Done before the early return below, so that a text rejected for its length also gives up the
    // large buffer.
    if (ranges.capacity() > 4096) std::vector<Range>().swap(ranges);  // a long text's room is not kept
    if (count == 0 || tooMany) return {};
    std::vector<NamePart> parts;
    parts.reserve(count);
    std::size_t comma = name.find(u',');
    for (std::size_t i = 0; i < count; ++i) {
        // A name column fixes the role of all its words. Otherwise a lone word is a first name;
        // with a comma, words before it are last names, so "Doe, Jane Ann" gives Doe as last and
        // Jane and Ann as first; without one, only the final word is last, so "Mary Ann Lee" gives
        // Mary and Ann as first and Lee as last.
        NameRole role;
        if (column == ColumnKind::lastName) role = NameRole::last;
        else if (column == ColumnKind::firstName) role = NameRole::first;
        else if (count == 1) role = NameRole::first;
        else if (comma != std::u16string_view::npos) role = tokens[i].lower < comma ? NameRole::last : NameRole::first;
        else role = i + 1 == count ? NameRole::last : NameRole::first;
        // The part's range counts from the start of the name passed in, not from the start of the
        // cell the name came from.
        parts.push_back(NamePart{tokens[i], std::u16string(slice(name, tokens[i])), role});
    }
    return parts;
}

std::vector<Finding> Detector::emails(std::u16string_view text) {
    std::vector<Finding> out;
    for (Range r : emailMatches(text))
        out.push_back(Finding{ValueKind::email, r, std::u16string(slice(text, r)), {}, std::nullopt});
    return out;
}

std::optional<Finding> Detector::phoneFinding(DataDetectorMatch match, std::u16string_view text) {
    if (match.type != DataDetectorMatch::Type::phoneNumber) return std::nullopt;
    Range r = match.range;
    // Drops commas, semicolons and white space from the end of the match, so "555-0100, " becomes
    // "555-0100". The units are indexed directly, so the range must already lie inside text; both
    // callers check that first.
    while (r.upper > r.lower) {
        std::size_t prev = r.upper - 1;
        if (prev > r.lower && (text[prev] & 0xFC00) == 0xDC00 && (text[prev - 1] & 0xFC00) == 0xD800) --prev;
        char32_t c = text::codePointAt(text, prev);
        if (c != u',' && c != u';' && !text::isWhitespaceOrNewline(c)) break;
        r.upper = prev;
    }
    // Counted after trimming, on the text that will be reported. A shorter run of digits is no
    // phone number here.
    if (digitUnits(slice(text, r)) < 7) return std::nullopt;
    return Finding{ValueKind::phone, r, std::u16string(slice(text, r)), {}, std::nullopt};
}

std::optional<Finding> Detector::addressFinding(DataDetectorMatch match, std::u16string_view text) {
    if (match.type != DataDetectorMatch::Type::address) return std::nullopt;
    // Unlike a phone number, the range is taken as the recogniser gave it, which keeps it in
    // agreement with the components moved along with it.
    return Finding{ValueKind::address, match.range, std::u16string(slice(text, match.range)), {},
                   std::move(match.components)};
}

std::vector<Range> Detector::splitNames(std::u16string_view text) {
    // Must give what splitNamesByPattern() gives when the pattern has no match: the whole text as
    // one trimmed piece, or none if it is blank.
    if (!mayHoldNameSeparator(text)) {
        std::vector<Range> pieces;
        if (auto r = trimmedPieceRange(Range{0, text.size()}, text)) pieces.push_back(*r);
        return pieces;
    }
    return splitNamesByPattern(text);
}

std::vector<Range> Detector::splitNamesByPattern(std::u16string_view text) {
    std::vector<Range> pieces;
    std::size_t from = 0;
    auto add = [&](std::size_t lo, std::size_t hi) {
        // Pieces that are empty after trimming are dropped, so doubled or leading separators yield
        // no blank names.
        if (auto r = trimmedPieceRange(Range{lo, hi}, text)) pieces.push_back(*r);
    };
    // Each match ends one piece and starts the next: in "Jane & Tom" the separator is [4, 7),
    // giving [0, 4) and, from the call after the loop, [7, 10). Returning true asks for the next
    // match.
    nameSeparatorPattern().enumerate(text, [&](const regex::Match& m) {
        add(from, m.range.lower);
        from = m.range.upper;
        return true;
    });
    add(from, text.size());
    return pieces;
}

std::optional<Finding> Detector::wholeCellName(std::u16string_view text) { return wholeCellName(text, words(text)); }

std::optional<Finding> Detector::wholeCellName(std::u16string_view text, const std::vector<Word>& tokens) {
    // The strict fallback for a cell holding nothing but a name: two or three capitalised words,
    // the first a known first name. The word lists that end a name in names() are not applied, so
    // "Jane March" can pass here, given that Jane is a known first name, though March is a
    // non-name word in prose.
    if (tokens.size() < 2 || tokens.size() > 3) return std::nullopt;
    for (const Word& t : tokens)
        if (!startsUpperCase(t.text)) return std::nullopt;
    if (!isKnownFirstName(tokens.front().text)) return std::nullopt;
    // One character outside letters, white space, hyphen, apostrophe and full stop rules the cell
    // out, so a digit, comma or slash anywhere means it holds more than a name.
    std::vector<std::size_t> b = text::graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        std::u16string_view c = text.substr(b[i], b[i + 1] - b[i]);
        bool allowed = text::characterIsLetter(c) || text::characterIsWhitespace(c) || c == u"-" || c == u"'" ||
                       c == u"\u2019" || c == u".";
        if (!allowed) return std::nullopt;
    }
    Range r = trimmedRange(text);
    std::u16string t(slice(text, r));
    std::vector<NamePart> parts = nameParts(t, ColumnKind::fullName);
    if (parts.empty()) return std::nullopt;
    return Finding{ValueKind::name, r, std::move(t), std::move(parts), std::nullopt};
}

// ---- Names in free text --------------------------------------------------------------------

bool Detector::startsSentence(std::u16string_view text, std::size_t offset) {
    // An offset past the end is treated as the end, since substr would otherwise throw.
    std::u16string_view before = text.substr(0, std::min(offset, text.size()));
    std::size_t lo = 0, hi = before.size();
    while (lo < hi && (before[lo] == u' ' || before[lo] == u'\t')) ++lo;
    while (hi > lo && (before[hi - 1] == u' ' || before[hi - 1] == u'\t')) --hi;
    // Only blanks before the offset, or nothing at all, counts as the start of a sentence.
    if (lo == hi) return true;
    // Line feeds were not skipped with the spaces and tabs above, so a word opening a new line is
    // seen as starting a sentence.
    switch (before[hi - 1]) {
        case u'.': case u'!': case u'?': case u':': case u';': case u'\n':
            return true;
        default:
            return false;
    }
}

void Detector::nameTagHandler(std::u16string_view text, Range tagged, const std::vector<Word>& tokens,
                              std::vector<Range>& spans) const {
    // The tokens inside the tagged range: words never overlap, so they run from the first
    // token starting in it up to the first that ends past it.
    auto firstToken = std::lower_bound(tokens.begin(), tokens.end(), tagged.lower,
                                       [](const Word& t, std::size_t v) { return t.range.lower < v; });
    std::size_t a = static_cast<std::size_t>(firstToken - tokens.begin()), b = a;
    while (b < tokens.size() && tokens[b].range.lower < tagged.upper && tokens[b].range.upper <= tagged.upper) ++b;
    while (a < b && !looksLikeNameWord(tokens[a].text)) ++a;
    while (b > a && !looksLikeNameWord(tokens[b - 1].text)) --b;
    // The tagged range held no complete word that could be part of a name, so the tagger's
    // suggestion is dropped.
    if (a == b) return;
    std::size_t first = a, last = b - 1;
    // In "Lunch Jane Doe" at the start of a text, with Lunch no known first name, the span begins
    // at Jane. A span of only two words is left whole, because last - first is then 1.
    std::size_t start = first;
    // A capitalised word that merely opens a sentence is not part of a longer name.
    if (last - first >= 2 && !isKnownFirstName(tokens[first].text) &&
        startsSentence(text, tokens[first].range.lower))
        start = first + 1;
    std::size_t end = last;
    // Extends a tagged name over the words that follow, for taggers that stop early. Words join
    // while h - start is at most 3, so the extension stops at four words in all: from a start at
    // token 5, tokens 6, 7 and 8 may join and 9 may not. Each must follow the previous one across
    // a plain space gap.
    for (std::size_t h = last + 1; h < tokens.size(); ++h) {
        if (h - start > 3 || !continuesName(tokens[h].text) ||
            !isSpaceGap(text, tokens[end].range.upper, tokens[h].range.lower))
            break;
        end = h;
    }
    spans.push_back(Range{tokens[start].range.lower, tokens[end].range.upper});
}

std::vector<Detector::Word> Detector::words(std::u16string_view text) {
    thread_local std::vector<Range> ranges;  // reused: one allocation less per text
    ranges.clear();
    appendWordRanges(text, ranges);
    std::vector<Word> out;
    out.reserve(ranges.size());
    for (Range r : ranges) out.push_back(Word{r, slice(text, r)});
    if (ranges.capacity() > 4096) std::vector<Range>().swap(ranges);  // a long text's room is not kept
    return out;
}

std::vector<Finding> Detector::names(std::u16string_view text) { return names(text, words(text)); }

std::vector<Finding> Detector::names(std::u16string_view text, const std::vector<Word>& tokens) {
    std::vector<Range> spans;

    for (Range tagged : tagger_->personalNames(text)) {
        // Ranges that do not fit the text are skipped before they are used to pick tokens.
        if (tagged.upper > text.size() || tagged.lower > tagged.upper) continue;
        nameTagHandler(text, tagged, tokens, spans);
    }
    // The tagger's spans sorted, with the furthest end so far, for the intersection test below.
    // First-name spans need no such test among themselves: each starts after the last one ends.
    std::vector<Range> tagged = spans;
    std::sort(tagged.begin(), tagged.end());
    std::vector<std::size_t> reach(tagged.size());
    for (std::size_t i = 0; i < tagged.size(); ++i) reach[i] = std::max(i ? reach[i - 1] : 0, tagged[i].upper);
    // The same test as hitsGiven() in addConfirmedNames(): the tagger's spans may overlap one
    // another, so the furthest end so far is compared, not just the nearest span's.
    auto hitsTagged = [&](Range r) {
        std::size_t n = static_cast<std::size_t>(
            std::lower_bound(tagged.begin(), tagged.end(), r.upper, [](const Range& g, std::size_t v) { return g.lower < v; }) -
            tagged.begin());
        return n > 0 && reach[n - 1] > r.lower;
    };

    // The second source of names: a known first name followed by words that can continue it. It
    // catches names the tagger passed over.
    for (std::size_t j = 0; j < tokens.size();) {
        if (!isFirstNameWord(tokens[j].text)) {
            ++j;
            continue;
        }
        std::size_t end = j;
        // At most two more words join, so a span here has up to three. For "Jane Ann Lee Smith" it
        // covers Jane, Ann and Lee, and the search resumes at Smith.
        for (std::size_t w = j + 1; w < tokens.size() && w <= j + 2; ++w) {
            if (!continuesName(tokens[w].text) || !isSpaceGap(text, tokens[end].range.upper, tokens[w].range.lower))
                break;
            end = w;
        }
        // A first name standing alone is not reported by this pass; at least one following word is
        // required.
        if (end > j) {
            Range span{tokens[j].range.lower, tokens[end].range.upper};
            // Where both sources touch the same stretch the tagger's span stays, even if it is the
            // shorter.
            if (!hitsTagged(span)) spans.push_back(span);
        }
        // Resumes after the span, so words already used do not start another one, whether or not
        // the span was kept.
        j = end + 1;
    }

    // Brings both sources into text order. Spans from the tagger may still overlap; in find() the
    // collector settles that in favour of the earlier one.
    std::stable_sort(spans.begin(), spans.end(), [](const Range& a, const Range& b) { return a.lower < b.lower; });
    std::vector<Finding> out;
    for (Range s : spans) {
        std::u16string t(slice(text, s));
        std::vector<NamePart> parts = nameParts(t, ColumnKind::autoDetect);
        // A span left with no countable words, or with more than six, has no parts and is not
        // reported.
        if (!parts.empty()) out.push_back(Finding{ValueKind::name, s, std::move(t), std::move(parts), std::nullopt});
    }
    return out;
}

}  // namespace tavrel
