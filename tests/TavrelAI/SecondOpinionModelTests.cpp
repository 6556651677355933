// The model second opinion: the prompt, a run over the distinct cells against a scripted model,
// and the gates a model's names pass before they are suggested.

#include "TavrelAI/SecondOpinion.hpp"
#include "support/SuggestionFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tavrel;
using corvane::test::ScriptedTagger;
using text::u16;
using text::utf8;

namespace {

using Kind = NameModelFailure::Kind;

// Answers each question from a script and keeps every request it got.
class ScriptedModel final : public NameModel {
public:
    using Script = std::function<NameModelResult(const NameRequest&, std::size_t index)>;
    // A script gets the request and its zero-based position, so a case can fail on a chosen
    // question.
    explicit ScriptedModel(Script script) : script_(std::move(script)) {}

    // The request is stored before the script runs, so a script that throws still leaves its
    // request on record. The stop token is ignored: in these tests a stop takes effect between
    // questions, not during one.
    NameModelResult names(const NameRequest& request, std::stop_token) override {
        requests.push_back(request);
        return script_(request, requests.size() - 1);
    }
    std::vector<NameRequest> requests;

private:
    Script script_;
};

// An empty list is a successful answer that found nobody, which is not the same as a failure.
NameModelResult noNames(const NameRequest&, std::size_t) { return std::vector<std::u16string>{}; }

struct Progress {
    std::vector<std::pair<int, int>> reports;
    // The returned handler points at this object, so the Progress must stay in place until the run
    // is over.
    SecondOpinion::Progress handler() {
        return [this](int done, int total) { reports.emplace_back(done, total); };
    }
};

// Builds a stored answer without a failure, the kind that may yield suggestions. Tests of failed
// answers fill the struct directly.
SecondOpinion::ModelAnswer answer(std::u16string header, std::u16string text, std::vector<std::u16string> names) {
    return SecondOpinion::ModelAnswer{std::move(header), std::move(text), std::move(names), std::nullopt, 5};
}

// Compares the shown text instead of the id, because ids are normalized and would hide which
// spelling was taken.
std::vector<std::u16string> texts(const std::vector<NameSuggestion>& list) {
    std::vector<std::u16string> out;
    for (const auto& s : list) out.push_back(s.text);
    return out;
}

}  // namespace

// The header is trimmed but the cell is sent as it stands, so the second line of the prompt has
// two spaces after "Cell:" and one at its end.
TEST(NamePrompt, RequestHoldsTheInstructionsExamplesAndCutCell) {
    NameRequest plain = NamePrompt::request(u"  Notes \n", u" met ann ", false);
    EXPECT_EQ(plain.instructions, NamePrompt::instructions());
    // Pins the length of the instructions: any change to their wording has to change this number
    // too.
    EXPECT_EQ(plain.instructions.size(), 447u);
    EXPECT_EQ(plain.prompt, u"Column: Notes\nCell:  met ann ");
    EXPECT_EQ(plain.maxNames, 8);
    EXPECT_EQ(plain.maxTokens, 120);
    EXPECT_EQ(plain.timeoutSeconds, 20.0);
    // A header of nothing but spaces counts as missing and is replaced by a fixed phrase.
    EXPECT_EQ(NamePrompt::request(u"   ", u"x", false).prompt, u"Column: (no header)\nCell: x");

    NameRequest withExamples = NamePrompt::request(u"Notes", u"x", true);
    ASSERT_EQ(NamePrompt::examples().size(), 3u);
    // Examples are appended to the instructions, not to the prompt, each as its input followed by
    // its answer.
    std::u16string expected = NamePrompt::instructions() + u"\n\nExamples:";
    for (const auto& e : NamePrompt::examples()) expected += u"\n\n" + e.input + u"\nAnswer: " + e.answer;
    EXPECT_EQ(withExamples.instructions, expected);
    // One example shows the answer for a cell without names, in the JSON form the model is to use.
    EXPECT_EQ(NamePrompt::examples()[2].answer, u"{\"names\":[]}");
    EXPECT_TRUE(NamePrompt::examples()[0].input.starts_with(u"Column: Notes\nCell: "));

    // 1,500 characters, each two units: the first 1,200 characters are sent, none split.
    std::u16string wide;
    // An "e" with a combining accent is one character in two UTF-16 units, so 1,200 characters are
    // the first 2,400 units. Counting units instead would keep just 600 characters.
    for (int i = 0; i < 1500; ++i) wide += u"e\u0301";
    NameRequest cut = NamePrompt::request(u"H", wide, false);
    EXPECT_EQ(cut.prompt, u"Column: H\nCell: " + wide.substr(0, 2400));
}

TEST(SecondOpinionModel, DistinctCellsUpToTheCap) {
    std::string csv = "Notes\n";
    // The two letters come from i % 26 and i / 26, so the 250 notes all differ. Each third one is
    // written twice, which makes 334 rows.
    for (int i = 0; i < 250; ++i) {
        csv += "note " + std::string(1, char('a' + i % 26)) + std::string(1, char('a' + i / 26)) + "\n";
        if (i % 3 == 0) csv += "note " + std::string(1, char('a' + i % 26)) + std::string(1, char('a' + i / 26)) + "\n";
    }
    Spreadsheet doc = corvane::test::csvDocument(csv);
    Scan scan = corvane::test::autoScan(doc);
    auto q = SecondOpinion::modelQuestions(doc, scan, corvane::test::options(), SecondOpinion::modelCellCap);
    EXPECT_EQ(q.questions.size(), 200u);
    // Counts distinct texts over the cap: 250 - 200 = 50. Had the 84 repeated rows counted, it
    // would be 134.
    EXPECT_EQ(q.skipped, 50);

    ScriptedModel model(noNames);
    Progress progress;
    auto run = SecondOpinion::askModel(doc, scan, corvane::test::options(), model, true, 200, progress.handler());
    EXPECT_EQ(model.requests.size(), 200u);
    EXPECT_EQ(run.asked(), 200);
    EXPECT_EQ(run.skipped, 50);
    EXPECT_EQ(run.failed(), 0);
    ASSERT_EQ(progress.reports.size(), 200u);
    // Reports start at 1, after the first answer, and the total is the 200 questions to be asked,
    // not the 250 distinct texts.
    EXPECT_EQ(progress.reports.front(), (std::pair<int, int>{1, 200}));
    EXPECT_EQ(progress.reports.back(), (std::pair<int, int>{200, 200}));
    EXPECT_EQ(model.requests[0].prompt, u"Column: Notes\nCell: note aa");

    // A cell of digits alone is no candidate, so it is neither asked about nor counted as skipped.
    Spreadsheet empty = corvane::test::csvDocument("Notes\n12\n");
    auto none = SecondOpinion::modelQuestions(empty, corvane::test::autoScan(empty), corvane::test::options(), 200);
    EXPECT_TRUE(none.questions.empty());
    EXPECT_EQ(none.skipped, 0);
}

TEST(SecondOpinionModel, FailuresStopsAndUnavailability) {
    // Seven different notes make seven questions, more than any case below gets through, so each
    // run ends for the reason the case sets up.
    Spreadsheet doc = corvane::test::csvDocument("Notes\nnote a\nnote b\nnote c\nnote d\nnote e\nnote f\nnote g\n");
    Scan scan = corvane::test::autoScan(doc);
    auto options = corvane::test::options();
    struct Case {
        const char* what;
        ScriptedModel::Script script;
        std::size_t stopAfter;  // 0: never
        std::vector<std::optional<std::string>> failures;
        std::size_t reports;
    };
    // An unavailable model ends the run: its answer is recorded but not reported as progress,
    // which is why the third case has three answers and two reports. A timeout, a refusal or an
    // exception is recorded against its own question and the run goes on, so the cases with a
    // timeout and an exception need a stop to end early.
    std::vector<Case> cases{
        {"unavailable at once",
         [](const NameRequest&, std::size_t) { return NameModelFailure(Kind::unavailable, u"no server"); }, 0,
         {"unavailable"}, 0},
        {"a timeout on the second question",
         [](const NameRequest&, std::size_t i) -> NameModelResult {
             if (i == 1) return NameModelFailure(Kind::timeout, u"no answer in 20 s");
             return std::vector<std::u16string>{};
         },
         3, {std::nullopt, "timeout", std::nullopt}, 3},
        {"unavailable on the third",
         [](const NameRequest&, std::size_t i) -> NameModelFailure {
             return NameModelFailure(i == 2 ? Kind::unavailable : Kind::refusal, u"");
         },
         0, {"refusal", "refusal", "unavailable"}, 2},
        {"a stop after five", noNames, 5, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 5},
        {"an adapter that throws",
         [](const NameRequest&, std::size_t i) -> NameModelResult {
             // An exception from the adapter must not escape the run; it is recorded as "error"
             // and the next question is still asked.
             if (i == 0) throw std::runtime_error("boom");
             return std::vector<std::u16string>{};
         },
         2, {"error", std::nullopt}, 2},
    };
    for (auto& c : cases) {
        ScriptedModel model(c.script);
        std::stop_source stop;
        Progress progress;
        auto run = SecondOpinion::askModel(doc, scan, options, model, false, 200,
                                           [&](int done, int total) {
                                               progress.reports.emplace_back(done, total);
                                               // The stop is requested from inside the progress
                                               // report, so the run has to look at the token before
                                               // its next question. Counting starts at 1, so a
                                               // stopAfter of 0 never matches.
                                               if (static_cast<std::size_t>(done) == c.stopAfter) stop.request_stop();
                                           },
                                           stop.get_token());
        std::vector<std::optional<std::string>> failures;
        for (const auto& a : run.answers) failures.push_back(a.failure);
        EXPECT_EQ(failures, c.failures) << c.what;
        EXPECT_EQ(progress.reports.size(), c.reports) << c.what;
        // Each request leaves exactly one answer, failed ones included, and none is sent after the
        // run has ended.
        EXPECT_EQ(model.requests.size(), run.answers.size()) << c.what;
        for (const auto& a : run.answers) EXPECT_GE(a.latencyMs, 0);
    }
}

TEST(SecondOpinionModel, GatesDropWhatIsNoName) {
    // Must equal rows 1 and 4 of the document to the letter: a stored answer finds its cells by
    // header and text.
    const std::u16string note = u"met with jane doe at the lumber yard";
    Spreadsheet doc = corvane::test::csvDocument(
        "Notes\nmet with jane doe at the lumber yard\nann lee\nbob stone paid 30\n"
        "met with jane doe at the lumber yard\n");
    Scan scan = corvane::test::autoScan(doc);
    auto options = corvane::test::options();
    struct Case {
        const char* what;
        std::vector<std::u16string> names;
        SecondOpinion::ModelGate gate;
        std::vector<std::u16string> expected;
    };
    using G = SecondOpinion::ModelGate;
    // The cases under `none` show checks that apply whatever the gate: no digit, no "@", fewer
    // than five words, present in the cell, and not made of listed words alone. "Ann Lee" fails
    // although row 2 holds it, because the answer belongs to another cell. "lumber" passes these
    // checks and `filters`, and falls at `context`, where the tagger has a say.
    std::vector<Case> cases{
        {"another case is found in the cell's own form", {u"Jane Doe"}, G::context, {u"jane doe"}},
        {"punctuation around the name goes", {u" \"jane doe.\" "}, G::filters, {u"jane doe"}},
        {"a digit", {u"jane doe 2"}, G::none, {}},
        {"an @", {u"jane@doe"}, G::none, {}},
        {"five words", {u"met with jane doe at"}, G::none, {}},
        {"not in the cell", {u"Ann Lee"}, G::none, {}},
        {"only listed words", {u"met with"}, G::none, {}},
        {"filters pass what the tagger does not see", {u"lumber"}, G::filters, {u"lumber"}},
        {"context drops what the tagger does not see", {u"lumber"}, G::context, {}},
        {"tagger gate wants the whole name tagged", {u"jane doe", u"lumber"}, G::tagger, {u"jane doe"}},
    };
    for (auto& c : cases) {
        std::vector<SecondOpinion::ModelAnswer> answers{answer(u"Notes", note, c.names)};
        // The tagger knows this one name, so "lumber" is the word it does not see.
        ScriptedTagger tagger({u"Jane Doe"});
        auto list = SecondOpinion::modelSuggestions(answers, doc, scan, options, c.gate, &tagger);
        EXPECT_EQ(texts(list), c.expected) << c.what;
        for (const auto& s : list) {
            EXPECT_EQ(s.source, NameSuggestion::Source::model);
            // Two cells share the question: the answer applies to both.
            EXPECT_EQ(*s.cells(), (std::vector<CellRef>{{0, 1, 0}, {0, 4, 0}})) << c.what;
        }
    }
}

TEST(SecondOpinionModel, StoredAnswersApplyByQuestionKey) {
    Spreadsheet doc = corvane::test::csvDocument("Notes\nann lee\nmet bob stone about it\n");
    Scan scan = corvane::test::autoScan(doc);
    // Offsets 4 to 13 of "met bob stone about it" are "bob stone", so the scan already covers what
    // the last answer below names.
    corvane::test::plan(scan, {0, 2, 0}, {4, 13}, u"bob stone", u"name");
    ScriptedTagger tagger({u"Ann Lee", u"Bob Stone"});
    std::vector<SecondOpinion::ModelAnswer> answers{
        answer(u"Notes", u"ann lee", {u"Ann"}),
        answer(u"Notes", u"ann lee", {u"ann lee"}),  // a later answer replaces the earlier
        answer(u"Other", u"ann lee", {u"lee"}),      // another header is another question
        answer(u"Notes", u"met bob stone about it", {u"bob stone"}),  // already planned
    };
    // This is the latest answer to the question, yet it must not replace the usable one before it,
    // or "ann lee" would be lost.
    answers.push_back({u"Notes", u"ann lee", {u"ann"}, "timeout", 20000});  // failures give nothing
    auto list = SecondOpinion::modelSuggestions(answers, doc, scan, corvane::test::options(),
                                                SecondOpinion::ModelGate::context, &tagger);
    ASSERT_EQ(list.size(), 1u);
    // The full name shows that the second answer was used: the first would give "ann", the one
    // under another header "lee".
    EXPECT_EQ(list[0].id, u"model|name|ann lee");
    EXPECT_EQ(*list[0].cells(), (std::vector<CellRef>{{0, 1, 0}}));
    // With no stored answers the result is empty, even though the document has candidate cells.
    EXPECT_TRUE(SecondOpinion::modelSuggestions({}, doc, scan, corvane::test::options()).empty());
}
