#include "TavrelKit/RestorerFast.hpp"

#include "TavrelKit/Kinds.hpp"
#include "TavrelKit/Restorer.hpp"
#include "TavrelKit/platform/Text.hpp"

#include <algorithm>
#include <utility>

namespace tavrel::restoring {
namespace {

bool isASCII(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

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

// A code point of general category L (what \p{L} matches) at i; `next` is past it.
bool letterAt(std::u16string_view t, std::size_t i, std::size_t& next) {
    char16_t c = t[i];
    if (c < 0x80) {
        next = i + 1;
        return isASCIIUpper(c) || isASCIILower(c);
    }
    return text::isLetterCategory(text::codePointAt(t, i, &next));
}

bool isWordJoin(char16_t c) { return c == u'\'' || c == u'\u2019' || c == u'-'; }

// Anything outside ASCII may be a digit or a letter the patterns want: the prefilters below
// let it through and leave the decision to the pattern.
bool mayBeDigit(char16_t c) { return isASCIIDigit(c) || c >= 0x80; }
bool mayBeUpper(char16_t c) { return isASCIIUpper(c) || c >= 0x80; }

}  // namespace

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

StandInIndex::StandInIndex(const ProjectKey& key) {
    const auto& entries = key.entries();
    if (entries.size() >= empty / 2) throw Failure("The key has too many entries to restore with.");
    // At most two slots per entry (its stand-in and a phrase start), under two thirds full.
    std::size_t capacity = 16;
    while (capacity < 3 * entries.size()) capacity *= 2;
    slots_.resize(capacity);
    auto insert = [&](uint32_t group, std::u16string_view normal) {
        groupUsed_[group] = true;
        uint64_t hash = hashOf(normal);
        Slot* slot = slotFor(group, normal, hash);
        if (slot->group == empty) {
            if (normals_.size() + normal.size() >= empty) throw Failure("The key has too many entries to restore with.");
            *slot = Slot{hash, static_cast<uint32_t>(normals_.size()), static_cast<uint32_t>(normal.size()), 0, group};
            normals_.append(normal);
        }
        return slot;
    };
    std::u16string normal;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        normalKey(entry.standIn, entry.kind, normal);
        auto group = static_cast<uint32_t>(groupOf(entry.kind));
        // A later entry with the same stand-in takes the place, as in the key's own index.
        insert(group, normal)->position = static_cast<uint32_t>(i);
        if (group != 0) continue;
        std::size_t words = static_cast<std::size_t>(std::count(normal.begin(), normal.end(), u' ')) + 1;
        phraseWords_ = std::max(phraseWords_, std::min(words, Restorer::maxPhraseWords));
        if (words > 1) insert(phraseStarts, std::u16string_view(normal).substr(0, normal.find(u' ')));
    }
}

const StandInIndex::Slot* StandInIndex::slotFor(uint32_t group, std::u16string_view normal, uint64_t hash) const {
    // Less than two thirds full, so an empty slot ends every probe.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.group == empty) return &slot;
        if (slot.hash == hash && slot.group == group && std::u16string_view(normals_).substr(slot.offset, slot.length) == normal)
            return &slot;
    }
}

StandInIndex::Slot* StandInIndex::slotFor(uint32_t group, std::u16string_view normal, uint64_t hash) {
    return const_cast<Slot*>(std::as_const(*this).slotFor(group, normal, hash));
}

std::optional<std::size_t> StandInIndex::find(std::u16string_view text, EntryKind kind, std::u16string& scratch) const {
    auto group = static_cast<uint32_t>(groupOf(kind));
    if (!groupUsed_[group]) return std::nullopt;
    normalKey(text, kind, scratch);
    const Slot* slot = slotFor(group, scratch, hashOf(scratch));
    if (slot->group == empty) return std::nullopt;
    return slot->position;
}

bool StandInIndex::mayStartPhrase(std::u16string_view word, std::u16string& scratch) const {
    if (!isASCII(word)) return true;
    if (!groupUsed_[phraseStarts]) return false;
    // An ASCII phrase's normal form is its words lower-cased, joined by single spaces.
    scratch.assign(word);
    for (auto& c : scratch) c = asciiLower(c);
    return slotFor(phraseStarts, scratch, hashOf(scratch))->group != empty;
}

void wordRanges(std::u16string_view t, std::vector<Range>& out) {
    out.clear();
    std::size_t i = 0, next = 0;
    while (i < t.size()) {
        if (!letterAt(t, i, next)) {
            i = next;
            continue;
        }
        // Runs of letters, joined by single apostrophes or hyphens each followed by a letter.
        std::size_t start = i;
        i = next;
        while (i < t.size()) {
            if (letterAt(t, i, next)) {
                i = next;
            } else if (isWordJoin(t[i]) && i + 1 < t.size() && letterAt(t, i + 1, next)) {
                i = next;
            } else {
                break;
            }
        }
        out.push_back(Range{start, i});
    }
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
    // Two capitals, one or two spaces, a digit.
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\u00A0'; };
    for (std::size_t i = 0; i + 3 < t.size(); ++i) {
        if (!isSpace(t[i + 2]) || !isASCIIUpper(t[i]) || !isASCIIUpper(t[i + 1])) continue;
        if (mayBeDigit(t[i + 3])) return true;
        if (isSpace(t[i + 3]) && i + 4 < t.size() && mayBeDigit(t[i + 4])) return true;
    }
    return false;
}

std::u16string casedLike(std::u16string_view replacement, std::u16string_view model) {
    if (!isASCII(model)) return matchCase(replacement, model);
    // In ASCII the letters are A-Z and a-z, each one character.
    std::size_t upper = 0, lower = 0;
    for (char16_t c : model) {
        upper += isASCIIUpper(c);
        lower += isASCIILower(c);
    }
    if (upper + lower < 2 || (upper > 0 && lower > 0)) return std::u16string(replacement);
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
    if (!isASCII(real) || !isASCII(matched)) return Restorer::phoneLikeMatch(real, matched);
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
