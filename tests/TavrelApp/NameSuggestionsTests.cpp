// The application's name suggestions over the engine: what a scanned file offers, the merge of
// the tagger's and the model's lists, and a model run with its stored answers.

#include "support/SessionSupport.hpp"

#include "TavrelApp/NameSuggestions.hpp"
#include "TavrelApp/Settings.hpp"

#include "TavrelAI/NameModel.hpp"
#include "TavrelAI/model/OnDeviceNames.hpp"
#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelAI/model/ScriptedServer.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

namespace corvane {
namespace {

using tavrel::CellRef;

// Keeps the document, the options and the scan made from them together, because the suggestion
// calls take all three and they have to match.
struct Scanned {
    std::shared_ptr<const tavrel::Spreadsheet> file;
    tavrel::ScanOptions options;
    tavrel::Scan scan;
};

Scanned scanned(const std::string& csv) {
    Scanned s;
    s.file = test::openDocument(csv, u"notes.csv");
    // The first line counts as row 0 and is the header, so the first cell with data is {0, 1, 0}
    // in the checks below.
    s.options.headerRow = true;
    s.scan = tavrel::Scrubber::scan(*s.file, test::makeKey(), s.options, "en_US");
    return s;
}

// Answers from a list of names per prompt, counting its questions.
class ListedModel final : public tavrel::NameModel {
public:
    // Atomic, so the count holds whichever thread asks.
    std::atomic<int> questions{0};
    // The first match decides, and a prompt with neither name ends in a timeout failure. Both
    // names come back in a different case from the cells, "Ann Lee" for "ann lee", so the tests
    // also see how an answer is matched to the text.
    tavrel::NameModelResult names(const tavrel::NameRequest& request, std::stop_token) override {
        ++questions;
        if (request.prompt.find(u"ann lee") != std::u16string::npos)
            return std::vector<std::u16string>{u"Ann Lee"};
        if (request.prompt.find(u"Okafor") != std::u16string::npos)
            return std::vector<std::u16string>{u"ngozi okafor"};
        return tavrel::NameModelFailure(tavrel::NameModelFailure::Kind::timeout, u"no answer in 20 s");
    }
};

std::vector<std::u16string> texts(const std::vector<NameSuggestion>& list) {
    std::vector<std::u16string> out;
    for (const NameSuggestion& s : list) out.push_back(s.text);
    return out;
}

// Only the lower-case name in running text is suggested. "Small Cotton Chair" has three
// capitalised words and must still not pass for a name.
TEST(EngineNameSuggestions, TheNameFinderSuggestsWhatTheRulesMissed) {
    Scanned s = scanned("Notes\nmet with ngozi okafor about the lease\nPaid\nSmall Cotton Chair\nNet 30\n");
    EngineNameSuggestions names;
    // The last argument holds stored model answers. It is empty here, so the model's list has to
    // stay empty as well.
    NameSuggestions::Lists lists = names.suggest(*s.file, s.scan, s.options, {});
    ASSERT_EQ(texts(lists.tagger), std::vector<std::u16string>{u"ngozi okafor"});
    // The id joins the source, the kind and the text, so the same name from the other source would
    // get a different id.
    EXPECT_EQ(lists.tagger[0].id, u"tagger|name|ngozi okafor");
    EXPECT_EQ(lists.tagger[0].source, NameSuggestion::Source::tagger);
    EXPECT_EQ(std::get<std::vector<CellRef>>(lists.tagger[0].target), (std::vector<CellRef>{{0, 1, 0}}));
    EXPECT_TRUE(lists.model.empty());
}

TEST(EngineNameSuggestions, AModelRunsAnswersBecomeSuggestionsAtTheNextScan) {
    Scanned s = scanned(
        "Notes\nleft a message for ann lee today\nNgozi Okafor signed the lease today\n"
        "left a message for ann lee today\nshipped\n");
    EngineNameSuggestions names;
    ModelQuestions q = names.modelQuestions(*s.file, s.scan, s.options);
    // Four data cells give three questions; "shipped" counts too, although it holds no name.
    EXPECT_EQ(q.count, 3);  // the repeated cell is asked once
    EXPECT_EQ(q.skipped, 0);
    EXPECT_EQ(q.estimatedSeconds(), 2);

    ListedModel model;
    std::vector<std::pair<int, int>> progress;
    ModelRun run = names.askModel(*s.file, s.scan, s.options, model, {},
                                  [&](int done, int total) { progress.emplace_back(done, total); });
    EXPECT_EQ(model.questions, 3);
    // Stops the test here if the count is off, since the checks below index into the answers.
    ASSERT_EQ(run.asked(), 3);
    EXPECT_EQ(run.failed(), 1);
    // Answers keep the order of the cells: index 2 is "shipped", the third distinct text and the
    // one ListedModel fails on. A failure is stored as an answer and doesn't end the run.
    EXPECT_EQ(run.answers[2].failure, "timeout");
    EXPECT_EQ(run.answers[0].header, u"Notes");
    EXPECT_GE(run.answers[0].latency, 0.0);
    // Progress is reported after each question, the failed one included, so it still reaches the
    // total.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    // Nothing is asked here: the answers of the finished run are passed in and turned into
    // suggestions.
    NameSuggestions::Lists lists = names.suggest(*s.file, s.scan, s.options, run.answers);
    // Ngozi Okafor in capitals is the scan's own finding, so the model's name for it is no news;
    // Ann Lee is found by both, and the merge keeps the tagger's.
    EXPECT_EQ(texts(lists.model), std::vector<std::u16string>{u"ann lee"});
    std::vector<NameSuggestion> merged = names.merged(lists);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].source, NameSuggestion::Source::tagger);
    // Rows 1 and 3 hold the same sentence. It was asked about once, but the suggestion has to
    // cover both cells.
    EXPECT_EQ(std::get<std::vector<CellRef>>(merged[0].target), (std::vector<CellRef>{{0, 1, 0}, {0, 3, 0}}));
}

TEST(EngineNameSuggestions, AStopBeforeTheFirstCellAsksNothing) {
    Scanned s = scanned("Notes\nleft a message for ann lee today\n");
    EngineNameSuggestions names;
    ListedModel model;
    std::stop_source stop;
    stop.request_stop();
    ModelRun run = names.askModel(*s.file, s.scan, s.options, model, stop.get_token(), {});
    // The model ignores its stop token, so askModel itself has to look at the token before the
    // first question. The empty progress callback is allowed.
    EXPECT_EQ(run.asked(), 0);
    EXPECT_EQ(model.questions, 0);
}

TEST(EngineNameSuggestions, NoLocalServerNoModel) {
    EngineNameSuggestions without;
    EXPECT_FALSE(without.modelAvailable());
    EXPECT_EQ(without.startModel(), nullptr);

    // The counter is shared by the whole process and other tests may have raised it, so it is
    // compared with its value at the start, not with zero.
    const long sent = tavrel::OnDeviceNames::requestsSent();
    auto local = std::make_unique<tavrel::OnDeviceNames>();
    // This address is turned down without being tried, as the unchanged counter shows at the end.
    local->setConfiguration({QStringLiteral("http://192.0.2.1:8080/v1"), {}});
    EngineNameSuggestions refused(local.get());
    EXPECT_FALSE(refused.modelAvailable());
    EXPECT_EQ(refused.startModel(), nullptr);
    local.reset();  // the suggestions outlive the server's watcher without harm
    EXPECT_FALSE(refused.modelAvailable());
    EXPECT_EQ(tavrel::OnDeviceNames::requestsSent(), sent);
}

// A probe asks the server's model list again and ends with the fresh answer: a server that
// stopped is unavailable from then on; without a server or a watcher the answer is no at once.
TEST(EngineNameSuggestions, AProbeAsksTheServerAgain) {
    EXPECT_FALSE(EngineNameSuggestions().probeModel().result());
    tavrel::OnDeviceNames local;
    EngineNameSuggestions names(&local);
    QFuture<bool> nothing = names.probeModel();
    // result() blocks until there is a result, so the test first makes sure that the future is
    // already finished.
    ASSERT_TRUE(nothing.isFinished());
    EXPECT_FALSE(nothing.result());

    test::ScriptedReply list;
    list.body = R"({"object":"list","data":[{"id":"tiny"}]})";
    test::ScriptedReply last = list;
    // The first reply serves the request made when the configuration is set, the second the first
    // probe. The server closes after that one, so the second probe finds nobody and only two
    // requests are recorded.
    last.closeServerAfter = true;
    test::ScriptedServer server({list, last});
    local.setConfiguration({server.base().toString(), {}});
    ASSERT_TRUE(test::waitFor([&] { return names.modelAvailable(); }));
    QFuture<bool> up = names.probeModel();
    // Waits with waitFor, because result() on an unfinished future would block this thread.
    ASSERT_TRUE(test::waitFor([&] { return up.isFinished(); }));
    EXPECT_TRUE(up.result());
    QFuture<bool> gone = names.probeModel();
    ASSERT_TRUE(test::waitFor([&] { return gone.isFinished(); }));
    EXPECT_FALSE(gone.result());
    EXPECT_FALSE(names.modelAvailable());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(EngineNameSuggestions, TheLocalServerFollowsTheSettings) {
    // Cleared so that a value set outside the test can't play a part in the configuration.
    qunsetenv("CORVANE_NAME_MODEL_URL");
    QTemporaryDir dir;
    // Its own file in a temporary directory keeps the user's settings out of the test. The
    // directory is declared first, so it outlives the settings.
    Settings settings(dir.filePath(QStringLiteral("Corvane.conf")));
    settings.setValue(QStringLiteral("nameModel/model"), QStringLiteral(" tiny "));
    auto local = std::make_unique<tavrel::OnDeviceNames>();
    // Takes over what is already stored, then follows later changes. The model name was set before
    // this call and arrives without its spaces.
    followNameModelSettings(*local, settings);
    EXPECT_TRUE(local->currentConfiguration().url.isEmpty());
    EXPECT_EQ(local->currentConfiguration().model, QStringLiteral("tiny"));

    // Refused addresses: the configuration follows, and nothing is sent.
    const long sent = tavrel::OnDeviceNames::requestsSent();
    settings.setValue(QStringLiteral("nameModel/url"), QStringLiteral(" http://10.0.0.1:8080/v1 "));
    EXPECT_EQ(local->currentConfiguration().url, QStringLiteral("http://10.0.0.1:8080/v1"));
    // A change to an unrelated key must leave the configuration alone, while removing the model's
    // key has to empty the model name.
    settings.setValue(QStringLiteral("lastKey"), QStringLiteral("other"));
    settings.remove(QStringLiteral("nameModel/model"));
    EXPECT_TRUE(local->currentConfiguration().model.isEmpty());
    EXPECT_FALSE(local->isAvailable());
    EXPECT_EQ(tavrel::OnDeviceNames::requestsSent(), sent);

    local.reset();  // the settings outlive it without harm
    settings.setValue(QStringLiteral("nameModel/url"), QStringLiteral("http://10.0.0.2"));
}

TEST(ModelQuestions, TheEstimateIsWholeSecondsAndAtLeastOne) {
    // The cases fit 0.4 s a question, rounded up: 3 questions take 1.2 s and show as 2, 200 take
    // exactly 80. Zero questions still show 1.
    const std::pair<int64_t, int64_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {200, 80}};
    for (auto [count, seconds] : cases) EXPECT_EQ((ModelQuestions{count, 0}.estimatedSeconds()), seconds) << count;
}

}  // namespace
}  // namespace corvane
