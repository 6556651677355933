/*
 * Compiles patterns with ICU and searches text with matchers that are kept between searches. A
 * pattern gets a unique id when it is built, and a small per-thread cache holds idle matchers
 * under that id. A search wraps the caller's text without copying it, borrows a matcher, points it
 * at the text and hands it back at the end. Listing matches and finding the first one share a
 * single enumerating loop, while the whole-text test borrows a matcher itself. A matcher refers to
 * its compiled pattern, so destroying or overwriting a pattern first drops a matcher this thread
 * has cached for it.
 */
#include "TavrelKit/text/Regex.hpp"

#include "TavrelKit/text/Text.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <atomic>
#include <limits>
#include <utility>
#include <vector>

namespace tavrel::regex {
namespace {

// The option bits are this library's own and differ from ICU's values, so they are translated one
// by one; bits not listed here have no effect.
uint32_t icuFlags(unsigned options) {
    uint32_t flags = 0;
    if (options & caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    return flags;
}

// The error position in pe is dropped: callers learn of a failure from status or a null result.
std::unique_ptr<icu::RegexPattern> build(std::u16string_view source, unsigned options, UErrorCode& status) {
    icu::UnicodeString src(source.data(), static_cast<int32_t>(source.size()));
    UParseError pe{};
    return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(src, icuFlags(options), pe, status));
}

std::atomic<uint64_t> nextPatternID{1};

// The matchers this thread used last, by pattern id (ids are never reused), so that a search
// resets a matcher instead of allocating one: swapping a large file runs millions of searches.
class MatcherCache;
// Whether this thread's cache is gone: patterns that outlive it (function-local statics are
// destroyed after thread-local objects) then search with matchers of their own.
thread_local bool cacheDestroyed = false;

class MatcherCache {
public:
    MatcherCache() = default;
    MatcherCache(const MatcherCache&) = delete;
    MatcherCache& operator=(const MatcherCache&) = delete;
    ~MatcherCache() { cacheDestroyed = true; }

    // Removes the matcher from the cache, so a nested search with the same pattern can't reset the
    // one its outer search is still stepping through. Scans from the back, where the latest
    // returns are.
    std::unique_ptr<icu::RegexMatcher> take(uint64_t id) {
        for (std::size_t i = slots_.size(); i-- > 0;)
            if (slots_[i].first == id) {
                auto m = std::move(slots_[i].second);
                slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
                return m;
            }
        return nullptr;
    }
    void give(uint64_t id, std::unique_ptr<icu::RegexMatcher> m) {
        // Slots stay in order of return, so the front one has been idle longest: with 48 held,
        // giving back another drops slot 0.
        if (slots_.size() == capacity) slots_.erase(slots_.begin());
        slots_.emplace_back(id, std::move(m));
    }
    void forget(uint64_t id) { take(id); }

private:
    static constexpr std::size_t capacity = 48;
    std::vector<std::pair<uint64_t, std::unique_ptr<icu::RegexMatcher>>> slots_;  // most recent last
};

thread_local MatcherCache matcherCache;

// The flag has no destructor, so it can still be read once the cache object is gone. All access to
// the cache goes through this check.
MatcherCache* matchers() { return cacheDestroyed ? nullptr : &matcherCache; }

// A matcher over `input` for one search, taken from this thread's cache and given back after;
// a search nested in another one's callback gets a matcher of its own.
class Lease {
public:
    Lease(const icu::RegexPattern& pattern, uint64_t id, const icu::UnicodeString& input, UErrorCode& status)
        : id_(id), matcher_(matchers() ? matchers()->take(id) : nullptr) {
        // A cached matcher still refers to the text of its previous search, which may no longer
        // exist, so it must be reset before any other use. Only the branch that creates a matcher
        // can set status.
        if (matcher_)
            matcher_->reset(input);
        else
            matcher_.reset(pattern.matcher(input, status));
    }
    ~Lease() {
        if (matcher_ && matchers()) matchers()->give(id_, std::move(matcher_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    icu::RegexMatcher* get() const { return matcher_.get(); }

private:
    uint64_t id_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

Pattern::Pattern(std::u16string_view source, unsigned options, const char* file) : id_(nextPatternID++) {
    UErrorCode status = U_ZERO_ERROR;
    pattern_ = build(source, options, status);
    if (U_FAILURE(status) || !pattern_)
        fatalError(file, "a fixed regular expression failed to compile: " + text::utf8(source));
}

std::optional<Pattern> Pattern::compile(std::u16string_view source, unsigned options) {
    UErrorCode status = U_ZERO_ERROR;
    Pattern p;
    p.id_ = nextPatternID++;
    p.pattern_ = build(source, options, status);
    if (U_FAILURE(status) || !p.pattern_) return std::nullopt;
    return p;
}

// The moved-from pattern keeps its id but holds a null pattern_, so its destructor leaves the
// cache alone. Cached matchers stay usable because the compiled object itself doesn't move.
Pattern::Pattern(Pattern&& other) noexcept : id_(other.id_), pattern_(std::move(other.pattern_)) {}
Pattern& Pattern::operator=(Pattern&& other) noexcept {
    if (this != &other) {
        // Must run before id_ and pattern_ change: the old id finds the matcher, and that matcher
        // refers to the old compiled pattern.
        if (pattern_ && matchers()) matchers()->forget(id_);
        id_ = other.id_;
        pattern_ = std::move(other.pattern_);
    }
    return *this;
}
Pattern::~Pattern() {
    if (pattern_ && matchers()) matchers()->forget(id_);
}

void Pattern::enumerate(std::u16string_view text, const std::function<bool(const Match&)>& each) const {
    enumerate(text, Range{0, text.size()}, each);
}

void Pattern::enumerate(std::u16string_view text, Range within, const std::function<bool(const Match&)>& each) const {
    // Checked before the length is narrowed to ICU's 32-bit size. A range that doesn't fit the
    // text is treated differently: it yields no matches and no exception.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw tavrel::text::Failure(tavrel::text::Failure::Code::tooLongToSearch);
    if (within.upper > text.size() || within.lower > within.upper) return;
    // Read-only alias of the caller's text, which must stay unchanged until the search ends. It is
    // declared before the lease, so it outlives the borrowing.
    icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    Lease lease(*pattern_, id_, input, status);
    icu::RegexMatcher* m = lease.get();
    if (U_FAILURE(status) || !m) return;
    // With ICU's default bounds, ^ and $ also match at the edges of the region, and look-behind
    // can't see text before it. Offsets still count from the start of the whole text.
    m->region(static_cast<int64_t>(within.lower), static_cast<int64_t>(within.upper), status);
    if (U_FAILURE(status)) return;
    const int32_t groupCount = m->groupCount();
    Match match;
    // An ICU error during the search ends the loop just as running out of matches does; matches
    // already passed to the callback stand.
    while (m->find(status) && U_SUCCESS(status)) {
        match.range = Range{static_cast<std::size_t>(m->start(status)), static_cast<std::size_t>(m->end(status))};
        // The same Match object is refilled for each hit, so old groups are cleared here and a
        // callback must copy what it wants to keep.
        match.groups.assign(static_cast<std::size_t>(groupCount), std::nullopt);
        for (int32_t g = 1; g <= groupCount; ++g) {
            int32_t s = m->start(g, status);
            // ICU gives -1 as the start of a group that took no part. Group 1 is stored at index
            // 0.
            if (s >= 0) match.groups[g - 1] = Range{static_cast<std::size_t>(s), static_cast<std::size_t>(m->end(g, status))};
        }
        if (U_FAILURE(status)) break;
        if (!each(match)) break;
    }
}

std::vector<Match> Pattern::matches(std::u16string_view text) const {
    return matches(text, Range{0, text.size()});
}

std::vector<Match> Pattern::matches(std::u16string_view text, Range within) const {
    std::vector<Match> out;
    enumerate(text, within, [&](const Match& m) {
        out.push_back(m);
        return true;
    });
    return out;
}

std::optional<Match> Pattern::firstMatch(std::u16string_view text) const {
    return firstMatch(text, Range{0, text.size()});
}

std::optional<Match> Pattern::firstMatch(std::u16string_view text, Range within) const {
    std::optional<Match> out;
    enumerate(text, within, [&](const Match& m) {
        out = m;
        return false;
    });
    return out;
}

bool Pattern::matchesWhole(std::u16string_view text) const {
    // Text too long for ICU counts as not matching here, where enumerate throws.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
    icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    Lease lease(*pattern_, id_, input, status);
    icu::RegexMatcher* m = lease.get();
    if (U_FAILURE(status) || !m) return false;
    // Looks for a way to match that reaches the end of the text: a|ab accepts "ab", although a
    // plain search would stop at "a".
    bool ok = m->matches(status);
    return U_SUCCESS(status) && ok;
}

std::u16string escapedPattern(std::u16string_view literal) {
    std::u16string out;
    out.reserve(literal.size() * 2);
    for (char16_t c : literal) {
        bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        // Letters and digits stay bare because a backslash can give them a meaning, as in \d. For
        // example, C++ becomes C\+\+, and non-ASCII units pass through unchanged.
        if (c < 0x80 && !alnum) out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace tavrel::regex
