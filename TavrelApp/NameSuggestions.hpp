#pragma once
// What the swap session asks of the name suggestions: the tagger each scan uses, the tagger's
// and the model's suggestions for a scanned file, their merge and whether a local model can be
// asked. The default offers nothing and uses the engine's own tagger.

// Qt's "slots" keyword would rewrite an engine member of that name.
#pragma push_macro("slots")
#undef slots
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/detect/NameTagger.hpp"
#pragma pop_macro("slots")

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrel {
struct Spreadsheet;
struct Scan;
struct ScanOptions;
}  // namespace tavrel

namespace corvane {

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

class NameSuggestions {
public:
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
    // Whether a local model can be asked about a file now.
    virtual bool modelAvailable() const { return false; }
};

}  // namespace corvane
