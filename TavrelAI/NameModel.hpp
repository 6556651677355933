#pragma once
// One question to a language model about the person names in one cell, the ways it can fail,
// the interface a model adapter implements, and the fixed prompt.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavrel {

struct NameRequest {
    std::u16string instructions;  // the system instructions
    std::u16string prompt;        // the question about one cell
    int maxNames = 8;
    int maxTokens = 120;
    double timeoutSeconds = 20.0;
    friend bool operator==(const NameRequest&, const NameRequest&) = default;
};

struct NameModelFailure {
    // Only `unavailable` means the model cannot be used at all; every other kind concerns one cell.
    enum class Kind { refusal, guardrail, context, rateLimited, unavailable, language, decoding, timeout, error };

    Kind kind = Kind::error;
    std::u16string message;  // a short technical text

    NameModelFailure() = default;
    NameModelFailure(Kind k, std::u16string m) : kind(k), message(std::move(m)) {}
    friend bool operator==(const NameModelFailure&, const NameModelFailure&) = default;
};

std::string_view rawValue(NameModelFailure::Kind kind);
std::optional<NameModelFailure::Kind> nameModelFailureKindFromRaw(std::string_view raw);

// The names as the model wrote them, or why there are none.
using NameModelResult = std::variant<std::vector<std::u16string>, NameModelFailure>;

// A model adapter. names() blocks its caller until the answer, a failure or a stop; it never
// throws, and a stop ends a request in flight.
class NameModel {
public:
    virtual ~NameModel() = default;
    virtual NameModelResult names(const NameRequest& request, std::stop_token stop) = 0;
};

struct NamePrompt {
    NamePrompt() = delete;

    // The label of this prompt's wording.
    static constexpr std::u16string_view version = u"namefind@26.4-v1";
    static const std::u16string& instructions();
    struct Example {
        std::u16string input;   // "Column: <header>\nCell: <text>"
        std::u16string answer;  // {"names":[…]} without spaces
    };
    static const std::vector<Example>& examples();
    // The description of the answer's "names" field.
    static constexpr std::u16string_view fieldDescription = u"Each person's name, copied exactly from the cell";
    // A cell text is sent with at most this many characters.
    static constexpr std::size_t maxCellCharacters = 1200;

    static NameRequest request(std::u16string_view header, std::u16string_view text, bool examples);
};

}  // namespace tavrel
