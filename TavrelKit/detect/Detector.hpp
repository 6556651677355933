#pragma once
// The personal-value detector: finds the names, e-mail addresses, phone numbers, street
// addresses and the user's extra terms in one text (a grid cell or a loose string).
// All ranges are half-open UTF-16 offsets.

#include "TavrelKit/Base.hpp"
#include "TavrelKit/core/Kinds.hpp"
#include "TavrelKit/detect/NameTagger.hpp"
#include "TavrelKit/core/Pools.hpp"
#include "TavrelKit/text/Regex.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

enum class NameRole { first, last };
std::string_view rawValue(NameRole role);
std::optional<NameRole> nameRoleFromRaw(std::string_view raw);
void to_json(nlohmann::json& j, NameRole role);
void from_json(const nlohmann::json& j, NameRole& role);

// One word of a name; its range counts from the start of the finding's text.
struct NamePart {
    Range range;
    std::u16string word;
    NameRole role = NameRole::first;
    friend bool operator==(const NamePart&, const NamePart&) = default;
};

struct AddressParts {
    std::optional<std::u16string> street;
    std::optional<std::u16string> city;
    std::optional<std::u16string> state;
    std::optional<std::u16string> zip;
    friend bool operator==(const AddressParts&, const AddressParts&) = default;
};

// One detected value.
struct Finding {
    ValueKind kind = ValueKind::name;
    Range range;
    std::u16string text;
    std::vector<NamePart> nameParts;      // names only
    std::optional<AddressParts> address;  // addresses only
    friend bool operator==(const Finding&, const Finding&) = default;
};

// A text the user wants treated as personal data wherever it occurs.
struct ExtraTerm {
    std::u16string text;
    ValueKind kind = ValueKind::name;
    friend bool operator==(const ExtraTerm&, const ExtraTerm&) = default;
};
void to_json(nlohmann::json& j, const ExtraTerm& term);
void from_json(const nlohmann::json& j, ExtraTerm& term);

// One match of the platform recognisers of phone numbers and postal addresses.
struct DataDetectorMatch {
    enum class Type { phoneNumber, address };
    Type type = Type::phoneNumber;
    Range range;
    AddressParts components;  // addresses: whatever of street, city, state and ZIP was read
};

class Detector {
public:
    struct Term {
        ExtraTerm term;  // with its text trimmed
        regex::Pattern pattern;
    };
    // Takes the match whole, so that an address's components move into its finding.
    using Transform = std::optional<Finding> (*)(DataDetectorMatch, std::u16string_view text);

    // Compiles the usable extra terms; a missing tagger means the default one.
    explicit Detector(const std::vector<ExtraTerm>& extraTerms = {}, std::unique_ptr<NameTagger> tagger = nullptr);
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // The findings of one text for its column kind: ordered by start, none overlapping.
    std::vector<Finding> find(std::u16string_view text, ColumnKind column);
    // The findings with a name finding added for each free whole-word occurrence of each name.
    std::vector<Finding> addConfirmedNames(const std::vector<std::u16string>& names, std::u16string_view text,
                                           std::vector<Finding> findings) const;
    // Person names in free prose; they may overlap one another.
    std::vector<Finding> names(std::u16string_view text);
    // Every recogniser match in text order, through the transform.
    std::vector<Finding> dataDetectorFindings(std::u16string_view text, Transform transform) const;

    const std::vector<Term>& extraTerms() const { return extraTerms_; }
    // Whether find, names and addConfirmedNames may run on several threads at once: the
    // recognisers and patterns keep their state per thread, and so must the tagger.
    bool concurrent() const { return tagger_->concurrent(); }

    static std::vector<NamePart> nameParts(std::u16string_view name, ColumnKind column);
    static std::vector<Finding> emails(std::u16string_view text);
    static std::optional<Finding> phoneFinding(DataDetectorMatch match, std::u16string_view text);
    static std::optional<Finding> addressFinding(DataDetectorMatch match, std::u16string_view text);
    // The ranges of the single names in a name-column text.
    static std::vector<Range> splitNames(std::u16string_view text);
    // The same, always read with the separator pattern; splitNames must agree with it.
    static std::vector<Range> splitNamesByPattern(std::u16string_view text);
    static std::optional<Finding> wholeCellName(std::u16string_view text);
    // Whether a word at offset begins a sentence.
    static bool startsSentence(std::u16string_view text, std::size_t offset);

private:
    // A word of the text, read in place.
    struct Word {
        Range range;
        std::u16string_view text;
    };
    static std::vector<Word> words(std::u16string_view text);
    // The same, with the text's words already read.
    std::vector<Finding> names(std::u16string_view text, const std::vector<Word>& tokens);
    static std::optional<Finding> wholeCellName(std::u16string_view text, const std::vector<Word>& tokens);
    std::vector<Finding> nameColumnFindings(std::u16string_view text, ColumnKind column) const;
    void nameTagHandler(std::u16string_view text, Range tagged, const std::vector<Word>& tokens,
                        std::vector<Range>& spans) const;

    std::unique_ptr<NameTagger> tagger_;
    std::vector<Term> extraTerms_;
};

// Lower-case words that never count as a word of a name in free text.
const TextSet& nonNameWords();
// Titles and suffixes that are never a name part.
const TextSet& nameTitles();

std::vector<Range> wholeWordRanges(std::u16string_view term, std::u16string_view text);
bool isSpaceGap(std::u16string_view text, std::size_t from, std::size_t to);
// A quick test: false only when the whole-word pattern of the trimmed term cannot match text.
bool mayHoldTerm(std::u16string_view term, std::u16string_view text);
bool looksLikeNameWord(std::u16string_view word);
Range trimmedRange(std::u16string_view text);
void appendUnlessOverlapping(Finding finding, std::vector<Finding>& list);
std::optional<Range> trimmedPieceRange(Range range, std::u16string_view text);

}  // namespace tavrel

template <>
struct std::hash<tavrel::ExtraTerm> {
    std::size_t operator()(const tavrel::ExtraTerm& t) const noexcept {
        return std::hash<std::u16string>{}(t.text) * 1000003u ^ static_cast<std::size_t>(t.kind);
    }
};
