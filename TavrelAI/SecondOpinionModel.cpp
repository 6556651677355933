// The model second opinion: the distinct free-text cells asked one at a time, and the stored
// answers checked against their cells with the tagger pass's rules before they are suggested.

#include "TavrelAI/SecondOpinion.hpp"
#include "TavrelAI/SecondOpinionSupport.hpp"
#include "TavrelKit/detect/Detector.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/text/Text.hpp"
#include "TavrelKit/text/TextEnds.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <unordered_set>

namespace tavrel {

namespace {

// Puts the distinct free-text cells to a name model one at a time, and turns stored answers into
// suggestions. The two steps are joined by a key of header and text, so one answer serves every
// cell with that pair. For suggestions the cells are gathered again, and an answer counts only
// where its words stand in a cell's text outside the ranges the scan covered. What remains passes
// the chosen gate and goes to the shared grouping. The gate names below are indexed by the enum's
// value, so both orders must match.
constexpr std::array<std::string_view, 4> gateNames{"none", "filters", "tagger", "context"};

bool overlapsAny(Range r, const std::vector<Range>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [&](Range o) { return r.overlaps(o); });
}

bool isApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Drops white space and punctuation from both ends, apostrophes apart.
std::u16string_view trimmedName(std::u16string_view s) {
    auto trimmable = [](char32_t c) {
        return text::isWhitespaceOrNewline(c) || (text::isPunctuationScalar(c) && !isApostrophe(c));
    };
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t next = 0;
        if (!trimmable(text::codePointAt(s, start, &next))) break;
        start = next;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t prev = end - 1;
        // Stepping back must take a surrogate pair as one character: a low half preceded by a high
        // half moves one unit further. The test against start keeps the step within the part still
        // being trimmed.
        if (prev > start && (s[prev] & 0xFC00) == 0xDC00 && (s[prev - 1] & 0xFC00) == 0xD800) --prev;
        if (!trimmable(text::codePointAt(s, prev))) break;
        end = prev;
    }
    return s.substr(start, end - start);
}

// A name with a number or one of these characters is no person's name.
bool holdsNonNameCharacter(std::u16string_view s) {
    if (s.find_first_of(u"@&/#$%+=_<>") != std::u16string_view::npos) return true;
    auto bounds = text::graphemeBoundaries(s);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        if (text::characterIsNumber(s.substr(bounds[i], bounds[i + 1] - bounds[i]))) return true;
    return false;
}

// True when at least one word is in none of the word lists. occurrences() ignores one-character
// words here, so an initial cannot carry a name by itself; admits() counts them.
bool hasUnlistedWord(const std::vector<WordToken>& tokens, bool needsTwoCharacters) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const WordToken& t) {
        return (!needsTwoCharacters || text::graphemeCount(t.text) >= 2) &&
               !SecondOpinion::isListedWord(text::lowercased(t.text));
    });
}

std::u16string joinedOnWhiteSpace(std::u16string_view s) {
    std::u16string out;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = 0;
        char32_t c = text::codePointAt(s, i, &next);
        if (text::isWhitespaceOrNewline(c)) {
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace) out += u' ';
            pendingSpace = false;
            out.append(s.substr(i, next - i));
        }
        i = next;
    }
    return out;
}

}  // namespace

std::string_view rawValue(SecondOpinion::ModelGate gate) { return gateNames[static_cast<std::size_t>(gate)]; }

std::optional<SecondOpinion::ModelGate> modelGateFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < gateNames.size(); ++i)
        if (gateNames[i] == raw) return static_cast<SecondOpinion::ModelGate>(i);
    return std::nullopt;
}

int64_t SecondOpinion::ModelRun::failed() const {
    return std::count_if(answers.begin(), answers.end(), [](const ModelAnswer& a) { return a.failure.has_value(); });
}

// The separator keeps apart pairs that would join to the same string: "ab" with "c" and "a" with
// "bc" give different keys. Asking and suggesting must both build their keys here, or stored
// answers find no cell.
std::u16string SecondOpinion::questionKey(std::u16string_view header, std::u16string_view text) {
    std::u16string key(header);
    key += u'\x1F';
    key += text;
    return key;
}

SecondOpinion::Questions SecondOpinion::modelQuestions(const Spreadsheet& document, const Scan& scan,
                                                       const ScanOptions& options, int cap) {
    Questions out;
    // A cap of zero or less asks nothing and counts every distinct question as skipped. With a cap
    // of 2 and five cells holding four distinct questions, two are asked, two are skipped, and the
    // repeat counts as neither.
    std::size_t limit = cap > 0 ? static_cast<std::size_t>(cap) : 0;
    std::unordered_set<std::u16string> seen;
    for (Cell& cell : cells(document, scan, options)) {
        // The key has to be built before the next line moves the cell's strings away.
        if (!seen.insert(questionKey(cell.header, cell.text)).second) continue;
        if (out.questions.size() < limit) out.questions.emplace_back(std::move(cell.header), std::move(cell.text));
        else ++out.skipped;
    }
    return out;
}

// Truncates toward zero: 1999999 ns gives 1 ms.
int64_t SecondOpinion::milliseconds(std::chrono::nanoseconds duration) {
    return static_cast<int64_t>(std::trunc(static_cast<double>(duration.count()) / 1e6));
}

// Asks in order and records an answer or a failure for each question asked. A stop request ends
// the loop before the next question and is also handed to the model during the current one; the
// answers so far are returned. The skipped count covers only what the cap left out, not questions
// a stop or an unavailable model kept from being asked.
SecondOpinion::ModelRun SecondOpinion::askModel(const Spreadsheet& document, const Scan& scan,
                                                const ScanOptions& options, NameModel& model, bool examples, int cap,
                                                const Progress& progress, std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    Questions questions = modelQuestions(document, scan, options, cap);
    ModelRun run;
    run.skipped = questions.skipped;
    int total = static_cast<int>(questions.questions.size());
    for (int i = 0; i < total; ++i) {
        if (stop.stop_requested()) break;
        const auto& [header, text] = questions.questions[static_cast<std::size_t>(i)];
        Clock::time_point asked = Clock::now();
        NameModelResult result;
        try {
            result = model.names(NamePrompt::request(header, text, examples), stop);
        } catch (const std::exception& e) {
            // An adapter is not to throw; one that does costs this cell only.
            std::string what = e.what();
            result = NameModelFailure(NameModelFailure::Kind::error, text::fromUTF8(what));
        }
        int64_t latency = milliseconds(Clock::now() - asked);
        if (const auto* failure = std::get_if<NameModelFailure>(&result)) {
            run.answers.push_back(ModelAnswer{header, text, {}, std::string(rawValue(failure->kind)), latency});
            // An unavailable model ends the run once its failure is recorded, without a progress
            // call. After a failure of another kind the next question is asked.
            if (failure->kind == NameModelFailure::Kind::unavailable) break;
        } else {
            run.answers.push_back(
                ModelAnswer{header, text, std::get<std::vector<std::u16string>>(std::move(result)), std::nullopt, latency});
        }
        if (progress) progress(i + 1, total);
    }
    run.milliseconds = milliseconds(Clock::now() - start);
    return run;
}

// The answer is only a search term: ranges come from the cell's own text, so a name the cell does
// not contain yields nothing. Answers of more than four words, holding a number or symbol, or made
// up of listed words alone are refused before the search.
std::vector<Range> SecondOpinion::occurrences(std::u16string_view name, const Cell& cell) {
    std::u16string_view trimmed = trimmedName(name);
    std::vector<WordToken> tokens = wordTokens(trimmed);
    if (tokens.empty() || tokens.size() > 4) return {};
    if (holdsNonNameCharacter(trimmed)) return {};
    if (!hasUnlistedWord(tokens, true)) return {};
    std::vector<Range> out;
    for (Range match : wholeWordRanges(joinedOnWhiteSpace(trimmed), cell.text)) {
        if (overlapsAny(match, cell.covered)) continue;
        if (std::optional<Range> t = trimNameSpan(match, cell.text)) out.push_back(*t);
    }
    return out;
}

// The gates build up: none lets everything through, filters applies the word tests, tagger adds a
// reading in a greeting. context passes here after the word tests and gets its second check from
// fitsContext().
bool SecondOpinion::admits(ModelGate gate, std::u16string_view s, NameTagger& tagger) {
    if (gate == ModelGate::none) return true;
    if (looksDescriptive(s) || !hasUnlistedWord(wordTokens(s), false)) return false;
    if (gate != ModelGate::tagger) return true;
    std::u16string frame = titleCased(s);
    frame += u" said hello.";
    std::size_t length = s.size();
    auto names = collectPersonalNames(tagger, frame, length);
    // One unit may be missing: for "Ann Lee", 7 units long, a tagged range of 6 or 7 units passes
    // and one of 3 does not.
    return std::any_of(names.begin(), names.end(), [&](Range r) { return r.length() + 1 >= length; });
}

// Texts of five or more words are read whole with just the occurrence title-cased; shorter ones go
// through the tagger pass's short-cell rule. A tagged name that merely touches the occurrence is
// enough in both.
bool SecondOpinion::fitsContext(std::u16string_view s, Range occurrence, NameTagger& tagger) {
    if (occurrence.upper > s.size() || occurrence.empty()) return false;
    if (wordTokens(s).size() >= 5) {
        bool lengthChanged = false;
        std::u16string title = detail::titleCase(s.substr(occurrence.lower, occurrence.length()), &lengthChanged);
        // A change in length would shift everything after the occurrence, and the tagged ranges
        // would no longer line up with it.
        if (lengthChanged || title.size() != occurrence.length()) return false;
        std::u16string copy(s);
        copy.replace(occurrence.lower, occurrence.length(), title);
        auto names = collectPersonalNames(tagger, copy, copy.size());
        return std::any_of(names.begin(), names.end(), [&](Range r) { return r.overlaps(occurrence); });
    }
    auto names = findNamesWithTagger(s, {}, tagger, false);
    return std::any_of(names.begin(), names.end(), [&](Range r) { return r.overlaps(occurrence); });
}

std::vector<NameSuggestion> SecondOpinion::modelSuggestions(const std::vector<ModelAnswer>& answers,
                                                            const Spreadsheet& document, const Scan& scan,
                                                            const ScanOptions& options, ModelGate gate,
                                                            NameTagger* tagger) {
    // Points into the answers, which must therefore stay unchanged during the call. Failed and
    // empty answers are left out; when two answers share a key, the later one wins.
    std::unordered_map<std::u16string, const std::vector<std::u16string>*> byKey;
    for (const ModelAnswer& a : answers)
        if (!a.failure && !a.names.empty()) byKey[questionKey(a.header, a.text)] = &a.names;
    if (byKey.empty()) return {};

    std::unique_ptr<NameTagger> own;
    if (!tagger) {
        own = makeDefaultNameTagger();
        tagger = own.get();
    }
    std::vector<Found> found;
    // Cells are gathered from the document as passed in, so an answer whose header or text has
    // since changed matches nothing.
    for (const Cell& cell : cells(document, scan, options)) {
        auto it = byKey.find(questionKey(cell.header, cell.text));
        if (it == byKey.end()) continue;
        std::vector<Range> kept;
        for (const std::u16string& name : *it->second)
            for (Range occurrence : occurrences(name, cell)) {
                std::u16string_view occurrenceText = std::u16string_view(cell.text).substr(occurrence.lower,
                                                                                          occurrence.length());
                if (!admits(gate, occurrenceText, *tagger)) continue;
                if (gate == ModelGate::context && !fitsContext(cell.text, occurrence, *tagger)) continue;
                // The earlier name in the answer wins an overlap: once "Ann Lee" is kept, "Ann" at
                // the same place is dropped.
                if (overlapsAny(occurrence, kept)) continue;
                kept.push_back(occurrence);
                found.push_back(Found{cell, occurrence});
            }
    }
    return groupSuggestions(found, document, scan, options.columnKinds, options.headerRow,
                            NameSuggestion::Source::model);
}

}  // namespace tavrel
