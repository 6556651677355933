/*
 * Runs small HTTP and HTTPS servers inside the test process and makes the certificate they use.
 * `TestCertificate::make` supplies one certificate for both ends: `LocalServer` presents it, and
 * `clientConfiguration` makes a client accept it. An accepted socket goes to `serve`, which
 * collects the request head, records it, asks the handler for a response and closes after sending
 * it. All of this happens in Qt signals, so the thread that owns the server must run its event
 * loop, and the public counters should be read from that thread.
 */
#include "support/LocalHTTPS.hpp"

#include "support/TestSupport.hpp"

#include <QFile>

namespace quillmoor::test {

std::optional<TestCertificate> TestCertificate::make() {
    if (!corvane::test::haveTool("openssl")) return std::nullopt;
    // Made once per process and then shared, because running openssl is slow. A failure is kept as
    // well, so later calls do not try again.
    static std::optional<TestCertificate> made = []() -> std::optional<TestCertificate> {
        corvane::test::TempDir dir;
        const std::string key = (dir.path() / "key.pem").string();
        const std::string cert = (dir.path() / "cert.pem").string();
        // `-nodes` leaves the key without a passphrase, so it can be read below with none. Clients
        // match an IP address against the alternative names, hence both loopback addresses are
        // listed there.
        const auto result = corvane::test::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                                                cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                                "subjectAltName=IP:127.0.0.1,IP:127.0.0.2"});
        if (result.status != 0) return std::nullopt;
        QFile certFile(QString::fromStdString(cert));
        QFile keyFile(QString::fromStdString(key));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return std::nullopt;
        // The key type named here must match the `ec` key requested from openssl. Text that can't
        // be parsed gives null objects, which the next check turns into no certificate.
        TestCertificate made{QSslCertificate(certFile.readAll(), QSsl::Pem),
                             QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
        if (made.certificate.isNull() || made.key.isNull()) return std::nullopt;
        return made;
    }();
    return made;
}

QSslConfiguration TestCertificate::clientConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the system's list instead of adding to it. Being self-signed, the certificate is
    // its own root, so it is enough alone.
    configuration.setCaCertificates({certificate});
    return configuration;
}

// The first field with that name wins, whatever its case. A missing field and an empty one both
// give an empty value.
QByteArray ReceivedRequest::header(const QByteArray& name) const {
    for (const auto& [field, value] : headers)
        if (field.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

LocalServer::LocalServer(const QHostAddress& address, const TestCertificate* tls, Handler handler)
    : tls_(tls != nullptr), handler_(std::move(handler)) {
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tls->certificate);
        configuration.setPrivateKey(tls->key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        // Counted as the handshake starts, because a client that rejects the certificate never
        // becomes a pending connection.
        connect(server.get(), &QSslServer::startedEncryptionHandshake, this, [this] { ++connections; });
        server_ = std::move(server);
    } else {
        server_ = std::make_unique<QTcpServer>();
        connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] { ++connections; });
    }
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
    // Port 0 lets the system choose a free port, which `port()` reports afterwards; `listening()`
    // tells whether this worked.
    server_->listen(address, 0);
}

LocalServer::~LocalServer() = default;

QString LocalServer::origin() const {
    return QStringLiteral("%1://%2:%3")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"), server_->serverAddress().toString())
        .arg(port());
}

void LocalServer::serve(QTcpSocket* socket) {
    // Shared with the `readyRead` slot below, so each socket has its own buffer that lives as long
    // as its connection.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        bytesUnsent += socket->bytesToWrite();
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // A request may arrive in pieces, so nothing is parsed until the blank line that ends the
        // head. Bytes after it, such as a body, are dropped.
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        ReceivedRequest request;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        buffer->clear();
        requests.push_back(request);
        const QByteArray response = handler_(request);
        if (response.isEmpty()) return;
        socket->write(response);
        // Closes only after the queued response has been written, so a long one is not cut off
        // here.
        socket->disconnectFromHost();
    });
}

// With `withLength` false the client learns the end of the body only from the closing connection.
// That form also suits a caller who passes a `Content-Length` of their own, which would otherwise
// appear twice.
QByteArray httpResponse(int status, const QByteArray& body, const QList<std::pair<QByteArray, QByteArray>>& headers,
                        bool withLength) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nConnection: close\r\n";
    for (const auto& [field, value] : headers) out += field + ": " + value + "\r\n";
    if (withLength) out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

}  // namespace quillmoor::test
