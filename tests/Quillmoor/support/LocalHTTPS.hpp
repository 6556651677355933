#pragma once
// HTTPS (and plain HTTP) servers on loopback addresses for the real transport, with a test
// certificate made by openssl when the tests run.

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>

namespace quillmoor::test {

// A self-signed certificate for 127.0.0.1 and 127.0.0.2, or nothing when openssl is missing.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    static std::optional<TestCertificate> make();
    // What a client trusts: this certificate and nothing else.
    QSslConfiguration clientConfiguration() const;
};

struct ReceivedRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
};

// One response per connection, then the connection closes. The handler returns the whole raw
// response (status line, headers and body); an empty one leaves the connection hanging open.
class LocalServer : public QObject {
public:
    using Handler = std::function<QByteArray(const ReceivedRequest&)>;

    // HTTPS when `tls` is given, else plain HTTP.
    LocalServer(const QHostAddress& address, const TestCertificate* tls, Handler handler);
    ~LocalServer() override;
    bool listening() const { return server_->isListening(); }
    quint16 port() const { return server_->serverPort(); }
    QString origin() const;  // "https://127.0.0.1:1234"

    int connections = 0;              // every connection accepted, before any handshake
    std::vector<ReceivedRequest> requests;
    qint64 bytesUnsent = 0;           // response bytes still unwritten when the peer left

private:
    void serve(QTcpSocket* socket);
    std::unique_ptr<QTcpServer> server_;
    bool tls_;
    Handler handler_;
};

QByteArray httpResponse(int status, const QByteArray& body, const QList<std::pair<QByteArray, QByteArray>>& headers = {},
                        bool withLength = true);

}  // namespace quillmoor::test
