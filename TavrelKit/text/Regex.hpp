#pragma once
// Regular expressions over ICU, the same engine family as the platform's: \p{..},
// look-behind and UTF-16 offsets. Patterns compile once; each thread reuses its matchers.

#include "TavrelKit/Base.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace tavrel::regex {

enum Options : unsigned {
    none = 0,
    caseInsensitive = 1u << 0,
    anchorsMatchLines = 1u << 1,
    dotMatchesLineSeparators = 1u << 2,
};

struct Match {
    Range range;
    // Capture groups 1…n; a group that did not take part is nothing.
    std::vector<std::optional<Range>> groups;

    std::optional<Range> group(std::size_t i) const {
        if (i == 0) return range;
        return i <= groups.size() ? groups[i - 1] : std::nullopt;
    }
};

class Pattern {
public:
    // A fixed pattern: a compile failure stops the process naming `file`.
    Pattern(std::u16string_view source, unsigned options, const char* file);
    // A pattern built at run time (for example from escaped user terms).
    static std::optional<Pattern> compile(std::u16string_view source, unsigned options = none);

    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;
    ~Pattern();

    // Calls `each` for every match inside `within` (whole text by default), in text order;
    // returning false stops the search.
    void enumerate(std::u16string_view text, const std::function<bool(const Match&)>& each) const;
    void enumerate(std::u16string_view text, Range within, const std::function<bool(const Match&)>& each) const;
    std::vector<Match> matches(std::u16string_view text) const;
    std::vector<Match> matches(std::u16string_view text, Range within) const;
    std::optional<Match> firstMatch(std::u16string_view text) const;
    std::optional<Match> firstMatch(std::u16string_view text, Range within) const;
    // True when the whole of `text` matches.
    bool matchesWhole(std::u16string_view text) const;

private:
    Pattern() = default;
    uint64_t id_ = 0;  // names this pattern's matchers in each thread's cache
    std::unique_ptr<icu::RegexPattern> pattern_;
};

// A backslash before every ASCII character that is neither a letter nor a digit.
std::u16string escapedPattern(std::u16string_view literal);

}  // namespace tavrel::regex
