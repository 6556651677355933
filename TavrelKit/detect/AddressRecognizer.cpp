#include "TavrelKit/detect/AddressRecognizer.hpp"

#include "TavrelKit/core/RestoreForms.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tavrel {
namespace {

// ---- Tokens -------------------------------------------------------------------------------

enum class TokenKind { word, number, space, punct };

struct Token {
    TokenKind kind;
    Range range;
    std::size_t digits = 0;    // number: the leading ASCII digits
    std::size_t newlines = 0;  // space: line breaks inside it
    bool tab = false;          // space: holds something other than spaces and line breaks
    char16_t ch = 0;           // punct: the character when it is one UTF-16 unit
};

bool isLetter(char32_t c) { return c >= 0x80 ? text::isAlphabetic(c) : ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isApostrophe(char32_t c) { return c == '\'' || c == 0x2019; }

void tokenize(std::u16string_view s, std::vector<Token>& out) {
    out.clear();
    std::size_t i = 0;
    auto at = [&](std::size_t p, std::size_t* next) -> char32_t {
        char16_t c = s[p];
        if (c < 0xD800 || c > 0xDFFF) {  // no surrogate: the unit is the code point
            *next = p + 1;
            return c;
        }
        return text::codePointAt(s, p, next);
    };
    auto isSpace = [](char32_t c) { return c < 0x80 ? c == ' ' || (c >= 0x09 && c <= 0x0D) : text::isWhitespaceOrNewline(c); };
    while (i < s.size()) {
        std::size_t next = 0;
        char32_t c = at(i, &next);
        Token t{TokenKind::punct, {i, next}};
        if (isLetter(c) || isDigit(c)) {
            t.kind = isDigit(c) ? TokenKind::number : TokenKind::word;
            std::size_t j = i;
            bool leading = t.kind == TokenKind::number;
            while (j < s.size()) {
                std::size_t n = 0;
                char32_t d = at(j, &n);
                if (isDigit(d)) {
                    if (leading) ++t.digits;
                } else if (isLetter(d)) {
                    leading = false;
                } else if (t.kind == TokenKind::word && (isApostrophe(d) || d == '-') && j > i && n < s.size()) {
                    // Inner apostrophes and hyphens join letters: O'Neil, Wilkes-Barre.
                    std::size_t n2 = 0;
                    if (!isLetter(at(n, &n2))) break;
                } else {
                    break;
                }
                j = n;
            }
            t.range.upper = j;
        } else if (isSpace(c)) {
            t.kind = TokenKind::space;
            std::size_t j = i;
            while (j < s.size()) {
                std::size_t n = 0;
                char32_t d = at(j, &n);
                if (!isSpace(d)) break;
                if (d == '\n' || d == 0x0B || d == 0x0C || d == 0x85 || d == 0x2028 || d == 0x2029) ++t.newlines;
                else if (d == '\r' && !(n < s.size() && s[n] == '\n')) ++t.newlines;
                else if (d != ' ' && d != 0xA0 && d != '\r') t.tab = true;
                j = n;
            }
            t.range.upper = j;
        } else if (next == i + 1) {
            t.ch = s[i];
        }
        out.push_back(t);
        i = t.range.upper;
    }
}

// ---- Word tables (ASCII, lower case) --------------------------------------------------------

// Lower-cased ASCII form of a word, or empty when it is not ASCII or too long for any table.
std::string asciiLower(std::u16string_view w) {
    if (w.size() > 24) return {};
    std::string out(w.size(), '\0');
    for (std::size_t i = 0; i < w.size(); ++i) {
        char16_t c = w[i];
        if (c >= 0x80) return {};
        out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return out;
}

// Case tests that answer ASCII words without the case-mapping tables.
bool isUppercaseText(std::u16string_view w) {
    for (char16_t c : w) {
        if (c >= 0x80) return text::uppercased(w) == w;
    }
    return std::none_of(w.begin(), w.end(), [](char16_t c) { return c >= 'a' && c <= 'z'; });
}

bool isLowercaseText(std::u16string_view w) {
    for (char16_t c : w) {
        if (c >= 0x80) return text::lowercased(w) == w;
    }
    return std::none_of(w.begin(), w.end(), [](char16_t c) { return c >= 'A' && c <= 'Z'; });
}

// A word table with a bit table in front of it: most words that are in no table are turned
// away by one cheap hash, before the table's own lookup.
template <typename Table>
class WordTable {
public:
    explicit WordTable(Table table) : table_(std::move(table)) {
        for (const auto& entry : table_) {
            std::uint32_t h = hash(keyOf(entry));
            bits_[h / 64] |= std::uint64_t{1} << (h % 64);
        }
    }
    std::size_t count(const std::string& w) const { return mayHold(w) ? table_.count(w) : 0; }
    typename Table::const_iterator find(const std::string& w) const { return mayHold(w) ? table_.find(w) : table_.end(); }
    typename Table::const_iterator end() const { return table_.end(); }

private:
    static constexpr std::size_t bitCount = 1 << 13;
    static const std::string& keyOf(const std::string& s) { return s; }
    template <typename V>
    static const std::string& keyOf(const std::pair<const std::string, V>& p) {
        return p.first;
    }
    static std::uint32_t hash(const std::string& w) {
        std::uint32_t h = 2166136261u;  // FNV-1a
        for (char c : w) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return (h ^ (h >> 13)) & (bitCount - 1);
    }
    bool mayHold(const std::string& w) const {
        std::uint32_t h = hash(w);
        return bits_[h / 64] >> (h % 64) & 1;
    }
    Table table_;
    std::array<std::uint64_t, bitCount / 64> bits_{};
};

using WordSet = std::unordered_set<std::string>;

struct StreetSuffix {
    bool abbreviation;
    bool safeInLowerCase;  // a plain word that does not double as an everyday verb or noun
    // An everyday word ("Lights", "Via", "Station"): it makes a street only where the street
    // line plainly ends (punctuation, a line end, a unit or the city that follows), so that
    // "sent 3 Boxes Via UPS" stays prose.
    bool needsClearEnd = false;
    // From the postal list beyond the common types: where it does not fit, a later common
    // type in the same line is still tried ("12 mill creek road", "12 Lone Pine Gulch Road").
    bool yields = false;
};

// The street suffixes of the postal service's list (full names and standard abbreviations),
// and a few more that people write.
const WordTable<std::unordered_map<std::string, StreetSuffix>>& streetTypes() {
    static const WordTable<std::unordered_map<std::string, StreetSuffix>> table([] {
        std::unordered_map<std::string, StreetSuffix> t;
        for (const char* w : {"street", "avenue", "boulevard", "road", "parkway", "highway", "terrace"})
            t[w] = {false, true};
        for (const char* w : {"lane",  "drive",   "court",    "place",   "way",      "circle",     "trail",
                              "square", "loop",   "alley",    "crescent", "path",    "pike",       "row",
                              "run",    "walk",   "plaza",    "point",   "ridge",    "crossing",   "cove",
                              "expressway", "freeway", "turnpike", "heights", "park", "bend", "grove",
                              "hill",   "hollow", "landing",  "manor",   "mews",     "oval",       "glen",
                              "causeway", "center", "commons", "knoll",  "meadows",  "promenade",  "esplanade"})
            t[w] = {false, false};
        for (const char* w : {"st",  "ave", "av",   "rd",   "ln",  "dr",   "ct",  "pl",  "blvd", "ter",
                              "terr", "cir", "trl", "pkwy", "hwy", "sq",   "aly", "cres", "xing", "cv",
                              "expy", "fwy", "tpke", "hts", "pt",  "plz",  "ctr", "cswy", "grv", "hl",
                              "holw", "lndg", "mnr", "bnd", "lp",  "pky",  "wy"})
            t[w] = {true, true};
        for (const char* w :
             {"anex",      "arcade",    "bayou",     "beach",      "bluff",      "bluffs",    "bottom",
              "branch",    "bridge",    "brook",     "brooks",     "burg",       "burgs",     "bypass",
              "camp",      "canyon",    "cape",      "centers",    "circles",    "cliff",     "cliffs",
              "club",      "common",    "corner",    "corners",    "course",     "courts",    "coves",
              "creek",     "crest",     "crossroad", "crossroads", "curve",      "dale",      "dam",
              "divide",    "drives",    "estate",    "estates",    "extension",  "extensions", "fall",
              "falls",     "ferry",     "field",     "fields",     "flat",       "flats",     "ford",
              "fords",     "forest",    "forge",     "forges",     "fork",       "forks",     "fort",
              "garden",    "gardens",   "gateway",   "glens",      "green",      "greens",    "groves",
              "harbor",    "harbors",   "haven",     "hills",      "inlet",      "island",    "islands",
              "isle",      "junction",  "junctions", "key",        "keys",       "knolls",    "lake",
              "lakes",     "land",      "light",     "lights",     "loaf",       "lock",      "locks",
              "lodge",     "mall",      "manors",    "meadow",     "mill",       "mills",     "mission",
              "motorway",  "mount",     "mountain",  "mountains",  "neck",       "orchard",   "overpass",
              "parks",     "parkways",  "pass",      "passage",    "pine",       "pines",     "plain",
              "plains",    "points",    "port",      "ports",      "prairie",    "radial",    "ramp",
              "ranch",     "rapid",     "rapids",    "rest",       "ridges",     "river",     "roads",
              "route",     "rue",       "shoal",     "shoals",     "shore",      "shores",    "skyway",
              "spring",    "springs",   "spur",      "spurs",      "squares",    "station",   "stravenue",
              "stream",    "streets",   "summit",    "throughway", "trace",      "track",     "trafficway",
              "trailer",   "tunnel",    "underpass", "union",      "unions",     "valley",    "valleys",
              "via",       "viaduct",   "view",      "views",      "village",    "villages",  "ville",
              "vista",     "walks",     "wall",      "ways",       "well",       "wells",     "close"})
            t.emplace(w, StreetSuffix{false, false, true, true});
        // Abbreviations that are no everyday word and no state code; two-letter ones and the
        // like count only when capitalised.
        for (const char* w :
             {"anx",  "byu",  "bch",  "blf",  "blfs", "btm",  "brg",  "brk",  "brks", "bgs",  "byp",  "cyn",
              "cpe",  "ctrs", "cirs", "clf",  "clfs", "clb",  "cmn",  "cmns", "cor",  "cors", "crse", "cts",
              "cvs",  "crk",  "crst", "xrd",  "xrds", "curv", "drs",  "ests", "exts", "fls",  "fry",  "fld",
              "flds", "flt",  "flts", "frd",  "frds", "frst", "frg",  "frgs", "frk",  "frks", "gdn",  "gdns",
              "gtwy", "gln",  "glns", "grn",  "grns", "grvs", "hbr",  "hbrs", "hvn",  "hls",  "inlt", "iss",
              "jct",  "jcts", "kys",  "knl",  "knls", "lk",   "lks",  "lgt",  "lgts", "lf",   "lck",  "lcks",
              "ldg",  "mnrs", "mdw",  "mdws", "mls",  "mtwy", "mtn",  "mtns", "nck",  "orch", "opas", "psge",
              "pne",  "pnes", "pln",  "plns", "pts",  "prt",  "prts", "radl", "rnch", "rpd",  "rpds", "rst",
              "rdg",  "rdgs", "riv",  "rds",  "rte",  "shl",  "shls", "shr",  "shrs", "skwy", "spg",  "spgs",
              "sqs",  "sta",  "stra", "strm", "sts",  "smt",  "trwy", "trce", "trak", "trfy", "tunl", "upas",
              "uns",  "vly",  "vlys", "vw",   "vws",  "vlg",  "vlgs", "vl",   "vis",  "wl",   "wls",  "mt",
              "ft",   "bg",   "dv"})
            t.emplace(w, StreetSuffix{true, false, false, true});
        return t;
    }());
    return table;
}

const WordTable<WordSet>& unitWords() {
    static const WordTable<WordSet> s(WordSet{
        "apt",   "apartment", "suite", "ste",  "unit", "fl",   "floor", "rm",  "room", "bldg",
        "building", "dept",   "lot",   "spc",  "space", "trlr", "ofc",  "office", "ph", "penthouse"});
    return s;
}

const WordTable<WordSet>& typelessStreets() {
    static const WordTable<WordSet> s(WordSet{"broadway", "bowery", "kingsway"});
    return s;
}

// Highway-style streets name their number after the keyword: "Route 66", "County Road 12".
const WordTable<WordSet>& routeWords() {
    static const WordTable<WordSet> s(WordSet{"highway", "hwy", "route", "rte", "interstate"});
    return s;
}

const WordTable<WordSet>& directions() {
    static const WordTable<WordSet> s(WordSet{"n",     "s",     "e",    "w",    "ne",        "nw",
                                                      "se",    "sw",    "north", "south", "east",    "west",
                                                      "northeast", "northwest", "southeast", "southwest"});
    return s;
}

// Words that begin or join prose, never a street or city name.
const WordTable<WordSet>& stopWords() {
    static const WordTable<WordSet> s(WordSet{
        "a",    "an",   "the",  "to",    "of",    "in",    "on",     "at",    "for",   "and",  "or",
        "is",   "are",  "was",  "be",    "my",    "your",  "our",    "their", "his",   "her",  "its",
        "with", "by",   "from", "we",    "i",     "you",   "it",     "this",  "that",  "near", "call",
        "visit", "ship", "send", "mail", "moved", "lives", "live",   "living", "located", "address",
        "re",   "dear", "hi",   "hello", "thanks", "but",  "via",    "office", "home",  "meet", "based",
        "into", "onto", "about", "over", "under", "than",  "then",   "also",  "not",   "no",   "yes"});
    return s;
}

const WordTable<WordSet>& stateCodes() {
    static const WordTable<WordSet> s(WordSet{
        "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS",
        "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY",
        "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV",
        "WI", "WY", "DC", "PR", "GU", "VI", "AS", "MP", "AA", "AE", "AP"});
    return s;
}

// State names as lists of lower-case words, keyed by their first word.
const std::unordered_multimap<std::string, std::vector<std::string>>& stateNames() {
    static const std::unordered_multimap<std::string, std::vector<std::string>> names = [] {
        std::unordered_multimap<std::string, std::vector<std::string>> out;
        // The restorer's list: each ZIP found after a state is found again there.
        for (const char* n : restoreForms::stateNames()) {
            std::vector<std::string> words;
            std::string w;
            for (const char* p = n;; ++p) {
                if (*p == ' ' || *p == 0) {
                    words.push_back(w);
                    w.clear();
                    if (*p == 0) break;
                } else {
                    w.push_back(*p);
                }
            }
            out.emplace(words.front(), words);
        }
        return out;
    }();
    return names;
}

// ---- The scanner ----------------------------------------------------------------------------

// A list of at most N items kept in place: the street and city words read at each start.
template <typename T, std::size_t N>
class BoundedList {
public:
    void push_back(const T& item) {
        if (count_ == N) fatalError("TavrelKit/detect/AddressRecognizer", "bounded list overflow");
        items_[count_++] = item;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const T& operator[](std::size_t i) const { return items_[i]; }

private:
    std::array<T, N> items_{};
    std::size_t count_ = 0;
};

// What a scanner reads a text into, kept by each thread from text to text (a thread runs one
// scanner at a time): most texts are short, and making these anew took as long as scanning them.
struct ScanBuffers {
    std::vector<Token> tokens;
    std::vector<std::size_t> nextZIP;
    std::vector<std::string> lower;
    std::vector<char> lowerRead;
};

class Scanner {
public:
    explicit Scanner(std::u16string_view s)
        : s_(s), t_(buffers_.tokens), nextZIP_(buffers_.nextZIP), lower_(buffers_.lower), lowerRead_(buffers_.lowerRead) {
        tokenize(s, t_);
        if (lower_.size() < t_.size()) lower_.resize(t_.size());
        lowerRead_.assign(t_.size(), 0);
        nextZIP_.assign(t_.size() + 1, t_.size());
        for (std::size_t i = t_.size(); i-- > 0;)
            nextZIP_[i] = t_[i].kind == TokenKind::number && t_[i].digits == 5 && t_[i].range.length() == 5 ? i
                                                                                                              : nextZIP_[i + 1];
    }

    ~Scanner() {
        if (t_.capacity() > 4096) buffers_ = ScanBuffers();  // a long text's room is not kept
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    std::vector<AddressMatch> run() {
        std::vector<AddressMatch> found;
        std::size_t i = 0;
        while (i < t_.size()) {
            std::optional<std::pair<AddressMatch, std::size_t>> m;
            if (startsHere(i)) {
                if (t_[i].kind == TokenKind::number) m = streetAddress(i);
                if (!m && t_[i].kind == TokenKind::word) m = postOfficeBox(i);
                // A city line needs its ZIP within a few words.
                if (!m && t_[i].kind == TokenKind::word && nextZIP_[i] < i + 16) m = cityLine(i);
            }
            if (m) {
                found.push_back(m->first);
                i = m->second;
            } else {
                ++i;
            }
        }
        return found;
    }

private:
    static thread_local ScanBuffers buffers_;
    std::u16string_view s_;
    std::vector<Token>& t_;
    std::vector<std::size_t>& nextZIP_;  // the first five-digit number at or after each token
    std::vector<std::string>& lower_;    // by token, once lowerRead_ says so
    std::vector<char>& lowerRead_;

    std::u16string_view textOf(std::size_t i) const {
        return i < t_.size() ? s_.substr(t_[i].range.lower, t_[i].range.length()) : std::u16string_view();
    }
    // Read once per token: the scan looks at most words from several starting points.
    const std::string& lowerOf(std::size_t i) const {
        static const std::string none;
        if (i >= t_.size()) return none;
        if (!lowerRead_[i]) {
            lower_[i] = asciiLower(textOf(i));
            lowerRead_[i] = 1;
        }
        return lower_[i];
    }
    bool isKind(std::size_t i, TokenKind k) const { return i < t_.size() && t_[i].kind == k; }
    bool isPunct(std::size_t i, char16_t c) const { return isKind(i, TokenKind::punct) && t_[i].ch == c; }
    bool isWord(std::size_t i) const { return isKind(i, TokenKind::word); }

    bool capitalised(std::size_t i) const {
        if (!isWord(i)) return false;
        char16_t c = s_[t_[i].range.lower];
        return c < 0x80 ? c >= 'A' && c <= 'Z' : text::isUppercaseScalar(text::codePointAt(s_, t_[i].range.lower));
    }
    bool allLower(std::size_t i) const {
        std::u16string_view w = textOf(i);
        return isLowercaseText(w);
    }
    bool isStopWord(std::size_t i) const { return stopWords().count(lowerOf(i)) != 0; }

    // A gap of one or two spaces on one line.
    bool isShortGap(std::size_t i) const {
        return isKind(i, TokenKind::space) && t_[i].newlines == 0 && !t_[i].tab && t_[i].range.length() <= 2;
    }
    // Any run of spaces and tabs on one line, or one line break with spaces around it.
    bool isLineGap(std::size_t i, bool allowNewline) const {
        if (!isKind(i, TokenKind::space)) return false;
        return t_[i].newlines == 0 ? t_[i].range.length() <= 4 : (allowNewline && t_[i].newlines == 1);
    }

    // An address may start at a token that is not glued to a letter, digit or number sign.
    bool startsHere(std::size_t i) const {
        if (t_[i].kind != TokenKind::number && t_[i].kind != TokenKind::word) return false;
        if (i == 0) return true;
        const Token& p = t_[i - 1];
        if (p.kind == TokenKind::space) return true;
        if (p.kind != TokenKind::punct) return false;
        switch (p.ch) {
            case '(': case '[': case '"': case '\'': case u'\u201C': case u'\u2018': case ',': case ';': case ':':
            case '>': case '*': case u'\u2022':
                return true;
            default:
                return false;
        }
    }

    // The token after i is not part of a word or number: a street line ends cleanly there.
    bool endsCleanly(std::size_t i) const {
        if (i >= t_.size()) return true;
        if (t_[i].kind == TokenKind::space) return true;
        if (t_[i].kind != TokenKind::punct) return false;
        switch (t_[i].ch) {
            case '-': case '/': case '@': case '&': case '_': case '+': case '=': return false;
            default: return true;
        }
    }

    // ---- Street line ----

    bool isHouseNumber(std::size_t i) const {
        const Token& t = t_[i];
        if (t.kind != TokenKind::number || t.digits == 0 || t.digits > 6) return false;
        std::size_t letters = t.range.length() - t.digits;
        return letters <= 1;  // 12B
    }

    bool isOrdinal(std::size_t i) const {
        const Token& t = t_[i];
        if (t.kind != TokenKind::number || t.digits == 0 || t.digits > 4) return false;
        std::string suffix = asciiLower(s_.substr(t.range.lower + t.digits, t.range.length() - t.digits));
        return suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th";
    }

    struct StreetEnd {
        std::size_t next;  // token after the street line
        std::size_t end;   // UTF-16 end of the street component
        bool needsClearEnd = false;
    };

    std::optional<std::pair<AddressMatch, std::size_t>> streetAddress(std::size_t i) {
        if (!isHouseNumber(i)) return std::nullopt;
        std::size_t j = i + 1;
        // 123-45 Queens Blvd
        if (isPunct(j, '-') && isKind(j + 1, TokenKind::number) && t_[j + 1].digits == t_[j + 1].range.length() &&
            t_[j + 1].digits <= 5)
            j += 2;
        if (!isShortGap(j)) return std::nullopt;
        // The route form first: in "County Road 12" the number belongs to the street.
        std::optional<StreetEnd> street = routeStreet(j + 1);
        if (!street) street = streetWords(j + 1);
        bool needZIP = false;
        if (!street) {
            // A street of another form ("870 The Maltings") counts only before a city, state and ZIP.
            street = namedStreet(j + 1);
            needZIP = true;
        }
        if (!street) return std::nullopt;
        std::size_t next = street->next;
        std::size_t end = street->end;
        std::optional<StreetEnd> unit = unitAfter(next);
        if (unit) {
            next = unit->next;
            end = unit->end;
        }
        AddressMatch m;
        m.street = Range{t_[i].range.lower, end};
        m.range = *m.street;
        std::optional<Tail> tail = tailAfter(next, needZIP);
        if (tail) {
            next = tail->next;
            m.city = tail->city;
            m.state = tail->state;
            m.zip = tail->zip;
            m.range.upper = tail->end;
        } else if (needZIP || (street->needsClearEnd && !unit && !endsLine(next))) {
            return std::nullopt;
        }
        return std::make_pair(m, next);
    }

    // The street line plainly ends before token i: at the end of the text, a line break or
    // punctuation.
    bool endsLine(std::size_t i) const {
        if (i >= t_.size()) return true;
        if (t_[i].kind == TokenKind::space) return t_[i].newlines > 0 || i + 1 >= t_.size();
        return t_[i].kind == TokenKind::punct && endsCleanly(i);
    }

    // Capitalised words, optionally after "The" or a direction, followed by a comma or a unit:
    // "The Maltings,", "N Main Suite 4".
    std::optional<StreetEnd> namedStreet(std::size_t j) const {
        std::size_t words = 0;
        if (isWord(j) && (textOf(j) == u"The" || isDirectionPrefix(j)) && isShortGap(j + 1)) j += 2;
        for (;;) {
            if (!capitalised(j) || isStopWord(j) || t_[j].range.length() < 2 || unitWords().count(lowerOf(j)))
                return std::nullopt;
            ++words;
            if (isPunct(j + 1, ',') || (isShortGap(j + 1) && unitWords().count(lowerOf(j + 2)) && unitAfter(j + 1)))
                return StreetEnd{j + 1, t_[j].range.upper};
            if (words == 4 || !isShortGap(j + 1)) return std::nullopt;
            j += 2;
        }
    }

    struct NameWord {
        std::size_t token;
        std::size_t after;  // token after the word (and its abbreviation dot)
        bool lower;
    };

    // Street words then a street type: "Main St", "Martin Luther King Jr Blvd", "W 42nd St".
    std::optional<StreetEnd> streetWords(std::size_t j) const {
        BoundedList<NameWord, 6> words;
        while (words.size() < 6 && j < t_.size()) {
            if (!isWord(j) && !isOrdinal(j)) break;
            std::size_t after = j + 1;
            // Abbreviations with a dot inside a street line: N. Main, St. Charles, Mt. Vernon.
            if (isWord(j) && textOf(j).size() <= 3 && isPunct(after, '.') && isShortGap(after + 1)) after += 1;
            words.push_back({j, after, isWord(j) && allLower(j) && !capitalised(j)});
            if (!isShortGap(after)) {
                j = after;
                break;
            }
            j = after + 1;
        }
        // A few streets are known without a type: "12 Broadway", "202 E Broadway".
        std::size_t typeless = words.size() > 1 && isDirectionPrefix(words[0].token) ? 1 : 0;
        bool typeFollows = typeless + 1 < words.size() && capitalised(words[typeless + 1].token) &&
                           streetTypes().count(lowerOf(words[typeless + 1].token));  // "Broadway Street"
        if (typeless < words.size() && !typeFollows && isWord(words[typeless].token) &&
            capitalised(words[typeless].token) && typelessStreets().count(lowerOf(words[typeless].token)) &&
            endsCleanly(words[typeless].token + 1))
            return withDirection({words[typeless].token + 1, t_[words[typeless].token].range.upper});
        // The type: the first street type with at least one street word before it.
        for (std::size_t k = 1; k < words.size(); ++k) {
            const std::string& lower = lowerOf(words[k].token);
            auto type = streetTypes().find(lower);
            if (type == streetTypes().end() || !isWord(words[k].token)) continue;
            bool anyLower = false, valid = true;
            for (std::size_t w = 0; w < k; ++w) {
                const NameWord& nw = words[w];
                if (isWord(nw.token) && isStopWord(nw.token) && !(k == 1 && isCapitalLetter(nw.token))) valid = false;
                if (isWord(nw.token) && !capitalised(nw.token) && !nw.lower) valid = false;
                anyLower = anyLower || nw.lower;
            }
            if (!valid) return std::nullopt;
            bool typeLower = !capitalised(words[k].token);
            // Lower-case street lines are taken only with an unambiguous type: "12 main st".
            if ((anyLower || typeLower) && !type->second.safeInLowerCase) {
                if (type->second.yields) continue;
                return std::nullopt;
            }
            std::size_t last = k;
            // Park Drive, Spring Garden Place: a full type word may be the last street word.
            while (last + 1 < words.size() && !type->second.abbreviation && capitalised(words[last + 1].token)) {
                auto more = streetTypes().find(lowerOf(words[last + 1].token));
                // "Mill Creek Road", but not "Main Street Station".
                if (more == streetTypes().end() || (more->second.needsClearEnd && !type->second.needsClearEnd)) break;
                type = more;
                ++last;
            }
            // An everyday word as the type, with a common type further on: take the latter.
            if (type->second.needsClearEnd) {
                bool commonLater = false;
                for (std::size_t m = last + 1; m < words.size(); ++m) {
                    auto later = streetTypes().find(lowerOf(words[m].token));
                    commonLater = commonLater || (later != streetTypes().end() && !later->second.yields && isWord(words[m].token));
                }
                if (commonLater) {
                    k = last;
                    continue;
                }
            }
            std::size_t typeToken = words[last].token;
            std::size_t next = typeToken + 1;
            if (!endsCleanly(next)) return std::nullopt;
            StreetEnd e{next, t_[typeToken].range.upper, type->second.needsClearEnd};
            return withDirection(e);
        }
        return std::nullopt;
    }

    // "6028 A Street": a lone capital letter is a street name, not the article.
    bool isCapitalLetter(std::size_t i) const {
        std::u16string_view w = textOf(i);
        return w.size() == 1 && w[0] >= u'A' && w[0] <= u'Z';
    }

    // "E", "NW", "N." or "North" before a street name.
    bool isDirectionPrefix(std::size_t i) const {
        if (!isWord(i) || !directions().count(lowerOf(i))) return false;
        std::u16string_view w = textOf(i);
        return w.size() <= 2 ? isUppercaseText(w) : capitalised(i);
    }

    // "Route 66", "State Highway 9W", "County Road 12".
    std::optional<StreetEnd> routeStreet(std::size_t j) const {
        std::size_t prefixes = 0;
        bool county = false;
        while (prefixes < 2 && capitalised(j) && isShortGap(j + 1)) {
            const std::string& lower = lowerOf(j);
            if (routeWords().count(lower) || ((lower == "road" || lower == "rd") && county)) break;
            if (isStopWord(j)) return std::nullopt;
            county = lower == "county" || lower == "state" || lower == "farm" || lower == "forest";
            ++prefixes;
            j += 2;
        }
        if (!capitalised(j)) return std::nullopt;
        const std::string& lower = lowerOf(j);
        if (!routeWords().count(lower) && !((lower == "road" || lower == "rd") && county)) return std::nullopt;
        if (!isShortGap(j + 1) || !isKind(j + 2, TokenKind::number) || t_[j + 2].digits == 0) return std::nullopt;
        if (t_[j + 2].range.length() - t_[j + 2].digits > 1 || !endsCleanly(j + 3)) return std::nullopt;
        return withDirection({j + 3, t_[j + 2].range.upper});
    }

    // An optional direction after the street type: "Main St NW", "Main St. N".
    std::optional<StreetEnd> withDirection(StreetEnd e) const {
        std::size_t j = e.next;
        std::size_t dot = isPunct(j, '.') ? 1 : 0;
        if (!isShortGap(j + dot) || !isWord(j + dot + 1)) return e;
        std::size_t d = j + dot + 1;
        const std::string& lower = lowerOf(d);
        if (!directions().count(lower)) return e;
        std::u16string_view w = textOf(d);
        bool letters = w.size() <= 2;
        if (letters ? !isUppercaseText(w) : !capitalised(d)) return e;
        std::size_t after = d + 1;
        if (!endsCleanly(after)) return e;
        // A spelled-out direction counts only where the line clearly ends: North Springfield is a city.
        if (!letters && !(after >= t_.size() || isPunct(after, ',') ||
                          (isKind(after, TokenKind::space) && t_[after].newlines > 0)))
            return e;
        return StreetEnd{after, t_[after - 1].range.upper, e.needsClearEnd};
    }

    // ", Apt 4B", " Suite #200", " #5", " Unit B-2".
    std::optional<StreetEnd> unitAfter(std::size_t j) const {
        std::size_t k = j;
        if (isPunct(k, '.') && (isPunct(k + 1, ',') || isKind(k + 1, TokenKind::space))) ++k;  // "St., Apt 3"
        if (isPunct(k, ',')) ++k;
        if (isKind(k, TokenKind::space)) {
            if (!isLineGap(k, false)) return std::nullopt;
            ++k;
        }
        if (k == j) return std::nullopt;
        if (isWord(k) && unitWords().count(lowerOf(k))) {
            ++k;
            if (isPunct(k, '.')) ++k;
            if (isShortGap(k)) ++k;
            if (isPunct(k, '#')) {
                ++k;
                if (isShortGap(k)) ++k;
            }
        } else if (isPunct(k, '#')) {
            ++k;
            if (isShortGap(k)) ++k;
        } else {
            return std::nullopt;
        }
        std::optional<std::size_t> id = unitIdentifier(k);
        if (!id) return std::nullopt;
        return StreetEnd{*id, t_[*id - 1].range.upper};
    }

    bool isUnitPiece(std::size_t k) const {
        if (isKind(k, TokenKind::number)) return t_[k].range.length() <= 8;
        if (!isWord(k)) return false;
        std::u16string_view w = textOf(k);
        return w.size() == 1 || (w.size() <= 4 && isUppercaseText(w));
    }

    // The unit's own number or letter; the token after it.
    std::optional<std::size_t> unitIdentifier(std::size_t k) const {
        if (!isUnitPiece(k)) return std::nullopt;
        std::size_t end = k + 1;
        if (isPunct(end, '-') && isUnitPiece(end + 1)) end += 2;
        if (!endsCleanly(end)) return std::nullopt;
        return end;
    }

    // ---- City, state and ZIP ----

    struct Tail {
        std::optional<Range> city, state, zip;
        std::size_t end;   // UTF-16 end of the last component
        std::size_t next;  // token after it
    };

    // The separator between the street line and the city: spaces, a comma, one line break.
    std::optional<std::size_t> separatorAfter(std::size_t j) const {
        std::size_t k = j;
        if (isPunct(k, '.') && !isKind(k + 1, TokenKind::space) && !isPunct(k + 1, ',')) return std::nullopt;
        if (isPunct(k, '.')) ++k;
        std::size_t newlines = 0;
        if (isKind(k, TokenKind::space)) {
            if (!isLineGap(k, true)) return std::nullopt;
            newlines += t_[k].newlines;
            ++k;
        }
        if (isPunct(k, ',')) {
            ++k;
            if (isKind(k, TokenKind::space)) {
                if (!isLineGap(k, true) || newlines + t_[k].newlines > 1) return std::nullopt;
                ++k;
            }
        }
        if (k == j) return std::nullopt;
        return k;
    }

    // The state at token j (code or name); the token after it.
    std::optional<std::size_t> stateAt(std::size_t j) const {
        if (!isWord(j)) return std::nullopt;
        std::u16string_view w = textOf(j);
        if (w.size() == 2) {
            std::string code(w.begin(), w.end());
            if (w[0] < 0x80 && w[1] < 0x80 && stateCodes().count(code)) return j + 1;
            return std::nullopt;
        }
        // D.C.
        if (w == u"D" && isPunct(j + 1, '.') && isWord(j + 2) && textOf(j + 2) == u"C" && isPunct(j + 3, '.'))
            return j + 4;
        if (!capitalised(j)) return std::nullopt;
        auto [from, to] = stateNames().equal_range(lowerOf(j));
        for (auto it = from; it != to; ++it) {
            const std::vector<std::string>& name = it->second;
            std::size_t k = j;
            bool ok = true;
            for (std::size_t n = 0; n < name.size() && ok; ++n) {
                if (n > 0) {
                    if (!isShortGap(k)) { ok = false; break; }
                    ++k;
                }
                ok = isWord(k) && lowerOf(k) == name[n] && (n == 0 || capitalised(k) || name[n] == "of");
                ++k;
            }
            if (ok) return k;
        }
        return std::nullopt;
    }

    // A five-digit ZIP, optionally +4, after the state: its first token and the token after it.
    std::optional<std::pair<std::size_t, std::size_t>> zipAt(std::size_t j) const {
        std::size_t k = j;
        if (isPunct(k, ',')) ++k;
        if (!isKind(k, TokenKind::space) || t_[k].newlines > 0 || t_[k].range.length() > 3) return std::nullopt;
        ++k;
        if (!isKind(k, TokenKind::number) || t_[k].digits != 5 || t_[k].range.length() != 5) return std::nullopt;
        std::size_t end = k + 1;
        // The extension's hyphen may be a typographic one; the restorer reads the same three.
        auto hyphen = [&](std::size_t i) {
            return isKind(i, TokenKind::punct) && restoreForms::isZipHyphen(t_[i].ch);
        };
        if (hyphen(end) && isKind(end + 1, TokenKind::number) && t_[end + 1].digits == 4 &&
            t_[end + 1].range.length() == 4)
            end += 2;
        if (isKind(end, TokenKind::word) || isKind(end, TokenKind::number) || hyphen(end)) return std::nullopt;
        return std::make_pair(k, end);
    }

    // "d'Alene" in Coeur d'Alene.
    bool elidedCapitalised(std::size_t i) const {
        std::u16string_view w = textOf(i);
        return w.size() >= 3 && w[0] == u'd' && isApostrophe(w[1]) && text::isUppercaseScalar(text::codePointAt(w, 2));
    }

    bool isCityWord(std::size_t i) const {
        return (capitalised(i) || (isWord(i) && elidedCapitalised(i))) && !isStopWord(i) && t_[i].range.length() >= 2 &&
               std::none_of(s_.begin() + t_[i].range.lower, s_.begin() + t_[i].range.upper,
                            [](char16_t c) { return c >= '0' && c <= '9'; });
    }

    // City then state (then ZIP) from token j; with needZIP, the ZIP must be there.
    std::optional<Tail> cityStateZip(std::size_t j, bool needZIP) const {
        struct CityWord {
            std::size_t token, after;
        };
        BoundedList<CityWord, 4> words;
        std::size_t k = j;
        auto joins = [&](std::size_t i) {  // "The Villages", "Fond du Lac"
            std::u16string_view w = textOf(i);
            bool lead = words.empty() ? w == u"The"
                                      : (w == u"du" || w == u"de" || w == u"del" || w == u"des" || w == u"la");
            return lead && isShortGap(i + 1) && isCityWord(i + 2);
        };
        while (words.size() < 4 && (isCityWord(k) || joins(k))) {
            std::size_t after = k + 1;
            if (textOf(k).size() <= 3 && isPunct(after, '.') && isShortGap(after + 1)) ++after;  // St. Louis
            words.push_back({k, after});
            if (isPunct(after, '/') && isCityWord(after + 1)) {  // "Louisville/Jefferson County"
                k = after + 1;
                continue;
            }
            if (!isShortGap(after)) break;
            k = after + 1;
        }
        for (std::size_t c = std::min<std::size_t>(words.size(), 3); c >= 1; --c) {
            std::size_t afterCity = words[c - 1].after;
            // Without a comma the state is the next word; after a comma, the word past it.
            std::size_t stateStart = c < words.size() ? words[c].token : afterCity;
            std::size_t cityEnd = words[c - 1].token;
            if (c == words.size()) {
                // "San Buenaventura (Ventura)"
                if (isShortGap(stateStart) && isPunct(stateStart + 1, '(') && isCityWord(stateStart + 2) &&
                    isPunct(stateStart + 3, ')')) {
                    cityEnd = stateStart + 3;
                    stateStart += 4;
                }
                if (isPunct(stateStart, ',')) ++stateStart;
                if (isKind(stateStart, TokenKind::space) && t_[stateStart].newlines == 0 &&
                    t_[stateStart].range.length() <= 3)
                    ++stateStart;
                if (stateStart == afterCity) continue;
            }
            if (auto tail = stateAndZip(stateStart, needZIP)) {
                tail->city = Range{t_[j].range.lower, t_[cityEnd].range.upper};
                return tail;
            }
        }
        return std::nullopt;
    }

    std::optional<Tail> stateAndZip(std::size_t j, bool needZIP) const {
        std::optional<std::size_t> afterState = stateAt(j);
        if (!afterState) return std::nullopt;
        Tail tail;
        tail.state = Range{t_[j].range.lower, t_[*afterState - 1].range.upper};
        if (auto zip = zipAt(*afterState)) {
            tail.zip = Range{t_[zip->first].range.lower, t_[zip->second - 1].range.upper};
            tail.end = tail.zip->upper;
            tail.next = zip->second;
            return tail;
        }
        if (needZIP) return std::nullopt;
        // A state code without a ZIP must end its line: "Springfield, IL", not "Springfield IL-based".
        if (!endsCleanly(*afterState) || isPunct(*afterState, '-')) return std::nullopt;
        tail.end = tail.state->upper;
        tail.next = *afterState;
        return tail;
    }

    std::optional<Tail> tailAfter(std::size_t j, bool needZIP) const {
        std::optional<std::size_t> k = separatorAfter(j);
        if (!k) return std::nullopt;
        if (auto t = cityStateZip(*k, needZIP)) return t;
        // A state without a city counts only with its ZIP: "12 Main St, IL 62704".
        return stateAndZip(*k, true);
    }

    // ---- Addresses without a street ----

    // "PO Box 12, Springfield, IL 62704": the box itself is not a street.
    std::optional<std::pair<AddressMatch, std::size_t>> postOfficeBox(std::size_t i) const {
        std::size_t k = i;
        std::string w = lowerOf(k);
        if (w == "p" && isPunct(k + 1, '.') && isWord(k + 2) && lowerOf(k + 2) == "o") {
            k += 3;
            if (isPunct(k, '.')) ++k;
            if (isShortGap(k)) ++k;
        } else if (w == "po") {
            k += 1;
            if (isPunct(k, '.')) ++k;
            if (isShortGap(k)) ++k;
        } else if (w == "post" && isShortGap(k + 1) && lowerOf(k + 2) == "office" && isShortGap(k + 3)) {
            k += 4;
        }
        if (!isWord(k) || lowerOf(k) != "box" || !isShortGap(k + 1) || !isKind(k + 2, TokenKind::number))
            return std::nullopt;
        if (t_[k + 2].digits == 0 || t_[k + 2].range.length() > 10) return std::nullopt;
        std::optional<Tail> tail = tailAfter(k + 3, false);
        if (!tail) return std::nullopt;
        AddressMatch m;
        m.range = Range{t_[i].range.lower, tail->end};
        m.city = tail->city;
        m.state = tail->state;
        m.zip = tail->zip;
        return std::make_pair(m, tail->next);
    }

    // "Springfield, IL 62704" standing alone (the second line of an address).
    std::optional<std::pair<AddressMatch, std::size_t>> cityLine(std::size_t i) const {
        std::optional<Tail> tail = cityStateZip(i, true);
        if (!tail) return std::nullopt;
        AddressMatch m;
        m.range = Range{t_[i].range.lower, tail->end};
        m.city = tail->city;
        m.state = tail->state;
        m.zip = tail->zip;
        return std::make_pair(m, tail->next);
    }
};

bool isASCIIAlnum(char16_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// A quick test that passes every text the scanner could find an address in: each form
// needs a house number followed by a space, a five-digit ZIP after a state (so after some
// letter), or a post-office box. Most cells (dates, amounts, ids, ZIP codes alone, plain
// prose) fail it and are never tokenised.
bool mayHoldAddress(std::u16string_view s) {
    const std::size_t n = s.size();
    bool letter = false;  // an ASCII letter or any character beyond ASCII so far
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = s[i];
        if ((c | 0x20) == 'b' && i + 2 < n && (s[i + 1] | 0x20) == 'o' && (s[i + 2] | 0x20) == 'x') return true;
        if (c >= 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) letter = true;
        if (c < '0' || c > '9') continue;
        std::size_t b = i;
        while (b < n && s[b] >= '0' && s[b] <= '9') ++b;
        std::size_t e = b;  // a number token runs on through letters
        while (e < n && isASCIIAlnum(s[e])) ++e;
        if (e > b) letter = true;
        if (b - i == 5 && e == b && letter) return true;
        if (e < n && (s[e] == ' ' || s[e] >= 0x80)) return true;
        i = e - 1;
    }
    return false;
}

}  // namespace

thread_local ScanBuffers Scanner::buffers_;

namespace AddressRecognizer {

std::vector<AddressMatch> matches(std::u16string_view text) {
    if (!mayHoldAddress(text)) return {};
    return Scanner(text).run();
}

std::vector<AddressMatch> scannedMatches(std::u16string_view text) { return Scanner(text).run(); }

}  // namespace AddressRecognizer
}  // namespace tavrel
