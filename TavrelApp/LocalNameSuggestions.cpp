/*
 * Converts name suggestions and model answers between the application's types and TavrelAI's, and
 * runs the second-opinion calls on the converted values. A request goes out as engine types and
 * its result comes back as application types, so callers handle the application's own structs. The
 * configured model is held by a guarded pointer and plays no part in suggest() or merged(), which
 * work from the arguments alone.
 */
#include "TavrelApp/LocalNameSuggestions.hpp"

#include "TavrelAI/model/OnDeviceNames.hpp"

#include <cmath>

namespace corvane {

using Engine = tavrel::NameSuggestion;

tavrel::NameSuggestion toEngine(const NameSuggestion& s) {
    Engine out;
    out.id = s.id;
    out.text = s.text;
    // The target is either one column or a list of cells. A variant that holds neither makes
    // std::get throw std::bad_variant_access.
    if (const auto* column = std::get_if<tavrel::ColumnID>(&s.target)) out.target = *column;
    else out.target = std::get<std::vector<tavrel::CellRef>>(s.target);
    out.samples = s.samples;
    out.source = s.source == NameSuggestion::Source::model ? Engine::Source::model : Engine::Source::tagger;
    return out;
}

NameSuggestion fromEngine(const tavrel::NameSuggestion& s) {
    NameSuggestion out;
    out.id = s.id;
    out.text = s.text;
    // The suggestion must have a column or cells: cells() is dereferenced without a check once
    // column() is null.
    if (const auto* column = s.column()) out.target = *column;
    else out.target = *s.cells();
    out.samples = s.samples;
    out.source = s.source == Engine::Source::model ? NameSuggestion::Source::model : NameSuggestion::Source::tagger;
    return out;
}

tavrel::SecondOpinion::ModelAnswer toEngine(const ModelAnswer& a) {
    // Seconds become whole milliseconds, rounded to the nearest: 1.2346 s gives 1234.6, stored as
    // 1235, and fromEngine() turns that into 1.235 s. A round trip therefore keeps three decimals.
    return {a.header, a.text, a.names, a.failure, int64_t(std::llround(a.latency * 1000))};
}

ModelAnswer fromEngine(const tavrel::SecondOpinion::ModelAnswer& a) {
    return {a.header, a.text, a.names, a.failure, double(a.latencyMs) / 1000.0};
}

namespace {

std::vector<NameSuggestion> listFromEngine(const std::vector<Engine>& list) {
    std::vector<NameSuggestion> out;
    out.reserve(list.size());
    for (const Engine& s : list) out.push_back(fromEngine(s));
    return out;
}

std::vector<Engine> listToEngine(const std::vector<NameSuggestion>& list) {
    std::vector<Engine> out;
    out.reserve(list.size());
    for (const NameSuggestion& s : list) out.push_back(toEngine(s));
    return out;
}

}  // namespace

LocalNameSuggestions::LocalNameSuggestions(tavrel::OnDeviceNames* model) : model_(model) {}

NameSuggestions::Lists LocalNameSuggestions::suggest(const tavrel::Spreadsheet& file, const tavrel::Scan& scan,
                                                     const tavrel::ScanOptions& options,
                                                     const std::vector<ModelAnswer>& answers) const {
    Lists lists;
    lists.tagger = listFromEngine(tavrel::SecondOpinion::taggerSuggestions(file, scan, options));
    // Without stored answers the model list stays empty and the second pass over the spreadsheet
    // is skipped.
    if (!answers.empty()) {
        std::vector<tavrel::SecondOpinion::ModelAnswer> stored;
        stored.reserve(answers.size());
        for (const ModelAnswer& a : answers) stored.push_back(toEngine(a));
        lists.model = listFromEngine(tavrel::SecondOpinion::modelSuggestions(stored, file, scan, options));
    }
    return lists;
}

std::vector<NameSuggestion> LocalNameSuggestions::merged(const Lists& lists) const {
    // The engine does the merging, so both lists are converted back first; the arguments stay
    // unchanged.
    return listFromEngine(tavrel::SecondOpinion::merged(listToEngine(lists.tagger), listToEngine(lists.model)));
}

// The QPointer turns null when the model object is destroyed, so a configured model that has since
// gone reads as unavailable.
bool LocalNameSuggestions::modelAvailable() const { return model_ && model_->isAvailable(); }

std::shared_ptr<tavrel::NameModel> LocalNameSuggestions::model() const {
    if (!model_) return nullptr;
    return std::shared_ptr<tavrel::NameModel>(model_->model());
}

void LocalNameSuggestions::prewarm() const {
    if (model_) model_->prewarm();
}

}  // namespace corvane
