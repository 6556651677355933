// The local-model adapter against scripted servers on 127.0.0.1: the request it sends, how each
// kind of reply becomes names or a failure, the loopback rule and the availability cache.

#include "TavrelAI/SecondOpinion.hpp"
#include "TavrelAI/model/OnDeviceNames.hpp"
#include "model/ScriptedServer.hpp"
#include "support/SuggestionFixtures.hpp"

#include <nlohmann/json.hpp>

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

using namespace tavrel;
using corvane::test::chatAnswer;
using corvane::test::ScriptedReply;
using corvane::test::ScriptedServer;
using Kind = NameModelFailure::Kind;

namespace {

// Runs a question on a thread of its own, as the second opinion does.
NameModelResult ask(NameModel& model, const NameRequest& request, std::stop_token stop = {}) {
    // Written by the worker and read here after the wait has succeeded, so it needs no lock.
    NameModelResult result;
    std::unique_ptr<QThread> worker(QThread::create([&] { result = model.names(request, stop); }));
    // The calling thread waits in slices of 10 ms and handles its own events in between, so
    // objects living on it can still react while the question runs. The loop ends when the thread
    // has finished, which must happen before the QThread is destroyed.
    worker->start();
    while (!worker->wait(10)) QCoreApplication::processEvents();
    return result;
}

NameRequest cellRequest(double timeoutSeconds = 20.0) {
    // Asks for the prompt with examples, so the tests can look for them in the system message.
    NameRequest r = NamePrompt::request(u"Notes", u"met with ann lee", true);
    // Replaces the prompt's own time limit, so that a test of the deadline need not wait 20
    // seconds.
    r.timeoutSeconds = timeoutSeconds;
    return r;
}

// The delay holds the reply back, which lets a test run into a deadline or stop a question that is
// still waiting.
ScriptedReply scripted(int status, QByteArray body, int delayMs = 0) {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    r.delayMs = delayMs;
    return r;
}

// Turns either outcome into one string, so a single comparison covers the kind and the message. A
// bare "names:" is a successful answer without names, distinct from any failure.
std::string describe(const NameModelResult& r) {
    if (const auto* names = std::get_if<std::vector<std::u16string>>(&r)) {
        std::string out = "names:";
        for (const auto& n : *names) out += " [" + text::utf8(n) + "]";
        return out;
    }
    const auto& f = std::get<NameModelFailure>(r);
    return std::string(rawValue(f.kind)) + ": " + text::utf8(f.message);
}

}  // namespace

TEST(LocalServerNameModel, SendsOneChatQuestionWithTheSchema) {
    // One reply is scripted for one question; the count of requests below confirms that the
    // adapter does not ask twice.
    ScriptedServer server({scripted(200, chatAnswer(R"({"names":["Ann Lee"]})"))});
    LocalServerNameModel model(server.base(), QStringLiteral("tiny"));
    NameRequest request = cellRequest();
    NameModelResult result = ask(model, request);
    EXPECT_EQ(describe(result), "names: [Ann Lee]");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    // The body is parsed and compared by field, so the order of its members does not matter.
    auto body = nlohmann::json::parse(requests[0].body.toStdString());
    EXPECT_EQ(body["temperature"], 0);
    // This and the maxItems of 8 below are the limits set by the prompt request, carried over into
    // the body.
    EXPECT_EQ(body["max_tokens"], 120);
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["model"], "tiny");
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    // The instructions, examples included, travel as the system message and the cell as the user
    // message, both in UTF-8.
    EXPECT_EQ(body["messages"][0]["content"], text::utf8(request.instructions));
    EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("Examples:"), std::string::npos);
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(body["messages"][1]["content"], "Column: Notes\nCell: met with ann lee");
    const auto& format = body["response_format"];
    EXPECT_EQ(format["type"], "json_schema");
    EXPECT_EQ(format["json_schema"]["name"], "Answer");
    const auto& names = format["json_schema"]["schema"]["properties"]["names"];
    EXPECT_EQ(names["maxItems"], 8);
    EXPECT_EQ(names["items"]["type"], "string");
    EXPECT_EQ(names["description"], "Each person's name, copied exactly from the cell");
}

TEST(LocalServerNameModel, RepliesBecomeNamesOrFailures) {
    // Longer than a failure message may quote: 300 characters go in and the expected message holds
    // the first 160.
    std::string longText(300, 'z');
    struct Case {
        const char* what;
        ScriptedReply reply;
        std::string expected;
        // Cases that leave this out get the usual limit; the last one sets 1 second against a
        // reply held back for 3.
        double timeout = 20.0;
    };
    // An object with missing or odd names is an answer without names, and entries that are not
    // strings are skipped. An array at the top level is a decoding failure even though it parses.
    // The kind matters to the caller, as "unavailable" ends a whole run while other kinds cost one
    // question. Status 400 therefore depends on its message: one about the context size concerns
    // this cell, one about response_format concerns the server.
    std::vector<Case> cases{
        {"strings only", scripted(200, chatAnswer(R"({"names":["Ann Lee",3,"Bo"]})")), "names: [Ann Lee] [Bo]"},
        {"no names member", scripted(200, chatAnswer(R"({"x":1})")), "names:"},
        {"names not an array", scripted(200, chatAnswer(R"({"names":"Ann"})")), "names:"},
        {"an array", scripted(200, chatAnswer(R"(["Ann"])")), R"(decoding: not JSON: ["Ann"])"},
        {"not JSON", scripted(200, chatAnswer("hello")), "decoding: not JSON: hello"},
        {"long text cut", scripted(200, chatAnswer(QByteArray::fromStdString(longText))),
         "decoding: not JSON: " + longText.substr(0, 160)},
        {"a body that is no answer", scripted(200, "<html>"), "decoding: not JSON: <html>"},
        {"refusal",
         scripted(200, R"({"choices":[{"message":{"content":null,"refusal":"I can't help"},"finish_reason":"stop"}]})"),
         "refusal: I can't help"},
        {"content filter", scripted(200, chatAnswer("", "content_filter")), "guardrail: content_filter"},
        {"rate limited", scripted(429, R"({"error":{"message":"slow down"}})"), "rateLimited: HTTP 429: slow down"},
        {"busy", scripted(503, R"({"error":{"message":"loading model"}})"), "rateLimited: HTTP 503: loading model"},
        {"no such route", scripted(404, "not found"), "unavailable: HTTP 404: not found"},
        {"context", scripted(400, R"({"error":{"message":"the request exceeds the available context size"}})"),
         "context: HTTP 400: the request exceeds the available context size"},
        {"no structured answers", scripted(400, R"({"error":{"message":"response_format type not supported"}})"),
         "unavailable: HTTP 400: response_format type not supported"},
        {"other", scripted(500, R"({"error":"boom"})"), "error: HTTP 500: boom"},
        {"stall past the deadline", scripted(200, chatAnswer(R"({"names":[]})"), 3000), "timeout: no answer in 1 s", 1.0},
    };
    for (auto& c : cases) {
        // A fresh server and model for each case, so no reply or state carries over to the next.
        ScriptedServer server({c.reply});
        LocalServerNameModel model(server.base(), {});
        EXPECT_EQ(describe(ask(model, cellRequest(c.timeout))), c.expected) << c.what;
    }
}

TEST(LocalServerNameModel, RedirectsAreNotFollowedAndBigBodiesAborted) {
    // Would hand out a name if the redirect were followed, so a breach would show both in the
    // result and in the connection count at the end.
    ScriptedServer other({scripted(200, chatAnswer(R"({"names":["Ann"]})"))});
    ScriptedReply redirect = scripted(302, "");
    redirect.headers.append({"Location", other.base().toString().toUtf8() + "/chat/completions"});
    ScriptedReply big = scripted(200, "{\"choices\":[");
    // A plausible start of an answer, followed by 5 << 20 = 5,242,880 bytes of filler, five times
    // the 1 MiB limit.
    big.fillerBytes = 5 << 20;
    ScriptedReply bigWithoutLength = big;
    // Without an announced length the size is known only as bytes arrive, so the limit has to hold
    // during reading as well as against the header.
    bigWithoutLength.withLength = false;
    ScriptedReply cut = scripted(200, chatAnswer(R"({"names":["Ann"]})"));
    // The status is 200 and the scripted answer is valid, but the connection closes part-way, and
    // that must count as an error, not as names.
    cut.closeMidBody = true;
    struct Case {
        const char* what;
        ScriptedReply reply;
        std::string expectedStart;
    };
    // Only the start is compared. The last case gives no more than the kind, since the rest of
    // that message is not fixed here.
    std::vector<Case> cases{
        {"redirect", redirect, "error: HTTP 302"},
        {"5 MB announced", big, "error: the answer is larger than 1 MiB"},
        {"5 MB until the close", bigWithoutLength, "error: the answer is larger than 1 MiB"},
        {"closed mid-body", cut, "error: "},
    };
    for (auto& c : cases) {
        ScriptedServer server({c.reply});
        LocalServerNameModel model(server.base(), {});
        std::string got = describe(ask(model, cellRequest()));
        EXPECT_TRUE(got.starts_with(c.expectedStart)) << c.what << ": " << got;
    }
    EXPECT_EQ(other.connections(), 0);
}

TEST(LocalServerNameModel, AStopAbortsTheQuestionInFlight) {
    // The reply is held back for 10 seconds and the request allows 20, so neither can end the
    // question within the 8 seconds checked below; the stop has to.
    ScriptedServer server({scripted(200, chatAnswer(R"({"names":[]})"), 10000)});
    LocalServerNameModel model(server.base(), {});
    std::stop_source stop;
    NameModelResult result;
    auto started = std::chrono::steady_clock::now();
    std::unique_ptr<QThread> worker(QThread::create([&] { result = model.names(cellRequest(), stop.get_token()); }));
    worker->start();
    while (server.requests().empty()) QThread::msleep(5);
    // The loop above has seen the request reach the server, so this stop meets a question in
    // flight and not one yet to be sent.
    stop.request_stop();
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    // A stop has its own message and is not reported as a timeout.
    EXPECT_EQ(describe(result), "error: cancelled");
}

// Follows a real adapter through a run in which the server goes away between two questions.
TEST(LocalServerNameModel, ClosingTheServerEndsTheRunAfterThatCell) {
    ScriptedReply first = scripted(200, chatAnswer(R"({"names":["jane"]})"));
    // The first answer is still delivered in full; the second question then finds nobody
    // listening.
    first.closeServerAfter = true;
    ScriptedServer server({first});
    Spreadsheet doc = corvane::test::csvDocument("Notes\nmet jane\nmet ann\nmet bob\n");
    Scan scan = corvane::test::autoScan(doc);
    LocalServerNameModel model(server.base(), {});
    // Filled in on the worker thread and read after the wait below has succeeded.
    SecondOpinion::ModelRun run;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        run = SecondOpinion::askModel(doc, scan, corvane::test::options(), model, true, 200, {});
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(20000));
    // Three cells were candidates. The second answer is the failure that ends the run, so "met
    // bob" is never asked.
    ASSERT_EQ(run.answers.size(), 2u);
    EXPECT_EQ(run.answers[0].names, (std::vector<std::u16string>{u"jane"}));
    EXPECT_EQ(run.answers[1].failure, "unavailable");
}

TEST(OnDeviceNames, OnlyLoopbackAddresses) {
    struct Case {
        const char* url;
        const char* expected;  // nullptr: refused
    };
    std::vector<Case> cases{
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1"},
        {"http://127.1.2.3:1234/api/v1/", "http://127.1.2.3:1234/api/v1"},
        {"http://[::1]:11434/v1", "http://[::1]:11434/v1"},
        {"http://LOCALHOST:1234", "http://127.0.0.1:1234/v1"},
        {"https://localhost/v1?key=1#x", "https://127.0.0.1/v1"},
        {"http://[::ffff:127.0.0.1]:80", "http://127.0.0.1:80/v1"},
        {"http://10.0.0.1:8080", nullptr},
        {"http://[::ffff:10.0.0.1]:8080", nullptr},
        {"http://example.com", nullptr},
        {"http://127.0.0.1.example.com", nullptr},
        {"http://localhost.example.com", nullptr},
        {"ftp://127.0.0.1/", nullptr},
        {"file:///tmp/x", nullptr},
        {"127.0.0.1:8080", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto url = OnDeviceNames::baseUrl(QString::fromUtf8(c.url));
        if (!c.expected) {
            // The message reads `url`, which works because it is evaluated only if the check
            // fails, and then a value is present.
            EXPECT_FALSE(url) << c.url << " → " << url->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->toString().toStdString(), c.expected) << c.url;
    }
}

TEST(OnDeviceNames, NothingConfiguredOrRefusedSendsNothing) {
    // The counter is shared by the whole program and other tests raise it, so the test compares it
    // with its value at the start instead of with zero.
    long before = OnDeviceNames::requestsSent();
    for (const char* url : {"", "http://10.0.0.1:8080", "http://example.com/v1"}) {
        OnDeviceNames names;
        names.setConfiguration({QString::fromUtf8(url), {}});
        // Refreshing and prewarming are the calls that might contact a server; with an empty or
        // refused address both must do nothing.
        names.refresh();
        names.prewarm();
        EXPECT_FALSE(names.isAvailable()) << url;
        EXPECT_EQ(names.model(), nullptr) << url;
    }
    // Built directly, without the configuration step that refuses such addresses. The adapter
    // applies the loopback rule itself and fails before sending anything.
    LocalServerNameModel handMade(QUrl(QStringLiteral("http://10.0.0.1:8080/v1")), {});
    EXPECT_EQ(describe(handMade.names(cellRequest(), {})), "unavailable: no local model server is configured");
    EXPECT_EQ(OnDeviceNames::requestsSent(), before);
}

TEST(OnDeviceNames, AvailabilityFromTheModelList) {
    // Replies are used in order: the model list answers the availability check, the second reply
    // the question.
    ScriptedServer server({scripted(200, R"({"object":"list","data":[{"id":"tiny-3b"},{"id":"other"}]})"),
                           scripted(200, chatAnswer(R"({"names":["Ann Lee"]})"))});
    OnDeviceNames names;
    QSignalSpy changed(&names, &OnDeviceNames::availabilityChanged);
    // No model name is configured, so the first id in the server's list is used, which the
    // "tiny-3b" in the second request confirms.
    names.setConfiguration({server.base().toString(), {}});
    EXPECT_FALSE(names.isAvailable());  // never blocks: the answer comes later
    // The answer to the check arrives through the event loop, which this wait keeps running.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(names.isAvailable());
    auto model = names.model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(describe(ask(*model, cellRequest())), "names: [Ann Lee]");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/models");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body.toStdString())["model"], "tiny-3b");

    // The same configuration again asks nothing; a refused one makes the model unavailable at once.
    names.setConfiguration({server.base().toString(), {}});
    // A private network address is not loopback. Refusing it takes effect inside the call, without
    // waiting for any reply.
    names.setConfiguration({QStringLiteral("http://192.168.1.2:8080"), {}});
    EXPECT_FALSE(names.isAvailable());
    // One change for becoming available and one for losing it; setting the same configuration
    // again in between reports nothing.
    EXPECT_EQ(changed.count(), 2);
    // The list request and the question are still the only two, so neither later configuration
    // contacted this server.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(OnDeviceNames, AServerWithoutTheRouteIsUnavailable) {
    ScriptedServer server({scripted(404, "no")});
    OnDeviceNames names;
    names.setConfiguration({server.base().toString(), QStringLiteral("x")});
    // Availability stays false throughout, so there is no change to wait for. The test polls for
    // the request instead, for up to 500 × 10 ms = 5 seconds, and qWait keeps events moving
    // meanwhile.
    for (int i = 0; i < 500 && server.requests().empty(); ++i) QTest::qWait(10);
    ASSERT_EQ(server.requests().size(), 1u);
    // The request has arrived, but its reply may still be on the way; this gives the 404 time to
    // be handled before the state is checked.
    QTest::qWait(200);
    EXPECT_FALSE(names.isAvailable());
    // A configured model name does not help: without a usable model list no model is handed out.
    EXPECT_EQ(names.model(), nullptr);
}

TEST(OnDeviceNames, ConfigurationFromSettingsAndEnvironment) {
    QTemporaryDir dir;
    // An INI file in a temporary directory keeps the user's own settings out of the test.
    QSettings settings(dir.filePath(QStringLiteral("c.conf")), QSettings::IniFormat);
    // The spaces around the address are there to show that it is trimmed when read.
    settings.setValue(QStringLiteral("nameModel/url"), QStringLiteral(" http://127.0.0.1:9/v1 "));
    settings.setValue(QStringLiteral("nameModel/model"), QStringLiteral("m"));
    EXPECT_EQ(OnDeviceNames::configuration(settings).url, QStringLiteral("http://127.0.0.1:9/v1"));
    EXPECT_EQ(OnDeviceNames::configuration(settings).model, QStringLiteral("m"));
    // While set, the environment variable wins over the address in the settings.
    qputenv("CORVANE_NAME_MODEL_URL", "http://localhost:7");
    EXPECT_EQ(OnDeviceNames::configuration(settings).url, QStringLiteral("http://localhost:7"));
    // The environment belongs to the whole process, so the variable must go before the empty
    // settings are read here and before other tests run.
    qunsetenv("CORVANE_NAME_MODEL_URL");
    QSettings empty(dir.filePath(QStringLiteral("e.conf")), QSettings::IniFormat);
    // With neither source set the address is empty, which counts as nothing configured.
    EXPECT_TRUE(OnDeviceNames::configuration(empty).url.isEmpty());
}
