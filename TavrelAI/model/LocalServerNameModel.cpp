// One name question to the local server's chat completions, every outcome a result.

#include "TavrelAI/model/LocalNetwork.hpp"
#include "TavrelAI/model/OnDeviceNames.hpp"
#include "TavrelKit/text/Text.hpp"

#include <nlohmann/json.hpp>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stop_token>

namespace tavrel {

namespace {

using Kind = NameModelFailure::Kind;
using nlohmann::json;

// The first `limit` characters of a text; a cut never splits a character.
std::u16string firstCharacters(std::u16string_view s, std::size_t limit) {
    if (s.size() <= limit) return std::u16string(s);
    // The boundaries include the start and the end, so n characters give n + 1 entries and
    // bounds[limit] is where the first dropped character begins: for "abcd" and limit 2, the
    // bounds 0 1 2 3 4 give substr(0, 2), "ab".
    auto bounds = text::graphemeBoundaries(s);
    return std::u16string(bounds.size() - 1 <= limit ? s : s.substr(0, bounds[limit]));
}

std::u16string fromBytes(const QByteArray& bytes) {
    return text::fromUTF8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::u16string fromQString(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

NameModelFailure failure(Kind kind, std::u16string_view message) {
    return NameModelFailure(kind, firstCharacters(message, 200));
}

// The server's own words about a failed request: an OpenAI-style error object, or the body.
std::u16string serverMessage(const QByteArray& body) {
    // With exceptions off, a body that is not JSON yields a discarded value, which is no object,
    // and falls through to the raw text below.
    json j = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (j.is_object()) {
        // Accepts {"error": "text"}, {"error": {"message": "text"}} and a bare {"message":
        // "text"}.
        const json* error = j.contains("error") ? &j["error"] : &j;
        if (error->is_string()) return text::fromUTF8(error->get<std::string>());
        if (error->is_object() && error->contains("message") && (*error)["message"].is_string())
            return text::fromUTF8((*error)["message"].get<std::string>());
        if (j.contains("message") && j["message"].is_string()) return text::fromUTF8(j["message"].get<std::string>());
    }
    return text::trimmed(fromBytes(body.left(400)));
}

// The whole error as the server gives it, lower-cased, to tell what a 400 is about.
std::string errorText(const QByteArray& body) { return body.left(4096).toLower().toStdString(); }

NameModelResult fromStatus(int status, const QByteArray& body) {
    std::u16string message = u"HTTP " + text::u16(std::to_string(status)) + u": " + serverMessage(body);
    if (status == 404) return failure(Kind::unavailable, message);
    if (status == 429 || status == 503) return failure(Kind::rateLimited, message);
    if (status == 400) {
        std::string about = errorText(body);
        // Tested before the schema words, so a 400 that mentions both counts as a context failure.
        if (about.find("context") != std::string::npos) return failure(Kind::context, message);
        // A server that cannot hold the answer to the schema cannot answer any cell.
        for (const char* word : {"response_format", "json_schema", "grammar", "schema"})
            if (about.find(word) != std::string::npos) return failure(Kind::unavailable, message);
    }
    if (status >= 300 && status < 400)
        return failure(Kind::error, u"HTTP " + text::u16(std::to_string(status)) + u": redirect not followed");
    return failure(Kind::error, message);
}

NameModelResult fromAnswer(const QByteArray& body) {
    json j = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    // The order of the tests matters: each makes the next lookup valid, so an odd shape gives a
    // decoding failure instead of a json exception.
    if (!j.is_object() || !j.contains("choices") || !j["choices"].is_array() || j["choices"].empty() ||
        !j["choices"][0].is_object())
        return failure(Kind::decoding, u"not JSON: " + firstCharacters(fromBytes(body.left(2048)), 160));
    const json& choice = j["choices"][0];
    // Looked at before the content: a filtered answer may still carry some text, which would
    // otherwise be parsed as names.
    if (choice.contains("finish_reason") && choice["finish_reason"] == "content_filter")
        return failure(Kind::guardrail, u"content_filter");
    std::u16string content;
    if (choice.contains("message") && choice["message"].is_object()) {
        const json& message = choice["message"];
        if (message.contains("refusal") && message["refusal"].is_string() &&
            !message["refusal"].get<std::string>().empty())
            return failure(Kind::refusal, text::fromUTF8(message["refusal"].get<std::string>()));
        if (message.contains("content") && message["content"].is_string())
            content = text::fromUTF8(message["content"].get<std::string>());
    }
    // The content is itself JSON text, so it is parsed a second time. If the message has no text
    // content, it stays empty and parseNames reports a decoding failure.
    return LocalServerNameModel::parseNames(content);
}

}  // namespace

LocalServerNameModel::LocalServerNameModel(QUrl base, QString model) : base_(std::move(base)), model_(std::move(model)) {}

// The schema asks for one object with a names array, the shape parseNames reads back. Both limits
// are clamped: a negative maxNames gives 0, and a maxTokens of 0 gives 1.
std::string LocalServerNameModel::requestBody(const NameRequest& request, const QString& model) {
    json names = {{"type", "array"},
                  {"items", {{"type", "string"}}},
                  {"minItems", 0},
                  {"maxItems", std::max(0, request.maxNames)},
                  {"description", text::utf8(NamePrompt::fieldDescription)}};
    json schema = {{"type", "object"},
                   {"properties", {{"names", names}}},
                   {"required", json::array({"names"})},
                   {"additionalProperties", false}};
    json body = {
        {"messages", json::array({{{"role", "system"}, {"content", text::utf8(request.instructions)}},
                                  {{"role", "user"}, {"content", text::utf8(request.prompt)}}})},
        {"temperature", 0},
        {"max_tokens", std::max(1, request.maxTokens)},
        {"stream", false},
        {"response_format",
         {{"type", "json_schema"}, {"json_schema", {{"name", "Answer"}, {"strict", true}, {"schema", schema}}}}},
    };
    if (!model.isEmpty()) body["model"] = model.toStdString();
    return body.dump();
}

// Only an answer that is no JSON object fails. A missing or mistyped names gives an empty list,
// and entries that are not strings are dropped: {"names": ["Ann", 3]} gives one name. The count is
// not held to maxNames here.
NameModelResult LocalServerNameModel::parseNames(std::u16string_view answer) {
    std::string bytes = text::utf8(answer);
    json j = json::parse(bytes, nullptr, false);
    if (!j.is_object()) return failure(Kind::decoding, u"not JSON: " + firstCharacters(answer, 160));
    std::vector<std::u16string> out;
    if (j.contains("names") && j["names"].is_array())
        for (const json& name : j["names"])
            if (name.is_string()) out.push_back(text::fromUTF8(name.get<std::string>()));
    return out;
}

// Blocks the calling thread until the reply finishes, times out or is stopped. The manager, loop
// and timer are locals, so they live in that thread and the loop run here serves them.
NameModelResult LocalServerNameModel::names(const NameRequest& request, std::stop_token stop) {
    // The address is checked again here: a model made by hand must not reach another host either.
    std::optional<QUrl> base = OnDeviceNames::baseUrl(base_.toString());
    if (!base) return failure(Kind::unavailable, u"no local model server is configured");
    if (stop.stop_requested()) return failure(Kind::error, u"cancelled");

    // Set by whichever of the deadline and the stop acts first; both leave a finished reply alone,
    // so a complete answer is not turned into a failure.
    enum class Ended { answered, timedOut, stopped };
    Ended ended = Ended::answered;
    QNetworkAccessManager network;
    localnet::configure(network);
    QEventLoop loop;
    QNetworkReply* reply = localnet::post(network, localnet::endpoint(*base, "/chat/completions"),
                                          QByteArray::fromStdString(requestBody(request, model_)));
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // A deadline of its own: the transfer timeout measures only silence.
    double seconds = std::isfinite(request.timeoutSeconds) ? std::clamp(request.timeoutSeconds, 0.0, 86400.0) : 20.0;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        if (ended != Ended::answered || reply->isFinished()) return;
        ended = Ended::timedOut;
        reply->abort();
    });
    deadline.start(static_cast<int>(seconds * 1000));

    // The stop comes from another thread: the abort is handed to this thread's loop.
    std::stop_callback onStop(stop, [&] {
        // The callback itself only posts to the loop, as a QNetworkReply may be used only in its
        // own thread. If the stop came just before registration, the callback runs right here and
        // the posted abort waits for exec.
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                if (ended != Ended::answered || reply->isFinished()) return;
                ended = Ended::stopped;
                reply->abort();
            },
            Qt::QueuedConnection);
    });
    // A quit before exec has no effect, so a reply already finished must not enter the loop.
    if (!reply->isFinished()) loop.exec();
    deadline.stop();

    // Deleted before the manager, which is declared earlier and would otherwise delete its child
    // reply itself.
    std::unique_ptr<QNetworkReply> owned(reply);
    if (ended == Ended::stopped) return failure(Kind::error, u"cancelled");
    if (ended == Ended::timedOut)
        return failure(Kind::timeout, u"no answer in " + text::u16(std::to_string(static_cast<long long>(seconds))) + u" s");
    // Checked before the status, because the headers of an oversized answer may already have
    // brought a 200.
    if (reply->property("tooLarge").toBool()) return failure(Kind::error, u"the answer is larger than 1 MiB");

    QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Stays 0 when no HTTP answer came, as with a refused connection; the switch below then sorts
    // by network error.
    int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    QByteArray body = reply->readAll();
    // A 2xx can still carry an error, for instance when the connection drops midway; such a
    // partial body is not parsed.
    if (status >= 200 && status < 300)
        return reply->error() == QNetworkReply::NoError ? fromAnswer(body)
                                                        : failure(Kind::error, fromQString(reply->errorString()));
    if (status > 0) return fromStatus(status, body);
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return failure(Kind::unavailable, fromQString(reply->errorString()));
    default:
        return failure(Kind::error, fromQString(reply->errorString()));
    }
}

}  // namespace tavrel
