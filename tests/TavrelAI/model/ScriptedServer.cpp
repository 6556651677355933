/*
 * Runs a small HTTP/1.1 server on a worker thread and gives the caller its port, its log and a
 * connection count. The constructor starts the thread and waits for the port. The worker gathers
 * each connection's bytes until a request is complete, logs it, picks a reply and, after that
 * reply's delay, hands it to answer(). Both threads share one State, and the destructor ends the
 * worker's event loop and joins the thread.
 */
#include "model/ScriptedServer.hpp"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QEventLoop>
#include <QTimer>

#include <future>

namespace corvane::test {

// The mutex guards log, connections and next once the worker runs. The script is filled before the
// thread starts and only read afterwards, and thread is used by the constructor and destructor
// alone.
struct ScriptedServer::State {
    std::vector<ScriptedReply> script;
    mutable std::mutex mutex;
    std::vector<LoggedRequest> log;
    int connections = 0;
    std::size_t next = 0;
    QThread* thread = nullptr;
};

namespace {

void answer(QTcpSocket* socket, QTcpServer* server, const ScriptedReply& reply) {
    QByteArray body = reply.body;
    if (reply.fillerBytes > 0) body += QByteArray(reply.fillerBytes, 'x');
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    head += "Content-Type: application/json\r\nConnection: close\r\n";
    // The length counts the filler and the whole body even when closeMidBody sends less, so the
    // client can tell that the answer was cut.
    if (reply.withLength) head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (reply.closeMidBody) {
        socket->write(body.left(body.size() / 2));
        // abort() drops whatever is still unsent, so the head and the half body are pushed out
        // first. A 7-byte body sends 3 bytes.
        socket->flush();
        socket->abort();
    } else {
        socket->write(body);
        // Unlike abort(), this closes only after the pending bytes are written.
        socket->disconnectFromHost();
    }
    if (reply.closeServerAfter) server->close();
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<ScriptedReply> script) : state_(std::make_shared<State>()) {
    state_->script = std::move(script);
    // An empty script becomes one default reply, which keeps size() - 1 from wrapping below zero
    // when a reply is picked.
    if (state_->script.empty()) state_->script.push_back({});
    std::promise<quint16> listening;
    auto state = state_;
    state_->thread = QThread::create([state, &listening] {
        QTcpServer server;
        if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
            // Port 0 tells the constructor that listening failed, and the thread ends without an
            // event loop.
            listening.set_value(0);
            return;
        }
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, state] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                {
                    std::lock_guard lock(state->mutex);
                    ++state->connections;
                }
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, state, &server] {
                    *buffer += socket->readAll();
                    // A request can arrive in several pieces, so nothing is handled until the
                    // blank line and the announced body are both in the buffer.
                    qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    QByteArray head = buffer->left(end);
                    // Stays 0 without a Content-Length header, so such a request is complete at
                    // its blank line.
                    qsizetype length = 0;
                    for (const QByteArray& line : head.split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + length) return;
                    QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
                    LoggedRequest logged{requestLine.value(0), requestLine.value(1), buffer->mid(end + 4, length)};
                    buffer->clear();
                    ScriptedReply reply;
                    {
                        std::lock_guard lock(state->mutex);
                        state->log.push_back(logged);
                        // The index stops at the last reply: with two replies, requests 0, 1, 2
                        // and 3 get replies 0, 1, 1 and 1.
                        reply = state->script[std::min(state->next, state->script.size() - 1)];
                        ++state->next;
                    }
                    QPointer<QTcpSocket> alive(socket);
                    // The reply is chosen before the delay, so script order follows the order of
                    // complete requests. A client that has left by then gets no answer.
                    QTimer::singleShot(reply.delayMs, socket, [alive, reply, &server] {
                        if (alive && alive->state() == QAbstractSocket::ConnectedState) answer(alive, &server, reply);
                    });
                });
            }
        });
        listening.set_value(server.serverPort());
        QEventLoop loop;
        loop.exec();
    });
    auto ready = listening.get_future();
    state_->thread->start();
    // Blocks until the worker reports, which keeps the promise alive while the thread holds a
    // reference to it.
    port_ = ready.get();
}

ScriptedServer::~ScriptedServer() {
    state_->thread->quit();
    // The thread must have finished before its QThread is deleted.
    state_->thread->wait();
    delete state_->thread;
}

QUrl ScriptedServer::base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port_)); }

std::vector<LoggedRequest> ScriptedServer::requests() const {
    std::lock_guard lock(state_->mutex);
    // The copy is made under the lock, so the caller can read it while the worker goes on logging.
    return state_->log;
}

int ScriptedServer::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

QByteArray chatAnswer(const QByteArray& content, const char* finishReason) {
    nlohmann::json j = {{"id", "x"},
                        {"object", "chat.completion"},
                        {"choices",
                         nlohmann::json::array({{{"index", 0},
                                                 {"message", {{"role", "assistant"}, {"content", content.toStdString()}}},
                                                 {"finish_reason", finishReason}}})}};
    // dump() throws on text that is not valid UTF-8, so content must be valid.
    return QByteArray::fromStdString(j.dump());
}

}  // namespace corvane::test
