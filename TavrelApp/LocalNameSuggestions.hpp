#pragma once
// The application's name suggestions: the tagger pass and the stored model answers through
// TavrelAI's second opinion, and the local model (when one is configured) for a run.

#include "TavrelApp/NameSuggestions.hpp"

#include "TavrelAI/NameSuggestion.hpp"
#include "TavrelAI/SecondOpinion.hpp"

#include <QPointer>

namespace tavrel {
class OnDeviceNames;
}

namespace corvane {

tavrel::NameSuggestion toEngine(const NameSuggestion& suggestion);
NameSuggestion fromEngine(const tavrel::NameSuggestion& suggestion);
tavrel::SecondOpinion::ModelAnswer toEngine(const ModelAnswer& answer);
ModelAnswer fromEngine(const tavrel::SecondOpinion::ModelAnswer& answer);

class LocalNameSuggestions final : public NameSuggestions {
public:
    // `model` lives on the main thread and may be null (no model offered); it must outlive the
    // sessions that use this.
    explicit LocalNameSuggestions(tavrel::OnDeviceNames* model = nullptr);

    Lists suggest(const tavrel::Spreadsheet& file, const tavrel::Scan& scan, const tavrel::ScanOptions& options,
                  const std::vector<ModelAnswer>& answers) const override;
    std::vector<NameSuggestion> merged(const Lists& lists) const override;
    bool modelAvailable() const override;
    std::shared_ptr<tavrel::NameModel> model() const override;
    void prewarm() const override;

private:
    QPointer<tavrel::OnDeviceNames> model_;
};

}  // namespace corvane
