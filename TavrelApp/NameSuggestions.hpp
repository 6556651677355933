#pragma once
// What the swap session asks of the name suggestions: the tagger each scan uses, the tagger's
// and the model's suggestions for a scanned file, their merge, whether a local model can be
// asked and the model for a run. The default offers nothing and uses the engine's own tagger;
// EngineNameSuggestions is the real one.

#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/detect/NameTagger.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <QFuture>
#include <QPointer>

namespace tavrel {
struct Spreadsheet;
struct Scan;
struct ScanOptions;
class NameModel;
class OnDeviceNames;
}  // namespace tavrel

namespace corvane {

class Settings;

// A possible person name the rules missed: a whole column, or the cells that hold one name.
struct NameSuggestion {
    enum class Source { tagger, model };
    using Target = std::variant<tavrel::ColumnID, std::vector<tavrel::CellRef>>;

    std::u16string id;  // stable across rescans
    std::u16string text;
    Target target;
    std::vector<std::u16string> samples;
    Source source = Source::tagger;

    int64_t cellCount() const {
        const auto* cells = std::get_if<std::vector<tavrel::CellRef>>(&target);
        return cells ? int64_t(cells->size()) : 0;
    }
    friend bool operator==(const NameSuggestion&, const NameSuggestion&) = default;
};

// One cell's answer of a model run; stored and handed back to every rescan.
struct ModelAnswer {
    std::u16string header;
    std::u16string text;
    std::vector<std::u16string> names;
    std::optional<std::string> failure;
    double latency = 0;  // seconds
    friend bool operator==(const ModelAnswer&, const ModelAnswer&) = default;
};

// What a model run over a file gave: one answer per distinct cell asked.
struct ModelRun {
    std::vector<ModelAnswer> answers;
    int64_t skipped = 0;  // distinct cells past the cap, never asked
    int64_t asked() const { return int64_t(answers.size()); }
    int64_t failed() const;
};

// The distinct cells a model run would ask, and those past the cap.
struct ModelQuestions {
    int64_t count = 0;
    int64_t skipped = 0;
    // About 0.4 s a cell, in whole seconds and at least one.
    int64_t estimatedSeconds() const;
};

class NameSuggestions {
public:
    // (cells answered, cells to ask), called from the run's own thread.
    using Progress = std::function<void(int done, int total)>;

    struct Lists {
        std::vector<NameSuggestion> tagger;
        std::vector<NameSuggestion> model;
    };

    virtual ~NameSuggestions() = default;

    // The tagger of one scan; none means the engine's own. Called on a worker thread.
    virtual std::unique_ptr<tavrel::NameTagger> tagger() const { return nullptr; }
    // The suggestions of a scanned file. Called on a worker thread, with copies only.
    virtual Lists suggest(const tavrel::Spreadsheet& file, const tavrel::Scan& scan,
                          const tavrel::ScanOptions& options, const std::vector<ModelAnswer>& answers) const {
        (void)file, (void)scan, (void)options, (void)answers;
        return {};
    }
    // The tagger list, then the model's suggestions it does not hold yet.
    virtual std::vector<NameSuggestion> merged(const Lists& lists) const;
    // Whether a local model can be asked about a file now, from what was last heard. Main thread.
    virtual bool modelAvailable() const { return false; }
    // Asks again whether a local model can be asked, without blocking the caller: the future ends
    // with the fresh answer (it may end cancelled when the adapter goes). Main thread. The
    // default answers with modelAvailable().
    virtual QFuture<bool> probeModel() const;
    // What a run would ask of the file: its distinct free-text cells up to the run's cap. It walks
    // the whole file: called on a worker thread, with copies only.
    virtual ModelQuestions modelQuestions(const tavrel::Spreadsheet& file, const tavrel::Scan& scan,
                                  const tavrel::ScanOptions& options) const;
    // The model for one run, warmed up; none when it cannot be asked. Main thread, right before
    // the run.
    virtual std::shared_ptr<tavrel::NameModel> startModel() const { return nullptr; }
    // Asks `model` about each distinct free-text cell (at most the run's cap), one at a time, on
    // the calling worker thread; a stop (checked before each cell) ends it with the answers so far.
    virtual ModelRun askModel(const tavrel::Spreadsheet& file, const tavrel::Scan& scan,
                              const tavrel::ScanOptions& options, tavrel::NameModel& model, std::stop_token stop,
                              const Progress& progress) const;
};

// The suggestions of Corvane's name finder after every scan, and of the local model server on
// request. The server's availability comes from `local`, which the caller owns and keeps on the
// main thread; without it the model is never offered.
class EngineNameSuggestions final : public NameSuggestions {
public:
    explicit EngineNameSuggestions(tavrel::OnDeviceNames* local = nullptr);

    Lists suggest(const tavrel::Spreadsheet& file, const tavrel::Scan& scan, const tavrel::ScanOptions& options,
                  const std::vector<ModelAnswer>& answers) const override;
    std::vector<NameSuggestion> merged(const Lists& lists) const override;
    bool modelAvailable() const override;
    // Asks the server's model list again; the network work runs off the main thread.
    QFuture<bool> probeModel() const override;
    std::shared_ptr<tavrel::NameModel> startModel() const override;

private:
    QPointer<tavrel::OnDeviceNames> local_;
};

// Writes an accepted suggestion into the scan options: a column becomes a full-name column, a
// name is marked in each of its cells.
void acceptInto(const NameSuggestion& suggestion, tavrel::ScanOptions& options);
// What a dismissal remembers: the id without its source, so that a name the user dismissed stays
// away whichever source finds it again.
std::u16string dismissalKey(const NameSuggestion& suggestion);

// Keeps `local` on the settings nameModel/url and nameModel/model (CORVANE_NAME_MODEL_URL, when
// set, overrides the address): read now, and again after each change of either, until `local` goes.
void followNameModelSettings(tavrel::OnDeviceNames& local, Settings& settings);

}  // namespace corvane
