/*
 * Answers HTTPS requests for tests from a second thread. The constructor starts that thread and
 * builds the QSslServer on it, so the server's signals and sockets run in its event loop. accept()
 * reads a request, logs it and answers from the table that route() fills. The table and the log
 * are shared by both threads and are touched only under mutex_.
 */
#pragma once
// A small HTTPS server on 127.0.0.1 (port 0) in a thread of its own, answering each path from a
// table, for tests of the update engine and the feed probe. Its certificate is made when the
// test runs, by `openssl req -x509`, in a temporary folder; nothing is committed.
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>

namespace corvane::test {

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString error;

    // A fresh self-signed certificate for 127.0.0.1 and localhost.
    static TestCertificate make() {
        TestCertificate made;
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QStringLiteral("key.pem")), certPath = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // -nodes leaves the key unencrypted, so it can be loaded below without a passphrase.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-addext"),
                       QStringLiteral("basicConstraints=critical,CA:TRUE")});
        // waitForFinished() is also false when openssl could not be started, so a machine without
        // it ends up here too, with nothing after the colon.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            made.error = QStringLiteral("openssl req failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
            return made;
        }
        // The temporary folder goes away when make() returns, so both files are read into memory
        // first and the result refers to no path.
        QFile certFile(certPath), keyFile(keyPath);
        certFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        made.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        made.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        if (made.certificate.isNull() || made.key.isNull())
            made.error = QStringLiteral("the test certificate didn't load");
        return made;
    }
};

class TestHttpsServer {
public:
    struct Response {
        // Not explicit, so a test can pass a bare status or a braced list; stall and omitLength
        // have to be set on the object afterwards.
        Response(int s = 200, QByteArray b = {}, QList<QPair<QByteArray, QByteArray>> h = {})
            : status(s), body(std::move(b)), headers(std::move(h)) {}
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool stall = false;             // never answer
        bool omitLength = false;        // send the body and close, without Content-Length
    };
    struct Request {
        QByteArray method;
        QByteArray path;
    };

    // The thread must be running before the call is posted, or the blocking call would wait
    // forever. Blocking also keeps the references to cert and port valid and makes port() right as
    // soon as the object exists. If listen() fails, port_ is 0.
    explicit TestHttpsServer(const TestCertificate& cert) {
        thread_.start();
        std::optional<quint16> port;
        QMetaObject::invokeMethod(
            &helper_,
            [&] {
                server_ = std::make_unique<QSslServer>();
                QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
                tls.setLocalCertificate(cert.certificate);
                tls.setPrivateKey(cert.key);
                tls.setPeerVerifyMode(QSslSocket::VerifyNone);
                server_->setSslConfiguration(tls);
                // No receiver is named, so the lambda runs in the thread that emits the signal,
                // here thread_.
                QObject::connect(server_.get(), &QSslServer::pendingConnectionAvailable, [this] { accept(); });
                if (server_->listen(QHostAddress::LocalHost, 0))
                    port = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
        port_ = port.value_or(0);
    }
    // The server has to be destroyed on the thread it lives in, while that thread's event loop
    // still runs; only then may the loop be stopped and joined.
    ~TestHttpsServer() {
        QMetaObject::invokeMethod(&helper_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    quint16 port() const { return port_; }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path));
    }
    // Replaces an earlier answer for the same path. The lookup compares the request target as
    // sent, so a query string is part of the key.
    void route(const QByteArray& path, Response response) {
        QMutexLocker lock(&mutex_);
        routes_.insert(path, std::move(response));
    }
    QList<Request> requests() const {
        QMutexLocker lock(&mutex_);
        return requests_;
    }

private:
    struct Helper : QObject {};

    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // Headers may arrive in pieces, so bytes gather in the connection's own buffer
                // until the blank line. "GET /feed HTTP/1.1" then yields the method GET and the
                // path /feed.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0 || buffer->isEmpty())
                    return;
                const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                buffer->clear();
                if (line.size() < 2) {
                    socket->close();
                    return;
                }
                Request request{line[0], line[1]};
                Response response;
                {
                    // The lock covers just the log and the lookup; the answer is copied out, so a
                    // slow write never holds up the test's thread.
                    QMutexLocker lock(&mutex_);
                    requests_ << request;
                    response = routes_.value(request.path, Response{404, "missing"});
                }
                // The request is already logged, and the connection stays open with nothing
                // written.
                if (response.stall)
                    return;
                QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Test\r\n";
                for (const auto& [name, value] : response.headers)
                    head += name + ": " + value + "\r\n";
                // Without a length, the client can tell the end of the body only by the close. A
                // HEAD request still gets the length of the body it isn't sent.
                if (!response.omitLength)
                    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
                head += "Connection: close\r\n\r\n";
                socket->write(head);
                if (request.method != "HEAD")
                    socket->write(response.body);
                // Closes only after the bytes written above have gone out.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QThread thread_;
    // Gives invokeMethod() a target that lives on thread_. The QThread object itself belongs to
    // the thread that made it, so calls posted to it would run there instead.
    struct ThreadHelper : QObject {
        explicit ThreadHelper(QThread& t) { moveToThread(&t); }
    } helper_{thread_};
    std::unique_ptr<QSslServer> server_;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QHash<QByteArray, Response> routes_;
    QList<Request> requests_;
};

}  // namespace corvane::test
