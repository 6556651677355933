// The name tagger's contract on hostile UTF-16 (lone surrogates, marks, any punctuation): its
// ranges lie inside the text, over whole words, in text order, never overlapping or empty, and
// the same text gives the same ranges (no state between calls). The detector's free-text pass
// over the same text keeps its own rules: sorted findings inside the text, none overlapping.
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/detect/RuleNameTagger.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tavrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::u16string text;
    text.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));

    static RuleNameTagger tagger;
    const std::vector<Range> ranges = tagger.personalNames(text);
    std::vector<Range> words;
    appendWordRanges(text, words);
    auto startsWord = [&](std::size_t at) {
        return std::any_of(words.begin(), words.end(), [&](Range w) { return w.lower == at; });
    };
    auto endsWord = [&](std::size_t at) {
        return std::any_of(words.begin(), words.end(), [&](Range w) { return w.upper == at; });
    };
    std::size_t end = 0;
    for (Range r : ranges) {
        if (r.upper > text.size() || r.lower >= r.upper || r.lower < end) std::abort();
        if (!startsWord(r.lower) || !endsWord(r.upper)) std::abort();
        end = r.upper;
    }
    if (tagger.personalNames(text) != ranges) std::abort();

    static Detector detector;
    std::size_t last = 0;
    for (const Finding& f : detector.find(text, ColumnKind::autoDetect)) {
        if (f.range.upper > text.size() || f.range.lower < last) std::abort();
        last = f.range.upper;
    }
    return 0;
}
