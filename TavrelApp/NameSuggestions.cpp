/*
 * Stands between the application's name suggestions and the tavrel engine, converting types in
 * both directions. Suggestions come from two sources, the tagger and stored model answers;
 * suggest() returns them as separate lists and merged() joins them into one. For the model side,
 * startModel() hands out a model when one is available, and askModel() runs it and returns answers
 * in the form suggest() takes. acceptInto() writes a chosen suggestion into the scan options, and
 * followNameModelSettings() keeps the model's configuration in line with the settings.
 */
#include "TavrelApp/NameSuggestions.hpp"

#include "TavrelApp/Settings.hpp"

#include "TavrelAI/SecondOpinion.hpp"
#include "TavrelAI/model/OnDeviceNames.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/swap/Scrubber.hpp"

#include <QPromise>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Takes its argument by value so the fields can be moved out. Any source other than the model is
// recorded as the tagger.
NameSuggestion fromEngine(tavrel::NameSuggestion s) {
    NameSuggestion out;
    out.id = std::move(s.id);
    out.text = std::move(s.text);
    out.target = std::move(s.target);
    out.samples = std::move(s.samples);
    out.source = s.source == tavrel::NameSuggestion::Source::model ? NameSuggestion::Source::model
                                                                    : NameSuggestion::Source::tagger;
    return out;
}

// Copies the fields, because the caller keeps its suggestion.
tavrel::NameSuggestion toEngine(const NameSuggestion& s) {
    tavrel::NameSuggestion out;
    out.id = s.id;
    out.text = s.text;
    out.target = s.target;
    out.samples = s.samples;
    out.source = s.source == NameSuggestion::Source::model ? tavrel::NameSuggestion::Source::model
                                                          : tavrel::NameSuggestion::Source::tagger;
    return out;
}

template <typename From, typename Convert>
auto convertAll(From&& list, Convert convert) {
    // The call to front() sits inside decltype and is never run, so an empty list is fine. The
    // loop below moves the items out, leaving the source list spent.
    std::vector<decltype(convert(std::move(list.front())))> out;
    out.reserve(list.size());
    for (auto& item : list) out.push_back(convert(std::move(item)));
    return out;
}

tavrel::SecondOpinion::ModelAnswer toEngine(const ModelAnswer& a) {
    // Seconds become whole milliseconds here and seconds again in fromEngine(): 0.25 is 250 and
    // back, while 0.0004 rounds to 0. The values must follow the field order of the engine's
    // struct.
    return {a.header, a.text, a.names, a.failure, static_cast<int64_t>(std::llround(a.latency * 1000.0))};
}

ModelAnswer fromEngine(tavrel::SecondOpinion::ModelAnswer a) {
    return {std::move(a.header), std::move(a.text), std::move(a.names), std::move(a.failure),
            static_cast<double>(a.latencyMs) / 1000.0};
}

}  // namespace

// Counts the answers that carry a failure; skipped cells are held apart in `skipped`.
int64_t ModelRun::failed() const {
    return std::count_if(answers.begin(), answers.end(), [](const ModelAnswer& a) { return a.failure.has_value(); });
}

int64_t ModelQuestions::estimatedSeconds() const {
    // 0.4 s a cell, counted in tenths so that no rounding error adds a second.
    return std::max<int64_t>(1, (count * 4 + 9) / 10);
}

// Tagger suggestions come first and win when a model suggestion has the same id. The search covers
// the growing list, so a repeated id within the model list is dropped as well.
std::vector<NameSuggestion> NameSuggestions::merged(const Lists& lists) const {
    std::vector<NameSuggestion> all = lists.tagger;
    for (const NameSuggestion& suggestion : lists.model) {
        const bool held = std::any_of(all.begin(), all.end(),
                                      [&](const NameSuggestion& s) { return s.id == suggestion.id; });
        if (!held) all.push_back(suggestion);
    }
    return all;
}

// A null `local` is allowed: the model then counts as unavailable, and tagger suggestions still
// work.
EngineNameSuggestions::EngineNameSuggestions(tavrel::OnDeviceNames* local) : local_(local) {}

NameSuggestions::Lists EngineNameSuggestions::suggest(const tavrel::Spreadsheet& file, const tavrel::Scan& scan,
                                                      const tavrel::ScanOptions& options,
                                                      const std::vector<ModelAnswer>& answers) const {
    using tavrel::SecondOpinion;
    Lists lists;
    if (SecondOpinion::Defaults::tagger)
        lists.tagger = convertAll(SecondOpinion::taggerSuggestions(file, scan, options),
                                  [](tavrel::NameSuggestion s) { return fromEngine(std::move(s)); });
    // Works from answers already given, without asking the model again. With no answers the model
    // list stays empty.
    if (!answers.empty()) {
        std::vector<SecondOpinion::ModelAnswer> stored;
        stored.reserve(answers.size());
        for (const ModelAnswer& a : answers) stored.push_back(toEngine(a));
        lists.model = convertAll(SecondOpinion::modelSuggestions(stored, file, scan, options),
                                 [](tavrel::NameSuggestion s) { return fromEngine(std::move(s)); });
    }
    return lists;
}

// Leaves the merging rule to the engine, so both lists are copied into its type and the result is
// converted back.
std::vector<NameSuggestion> EngineNameSuggestions::merged(const Lists& lists) const {
    std::vector<tavrel::NameSuggestion> tagger, model;
    for (const NameSuggestion& s : lists.tagger) tagger.push_back(toEngine(s));
    for (const NameSuggestion& s : lists.model) model.push_back(toEngine(s));
    return convertAll(tavrel::SecondOpinion::merged(tagger, model),
                      [](tavrel::NameSuggestion s) { return fromEngine(std::move(s)); });
}

// Starts no refresh; probeModel() is the call that waits for a fresh answer.
bool EngineNameSuggestions::modelAvailable() const {
    return tavrel::SecondOpinion::Defaults::model && local_ && local_->isAvailable();
}

// By default there is nothing to wait for, so the future is already finished when it is returned.
QFuture<bool> NameSuggestions::probeModel() const { return QtFuture::makeReadyFuture(modelAvailable()); }

QFuture<bool> EngineNameSuggestions::probeModel() const {
    if (!tavrel::SecondOpinion::Defaults::model || !local_) return QtFuture::makeReadyFuture(false);
    // Shared with the slot, which keeps the promise alive after this function returns. If `local_`
    // is destroyed before it answers, the promise goes too and the future ends cancelled, without
    // a result.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer = promise->future();
    // The first answer after this call is fresh, whichever refresh gave it: a later one aborts
    // the earlier request. Connected first, since a refresh with nothing configured answers at once.
    QObject::connect(
        local_.data(), &tavrel::OnDeviceNames::refreshed, local_.data(),
        [promise](bool available) {
            // The result must be added before finish(), after which the future accepts no more.
            // The single-shot connection keeps a later refresh from reaching the finished promise.
            promise->addResult(available);
            promise->finish();
        },
        Qt::SingleShotConnection);
    local_->refresh();
    return answer;
}

ModelQuestions NameSuggestions::modelQuestions(const tavrel::Spreadsheet& file, const tavrel::Scan& scan,
                                                     const tavrel::ScanOptions& options) const {
    // Builds the full list of questions only to count them; nothing is sent to a model here.
    tavrel::SecondOpinion::Questions q = tavrel::SecondOpinion::modelQuestions(file, scan, options);
    return {static_cast<int64_t>(q.questions.size()), q.skipped};
}

// Returns null both when the model is unavailable and when none could be made, so callers must
// test the result. Prewarming waits until a model is in hand.
std::shared_ptr<tavrel::NameModel> EngineNameSuggestions::startModel() const {
    if (!modelAvailable()) return nullptr;
    std::unique_ptr<tavrel::NameModel> model = local_->model();
    if (!model) return nullptr;
    local_->prewarm();
    return std::shared_ptr<tavrel::NameModel>(std::move(model));
}

ModelRun NameSuggestions::askModel(const tavrel::Spreadsheet& file, const tavrel::Scan& scan,
                                   const tavrel::ScanOptions& options, tavrel::NameModel& model, std::stop_token stop,
                                   const Progress& progress) const {
    // The run comes back as a whole, so `progress` and `stop` are the caller's only hold on it in
    // the meantime.
    tavrel::SecondOpinion::ModelRun run = tavrel::SecondOpinion::askModel(
        file, scan, options, model, true, tavrel::SecondOpinion::modelCellCap, progress, std::move(stop));
    ModelRun out;
    out.skipped = run.skipped;
    out.answers.reserve(run.answers.size());
    for (auto& a : run.answers) out.answers.push_back(fromEngine(std::move(a)));
    return out;
}

// Changes `options` in place; the suggestion itself is only read.
void acceptInto(const NameSuggestion& suggestion, tavrel::ScanOptions& options) {
    tavrel::SecondOpinion::accept(toEngine(suggestion), options);
}

// Depends on the id alone, so suggestions that share an id share a key, whatever their text or
// source.
std::u16string dismissalKey(const NameSuggestion& suggestion) { return tavrel::SecondOpinion::dismissalKey(suggestion.id); }

void followNameModelSettings(tavrel::OnDeviceNames& local, Settings& settings) {
    // Reads address and model name together, so a change of either one hands over the current
    // pair.
    auto read = [&local, &settings] {
        local.setConfiguration(tavrel::OnDeviceNames::configuration(
            settings.value(QStringLiteral("nameModel/url")).toString(),
            settings.value(QStringLiteral("nameModel/model")).toString()));
    };
    // The signal tells only of later changes, so the present values are applied at once.
    read();
    // Tied to `local`: the connection ends with it; a settings object that goes first takes its
    // connections with it.
    QObject::connect(&settings, &Settings::changed, &local, [read](const QString& key) {
        if (key.startsWith(QStringLiteral("nameModel/"))) read();
    });
}

}  // namespace corvane
