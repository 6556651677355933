#include "TavrelKit/detect/RuleNameTagger.hpp"

#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/detect/NameLexicon.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrel {
namespace {

// ---- Small word roles ------------------------------------------------------------------------

enum Role : std::uint16_t {
    determiner = 1 << 0,   // "the Licensor": a thing, not a person
    particle = 1 << 1,     // "de", "van": inside a name between capitals
    strongCue = 1 << 2,    // "Dear", "Hi", "cc", "assistant": a name follows
    weakCue = 1 << 3,      // "with", "for": a name may follow
    afterCue = 1 << 4,     // "said", "asked": a name comes before
    title = 1 << 5,        // "Dr": a name follows, the title is not part of it
    orgWord = 1 << 6,      // "Inc", "Bank", "Street": the run is a business or a place
    calendar = 1 << 7,     // months and days
    nonName = 1 << 8,      // a word that is never part of a name in prose
    suffix = 1 << 9,       // "Jr", "III": ends a name, not part of what we tag
    lineCue = 1 << 10,     // a cue that may stand on the line before the name ("Regards,")
    personCue = 1 << 11,   // a verb or role that leads to a person, not a place ("spoke with", "ask")
};

using RoleMap = std::unordered_map<std::string_view, std::uint16_t>;

void add(RoleMap& m, std::uint16_t role, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) m[w] |= role;
}

const RoleMap& roles() {
    static const RoleMap m = [] {
        RoleMap m;
        add(m, determiner, {"the", "a", "an", "this", "that", "these", "those", "our", "your", "their", "its", "any",
                            "each", "every", "no", "some", "another", "such"});
        add(m, particle, {"van", "von", "de", "da", "del", "della", "di", "du", "la", "le", "bin", "ibn", "al", "der",
                          "den", "dos", "das", "ter", "ten", "y"});
        add(m, strongCue, {"dear", "hi", "hello", "hey", "thanks", "thank", "regards", "cheers", "sincerely", "cc",
                           "bcc", "attn", "attention", "assistant", "wife", "husband", "son", "daughter", "mother",
                           "father", "mom", "mum", "dad", "sister", "brother", "colleague", "friend", "boss",
                           "partner", "uncle", "aunt", "cousin", "nephew", "niece", "fiancé", "fiance", "fiancee",
                           "girlfriend", "boyfriend", "grandson", "granddaughter", "grandmother", "grandfather",
                           "signed", "love", "yours", "best"});
        add(m, lineCue, {"regards", "cheers", "sincerely", "thanks", "best", "yours", "love", "signed", "cc", "bcc",
                         "attn", "dear", "hi", "hello", "hey"});
        // Prepositions lead to places as often as to people.
        add(m, weakCue, {"by", "for", "to", "from", "via", "and", "or"});
        add(m, weakCue | personCue,
            {"with", "per", "met", "meet", "meeting", "ask", "asked", "asking", "told", "tell", "call", "called",
             "calling", "contact", "contacted", "email", "emailed", "text", "texted", "spoke", "speak", "talk",
             "talked", "visit", "visited", "invite", "invited", "referred", "manager", "agent", "owner", "tenant",
             "patient", "client", "customer", "cover", "covering", "remind", "reminded", "thank", "saw", "knows",
             "paging", "ping", "pinged", "message", "messaged", "wait", "waiting", "introduce", "introduced"});
        add(m, afterCue, {"said", "says", "asked", "wrote", "writes", "replied", "replies", "told", "called",
                          "emailed", "texted", "mentioned", "confirmed", "agreed", "explained", "added", "noted",
                          "phoned", "rang"});
        add(m, title, {"mr", "mrs", "ms", "mx", "miss", "dr", "prof", "professor", "sir", "dame", "rev", "fr",
                       "lady", "lord", "madam", "madame", "mme", "mlle", "herr", "frau", "sr", "sra", "srta"});
        add(m, orgWord, {"inc", "llc", "ltd", "llp", "plc", "corp", "corporation", "co", "company", "gmbh", "ag",
                         "sa", "bv", "nv", "pty", "bank", "university", "college", "school", "academy", "institute",
                         "foundation", "association", "society", "trust", "fund", "group", "holdings", "partners",
                         "systems", "solutions", "services", "technologies", "labs", "studio", "studios", "media",
                         "hospital", "clinic", "church", "cathedral", "center", "centre", "hotel", "motel", "inn",
                         "restaurant", "cafe", "café", "bar", "pub", "airport", "station", "museum", "library",
                         "council", "committee", "department", "ministry", "agency", "bureau", "office", "team",
                         "club", "league", "union", "party", "court", "county", "city", "state", "republic",
                         "kingdom", "province", "district", "street", "st", "avenue", "ave", "road", "rd", "lane",
                         "ln", "drive", "dr", "boulevard", "blvd", "way", "close", "crescent", "terrace", "place",
                         "pl", "square", "sq", "park", "parkway", "pkwy", "highway", "hwy", "plaza", "alley", "row",
                         "mews", "gardens", "grove", "hill", "hills", "heights", "river", "lake", "lakes",
                         "mountain", "mountains", "mount", "mt", "sea", "ocean", "island", "islands", "bay",
                         "valley", "desert", "falls", "canyon", "beach", "peninsula", "gulf", "strait", "coast",
                         "forest", "bridge", "tower", "towers", "building", "hall", "house", "estate", "farm",
                         "inc.", "store", "shop", "market", "mall", "brothers", "bros", "sons", "industries",
                         "international", "global", "network", "press", "publishing", "records", "motors",
                         "airlines", "pharmacy", "insurance", "capital", "ventures", "consulting", "software",
                         "project", "program", "programme", "act", "law", "award", "prize", "cup", "series",
                         "edition", "version", "license", "licence", "agreement", "section", "article", "chapter",
                         "appendix", "exhibit", "schedule", "annex"});
        add(m, calendar, {"january", "february", "march", "april", "may", "june", "july", "august", "september",
                          "october", "november", "december", "jan", "feb", "mar", "apr", "jun", "jul", "aug", "sep",
                          "sept", "oct", "nov", "dec", "monday", "tuesday", "wednesday", "thursday", "friday",
                          "saturday", "sunday", "mon", "tue", "tues", "wed", "thu", "thur", "thurs", "fri", "sat",
                          "sun", "christmas", "easter", "today", "tomorrow", "yesterday", "tonight"});
        add(m, suffix, {"jr", "sr", "ii", "iii", "iv", "md", "phd", "esq", "dds", "cpa", "rn"});
        // The detector's words that never count as a word of a name; the map's keys point into
        // a list that is complete before the first of them is taken.
        static const std::vector<std::string> nonNames = [] {
            std::vector<std::string> out;
            for (const std::u16string& w : nonNameWords())
                if (text::isASCII(w)) out.emplace_back(w.begin(), w.end());
            return out;
        }();
        for (const std::string& w : nonNames) m[w] |= nonName;
        return m;
    }();
    return m;
}

// ---- Tokens ----------------------------------------------------------------------------------

enum class Shape : std::uint8_t { lower, capitalised, capitals, letter, other };

struct Token {
    Range range;
    Shape shape = Shape::other;
    std::uint16_t roles = 0;
    bool initial = false;     // one capital letter followed by "."
    bool possessive = false;  // ends in 's or ’s
};

bool isUpperASCII(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool isLowerASCII(char16_t c) { return c >= u'a' && c <= u'z'; }

Shape shapeOf(std::u16string_view w) {
    if (w.empty()) return Shape::other;
    std::size_t next = 1;
    char32_t first = w[0] < 0x80 ? w[0] : text::codePointAt(w, 0, &next);
    bool upperFirst = first < 0x80 ? isUpperASCII(static_cast<char16_t>(first)) : text::isUppercaseScalar(first);
    if (!upperFirst) {
        bool lowerFirst = first < 0x80 ? isLowerASCII(static_cast<char16_t>(first))
                                       : (text::isLetterCategory(first) && !text::isUppercaseScalar(first));
        return lowerFirst ? Shape::lower : Shape::other;
    }
    if (next == w.size()) return Shape::letter;
    // Capitals throughout ("SMITH", "IBM") or a capitalised word ("Smith", "McDonald").
    bool anyLower = false;
    for (std::size_t i = next; i < w.size() && !anyLower;) {
        char16_t c = w[i];
        if (c < 0x80) {
            anyLower = isLowerASCII(c);
            ++i;
            continue;
        }
        std::size_t after = i + 1;
        char32_t cp = text::codePointAt(w, i, &after);
        anyLower = text::isLetterCategory(cp) && !text::isUppercaseScalar(cp);
        i = after;
    }
    return anyLower ? Shape::capitalised : Shape::capitals;
}

// A word's lower case for the small role table: ASCII only, on the stack.
struct LowerASCII {
    char chars[24];
    std::size_t size = 0;
    bool ok = false;
    explicit LowerASCII(std::u16string_view w) {
        if (w.size() > sizeof chars) return;
        for (char16_t c : w) {
            if (c >= 0x80) {
                // é in "fiancé" and "café" is the one letter beyond ASCII the table holds.
                return;
            }
            chars[size++] = static_cast<char>(isUpperASCII(c) ? c + 32 : c);
        }
        ok = true;
    }
    std::string_view view() const { return {chars, size}; }
};

// The role table by open addressing on a cheap hash: every word of a text is looked up, and
// the map's own hashing and buckets took as long as the rest of the tokenising.
class RoleTable {
public:
    explicit RoleTable(const RoleMap& m) {
        std::size_t capacity = 1;
        while (capacity < m.size() * 4) capacity <<= 1;
        slots_.resize(capacity);
        mask_ = capacity - 1;
        for (const auto& [word, roles] : m) {
            std::size_t i = hash(word) & mask_;
            while (!slots_[i].word.empty()) i = (i + 1) & mask_;
            slots_[i] = Slot{word, roles};
            longest_ = std::max(longest_, word.size());
        }
    }
    std::uint16_t find(std::string_view w) const {
        if (w.empty() || w.size() > longest_) return 0;
        for (std::size_t i = hash(w) & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.word.empty()) return 0;
            if (slot.word == w) return slot.roles;
        }
    }

private:
    struct Slot {
        std::string_view word;
        std::uint16_t roles = 0;
    };
    static std::uint32_t hash(std::string_view w) {
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (char c : w) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h ^ (h >> 15);
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0, longest_ = 0;
};

std::uint16_t rolesOf(std::u16string_view w) {
    LowerASCII lower(w);
    if (!lower.ok) return 0;
    static const RoleTable table(roles());
    return table.find(lower.view());
}

// The word without a possessive ending.
std::u16string_view stem(std::u16string_view w, bool possessive) { return possessive ? w.substr(0, w.size() - 2) : w; }

// ---- What the word lists say of a capitalised word ---------------------------------------------

enum class Kind : std::uint8_t {
    given,    // a given name
    surname,  // a census surname or a real person in WordNet
    proper,   // a SCOWL proper name only: people, places and brands mixed
    common,   // a frequent word in lower case
    nonName,  // a place, organisation, demonym or other proper noun
    unknown,  // in no list: a word of name shape
};

struct Word {
    Kind kind = Kind::unknown;
    bool alsoCommon = false;  // a given name or surname that is also a frequent word ("Will", "Brown")
    bool placeLike = false;   // also a place or other proper noun ("Paris", "Jordan")
};

// The lexicon key of a word: lower case, with ’ as ' (SCOWL writes "O'Brien").
LexiconEntry lookupWord(std::u16string_view w) {
    char buffer[48];
    if (w.size() <= sizeof buffer) {
        std::size_t i = 0;
        for (; i < w.size(); ++i) {
            char16_t c = w[i];
            if (c == u'\u2019') c = u'\'';
            if (c >= 0x80) break;
            buffer[i] = static_cast<char>(isUpperASCII(c) ? c + 32 : c);
        }
        if (i == w.size()) return NameLexicon::lookupLowerUTF8(std::string_view(buffer, i));
    }
    std::u16string copy(w);
    std::replace(copy.begin(), copy.end(), u'\u2019', u'\'');
    return NameLexicon::lookup(copy);
}

Word classify(std::u16string_view w);

// A double word in no list ("Jones-Lee", "Back-Cover") by its parts: a name when a part is
// one, a frequent word when all parts are, otherwise unknown.
Word classifyCompound(std::u16string_view w) {
    bool allCommon = true, anyName = false;
    std::size_t from = 0;
    for (int parts = 0; from <= w.size() && parts < 4; ++parts) {
        std::size_t dash = w.find(u'-', from);
        std::u16string_view part = w.substr(from, dash == std::u16string_view::npos ? w.npos : dash - from);
        if (!part.empty()) {
            Word k = classify(part);
            anyName = anyName || k.kind == Kind::given || k.kind == Kind::surname;
            allCommon = allCommon && k.kind == Kind::common;
        }
        if (dash == std::u16string_view::npos) break;
        from = dash + 1;
    }
    if (anyName) return Word{Kind::surname, false, false};
    if (allCommon) return Word{Kind::common, true, false};
    return Word{Kind::unknown, false, false};
}

Word classify(std::u16string_view w) {
    LexiconEntry e = lookupWord(w);
    if (!e.listed()) {
        if (w.find(u'-') != std::u16string_view::npos) return classifyCompound(w);
        return Word{Kind::unknown, false, false};
    }
    const bool given = e.isGivenName();
    const int level = e.wordLevel();
    // SCOWL's capitalised lists mix people, places and brands: weak evidence of a name.
    const int properLevel = std::max(e.properLevel(), e.upperLevel());
    const bool proper = properLevel > 0;
    // A rarer word that SCOWL lists as commonly capitalised is a name first ("Felicity").
    const bool common = level > 0 && (level <= 50 || (level <= 60 && !(proper && properLevel <= 50)));
    const bool place = e.has(LexiconFlag::place) || e.has(LexiconFlag::organization) || e.has(LexiconFlag::demonym);
    const bool otherProper = e.has(LexiconFlag::otherProper);
    if (given) return Word{Kind::given, common, place || otherProper};
    if (e.isSurname()) return Word{Kind::surname, common, place || otherProper};
    if (e.has(LexiconFlag::person))
        return Word{place ? Kind::proper : common ? Kind::common : Kind::surname, common, place};
    if (place || otherProper) return Word{Kind::nonName, common, true};
    if (common) return Word{Kind::common, true, false};
    // An adjective, verb or adverb of WordNet that is no noun ("Jewish", "Christianize").
    if (!e.has(LexiconFlag::noun) &&
        (e.has(LexiconFlag::adjective) || e.has(LexiconFlag::verb) || e.has(LexiconFlag::adverb)))
        return Word{Kind::common, true, false};
    // A plural of a people or place ("Muslims", "Canadians").
    if (w.size() > 3 && (w.back() == u's' || w.back() == u'S')) {
        LexiconEntry one = lookupWord(w.substr(0, w.size() - 1));
        if (one.has(LexiconFlag::demonym) || one.has(LexiconFlag::place) || one.has(LexiconFlag::organization))
            return Word{Kind::nonName, false, true};
    }
    if (proper) return Word{Kind::proper, false, false};
    return Word{Kind::unknown, false, false};
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\u00A0'; }

// One or two spaces between offsets.
bool spaceGap(std::u16string_view text, std::size_t from, std::size_t to) {
    if (from >= to || to - from > 2) return false;
    for (std::size_t i = from; i < to; ++i)
        if (!isSpace(text[i])) return false;
    return true;
}

// Whether the gap after an initial or title is ".", ". " or ".  ", or plain spaces.
bool dottedGap(std::u16string_view text, std::size_t from, std::size_t to) {
    if (from < to && text[from] == u'.') ++from;
    return from == to ? false : spaceGap(text, from, to);
}

// The gap between a cue that ends a line or clause and the name: spaces, one comma or colon,
// and for greetings and sign-offs one line break.
bool cueGap(std::u16string_view text, std::size_t from, std::size_t to, bool lineCue) {
    if (from >= to || to - from > 4) return false;
    int punctuation = 0, breaks = 0;
    for (std::size_t i = from; i < to; ++i) {
        char16_t c = text[i];
        if (isSpace(c)) continue;
        if (c == u',' || c == u':' || c == u'-' || c == u'\u2013' || c == u'\u2014') {
            if (++punctuation > 1) return false;
        } else if (c == u'\n' || c == u'\r') {
            if (!lineCue || ++breaks > 2) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool startsSentenceAt(std::u16string_view text, std::size_t offset) {
    std::size_t i = offset;
    while (i > 0 && (text[i - 1] == u' ' || text[i - 1] == u'\t' || text[i - 1] == u'\u00A0')) --i;
    // Quotes and brackets may open a sentence.
    while (i > 0 && (text[i - 1] == u'"' || text[i - 1] == u'\u201C' || text[i - 1] == u'(' ||
                     text[i - 1] == u'\'' || text[i - 1] == u'\u2018'))
        --i;
    while (i > 0 && (text[i - 1] == u' ' || text[i - 1] == u'\t')) --i;
    if (i == 0) return true;
    switch (text[i - 1]) {
        case u'.': case u'!': case u'?': case u':': case u';': case u'\n': case u'\r': case u'\u2026':
        case u'\u2022': case u'|': case u'*': case u'#': case u'>': case u'\t':
            return true;
        default:
            return false;
    }
}

// ---- The pass --------------------------------------------------------------------------------

class Pass {
public:
    Pass(std::u16string_view text, std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}

    std::vector<Range> run() {
        tokenize();
        std::vector<Range> out;
        const std::size_t n = tokens_.size();
        std::size_t i = 0;
        while (i < n) {
            if (!startsRun(i)) {
                ++i;
                continue;
            }
            std::size_t end = extend(i);  // last token of the run
            judge(i, end, out);
            i = end + 1;
        }
        return out;
    }

private:
    void tokenize() {
        thread_local std::vector<Range> ranges;
        ranges.clear();
        appendWordRanges(text_, ranges);
        tokens_.clear();
        tokens_.reserve(ranges.size());
        for (Range r : ranges) {
            Token t;
            t.range = r;
            std::u16string_view w = text_.substr(r.lower, r.length());
            t.shape = shapeOf(w);
            if (w.size() > 2 && (w[w.size() - 2] == u'\'' || w[w.size() - 2] == u'\u2019') &&
                (w.back() == u's' || w.back() == u'S'))
                t.possessive = true;
            t.roles = rolesOf(stem(w, t.possessive));
            t.initial = t.shape == Shape::letter && r.upper < text_.size() && text_[r.upper] == u'.';
            tokens_.push_back(t);
        }
        if (ranges.capacity() > 4096) std::vector<Range>().swap(ranges);
    }

    std::u16string_view wordAt(std::size_t i) const {
        const Token& t = tokens_[i];
        return stem(text_.substr(t.range.lower, t.range.length()), t.possessive);
    }

    // A capitalised word that can be part of a name: not a cue, title, month or business word.
    bool isNameShaped(std::size_t i) const {
        const Token& t = tokens_[i];
        if (t.shape != Shape::capitalised) return false;
        return !(t.roles & (determiner | strongCue | weakCue | title | orgWord | calendar | nonName | suffix));
    }

    bool startsRun(std::size_t i) const { return isNameShaped(i) || (tokens_[i].initial && !(tokens_[i].roles & title)); }

    // The last token of the run that starts at i.
    std::size_t extend(std::size_t i) const {
        std::size_t last = i;
        const std::size_t n = tokens_.size();
        for (std::size_t j = i + 1; j < n;) {
            const Token& prev = tokens_[last];
            const Token& t = tokens_[j];
            bool joined = prev.initial ? dottedGap(text_, prev.range.upper, t.range.lower)
                                       : spaceGap(text_, prev.range.upper, t.range.lower);
            if (!joined || prev.possessive) break;
            if (isNameShaped(j) || t.initial) {
                last = j++;
                continue;
            }
            // Particles between capitals: "Maria de la Cruz", "Ludwig van Beethoven".
            if (t.shape == Shape::lower && (t.roles & particle)) {
                std::size_t k = j;
                while (k < n && k < j + 3 && tokens_[k].shape == Shape::lower && (tokens_[k].roles & particle) &&
                       spaceGap(text_, tokens_[k - 1].range.upper, tokens_[k].range.lower))
                    ++k;
                if (k < n && isNameShaped(k) && spaceGap(text_, tokens_[k - 1].range.upper, tokens_[k].range.lower)) {
                    last = k;
                    j = k + 1;
                    continue;
                }
            }
            break;
        }
        return last;
    }

    // What stands before the run's first token: a title, a cue or a determiner.
    struct Before {
        bool title = false, strong = false, weak = false, determiner = false;
        bool person = false;  // the cue leads to a person ("spoke with", "ask for"), not perhaps a place
    };

    Before before(std::size_t first) const {
        Before b;
        if (first == 0) return b;
        const Token& p = tokens_[first - 1];
        const std::size_t from = p.range.upper, to = tokens_[first].range.lower;
        if ((p.roles & title) && dottedGap(text_, from, to)) b.title = true;
        if ((p.roles & strongCue) && cueGap(text_, from, to, p.roles & lineCue)) b.strong = true;
        if (spaceGap(text_, from, to)) {
            if (p.roles & weakCue) {
                b.weak = true;
                // "ask for", "spoke to": a preposition after a verb that leads to a person.
                b.person = (p.roles & personCue) ||
                           (first >= 2 && (tokens_[first - 2].roles & personCue) &&
                            spaceGap(text_, tokens_[first - 2].range.upper, p.range.lower));
            }
            if ((p.roles & determiner) && p.shape != Shape::capitals) b.determiner = true;
        }
        return b;
    }

    // A cue right after the run's last token, or a possessive on it.
    bool cueAfter(std::size_t last) const {
        if (tokens_[last].possessive) return true;
        if (last + 1 >= tokens_.size()) return false;
        const Token& t = tokens_[last + 1];
        return (t.roles & afterCue) && t.shape == Shape::lower && spaceGap(text_, tokens_[last].range.upper, t.range.lower);
    }

    // A business or street word right after the run ("Jackson Street", "Acme, Inc.").
    bool businessAfter(std::size_t last) const {
        if (last + 1 >= tokens_.size()) return false;
        const Token& t = tokens_[last + 1];
        if (!(t.roles & orgWord) || t.shape == Shape::lower) return false;
        std::size_t from = tokens_[last].range.upper, to = t.range.lower;
        if (spaceGap(text_, from, to)) return true;
        return to - from <= 2 && text_[from] == u',' && (to - from == 1 || isSpace(text_[from + 1]));
    }

    // A house number right before the run: "12 Jackson Street", "872 Nadia Flat".
    bool numberBefore(std::size_t first) const {
        std::size_t i = tokens_[first].range.lower;
        while (i > 0 && isSpace(text_[i - 1])) --i;
        return i > 0 && i < tokens_[first].range.lower && text_[i - 1] >= u'0' && text_[i - 1] <= u'9';
    }

    // Whether words i..j (name-shaped, joined) form a place, organisation or other proper noun
    // that WordNet lists as one lemma ("New York", "Sierra Leone").
    bool isListedPhrase(std::size_t i, std::size_t j) const {
        char buffer[64];
        std::size_t size = 0;
        for (std::size_t k = i; k <= j; ++k) {
            std::u16string_view w = wordAt(k);
            if (size + w.size() + 1 > sizeof buffer) return false;
            if (k > i) buffer[size++] = ' ';
            for (char16_t c : w) {
                if (c >= 0x80) return false;
                buffer[size++] = static_cast<char>(isUpperASCII(c) ? c + 32 : c);
            }
        }
        LexiconEntry e = NameLexicon::lookupLowerUTF8(std::string_view(buffer, size));
        return e.has(LexiconFlag::place) || e.has(LexiconFlag::organization) || e.has(LexiconFlag::otherProper) ||
               e.has(LexiconFlag::demonym);
    }

    bool isListedPerson(std::size_t i, std::size_t j) const {
        char buffer[64];
        std::size_t size = 0;
        for (std::size_t k = i; k <= j; ++k) {
            std::u16string_view w = wordAt(k);
            if (size + w.size() + 1 > sizeof buffer) return false;
            if (k > i) buffer[size++] = ' ';
            for (char16_t c : w) {
                if (c >= 0x80) return false;
                buffer[size++] = static_cast<char>(isUpperASCII(c) ? c + 32 : c);
            }
        }
        return NameLexicon::lookupLowerUTF8(std::string_view(buffer, size)).has(LexiconFlag::person);
    }

    void judge(std::size_t first, std::size_t last, std::vector<Range>& out) const {
        Before b = before(first);
        if (b.determiner || businessAfter(last) || numberBefore(first)) return;
        // The words that carry the decision: capitalised ones, not initials or particles.
        std::array<std::size_t, 8> core{};
        std::array<Word, 8> kinds{};
        std::size_t count = 0;
        for (std::size_t k = first; k <= last; ++k) {
            if (!isNameShaped(k)) continue;
            if (count == 4) return;  // a heading of many words, not a name
            core[count] = k;
            kinds[count] = classify(wordAt(k));
            ++count;
        }
        if (count == 0) return;
        // A place, people or other proper noun in the run makes it a thing, except beside a
        // name after a cue that leads to a person ("assistant Finn Doyle").
        const bool personCue = b.title || b.strong || b.person;
        for (std::size_t k = 0; k < count; ++k) {
            if (kinds[k].kind != Kind::nonName) continue;
            if (count < 2 || !personCue) return;
            kinds[k] = Word{Kind::proper, kinds[k].alsoCommon, true};
        }
        if (count >= 2) {
            if (isListedPerson(core[0], core[count - 1])) {
                out.push_back(Range{tokens_[first].range.lower, tokens_[last].range.upper});
                return;
            }
            for (std::size_t k = 0; k + 1 < count; ++k)
                if (core[k + 1] == core[k] + 1 && isListedPhrase(core[k], core[k + 1])) return;
        }
        bool sentenceStart = startsSentenceAt(text_, tokens_[first].range.lower);
        bool after = cueAfter(last);
        std::size_t a = 0, z = count;  // the words kept, [a, z)
        // Leading frequent words open a sentence or a heading: "Invite Jane Doe", "Small Cotton Chair".
        // After a title or a strong cue they are the name's own ("assistant Ransom Ruecker").
        const bool keepHead = (b.title || b.strong) && kinds[z - 1].kind != Kind::common;
        while (!keepHead && z - a > 1 && kinds[a].kind == Kind::common) {
            ++a;
            b = Before{};
            sentenceStart = false;
        }
        if (z - a >= 2) {
            const Word& head = kinds[a];
            if (kinds[z - 1].kind == Kind::common) {
                // "Jaylen Block": a frequent word after a name, mid-sentence or after a cue. An
                // unknown word before a frequent one is as often a Title Case term ("Multiauthor
                // Collaboration"), so it needs a cue that leads to a person.
                bool listedHead = (head.kind == Kind::given && !head.alsoCommon) || head.kind == Kind::proper;
                bool surnameLike = (listedHead && (b.title || b.strong || b.weak || !sentenceStart)) ||
                                   (head.kind == Kind::unknown && (b.title || b.strong || b.person));
                if (!surnameLike) {
                    // A frequent word at both ends without a cue is a Title Case term ("Small
                    // Cotton Chair"), however name-like the words between.
                    if (head.alsoCommon && !(b.title || b.strong || b.weak)) return;
                    while (z - a > 1 && kinds[z - 1].kind == Kind::common) --z;
                    after = false;
                }
            }
        }
        if (z - a >= 2) {
            // Brands and places in SCOWL's proper names alone are not enough.
            bool strongWord = false;
            for (std::size_t k = a; k < z; ++k)
                strongWord = strongWord || kinds[k].kind == Kind::given || kinds[k].kind == Kind::surname ||
                             kinds[k].kind == Kind::unknown;
            if (!strongWord && !(b.title || b.strong || b.weak || after)) return;
            emit(first, last, core[a], core[z - 1], a == 0, z == count, out);
            return;
        }
        // One word.
        const Word& w = kinds[a];
        bool accept = false;
        if (b.title) accept = true;
        else if (b.strong) accept = w.kind != Kind::common;
        else if (b.weak)
            accept = b.person ? w.kind != Kind::common
                              : (w.kind == Kind::given || w.kind == Kind::surname || w.kind == Kind::proper) && !w.placeLike;
        else if (after && z == count)
            // A frequent word that is also a name ("Good", "Will") needs more than "said".
            accept = tokens_[core[a]].possessive
                         ? (w.kind == Kind::given || w.kind == Kind::surname || w.kind == Kind::proper) && !w.placeLike
                         : w.kind != Kind::common && !w.alsoCommon;
        if (accept) emit(first, last, core[a], core[a], a == 0, z == count, out);
    }

    // The range from the kept words, with initials and particles at the edges of the run kept
    // when the run's edge word is kept.
    void emit(std::size_t first, std::size_t last, std::size_t from, std::size_t to, bool keepFront, bool keepBack,
              std::vector<Range>& out) const {
        std::size_t lo = keepFront ? first : from;
        std::size_t hi = keepBack ? last : to;
        out.push_back(Range{tokens_[lo].range.lower, tokens_[hi].range.upper});
    }

    std::u16string_view text_;
    std::vector<Token>& tokens_;
};

}  // namespace

std::vector<Range> RuleNameTagger::personalNames(std::u16string_view text) {
    thread_local std::vector<Token> tokens;
    std::vector<Range> out = Pass(text, tokens).run();
    if (tokens.capacity() > 4096) std::vector<Token>().swap(tokens);
    return out;
}

// Declared with the interface; defined here so that the interface need not know its default.
std::unique_ptr<NameTagger> makeDefaultNameTagger() { return std::make_unique<RuleNameTagger>(); }

}  // namespace tavrel
