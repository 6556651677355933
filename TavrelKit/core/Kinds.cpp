/*
 * Names the kinds of values and columns, guesses a column's kind from its header, and finds words,
 * mail addresses and digits in UTF-16 text. A header is cut into lower-case letter runs and tested
 * against word sets in a fixed order, where the first hit decides. The word and mail readers are
 * scanners written by hand to give a pattern's matches as half-open ranges of code units, while
 * the digit and case functions work by whole characters, so marks stay with their base. Only
 * constant word sets and one buffer per thread outlive a call.
 */
#include "TavrelKit/core/Kinds.hpp"

#include "TavrelKit/text/Regex.hpp"
#include "TavrelKit/text/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <span>
#include <unordered_set>

namespace tavrel {
namespace {

struct ValueKindInfo {
    std::string_view raw;
    std::u16string_view title;
    std::u16string_view plural;
};
// Indexed by the enum value without a check, so the rows must follow the order of ValueKind. The
// raw names are what to_json writes and from_json looks up, so changing one makes stored data
// unreadable.
constexpr ValueKindInfo valueKindInfo[] = {
    {"name", u"Name", u"Names"},
    {"email", u"Email", u"Emails"},
    {"phone", u"Phone", u"Phone numbers"},
    {"address", u"Address", u"Addresses"},
};

struct ColumnKindInfo {
    std::string_view raw;
    std::u16string_view label;
};
// Bound to the order of ColumnKind in the same way, with raw names that are also stored as JSON.
constexpr ColumnKindInfo columnKindInfo[] = {
    {"auto", u"Find automatically"}, {"skip", u"Leave as is"},  {"fullName", u"Full names"},
    {"firstName", u"First names"},   {"lastName", u"Last names"}, {"email", u"Emails"},
    {"phone", u"Phone numbers"},     {"address", u"Addresses"},
};

using WordSet = std::unordered_set<std::u16string>;

// Built on first use, so it does not depend on the order in which static objects start. Entries
// must be lower case, as HeaderWords lowers the header before comparing.
const WordSet& mailWords() {
    static const WordSet s{u"email", u"mail", u"emails"};
    return s;
}
const WordSet& phoneWords() {
    static const WordSet s{u"phone", u"mobile", u"cell", u"tel", u"telephone", u"fax", u"phones"};
    return s;
}
const WordSet& addressWords() {
    static const WordSet s{u"address", u"street", u"addr", u"address1", u"address2"};
    return s;
}
// These hold back a name guess: "Company Name" contains "name" but gets no kind. Mail, phone and
// address words are tested earlier, so "Company Phone" is still a phone column.
const WordSet& nonNameWords() {
    static const WordSet s{u"company", u"business", u"organization", u"org", u"product", u"file", u"user",
                           u"username", u"account", u"brand", u"store", u"item", u"project", u"team",
                           u"domain", u"host", u"server", u"app", u"id", u"number", u"no", u"code",
                           u"date", u"status", u"type", u"notes", u"note", u"amount", u"total", u"count",
                           u"since", u"city", u"state", u"zip", u"country", u"title", u"role"};
    return s;
}
const WordSet& personRoleWords() {
    static const WordSet s{u"name", u"fullname", u"contact", u"customer", u"client", u"patient",
                           u"employee", u"owner", u"attendee", u"member", u"recipient", u"sender",
                           u"student", u"guest", u"manager", u"rep", u"agent", u"assignee"};
    return s;
}
// Not interchangeable with nonNameWords: "username" and "date" only hold back a guess, while
// "vendor" makes isNonPersonHeader true without stopping guessColumnKind.
const WordSet& nonPersonWords() {
    static const WordSet s{u"company", u"companies", u"business", u"organization", u"organisation", u"org",
                           u"brand", u"brands", u"store", u"shop", u"vendor", u"vendors", u"supplier",
                           u"suppliers", u"employer", u"firm", u"agency", u"bank", u"product", u"products",
                           u"item", u"items", u"city", u"state", u"country", u"town", u"region", u"venue",
                           u"location"};
    return s;
}

// Lower-cased header with "_" and "-" as spaces, and its set of letter runs.
struct HeaderWords {
    // Kept beside the word set for tests that cross word borders or need the whole header:
    // "E-Mail" becomes "e mail" here and the words "e" and "mail".
    std::u16string s;
    WordSet words;
    explicit HeaderWords(std::u16string_view header) : s(text::lowercased(header)) {
        std::replace(s.begin(), s.end(), u'_', u' ');
        std::replace(s.begin(), s.end(), u'-', u' ');
        for (auto& w : letterRuns(s)) words.insert(std::move(w));
    }
    bool has(std::u16string_view w) const { return words.count(std::u16string(w)) > 0; }
    bool hasAny(const WordSet& set) const {
        for (const auto& w : words)
            if (set.count(w)) return true;
        return false;
    }
    bool contains(std::u16string_view part) const { return s.find(part) != std::u16string::npos; }
};

// ASCII only, like the classes of the mail pattern. A wider test would make the hand-written
// reader disagree with it.
bool isAlnum(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }
bool isAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isLocalChar(char16_t c) {
    return isAlnum(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}
bool isHostChar(char16_t c) { return isAlnum(c) || c == u'.' || c == u'-'; }

// A host label as the pattern accepts it: alphanumerics at both ends, hyphens inside.
bool isLabel(std::u16string_view s) {
    if (s.empty() || !isAlnum(s.front()) || !isAlnum(s.back())) return false;
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return isAlnum(c) || c == u'-'; });
}

// Where the pattern's host part, starting at `from`, ends; nothing when it does not match.
// The greedy pattern takes each label as a whole dot-separated segment, as many labels as
// it can, then backs off until a segment starts with two or more letters (the top level).
std::optional<std::size_t> hostEnd(std::u16string_view t, std::size_t from) {
    // The run may take in more than the pattern would, such as a closing dot; the segments below
    // decide how much of it counts.
    std::size_t runEnd = from;
    while (runEnd < t.size() && isHostChar(t[runEnd])) ++runEnd;
    // Segment starts within [from, runEnd); kept in place unless the host has many dots.
    std::size_t dots = static_cast<std::size_t>(std::count(t.begin() + static_cast<std::ptrdiff_t>(from),
                                                            t.begin() + static_cast<std::ptrdiff_t>(runEnd), u'.'));
    std::array<std::size_t, 16> inlineStarts;
    std::vector<std::size_t> heapStarts;
    if (dots + 1 > inlineStarts.size()) heapStarts.resize(dots + 1);
    std::span<std::size_t> starts = heapStarts.empty() ? std::span<std::size_t>(inlineStarts.data(), dots + 1)
                                                       : std::span<std::size_t>(heapStarts);
    // The inline array starts out uninitialized. This line and the loop fill one start per dot
    // plus the first, which is the length of the span.
    starts[0] = from;
    for (std::size_t i = from, k = 1; i < runEnd; ++i)
        if (t[i] == u'.') starts[k++] = i + 1;
    auto segment = [&](std::size_t k) {
        std::size_t b = starts[k];
        // A segment stops before the dot that precedes the next start, and the last one stops at
        // the end of the run.
        std::size_t e = k + 1 < starts.size() ? starts[k + 1] - 1 : runEnd;
        return t.substr(b, e - b);
    };
    // The first segment must be a whole label, since the pattern needs a dot right after it:
    // "ab-.com" fails here.
    if (!isLabel(segment(0))) return std::nullopt;
    std::size_t maxReps = 0;
    while (1 + maxReps < starts.size() && isLabel(segment(1 + maxReps))) ++maxReps;
    // Counts down to 0 inclusive with an unsigned counter. For "example.com." the segments are
    // "example", "com" and an empty one, so maxReps is 1. The empty segment is tried first and has
    // no letters, then "com" matches, and the closing dot is left out.
    for (std::size_t reps = maxReps + 1; reps-- > 0;) {
        std::size_t k = reps + 1;  // the top-level segment
        // Happens when all later segments were taken as labels: in "a.com" nothing is left after
        // "com", so the next round uses "com" itself.
        if (k >= starts.size()) continue;
        std::u16string_view tld = segment(k);
        std::size_t letters = 0;
        while (letters < tld.size() && isAlpha(tld[letters])) ++letters;
        // The match ends after the letters even if the segment goes on: "x.com-1" ends after
        // "com".
        if (letters >= 2) return starts[k] + letters;
    }
    return std::nullopt;
}

// Keeps or drops whole graphemes, so a combining mark shares the fate of its base. There is one
// more boundary than there are characters, hence the i + 1 in the loop.
template <class Keep>
std::u16string keepCharacters(std::u16string_view s, Keep keep) {
    std::u16string out;
    auto b = text::graphemeBoundaries(s);
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        std::u16string_view c = s.substr(b[i], b[i + 1] - b[i]);
        if (keep(c)) out.append(c);
    }
    return out;
}

// Characters compare by their scalars, so "0"…"9" also holds "5" followed by marks (not "9" with marks).
bool isDigitCharacter(std::u16string_view c) {
    if (c.empty()) return false;
    char16_t first = c[0];
    if (first >= u'0' && first <= u'8') return true;
    // "9" followed by a mark sorts after plain "9", and so falls outside the closed range.
    return c == u"9";
}

}  // namespace

// emailMatches, hostEnd and the character tests above read this grammar by hand, so a change here
// needs the same change there.
const char16_t* const emailPatternSource =
    u"[A-Za-z0-9._%+\\-]+@[A-Za-z0-9](?:[A-Za-z0-9\\-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9\\-]*[A-Za-z0-9])?)*\\.[A-Za-z]{2,}";

std::string_view rawValue(ValueKind kind) { return valueKindInfo[static_cast<int>(kind)].raw; }
std::u16string_view title(ValueKind kind) { return valueKindInfo[static_cast<int>(kind)].title; }
std::u16string_view pluralTitle(ValueKind kind) { return valueKindInfo[static_cast<int>(kind)].plural; }
// The comparison is exact, including case, and an unknown name gives nothing, which from_json
// turns into an error.
std::optional<ValueKind> valueKindFromRaw(std::string_view raw) {
    for (ValueKind k : allValueKinds)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

std::string_view rawValue(ColumnKind kind) { return columnKindInfo[static_cast<int>(kind)].raw; }
std::u16string_view label(ColumnKind kind) { return columnKindInfo[static_cast<int>(kind)].label; }
std::optional<ColumnKind> columnKindFromRaw(std::string_view raw) {
    for (ColumnKind k : allColumnKinds)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

// The order of the tests is the rule: contact details win over words that rule out a name, and
// those win over the name tests. "Customer Address" is thus an address column although "customer"
// is a role word.
std::optional<ColumnKind> guessColumnKind(std::u16string_view header) {
    HeaderWords h(header);
    if (h.hasAny(mailWords()) || h.contains(u"e mail") || h.contains(u"email")) return ColumnKind::email;
    if (h.hasAny(phoneWords()) || h.contains(u"phone")) return ColumnKind::phone;
    if (h.hasAny(addressWords()) || h.contains(u"address")) return ColumnKind::address;
    if (h.hasAny(nonNameWords())) return std::nullopt;
    if (h.has(u"surname") || ((h.has(u"last") || h.has(u"family")) && h.has(u"name"))) return ColumnKind::lastName;
    // Needs the whole header to be "last", so that "Last visit" does not become a name column.
    if (h.s == u"last") return ColumnKind::lastName;
    if ((h.has(u"first") || h.has(u"given")) && h.has(u"name")) return ColumnKind::firstName;
    if (h.s == u"first" || h.has(u"firstname")) return ColumnKind::firstName;
    if (h.has(u"lastname")) return ColumnKind::lastName;
    // Has to follow the first and last name tests: "name" is one of the role words, so "First
    // Name" would otherwise become a full name.
    if (h.hasAny(personRoleWords())) return ColumnKind::fullName;
    return std::nullopt;
}

bool isNonPersonHeader(std::u16string_view header) { return HeaderWords(header).hasAny(nonPersonWords()); }

// Turns the zero-based position into a spreadsheet reference: column 27, row 4 gives "AB5".
std::u16string CellRef::label() const {
    std::u16string out = columnLetters(column);
    // row + 1 in decimal without overflow at the largest index.
    std::string digits = row >= 0 ? std::to_string(static_cast<uint64_t>(row) + 1) : std::to_string(row + 1);
    for (char c : digits) out.push_back(static_cast<char16_t>(c));
    return out;
}

std::u16string CellRef::columnName(int64_t column) { return columnLetters(column); }

std::u16string columnLetters(int64_t index) {
    // A negative index has no letters, and would wrap to a huge number in the unsigned conversion
    // below.
    if (index < 0) return {};
    std::u16string out;
    uint64_t m = static_cast<uint64_t>(index) + 1;  // cannot overflow: index ≤ INT64_MAX
    // Base 26 without a zero digit, so 1 is subtracted before both the remainder and the division.
    // Index 26 starts as m = 27 and gives "A", then m = 1 gives "A" again: "AA". Letters come out
    // last first, hence the reversal.
    while (m > 0) {
        out.push_back(static_cast<char16_t>(u'A' + (m - 1) % 26));
        m = (m - 1) / 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

void to_json(nlohmann::json& j, ValueKind k) { j = std::string(rawValue(k)); }
// An unknown name throws the same type_error as a value that is not a string, so callers can
// handle both alike. k is assigned only on success.
void from_json(const nlohmann::json& j, ValueKind& k) {
    auto v = valueKindFromRaw(j.get<std::string>());
    if (!v) throw nlohmann::json::type_error::create(302, "unknown value kind", &j);
    k = *v;
}
void to_json(nlohmann::json& j, ColumnKind k) { j = std::string(rawValue(k)); }
void from_json(const nlohmann::json& j, ColumnKind& k) {
    auto v = columnKindFromRaw(j.get<std::string>());
    if (!v) throw nlohmann::json::type_error::create(302, "unknown column kind", &j);
    k = *v;
}
void to_json(nlohmann::json& j, const CellRef& c) {
    j = nlohmann::json{{"sheet", c.sheet}, {"row", c.row}, {"column", c.column}};
}
// at() throws when a member is missing. The fields are set one by one, so a failure can leave c
// partly changed.
void from_json(const nlohmann::json& j, CellRef& c) {
    c.sheet = j.at("sheet").get<int64_t>();
    c.row = j.at("row").get<int64_t>();
    c.column = j.at("column").get<int64_t>();
}
void to_json(nlohmann::json& j, const ColumnID& c) { j = nlohmann::json{{"sheet", c.sheet}, {"column", c.column}}; }
void from_json(const nlohmann::json& j, ColumnID& c) {
    c.sheet = j.at("sheet").get<int64_t>();
    c.column = j.at("column").get<int64_t>();
}

namespace {

// Whether a letter (general category L) starts at i; `next` receives the index after it.
inline bool letterAt(std::u16string_view s, std::size_t i, std::size_t& next) {
    char16_t c = s[i];
    if (c < 0x80) {
        next = i + 1;
        // Setting bit 0x20 folds upper case onto lower, and the cast makes anything below "a" wrap
        // to a large number, so one comparison checks both ends. "[" becomes 0x7B, which gives 26
        // and just fails.
        return static_cast<char16_t>((c | 0x20) - u'a') < 26;
    }
    return text::isLetterCategory(text::codePointAt(s, i, &next));
}

}  // namespace

// The word pattern read by hand: letters, then any run of ' ’ or - each followed by letters.
// Greedy matching never has to give anything back, so the first reading is the pattern's.
void appendWordRanges(std::u16string_view text, std::vector<Range>& out) {
    const std::size_t n = text.size();
    std::size_t i = 0, next = 0;
    while (i < n) {
        // Runs of ASCII characters that are no letters are passed over in one go.
        if (text[i] < 0x80 && static_cast<char16_t>((text[i] | 0x20) - u'a') >= 26) {
            ++i;
            continue;
        }
        if (!letterAt(text, i, next)) {
            // letterAt sets next even when it finds no letter, so a surrogate pair is stepped over
            // whole.
            i = next;
            continue;
        }
        const std::size_t start = i;
        i = next;
        for (;;) {
            while (i < n && text[i] < 0x80 && static_cast<char16_t>((text[i] | 0x20) - u'a') < 26) ++i;
            while (i < n && letterAt(text, i, next)) i = next;
            // At the end of the text 0 stands in for a character and matches no joiner.
            char16_t c = i < n ? text[i] : 0;
            // A joiner counts only with a letter right after it: "O'Neil-" gives one range that
            // ends before the hyphen, and two apostrophes in a row split a word.
            if ((c == u'\'' || c == u'\u2019' || c == u'-') && i + 1 < n && letterAt(text, i + 1, next)) {
                i = next;
                continue;
            }
            break;
        }
        out.push_back(Range{start, i});
    }
}

// Cuts after the fifth ASCII digit and keeps what stands between the digits: "12345-6789" gives
// "12345" and "123 45-67" gives "123 45". With fewer than five digits the text comes back whole.
// The result is a view into the caller's text.
std::u16string_view zipFive(std::u16string_view zip) {
    std::size_t digits = 0;
    for (std::size_t i = 0; i < zip.size(); ++i)
        if (zip[i] >= u'0' && zip[i] <= u'9' && ++digits == 5) return zip.substr(0, i + 1);
    return zip;
}

std::vector<WordToken> wordTokens(std::u16string_view text) {
    thread_local std::vector<Range> ranges;  // reused: no allocation for the ranges of each text
    // Needed because appendWordRanges adds to the list and the buffer still holds the previous
    // text's ranges.
    ranges.clear();
    appendWordRanges(text, ranges);
    std::vector<WordToken> out;
    out.reserve(ranges.size());
    for (Range r : ranges) out.push_back({r, std::u16string(text.substr(r.lower, r.length()))});
    if (ranges.capacity() > 4096) std::vector<Range>().swap(ranges);  // a long text's room is not kept
    return out;
}

std::vector<Range> emailMatches(std::u16string_view t) {
    std::vector<Range> out;
    std::size_t searchFrom = 0;  // where the pattern's next search would start
    for (std::size_t at = t.find(u'@'); at != std::u16string_view::npos; at = t.find(u'@', at + 1)) {
        std::size_t start = at;
        while (start > searchFrom && isLocalChar(t[start - 1])) --start;
        if (start == at) continue;  // empty local part
        if (auto end = hostEnd(t, at + 1)) {
            out.push_back(Range{start, *end});
            searchFrom = *end;
        }
    }
    return out;
}

// Digits, spaces and punctuation end a run and are dropped, so "address1" gives "address".
std::vector<std::u16string> letterRuns(std::u16string_view s) {
    std::vector<std::u16string> out;
    auto b = text::graphemeBoundaries(s);
    std::u16string current;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        std::u16string_view c = s.substr(b[i], b[i + 1] - b[i]);
        if (text::characterIsLetter(c)) {
            current.append(c);
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            // A moved-from string has no guaranteed value, so it is emptied before the next run
            // begins.
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::u16string digitsOnly(std::u16string_view s) { return keepCharacters(s, isDigitCharacter); }

// Pours the characters of `digits` into the digit places of the template and keeps its other
// characters: "1234" in "(00) 0-0" gives "(12) 3-4". It does not check that `digits` holds digits.
std::optional<std::u16string> layoutDigits(std::u16string_view digits, std::u16string_view templateText) {
    auto db = text::graphemeBoundaries(digits);
    auto tb = text::graphemeBoundaries(templateText);
    std::size_t templateDigits = 0;
    for (std::size_t i = 0; i + 1 < tb.size(); ++i)
        if (isDigitCharacter(templateText.substr(tb[i], tb[i + 1] - tb[i]))) ++templateDigits;
    // The counts must agree exactly, which also keeps db[next + 1] in bounds in the loop below.
    if (db.size() - 1 != templateDigits) return std::nullopt;
    std::u16string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i + 1 < tb.size(); ++i) {
        std::u16string_view c = templateText.substr(tb[i], tb[i + 1] - tb[i]);
        if (isDigitCharacter(c)) {
            out.append(digits.substr(db[next], db[next + 1] - db[next]));
            ++next;
        } else {
            out.append(c);
        }
    }
    return out;
}

// Follows the model only when its letters are all of one case: "ANNA" turns "Marie" into "MARIE",
// "anna" into "marie", and "Anna" leaves it alone.
std::u16string matchCase(std::u16string_view replacement, std::u16string_view model) {
    std::u16string letters;
    std::size_t count = 0;
    auto b = text::graphemeBoundaries(model);
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
        std::u16string_view c = model.substr(b[i], b[i + 1] - b[i]);
        if (text::characterIsLetter(c)) {
            letters.append(c);
            ++count;
        }
    }
    // A single letter cannot tell a capitalized word from one all in capitals, so the replacement
    // stays as it is.
    if (count < 2) return std::u16string(replacement);
    std::u16string upper = text::uppercased(letters), lower = text::lowercased(letters);
    // Compared canonically, so composed and decomposed spellings of a letter do not count as a
    // change of case. Letters of a script without case equal both forms, and neither branch below
    // applies.
    bool isUpper = text::canonicallyEqual(letters, upper), isLower = text::canonicallyEqual(letters, lower);
    if (isUpper && !isLower) return text::uppercased(replacement);
    if (isLower && !isUpper) return text::lowercased(replacement);
    return std::u16string(replacement);
}

}  // namespace tavrel
