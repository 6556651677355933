#include "TavrelKit/restore/RestorerFast.hpp"

#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/core/Parallel.hpp"
#include "TavrelKit/core/RestoreForms.hpp"
#include "TavrelKit/text/Regex.hpp"
#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace tavrel::restoring {
namespace {

using text::isASCII;

bool isASCIIUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool isASCIILower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool isASCIIDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
char16_t asciiLower(char16_t c) { return isASCIIUpper(c) ? static_cast<char16_t>(c + 32) : c; }

// The ASCII members of a Unicode property, read from the property once, so that the
// shortcuts below cannot drift from the general forms they stand for.
template <bool (*property)(char32_t)>
bool asciiHas(char16_t c) {
    static const std::array<bool, 128> table = [] {
        std::array<bool, 128> t{};
        for (char32_t c = 0; c < 128; ++c) t[c] = property(c);
        return t;
    }();
    return table[c];
}

// Separated by runs of `isSeparator`, dropped `isDropped`, joined by one space, lower-cased:
// collapsed(lowered(...)) for ASCII, where every character is one code unit (a CR LF pair is
// one character, but both halves are white space, so splitting at each gives the same pieces).
template <class Separator, class Dropped>
void collapsedLower(std::u16string_view t, std::u16string& out, Separator isSeparator, Dropped isDropped) {
    bool pending = false;
    for (char16_t c : t) {
        if (isDropped(c)) continue;
        if (isSeparator(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(u' ');
        pending = false;
        out.push_back(asciiLower(c));
    }
}

void asciiDigits(std::u16string_view t, std::u16string& out) {
    for (char16_t c : t)
        if (isASCIIDigit(c)) out.push_back(c);
}

// FNV-1a over the code units, then a final mix so that the low bits index well.
uint64_t hashOf(std::u16string_view s) {
    uint64_t h = 0xcbf29ce484222325u;
    for (char16_t c : s) h = (h ^ c) * 0x100000001b3u;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    return h;
}

std::size_t groupOf(EntryKind kind) {
    switch (kind) {
    case EntryKind::firstName:
    case EntryKind::lastName:
    case EntryKind::city: return 0;
    case EntryKind::email: return 1;
    case EntryKind::phone: return 2;
    case EntryKind::street: return 3;
    case EntryKind::zip: return 4;
    }
    return 0;
}


// Anything outside ASCII may be a digit or a letter the patterns want: the prefilters below
// let it through and leave the decision to the pattern.
bool mayBeDigit(char16_t c) { return isASCIIDigit(c) || c >= 0x80; }
bool mayBeUpper(char16_t c) { return isASCIIUpper(c) || c >= 0x80; }

// What the patterns' classes hold in ASCII, asked of the pattern engine itself once.
enum ClassBit : uint8_t { digit = 1, phoneSeparator = 2, wordChar = 4, letter = 8, upper = 16, number = 32 };

uint8_t classes(char16_t c) {
    static const std::array<uint8_t, 128> table = [] {
        const std::pair<ClassBit, const char16_t*> sets[] = {
            {digit, u"\\d"}, {phoneSeparator, u"[\\s.\\-\\u2010\\u2011\\u2013]"}, {wordChar, u"\\w"},
            {letter, u"\\p{L}"}, {upper, u"\\p{Lu}"}, {number, u"\\p{N}"},
        };
        std::array<uint8_t, 128> t{};
        for (const auto& [bit, source] : sets) {
            const regex::Pattern pattern(source, regex::none, "TavrelKit/restore/RestorerFast");
            for (char16_t c = 0; c < 128; ++c)
                if (pattern.matchesWhole(std::u16string_view(&c, 1))) t[c] |= bit;
        }
        return t;
    }();
    return table[c];
}

bool is(std::u16string_view t, std::size_t i, uint8_t bits) { return i < t.size() && (classes(t[i]) & bits) != 0; }
bool isChar(std::u16string_view t, std::size_t i, char16_t c) { return i < t.size() && t[i] == c; }

// The phone pattern from "555" on: [\s.\-]?555[\s.\-]?01\d{2}(?!\d), each optional part
// tried first present, as the engine does.
std::optional<std::size_t> phoneTail(std::u16string_view t, std::size_t i) {
    for (bool sep1 : {true, false}) {
        std::size_t j = i;
        if (sep1 && !is(t, j++, phoneSeparator)) continue;
        if (t.substr(std::min(j, t.size()), 3) != u"555") continue;
        j += 3;
        for (bool sep2 : {true, false}) {
            std::size_t k = j;
            if (sep2 && !is(t, k++, phoneSeparator)) continue;
            if (isChar(t, k, u'0') && isChar(t, k + 1, u'1') && is(t, k + 2, digit) && is(t, k + 3, digit) &&
                !is(t, k + 4, digit))
                return k + 4;
        }
    }
    return std::nullopt;
}

// The area code part, (?:\(\d{3}\)|\d{3})?, then the rest.
std::optional<std::size_t> phoneAfterCountry(std::u16string_view t, std::size_t i) {
    if (isChar(t, i, u'(') && is(t, i + 1, digit) && is(t, i + 2, digit) && is(t, i + 3, digit) && isChar(t, i + 4, u')'))
        if (auto end = phoneTail(t, i + 5)) return end;
    if (is(t, i, digit) && is(t, i + 1, digit) && is(t, i + 2, digit))
        if (auto end = phoneTail(t, i + 3)) return end;
    return phoneTail(t, i);
}

// A match of the whole phone pattern starting at s: (?<![\d])(?:\+?1[\s.\-]?)? first.
std::optional<std::size_t> phoneAt(std::u16string_view t, std::size_t s) {
    if (s > 0 && is(t, s - 1, digit)) return std::nullopt;
    for (bool plus : {true, false}) {
        std::size_t i = s;
        if (plus && !isChar(t, i++, u'+')) continue;
        if (!isChar(t, i++, u'1')) continue;
        if (is(t, i, phoneSeparator))
            if (auto end = phoneAfterCountry(t, i + 1)) return end;
        if (auto end = phoneAfterCountry(t, i)) return end;
    }
    return phoneAfterCountry(t, s);
}

// (?<![\p{L}\p{N}])\d{2,4} \p{Lu}\p{L}+ \p{L}+\.?(?![\p{L}\p{N}]) at s. Only the period can be
// given back: a shorter run of digits or letters leaves one where a space or the end must be.
std::optional<std::size_t> streetAt(std::u16string_view t, std::size_t s) {
    if (s > 0 && is(t, s - 1, letter | number)) return std::nullopt;
    std::size_t j = s;
    while (is(t, j, digit)) ++j;
    if (j - s < 2 || j - s > 4 || !isChar(t, j++, u' ') || !is(t, j++, upper) || !is(t, j, letter)) return std::nullopt;
    while (is(t, j, letter)) ++j;
    if (!isChar(t, j++, u' ') || !is(t, j, letter)) return std::nullopt;
    while (is(t, j, letter)) ++j;
    if (isChar(t, j, u'.') && !is(t, j + 1, letter | number)) return j + 1;
    if (!is(t, j, letter | number)) return j;
    return std::nullopt;
}

// Whether a state as the ZIP pattern writes it ends at e in an ASCII text: two capitals,
// "D.C." or a state's name in any case, each after a word boundary.
bool stateEndsAt(std::u16string_view t, std::size_t e) {
    auto boundaryBefore = [&](std::size_t start) { return start == 0 || !is(t, start - 1, wordChar); };
    if (e >= 2 && isASCIIUpper(t[e - 2]) && isASCIIUpper(t[e - 1]) && boundaryBefore(e - 2)) return true;
    if (e >= 4 && t.substr(e - 4, 4) == u"D.C." && boundaryBefore(e - 4)) return true;
    for (const char* name : restoreForms::stateNames()) {
        // Backwards over the name: its letters in any case, each space one or two spaces.
        std::size_t at = e;
        bool ok = true;
        for (std::size_t n = std::char_traits<char>::length(name); n-- > 0 && ok;) {
            if (name[n] != ' ') {
                ok = at > 0 && asciiLower(t[at - 1]) == static_cast<char16_t>(name[n]);
                --at;
                continue;
            }
            // Greedy or not, a run of one or two spaces is taken whole: a third can only precede
            // a letter of the name in no text.
            std::size_t spaces = 0;
            while (spaces < 2 && at > 0 && t[at - 1] == u' ') ++spaces, --at;
            ok = spaces > 0;
        }
        if (ok && boundaryBefore(at)) return true;
    }
    return false;
}

// (?<=(?:\b[A-Z]{2}|\bD\.C\.|\b(?i:names)),?[\t\p{Zs}]{1,3})\d{5}(?:-\d{4})?(?!\d) at s, in ASCII
// where the only spaces of the class are " " and the tab.
std::optional<std::size_t> zipAt(std::u16string_view t, std::size_t s) {
    bool after = false;
    for (std::size_t spaces = 1; spaces <= 3 && !after && s >= spaces; ++spaces) {
        const char16_t c = t[s - spaces];
        if (c != u' ' && c != u'\t') break;
        const std::size_t e = s - spaces;
        after = stateEndsAt(t, e) || (e > 0 && t[e - 1] == u',' && stateEndsAt(t, e - 1));
    }
    if (!after) return std::nullopt;
    for (std::size_t i = 0; i < 5; ++i)
        if (!is(t, s + i, digit)) return std::nullopt;
    std::size_t e = s + 5;
    if (isChar(t, e, u'-') && is(t, e + 1, digit) && is(t, e + 2, digit) && is(t, e + 3, digit) && is(t, e + 4, digit) &&
        !is(t, e + 5, digit))
        return e + 5;
    if (!is(t, e, digit)) return e;
    return std::nullopt;
}

// Every leftmost match, the next search starting where a match ends, as the engine goes.
template <class At>
void eachLeftmost(std::u16string_view t, std::vector<Range>& out, At at) {
    for (std::size_t s = 0; s < t.size();) {
        if (auto end = at(s)) {
            out.push_back(Range{s, *end});
            s = *end;
        } else {
            ++s;
        }
    }
}

}  // namespace

bool phoneMatches(std::u16string_view t, std::vector<Range>& out) {
    out.clear();
    if (!isASCII(t)) return false;
    // A match holds its "555" at most nine units after its start: only starts that close before
    // one are tried, in text order.
    constexpr std::size_t reach = 12;
    for (std::size_t from = 0;;) {
        std::size_t anchor = t.find(u"555", from);
        if (anchor == std::u16string_view::npos) break;
        std::size_t s = std::max(from, anchor >= reach ? anchor - reach : 0);
        std::optional<std::size_t> end;
        for (; s <= anchor && !(end = phoneAt(t, s)); ++s) {
        }
        if (end) {
            out.push_back(Range{s, *end});
            from = *end;
        } else {
            from = anchor + 1;
        }
    }
    return true;
}

bool streetMatches(std::u16string_view t, std::vector<Range>& out) {
    out.clear();
    if (!isASCII(t)) return false;
    eachLeftmost(t, out, [&](std::size_t s) { return is(t, s, digit) ? streetAt(t, s) : std::nullopt; });
    return true;
}

bool zipMatches(std::u16string_view t, std::vector<Range>& out) {
    out.clear();
    if (!isASCII(t)) return false;
    eachLeftmost(t, out, [&](std::size_t s) { return is(t, s, digit) ? zipAt(t, s) : std::nullopt; });
    return true;
}

void normalKey(std::u16string_view t, EntryKind kind, std::u16string& out) {
    out.clear();
    if (!isASCII(t)) {
        out = canonicalKey(ProjectKey::normalized(t, kind));
        return;
    }
    auto never = [](char16_t) { return false; };
    switch (kind) {
    case EntryKind::firstName:
    case EntryKind::lastName:
    case EntryKind::city: collapsedLower(t, out, asciiHas<text::isWhitespaceScalar>, never); return;
    case EntryKind::street:
        collapsedLower(
            t, out, [](char16_t c) { return c == u',' || asciiHas<text::isWhitespaceScalar>(c); },
            [](char16_t c) { return c == u'.'; });
        return;
    case EntryKind::email: {
        std::size_t b = 0, e = t.size();
        while (b < e && asciiHas<text::isWhitespaceOrNewline>(t[b])) ++b;
        while (e > b && asciiHas<text::isWhitespaceOrNewline>(t[e - 1])) --e;
        for (char16_t c : t.substr(b, e - b)) out.push_back(asciiLower(c));
        return;
    }
    case EntryKind::phone:
        asciiDigits(t, out);
        if (out.size() == 11 && out[0] == u'1') out.erase(0, 1);
        return;
    case EntryKind::zip:
        asciiDigits(t, out);
        if (out.size() > 5) out.resize(5);
        return;
    }
}

namespace {
constexpr std::size_t recordHeader = 8;  // four 32-bit numbers in UTF-16 units

void append32(std::u16string& s, uint32_t v) {
    s.push_back(static_cast<char16_t>(v & 0xFFFF));
    s.push_back(static_cast<char16_t>(v >> 16));
}
uint32_t read32(const char16_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 16; }
}  // namespace

bool hasSeveralWords(std::u16string_view standIn) {
    return std::any_of(standIn.begin(), standIn.end(),
                       [](char16_t c) { return restoreForms::isZipHyphen(c) || text::isWhitespaceOrNewline(c); });
}

StandInIndex::Record StandInIndex::Table::record(uint32_t at) const {
    const char16_t* p = text.data() + at;
    Record r{read32(p), read32(p + 2), read32(p + 4), read32(p + 6), {}, {}};
    r.normal = std::u16string_view(p + recordHeader, r.normalLength);
    r.real = std::u16string_view(p + recordHeader + r.normalLength, r.realLength);
    return r;
}

std::size_t StandInIndex::Table::locate(std::u16string_view normal, uint64_t hash) const {
    // At most two thirds full, so an empty slot ends every probe.
    const std::size_t mask = buckets.size() - 1;
    const auto check = static_cast<uint32_t>(hash >> 32);
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const Slot& slot = buckets[i];
        if (slot.record == 0) return i;
        if (slot.check == check && record(slot.record - 1).normal == normal) return i;
    }
}

void StandInIndex::Table::reserve(std::size_t records, std::size_t units) {
    std::size_t slots = std::max<std::size_t>(16, buckets.size());
    while (3 * records > 2 * slots) slots *= 2;
    if (slots > buckets.size()) {
        std::vector<Slot> old(slots);
        old.swap(buckets);
        for (const Slot& slot : old)
            if (slot.record != 0) buckets[locate(record(slot.record - 1).normal, hashOf(record(slot.record - 1).normal))] = slot;
    }
    if (units > 0) text.reserve(text.size() + recordHeader * records + units);
}

void StandInIndex::Table::put(std::u16string_view normal, std::u16string_view real, uint32_t position, uint32_t flags) {
    put(normal, hashOf(normal), real, position, flags);
}

void StandInIndex::Table::put(std::u16string_view normal, uint64_t hash, std::u16string_view real, uint32_t position,
                              uint32_t flags) {
    if (text.size() + recordHeader + normal.size() + real.size() >= UINT32_MAX)
        throw Failure(Failure::Code::keyTooLarge);
    if (3 * (count + 1) > 2 * buckets.size()) reserve(count + 1, 0);
    Slot& slot = buckets[locate(normal, hash)];
    // A later entry with the same stand-in takes the place, as in the key's own index.
    if (slot.record == 0) ++count;
    slot.check = static_cast<uint32_t>(hash >> 32);
    slot.record = static_cast<uint32_t>(text.size()) + 1;
    append32(text, static_cast<uint32_t>(normal.size()));
    append32(text, static_cast<uint32_t>(real.size()));
    append32(text, position);
    append32(text, flags);
    text.append(normal);
    text.append(real);
}

namespace {

// One piece of a key's entries with what the index keeps of each: the normal forms one after
// another, and per entry where its form ends, its hash and its flags.
struct NormalForms {
    std::u16string text;
    std::vector<std::size_t> ends;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> flags;
    // The pieces of stand-ins the key notes and their pairs, in the key's form of them.
    std::vector<std::u16string> pieces, pairs;
};

// As a canonical set of the key holds a text.
std::u16string canonicalMember(std::u16string s) { return text::isTriviallyNFC(s) ? s : text::nfc(s); }

// The pieces and pairs the key notes for an entry: the words of a street after its number, and
// the pieces of a name or town of several words with each piece's pair with the one before.
void notePieces(const ProjectKey::Entry& entry, NormalForms& out) {
    if (entry.kind != EntryKind::street && groupWord(entry.kind) != u"word") return;
    std::vector<std::u16string> pieces = ProjectKey::standInPieces(entry.standIn, entry.kind);
    if (entry.kind != EntryKind::street && pieces.size() < 2) return;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (entry.kind != EntryKind::street && i > 0)
            out.pairs.push_back(canonicalMember(pieces[i - 1] + u'\x01' + pieces[i]));
        out.pieces.push_back(canonicalMember(pieces[i]));
    }
}

}  // namespace

StandInIndex::StandInIndex(const ProjectKey& key) {
    const auto& entries = key.entries();
    if (entries.size() >= UINT32_MAX) throw Failure(Failure::Code::keyTooLarge);
    // The normal forms and their hashes are worked out on every core, a piece of the entries
    // each; each table then takes its entries one by one in their order, which decides the later
    // of two alike, made large enough at once.
    constexpr std::size_t grain = 4096;
    std::vector<NormalForms> pieces((entries.size() + grain - 1) / grain);
    parallel::forEach(entries.size(), grain, [&](std::size_t begin, std::size_t end) {
        NormalForms& piece = pieces[begin / grain];
        piece.ends.reserve(end - begin);
        piece.hashes.reserve(end - begin);
        piece.flags.reserve(end - begin);
        std::u16string normal;
        for (std::size_t i = begin; i < end; ++i) {
            const auto& entry = entries[i];
            normalKey(entry.standIn, entry.kind, normal);
            uint32_t flags = text::hasSuffix(entry.standIn, u".") ? periodAtEnd : 0;
            if (entry.kind == EntryKind::zip && zipFive(entry.standIn).size() < entry.standIn.size()) flags |= zipExtension;
            if (hasSeveralWords(entry.standIn)) flags |= severalWords;
            piece.text.append(normal);
            piece.ends.push_back(piece.text.size());
            piece.hashes.push_back(hashOf(normal));
            piece.flags.push_back(flags);
            notePieces(entry, piece);
        }
    });
    // Each table is filled on its own, in the entries' order, the tables on every core at once.
    auto normalOf = [&](std::size_t i) {
        const NormalForms& piece = pieces[i / grain];
        const std::size_t k = i % grain, start = k == 0 ? 0 : piece.ends[k - 1];
        return std::u16string_view(piece.text).substr(start, piece.ends[k] - start);
    };
    auto fillGroup = [&](std::size_t group) {
        std::size_t records = 0, units = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (groupOf(entries[i].kind) != group) continue;
            ++records;
            units += normalOf(i).size() + entries[i].real.size();
        }
        tables_[group].reserve(records, units);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            if (groupOf(entry.kind) != group) continue;
            const std::u16string_view normal = normalOf(i);
            const NormalForms& piece = pieces[i / grain];
            tables_[group].put(normal, piece.hashes[i % grain], entry.real, static_cast<uint32_t>(i), piece.flags[i % grain]);
            if (group != 0) continue;
            std::size_t words = static_cast<std::size_t>(std::count(normal.begin(), normal.end(), u' ')) + 1;
            phraseWords_ = std::max(phraseWords_, std::min(words, restoreForms::maxPhraseWords));
            if (words > 1) tables_[phraseStarts].put(normal.substr(0, normal.find(u' ')), {}, 0, 0);
        }
    };
    parallel::forEach(tables_.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            if (t < phraseStarts) {
                fillGroup(t);  // the phrase starts with the names and towns
            } else if (t == StandInIndex::pieces) {
                for (const NormalForms& piece : pieces)
                    for (const auto& p : piece.pieces) tables_[t].put(p, {}, 0, 0);
            } else if (t == piecePairs) {
                for (const NormalForms& piece : pieces)
                    for (const auto& p : piece.pairs) tables_[t].put(p, {}, 0, 0);
            }
        }
    });
}

std::optional<StandInIndex::Found> StandInIndex::find(std::u16string_view text, EntryKind kind,
                                                      std::u16string& scratch) const {
    const Table& table = tables_[groupOf(kind)];
    if (table.count == 0) return std::nullopt;
    normalKey(text, kind, scratch);
    const Slot& slot = table.buckets[table.locate(scratch, hashOf(scratch))];
    if (slot.record == 0) return std::nullopt;
    Record r = table.record(slot.record - 1);
    return Found{r.position, r.real, (r.flags & periodAtEnd) != 0, (r.flags & zipExtension) != 0,
                 (r.flags & severalWords) != 0};
}

bool StandInIndex::mayStartPhrase(std::u16string_view word, std::u16string& scratch) const {
    if (!isASCII(word)) return true;
    const Table& starts = tables_[phraseStarts];
    if (starts.count == 0) return false;
    // An ASCII phrase's normal form is its words lower-cased, joined by single spaces.
    scratch.assign(word);
    for (auto& c : scratch) c = asciiLower(c);
    return starts.buckets[starts.locate(scratch, hashOf(scratch))].record != 0;
}

std::optional<bool> StandInIndex::isStandInPiece(std::u16string_view word, std::u16string& scratch) const {
    if (!isASCII(word)) return std::nullopt;
    const Table& table = tables_[pieces];
    if (table.count == 0) return false;
    // An ASCII word's normal form is ASCII, a canonical set's member as it stands.
    normalKey(word, EntryKind::firstName, scratch);
    return table.buckets[table.locate(scratch, hashOf(scratch))].record != 0;
}

std::optional<bool> StandInIndex::areNeighbourPieces(std::u16string_view first, std::u16string_view second,
                                                     std::u16string& scratch, std::u16string& pair) const {
    if (!isASCII(first) || !isASCII(second)) return std::nullopt;
    const Table& table = tables_[piecePairs];
    if (table.count == 0) return false;
    normalKey(first, EntryKind::firstName, pair);
    normalKey(second, EntryKind::firstName, scratch);
    pair.push_back(u'\x01');
    pair.append(scratch);
    return table.buckets[table.locate(pair, hashOf(pair))].record != 0;
}

void wordRanges(std::u16string_view t, std::vector<Range>& out) {
    out.clear();
    appendWordRanges(t, out);
}

bool mayHoldPhone(std::u16string_view t) {
    // "555", at most one separator, then "01".
    for (std::size_t at = t.find(u"555"); at != std::u16string_view::npos; at = t.find(u"555", at + 1))
        if (t.substr(at + 3).starts_with(u"01") || (at + 4 <= t.size() && t.substr(at + 4).starts_with(u"01")))
            return true;
    return false;
}

bool mayHoldStreet(std::u16string_view t) {
    // Two digits, a space and a capital letter.
    for (std::size_t at = t.find(u' '); at != std::u16string_view::npos; at = t.find(u' ', at + 1))
        if (at >= 2 && at + 1 < t.size() && mayBeDigit(t[at - 1]) && mayBeDigit(t[at - 2]) && mayBeUpper(t[at + 1]))
            return true;
    return false;
}

bool mayHoldZip(std::u16string_view t) {
    // A digit after one to three spaces, an optional comma and the end of a state: two
    // capitals, a full stop (D.C.) or the last word of a state's name.
    static const std::vector<std::u16string> lastWords = [] {
        std::vector<std::u16string> out;
        for (const char* name : restoreForms::stateNames()) {
            std::string_view n(name);
            n = n.substr(n.rfind(' ') == std::string_view::npos ? 0 : n.rfind(' ') + 1);
            out.emplace_back(n.begin(), n.end());
        }
        return out;
    }();
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c >= 0x80; };
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (!mayBeDigit(t[i]) || !isSpace(t[i - 1])) continue;
        for (std::size_t spaces = 1; spaces <= 3 && spaces <= i && isSpace(t[i - spaces]); ++spaces) {
            std::size_t e = i - spaces;
            for (bool comma : {false, true}) {
                if (comma && !(e > 0 && t[e - 1] == u',')) continue;
                const std::size_t end = comma ? e - 1 : e;
                if (end == 0) continue;
                const char16_t last = t[end - 1];
                if (last >= 0x80 || last == u'.') return true;
                if (end >= 2 && isASCIIUpper(last) && (isASCIIUpper(t[end - 2]) || t[end - 2] >= 0x80)) return true;
                // The letters before: the last word of a name, in any case; letters beyond
                // ASCII may fold to one of its letters.
                std::u16string word;
                std::size_t at = end;
                while (at > 0 && word.size() <= 12 && (isASCIIUpper(t[at - 1]) || isASCIILower(t[at - 1]) || t[at - 1] >= 0x80)) {
                    if (t[at - 1] >= 0x80) return true;
                    word.insert(word.begin(), asciiLower(t[--at]));
                }
                if (std::find(lastWords.begin(), lastWords.end(), word) != lastWords.end()) return true;
            }
        }
    }
    return false;
}

std::optional<std::u16string> casedLike(std::u16string_view replacement, std::u16string_view model) {
    if (!isASCII(model)) return matchCase(replacement, model);
    // In ASCII the letters are A-Z and a-z, each one character.
    std::size_t upper = 0, lower = 0;
    for (char16_t c : model) {
        upper += isASCIIUpper(c);
        lower += isASCIILower(c);
    }
    if (upper + lower < 2 || (upper > 0 && lower > 0)) return std::nullopt;
    if (isASCII(replacement)) {
        std::u16string out(replacement);
        for (auto& c : out)
            if (upper > 0 ? isASCIILower(c) : isASCIIUpper(c)) c = static_cast<char16_t>(upper > 0 ? c - 32 : c + 32);
        return out;
    }
    return upper > 0 ? text::uppercased(replacement) : text::lowercased(replacement);
}

bool isAllUpper(std::u16string_view s) {
    if (isASCII(s))
        return std::none_of(s.begin(), s.end(), isASCIILower) && std::any_of(s.begin(), s.end(), isASCIIUpper);
    return text::canonicallyEqual(s, text::uppercased(s)) && !text::canonicallyEqual(s, text::lowercased(s));
}

std::u16string phoneLike(std::u16string_view real, std::u16string_view matched) {
    if (!isASCII(real) || !isASCII(matched)) return restoreForms::phoneLikeMatch(real, matched);
    // ASCII digits are one character each, so the digits pour one for one.
    std::u16string digits;
    asciiDigits(real, digits);
    if (digits.size() == 11 && digits[0] == u'1') digits.erase(0, 1);
    std::size_t slots = static_cast<std::size_t>(std::count_if(matched.begin(), matched.end(), isASCIIDigit));
    if (slots == digits.size() + 1 && *std::find_if(matched.begin(), matched.end(), isASCIIDigit) == u'1')
        digits.insert(digits.begin(), u'1');
    if (slots != digits.size()) return std::u16string(real);
    std::u16string out(matched);
    std::size_t next = 0;
    for (auto& c : out)
        if (isASCIIDigit(c)) c = digits[next++];
    return out;
}

}  // namespace tavrel::restoring
