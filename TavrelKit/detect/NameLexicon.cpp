#include "TavrelKit/detect/NameLexicon.hpp"

#include "TavrelKit/text/Text.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace tavrel {
namespace {

using lexicon_data::RawEntry;
using lexicon_data::RawException;

std::string_view wordOf(const RawEntry& e) { return {lexicon_data::text + e.offset, e.length}; }
std::string_view formOf(const RawException& e) { return {lexicon_data::text + e.form, e.formLength}; }

std::uint64_t hashBytes(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a, then a final mix for the low bits
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 33);
}

// Open addressing over the generated entries, built once. Each slot holds 32 bits of the
// word's hash beside its entry number, so a probe touches an entry (and its text) only when
// the hash agrees: most words looked up are not listed, and the tables are far larger than
// the processor's caches.
class Index {
public:
    Index() {
        std::size_t capacity = 1;
        while (capacity < lexicon_data::entryCount * 2) capacity <<= 1;
        mask_ = capacity - 1;
        slots_.assign(capacity, 0);
        for (std::size_t i = 0; i < lexicon_data::entryCount; ++i) {
            const std::string_view word = wordOf(lexicon_data::entries[i]);
            std::uint64_t h = hashBytes(word);
            std::size_t s = h & mask_;
            while (slots_[s]) s = (s + 1) & mask_;
            slots_[s] = (h >> 32 << 32) | static_cast<std::uint64_t>(i + 1);
            if (word.find(' ') != std::string_view::npos) {
                const std::size_t bit = phraseBit(h);
                phrases_[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
    }

    // False only when no listed phrase (words joined by spaces) has this hash: most phrases
    // looked up are runs of a text's words that no list holds, and are turned away here, by a
    // table that stays in the processor's caches, instead of by the index.
    bool mayHoldPhrase(std::uint64_t h) const {
        const std::size_t bit = phraseBit(h);
        return phrases_[bit / 64] >> (bit % 64) & 1;
    }

    const RawEntry* find(std::string_view word) const { return find(word, hashBytes(word)); }
    // The same with hashBytes(word) worked out before.
    const RawEntry* find(std::string_view word, std::uint64_t h) const {
        const std::uint64_t tag = h >> 32 << 32;
        for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
            const std::uint64_t slot = slots_[s];
            if (!slot) return nullptr;
            if ((slot & ~std::uint64_t{0xFFFFFFFF}) != tag) continue;
            const RawEntry& e = lexicon_data::entries[(slot & 0xFFFFFFFF) - 1];
            if (wordOf(e) == word) return &e;
        }
    }

private:
    static constexpr std::size_t phraseBits = std::size_t{1} << 20;
    static std::size_t phraseBit(std::uint64_t h) { return (h >> 40) & (phraseBits - 1); }
    std::vector<std::uint64_t> slots_;
    std::vector<std::uint64_t> phrases_ = std::vector<std::uint64_t>(phraseBits / 64);
    std::size_t mask_ = 0;
};

const Index& index() {
    static const Index i;
    return i;
}

// WordNet's detachment rules (morphy), per class: an ending and what replaces it.
struct Rule {
    std::string_view ending, replacement;
};
constexpr std::array<Rule, 9> nounRules{{{"s", ""}, {"ses", "s"}, {"ves", "f"}, {"xes", "x"}, {"zes", "z"},
                                         {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}}};
constexpr std::array<Rule, 8> verbRules{{{"s", ""}, {"ies", "y"}, {"es", "e"}, {"es", ""}, {"ed", "e"}, {"ed", ""},
                                         {"ing", "e"}, {"ing", ""}}};
constexpr std::array<Rule, 4> adjectiveRules{{{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}}};

LexiconFlag flagOf(WordClass cls) {
    switch (cls) {
        case WordClass::noun: return LexiconFlag::noun;
        case WordClass::verb: return LexiconFlag::verb;
        case WordClass::adjective: return LexiconFlag::adjective;
        case WordClass::adverb: return LexiconFlag::adverb;
    }
    return LexiconFlag::noun;
}

bool isLemma(std::string_view word, WordClass cls) { return LexiconEntry(index().find(word)).has(flagOf(cls)); }

// Whether a base form of the lower-case word is a lemma of the class: the word itself, its
// exception bases when it has any, otherwise what the suffix rules leave.
bool morphyFinds(std::string_view word, WordClass cls) {
    if (word.empty()) return false;
    if (isLemma(word, cls)) return true;
    bool found = false, exceptional = false;
    NameLexicon::forEachExceptionBase(word, cls, [&](std::string_view base) {
        exceptional = true;
        found = found || isLemma(base, cls);
    });
    if (exceptional) return found;
    auto tryRules = [&](const auto& rules) {
        std::string candidate;
        for (const Rule& r : rules) {
            if (word.size() <= r.ending.size() || word.substr(word.size() - r.ending.size()) != r.ending) continue;
            candidate.assign(word.substr(0, word.size() - r.ending.size()));
            candidate += r.replacement;
            if (isLemma(candidate, cls)) return true;
        }
        return false;
    };
    switch (cls) {
        case WordClass::noun: return tryRules(nounRules);
        case WordClass::verb: return tryRules(verbRules);
        case WordClass::adjective: return tryRules(adjectiveRules);
        case WordClass::adverb: return false;
    }
    return false;
}

// The root-locale lower case of a word in UTF-8; ASCII words are lowered in place.
std::string lowerUTF8(std::u16string_view word) {
    if (text::isASCII(word)) {
        std::string out(word.size(), '\0');
        for (std::size_t i = 0; i < word.size(); ++i) {
            char16_t c = word[i];
            out[i] = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
        }
        return out;
    }
    return text::utf8(text::lowercased(word));
}

}  // namespace

namespace NameLexicon {

LexiconEntry lookupLowerUTF8(std::string_view word) {
    // The words of a document repeat, and the index is far larger than the processor's caches:
    // each thread remembers the last short word looked up at each of a few thousand places.
    struct Remembered {
        std::uint64_t hash = 0;
        const RawEntry* entry = nullptr;
        std::uint8_t length = 0xFF;  // none yet
        char word[23];
    };
    constexpr std::size_t places = 4096;
    thread_local std::unique_ptr<Remembered[]> remembered;
    const std::uint64_t h = hashBytes(word);
    if (word.find(' ') != std::string_view::npos && !index().mayHoldPhrase(h)) return LexiconEntry();
    if (word.size() > sizeof Remembered::word) return LexiconEntry(index().find(word, h));
    if (!remembered) remembered = std::make_unique<Remembered[]>(places);
    Remembered& r = remembered[(h >> 20) & (places - 1)];
    if (r.length == word.size() && r.hash == h && std::equal(word.begin(), word.end(), r.word))
        return LexiconEntry(r.entry);
    r.hash = h;
    r.entry = index().find(word, h);
    r.length = static_cast<std::uint8_t>(word.size());
    std::copy(word.begin(), word.end(), r.word);
    return LexiconEntry(r.entry);
}

LexiconEntry lookup(std::u16string_view word) {
    // The usual word is short ASCII: lowered on the stack, no allocation.
    char buffer[48];
    if (word.size() <= sizeof buffer) {
        std::size_t i = 0;
        for (; i < word.size() && word[i] < 0x80; ++i) {
            char16_t c = word[i];
            buffer[i] = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
        }
        if (i == word.size()) return lookupLowerUTF8(std::string_view(buffer, i));
    }
    return lookupLowerUTF8(lowerUTF8(word));
}

std::size_t size() { return lexicon_data::entryCount; }

std::pair<const RawException*, const RawException*> exceptionsOf(std::string_view form) {
    const RawException* first = lexicon_data::exceptions;
    const RawException* last = first + lexicon_data::exceptionCount;
    return std::equal_range(first, last, form, [](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, RawException>) return formOf(a) < b;
        else return a < formOf(b);
    });
}

}  // namespace NameLexicon

bool LexicalClassifier::hasSense(std::u16string_view word, WordClass cls) { return morphyFinds(lowerUTF8(word), cls); }

bool LexicalClassifier::isDescriptive(std::u16string_view word) {
    std::string lower = lowerUTF8(word);
    if (lower.empty() || morphyFinds(lower, WordClass::noun)) return false;
    return morphyFinds(lower, WordClass::adjective) || morphyFinds(lower, WordClass::verb) ||
           morphyFinds(lower, WordClass::adverb);
}

}  // namespace tavrel
