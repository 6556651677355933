// Judgements the scan makes beside the detector: what a column holds when neither the user nor
// its header says, and where names already known turn up again in free text.

#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/swap/ScrubberSupport.hpp"
#include "TavrelKit/swap/detail/KnownNames.hpp"

#include <algorithm>

namespace tavrel {
using namespace scrubber;

namespace {

constexpr std::size_t fewestCells = 2;
constexpr std::size_t sampleSize = 60;
constexpr std::size_t longestRun = 4;
constexpr std::size_t mostNameWords = 4;

// count / n ≥ share, in integers: the shares are 0.6 and 0.5.
bool reaches(std::size_t count, std::size_t n, std::size_t tenths) { return count * 10 >= n * tenths; }

// The first character (grapheme cluster) of a text.
std::u16string_view firstCharacter(std::u16string_view s) {
    if (s.size() < 2 || (s[0] < 0x80 && s[1] < 0x80)) return s.substr(0, std::min<std::size_t>(1, s.size()));
    auto b = text::graphemeBoundaries(s.substr(0, std::min<std::size_t>(s.size(), 32)));
    return s.substr(0, b.size() >= 2 ? b[1] : s.size());
}

bool startsUpperCase(std::u16string_view word) {
    std::u16string_view c = firstCharacter(word);
    if (c.size() == 1 && c[0] < 0x80) return c[0] >= u'A' && c[0] <= u'Z';
    return text::characterIsUppercase(c);
}

std::size_t characterCount(std::u16string_view s) {
    if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80 && c != u'\r'; })) return s.size();
    return text::graphemeCount(s);
}

// A single text holds exactly one match that covers it all but at most one character.
bool coversText(std::size_t matches, std::u16string_view matched, std::u16string_view text) {
    if (matches != 1) return false;
    return characterCount(matched) + 1 >= characterCount(trimmedSpacesAndTabs(text));
}

bool isEmailCell(std::u16string_view text) {
    auto found = emailMatches(text);
    if (found.size() != 1) return false;
    return coversText(1, text.substr(found[0].lower, found[0].length()), text);
}

// Start-ordered findings with, for each prefix, the furthest end of a non-empty range: any
// finding overlapping [lower, upper) is found by one binary search.
class OverlapIndex {
public:
    explicit OverlapIndex(const std::vector<Finding>& sorted) {
        starts_.reserve(sorted.size());
        furthest_.reserve(sorted.size());
        std::size_t far = 0;
        for (const auto& f : sorted) {
            if (!f.range.empty()) far = std::max(far, f.range.upper);
            starts_.push_back(f.range.lower);
            furthest_.push_back(far);
        }
    }
    bool overlaps(Range r) const {
        if (r.empty()) return false;
        std::size_t n = std::lower_bound(starts_.begin(), starts_.end(), r.upper) - starts_.begin();
        return n > 0 && furthest_[n - 1] > r.lower;
    }

private:
    std::vector<std::size_t> starts_;
    std::vector<std::size_t> furthest_;
};

bool isSpaceOrNoBreak(char16_t c) { return c == u' ' || c == u'\u00A0'; }

bool isNameGap(std::u16string_view text, std::size_t from, std::size_t to) {
    if (from >= to || to - from > 2) return false;
    for (std::size_t i = from; i < to; ++i)
        if (!isSpaceOrNoBreak(text[i])) return false;
    return true;
}

}  // namespace

ColumnKind Scrubber::guessKind(const std::vector<std::u16string>& column, const Detector& detector) {
    std::vector<std::u16string_view> sample;
    for (const auto& t : column) {
        if (sample.size() == sampleSize) break;
        if (!isBlankOnOneLine(t)) sample.push_back(t);
    }
    if (sample.size() < fewestCells) return ColumnKind::autoDetect;
    std::size_t n = sample.size();

    std::size_t emails = std::count_if(sample.begin(), sample.end(), isEmailCell);
    if (reaches(emails, n, 6)) return ColumnKind::email;

    std::size_t phones = std::count_if(sample.begin(), sample.end(), [&](std::u16string_view t) {
        return isPhoneCell(detector.dataDetectorFindings(t, &Detector::phoneFinding), t);
    });
    if (reaches(phones, n, 6)) return ColumnKind::phone;

    std::size_t names = std::count_if(sample.begin(), sample.end(), looksLikeName);
    if (reaches(names, n, 5)) return ColumnKind::fullName;
    return ColumnKind::autoDetect;
}

bool Scrubber::isPhoneCell(const std::vector<Finding>& phones, std::u16string_view text) {
    return phones.size() == 1 && coversText(1, phones[0].text, text);
}

bool Scrubber::looksLikeName(std::u16string_view text) {
    auto words = wordTokens(text);
    if (words.empty() || words.size() > mostNameWords) return false;
    for (const auto& w : words)
        if (w.text.empty() || !startsUpperCase(w.text)) return false;

    const std::u16string* candidate = nullptr;
    if (text.find(u',') != std::u16string_view::npos) {
        if (words.size() >= 2) candidate = &words[1].text;
    } else {
        for (const auto& w : words)
            if (!nameTitles().contains(lowered(w.text))) {
                candidate = &w.text;
                break;
            }
    }
    if (!candidate || !Pools::knownFirstNames().contains(lowered(*candidate))) return false;

    auto bounds = text::graphemeBoundaries(text);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        std::u16string_view c = text.substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (c == u"-" || c == u"'" || c == u"\u2019" || c == u"." || c == u",") continue;
        if (!text::characterIsLetter(c) && !text::characterIsWhitespace(c) && !text::characterIsNewline(c))
            return false;
    }
    return true;
}

namespace {

// Known names found again in the text; `Known` says what a lower-cased word is known as
// (word(w): fullWords, hasRole, role) and whether a lower-cased run is a known full name.
template <class Known>
std::vector<Finding> findKnownNamesWith(std::u16string_view text, const Known& known, std::vector<Finding> findings) {
    auto before = [](const Finding& a, const Finding& b) { return a.range.lower < b.range.lower; };
    // Most come in order: sorting them would still take a buffer.
    if (!std::is_sorted(findings.begin(), findings.end(), before))
        std::stable_sort(findings.begin(), findings.end(), before);
    // The scan calls this for hundreds of thousands of texts, on every core: the buffers are
    // the thread's own, reused from text to text.
    thread_local std::vector<Range> tokens, lowerSpans;
    thread_local std::u16string lowerText, word, joined;
    tokens.clear();
    lowerSpans.clear();
    lowerText.clear();
    appendWordRanges(text, tokens);
    if (tokens.empty()) return findings;
    // New findings lie where the walk is and the walk moves past each, so only the findings
    // given can overlap a later run; they are indexed once a run could be a name.
    std::optional<OverlapIndex> givenIndex;
    auto overlapsGiven = [&](Range r) {
        if (!givenIndex) givenIndex.emplace(findings);
        return givenIndex->overlaps(r);
    };
    // The lower-cased words back to back in one buffer.
    lowerSpans.reserve(tokens.size());
    for (Range t : tokens) {
        const std::u16string_view token = text.substr(t.lower, t.length());
        const std::size_t at = lowerText.size();
        if (text::isASCII(token)) {
            // As lowerInto would, without the copy.
            for (const char16_t c : token) lowerText.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
        } else {
            lowerInto(word, token);
            lowerText += word;
        }
        lowerSpans.push_back(Range{at, lowerText.size()});
    }
    auto lower = [&](std::size_t i) {
        return std::u16string_view(lowerText).substr(lowerSpans[i].lower, lowerSpans[i].length());
    };

    std::vector<Finding> added;
    std::size_t i = 0;
    while (i < tokens.size()) {
        std::size_t d = std::min(longestRun, tokens.size() - i);
        bool found = false;
        const auto knownAs = known.word(lower(i));
        // No known name of more than `fullWords` words starts with this word: no longer run
        // from here can spell one.
        d = std::min<std::size_t>(d, knownAs.fullWords < 2 ? 1 : knownAs.fullWords);
        for (std::size_t k = d; k >= 2 && !found; --k) {
            bool spaced = true;
            for (std::size_t j = i + 1; j < i + k && spaced; ++j)
                spaced = isNameGap(text, tokens[j - 1].upper, tokens[j].lower);
            if (!spaced) continue;
            joined.assign(lower(i));
            for (std::size_t j = i + 1; j < i + k; ++j) joined.append(u" ").append(lower(j));
            Range run{tokens[i].lower, tokens[i + k - 1].upper};
            if (!known.isFullName(joined) || overlapsGiven(run)) continue;
            std::u16string runText(text.substr(run.lower, run.length()));
            Finding name{ValueKind::name, run, runText, Detector::nameParts(runText, ColumnKind::fullName), std::nullopt};
            added.push_back(std::move(name));
            i += k;
            found = true;
        }
        if (found) continue;
        const Range token = tokens[i];
        const std::u16string_view tokenText = text.substr(token.lower, token.length());
        if (knownAs.hasRole && looksLikeNameWord(tokenText) && characterCount(tokenText) >= 2 && !overlapsGiven(token)) {
            NamePart part{Range{0, tokenText.size()}, std::u16string(tokenText), knownAs.role};
            added.push_back(Finding{ValueKind::name, token, std::u16string(tokenText), {std::move(part)}, std::nullopt});
        }
        ++i;
    }
    if (added.empty()) return findings;
    std::vector<Finding> merged;
    merged.reserve(findings.size() + added.size());
    std::merge(std::make_move_iterator(findings.begin()), std::make_move_iterator(findings.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), std::back_inserter(merged),
               [](const Finding& a, const Finding& b) { return a.range.lower < b.range.lower; });
    return merged;
}

// The key's and the document's names as the tests and callers outside the scan give them.
struct KnownSets {
    struct Word {
        uint8_t fullWords;  // no limit but longestRun, or none
        bool hasRole;
        NameRole role;
    };
    Word word(std::u16string_view lowered) const {
        const uint8_t starts = !firstWords || firstWords->contains(lowered) ? longestRun : 0;
        // ASCII is its own NFC form: looked up as it stands.
        const bool ascii = std::all_of(lowered.begin(), lowered.end(), [](char16_t c) { return c < 0x80; });
        const auto role = ascii ? knownWords.find(lowered) : knownWords.find(canonicalKey(lowered));
        if (role == knownWords.end()) return Word{starts, false, NameRole::first};
        return Word{starts, true, role->second};
    }
    bool isFullName(std::u16string_view lowered) const { return knownFull.contains(lowered); }

    const CanonicalSet& knownFull;
    const CanonicalSet* firstWords;
    const KnownNameWords& knownWords;
};

}  // namespace

std::vector<Finding> Scrubber::findKnownNames(std::u16string_view text, const CanonicalSet& knownFull,
                                              const KnownNameWords& knownWords, std::vector<Finding> findings) {
    return findKnownNamesWith(text, KnownSets{knownFull, nullptr, knownWords}, std::move(findings));
}

std::vector<Finding> scrubber::findKnownNames(std::u16string_view text, const CanonicalSet& knownFull,
                                              const CanonicalSet* firstWords, const KnownNameWords& knownWords,
                                              std::vector<Finding> findings) {
    return findKnownNamesWith(text, KnownSets{knownFull, firstWords, knownWords}, std::move(findings));
}

std::vector<Finding> scrubber::findKnownNames(std::u16string_view text, const detail::KnownNames& known,
                                              std::vector<Finding> findings) {
    return findKnownNamesWith(text, known, std::move(findings));
}

}  // namespace tavrel
