// The fixed wording of a name question and the failure kinds' raw values.

#include "TavrelAI/NameModel.hpp"
#include "TavrelKit/text/Text.hpp"

#include <array>

namespace tavrel {

namespace {

// Must keep the order and number of the enumerators in NameModelFailure::Kind: both conversions
// below use the position in this array as the enum value.
constexpr std::array<std::string_view, 9> kindNames{"refusal",     "guardrail", "context",  "rateLimited", "unavailable",
                                                    "language",    "decoding",  "timeout",  "error"};

// The text up to its first `limit` characters; a cut never splits a character.
std::u16string_view firstCharacters(std::u16string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;  // never more characters than units
    auto bounds = text::graphemeBoundaries(s);
    // The boundaries include both ends, so there is one more of them than characters. With limit
    // 2, "abc" has boundaries 0, 1, 2, 3 and is cut at bounds[2], leaving "ab".
    return bounds.size() - 1 <= limit ? s : s.substr(0, bounds[limit]);
}

// Used for the examples as well as the real question, so the model sees both in the same form. A
// blank header becomes "(no header)"; the cell text is shortened but not trimmed.
std::u16string questionText(std::u16string_view header, std::u16string_view text) {
    std::u16string h = text::trimmed(header);
    std::u16string out = u"Column: ";
    out += h.empty() ? u"(no header)" : h;
    out += u"\nCell: ";
    out += firstCharacters(text, NamePrompt::maxCellCharacters);
    return out;
}

}  // namespace

std::string_view rawValue(NameModelFailure::Kind kind) { return kindNames[static_cast<std::size_t>(kind)]; }

// The match is exact and case-sensitive; an unknown text gives no kind rather than `error`.
std::optional<NameModelFailure::Kind> nameModelFailureKindFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i] == raw) return static_cast<NameModelFailure::Kind>(i);
    return std::nullopt;
}

const std::u16string& NamePrompt::instructions() {
    static const std::u16string s =
        u"You find the names of people in one spreadsheet cell, for an app that swaps them for made-up stand-ins "
        u"before the file is shared. List each person's name exactly as the cell writes it, same spelling and "
        u"capitalization (lowercase stays lowercase). A first name or a last name alone counts. Don't list "
        u"companies, brands, products, shops, places, months, days or everyday words, even when they look like a "
        u"name. If there are none, give an empty list.";
    return s;
}

const std::vector<NamePrompt::Example>& NamePrompt::examples() {
    // The last example has an empty list, showing the answer for a cell that names companies and
    // places but no person.
    static const std::vector<Example> list{
        {questionText(u"Notes", u"left a message for dana whitfield, call her back after 3"),
         u"{\"names\":[\"dana whitfield\"]}"},
        {questionText(u"Comment", u"Marcus at Nike said the June order ships Monday"), u"{\"names\":[\"Marcus\"]}"},
        {questionText(u"Status", u"Shipped via FedEx to the Target store in Denver"), u"{\"names\":[]}"},
    };
    return list;
}

NameRequest NamePrompt::request(std::u16string_view header, std::u16string_view text, bool withExamples) {
    NameRequest r;
    // A copy, so adding the examples leaves the shared instructions unchanged for the next
    // request.
    r.instructions = instructions();
    if (withExamples) {
        r.instructions += u"\n\nExamples:";
        for (const Example& e : examples()) {
            r.instructions += u"\n\n";
            r.instructions += e.input;
            r.instructions += u"\nAnswer: ";
            r.instructions += e.answer;
        }
    }
    r.prompt = questionText(header, text);
    // These three repeat the defaults in NameRequest, so a change made only there does not reach
    // requests built here.
    r.maxNames = 8;
    r.maxTokens = 120;
    r.timeoutSeconds = 20.0;
    return r;
}

}  // namespace tavrel
