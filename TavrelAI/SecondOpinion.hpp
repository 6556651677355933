#pragma once
// The name suggestions: a second look at the free-text cells of a scanned document for person
// names the scan's rules missed. The tagger pass runs after every scan; the model pass asks a
// language model about each distinct cell on request, and its stored answers become suggestions
// at every rescan. Neither changes the scan: accepting a suggestion writes the scan options,
// which the next scan applies.
//
// Every range is a half-open UTF-16 range in a cell's text.

#include "TavrelAI/NameModel.hpp"
#include "TavrelAI/NameSuggestion.hpp"
#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/core/Pools.hpp"
#include "TavrelKit/detect/NameTagger.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

struct Spreadsheet;
struct Scan;
struct ScanOptions;

struct SecondOpinion {
    SecondOpinion() = delete;

    // ---- Records ----

    // One candidate free-text cell.
    struct Cell {
        CellRef ref;
        std::u16string header;        // as the scan recorded it, or empty
        std::u16string text;          // as in the grid, untrimmed
        std::vector<Range> covered;   // what the scan already plans to replace
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    // A name found inside a cell.
    struct Found {
        Cell cell;
        Range range;
    };

    // How strictly a model's name is checked before it is suggested.
    enum class ModelGate { none, filters, tagger, context };

    // One answered cell; the failure is the raw value of its kind.
    struct ModelAnswer {
        std::u16string header;
        std::u16string text;
        std::vector<std::u16string> names;
        std::optional<std::string> failure;
        int64_t latencyMs = 0;
        friend bool operator==(const ModelAnswer&, const ModelAnswer&) = default;
    };

    struct ModelRun {
        std::vector<ModelAnswer> answers;
        int64_t skipped = 0;       // distinct cells beyond the cap
        int64_t milliseconds = 0;  // the whole run
        int64_t asked() const { return static_cast<int64_t>(answers.size()); }
        int64_t failed() const;
    };

    struct Questions {
        std::vector<std::pair<std::u16string, std::u16string>> questions;  // (header, text)
        int64_t skipped = 0;
    };

    // The defaults the application runs with.
    struct Defaults {
        static constexpr bool tagger = true;       // the tagger pass runs
        static constexpr bool taggerRuns = false;  // its capitalised-run search is off
        static constexpr bool model = true;        // the model second opinion is offered
        static constexpr ModelGate modelGate = ModelGate::context;
    };
    static constexpr int modelCellCap = 200;
    static constexpr std::size_t taggerCellCap = 5000;

    // (done, total), called on the run's own thread after each answered cell.
    using Progress = std::function<void(int done, int total)>;

    // ---- Word lists (lower case) ----

    static const TextSet& nonPersonHeaderWords();
    static const TextSet& cueWords();
    static const TextSet& stopWords();
    // In nonNameWords, nameTitles or stopWords.
    static bool isListedWord(std::u16string_view lowercasedWord);

    // ---- Candidate cells and the tagger pass ----

    // Candidate cells in grid order. Only options.headerRow is read.
    static std::vector<Cell> cells(const Spreadsheet& document, const Scan& scan, const ScanOptions& options);
    // A missing tagger means the engine's default one.
    static std::vector<NameSuggestion> taggerSuggestions(const Spreadsheet& document, const Scan& scan,
                                                         const ScanOptions& options,
                                                         bool capitalizedRuns = Defaults::taggerRuns,
                                                         NameTagger* tagger = nullptr);
    static std::vector<Range> findNamesWithTagger(std::u16string_view text, const std::vector<Range>& covered,
                                                  NameTagger& tagger, bool capitalizedRuns);

    // Keeps every character's UTF-16 length, so offsets carry over.
    static std::u16string titleCased(std::u16string_view text);
    // The span without leading and trailing listed words; nothing when no word is left.
    static std::optional<Range> trimNameSpan(Range span, std::u16string_view text);
    // Every word reads as an adjective, verb or adverb (true for text without words).
    static bool looksDescriptive(std::u16string_view text);
    static bool isDescriptiveWord(std::u16string_view word);
    // The tagger's person-name ranges in text, each cut at `limit`, empty ones dropped.
    static std::vector<Range> collectPersonalNames(NameTagger& tagger, std::u16string_view text, std::size_t limit);

    // ---- Grouping, merge and accept ----

    static std::vector<NameSuggestion> groupSuggestions(const std::vector<Found>& found, const Spreadsheet& document,
                                                        const Scan& scan,
                                                        const std::unordered_map<ColumnID, ColumnKind>& columnKinds,
                                                        bool headerRow, NameSuggestion::Source source);
    static bool isWholeCellName(Range name, std::u16string_view text);
    // The column's trimmed, non-empty values in row order, the header row left out when asked.
    static std::vector<std::u16string> columnValues(const Spreadsheet& document, std::size_t sheet,
                                                    std::size_t column, bool headerRow);
    // Lower-cased, white space collapsed to single spaces.
    static std::u16string normalizedName(std::u16string_view name);
    static std::vector<NameSuggestion> merged(const std::vector<NameSuggestion>& tagger,
                                              const std::vector<NameSuggestion>& model);
    static void accept(const NameSuggestion& suggestion, ScanOptions& options);
    // The id without its source, so that a dismissed name stays away whichever source finds it.
    static std::u16string dismissalKey(std::u16string_view id);

    // ---- The model second opinion ----

    // The distinct cells (by header and text) a run would ask, up to `cap`, and how many are left out.
    static Questions modelQuestions(const Spreadsheet& document, const Scan& scan, const ScanOptions& options,
                                    int cap = modelCellCap);
    // Asks the model about each question on the calling thread, one at a time; a stop (checked
    // before each question) or an unavailable model ends it with the answers so far.
    static ModelRun askModel(const Spreadsheet& document, const Scan& scan, const ScanOptions& options,
                             NameModel& model, bool examples, int cap, const Progress& progress,
                             std::stop_token stop = {});
    static int64_t milliseconds(std::chrono::nanoseconds duration);
    // The stored answers as suggestions with the source `model`. A missing tagger means the
    // engine's default one.
    static std::vector<NameSuggestion> modelSuggestions(const std::vector<ModelAnswer>& answers,
                                                        const Spreadsheet& document, const Scan& scan,
                                                        const ScanOptions& options,
                                                        ModelGate gate = Defaults::modelGate,
                                                        NameTagger* tagger = nullptr);
    // Where a model's name occurs in the cell, as whole words outside the covered ranges.
    static std::vector<Range> occurrences(std::u16string_view name, const Cell& cell);
    static bool admits(ModelGate gate, std::u16string_view text, NameTagger& tagger);
    static bool fitsContext(std::u16string_view text, Range occurrence, NameTagger& tagger);
    // A cell's header, U+001F and its text: cells with equal keys are asked once.
    static std::u16string questionKey(std::u16string_view header, std::u16string_view text);
};

std::string_view rawValue(SecondOpinion::ModelGate gate);
std::optional<SecondOpinion::ModelGate> modelGateFromRaw(std::string_view raw);

}  // namespace tavrel
