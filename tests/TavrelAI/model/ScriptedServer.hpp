#pragma once
// A scripted HTTP server on 127.0.0.1 (a port of its own), in a thread of its own: it answers
// each request with the next reply of its script and logs what it got.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <memory>
#include <mutex>
#include <vector>

namespace corvane::test {

struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    qint64 fillerBytes = 0;      // this many bytes of filler after the body
    bool withLength = true;      // a Content-Length header (otherwise the body ends at the close)
    bool closeMidBody = false;   // closes after half of the body
    bool closeServerAfter = false;  // stops listening once this reply is sent
};

struct LoggedRequest {
    QByteArray method;
    QByteArray path;
    QByteArray body;
};

class ScriptedServer {
public:
    // The last reply answers every request past the end of the script.
    explicit ScriptedServer(std::vector<ScriptedReply> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    quint16 port() const { return port_; }
    QUrl base() const;  // http://127.0.0.1:<port>/v1
    std::vector<LoggedRequest> requests() const;
    int connections() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    quint16 port_ = 0;
};

// A chat-completions answer whose first choice holds `content`.
QByteArray chatAnswer(const QByteArray& content, const char* finishReason = "stop");

}  // namespace corvane::test
