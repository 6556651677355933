#pragma once
// One HTTPS request for the update engine: no cookies, no cache, redirects only where the
// caller's rule allows, the body capped while it arrives, trust in the system's certificate
// authorities plus any the caller adds (certificate errors are never ignored).
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkReply;

namespace corvane {

struct FetchResult {
    enum Kind { response, networkError, tooLarge, redirectRefused, timedOut, cancelled, refused };
    Kind kind = networkError;
    int status = 0;  // the HTTP status when kind is response
    QByteArray body;
    QString error;
    QUrl finalUrl;

    bool isSuccess() const { return kind == response && status >= 200 && status <= 299; }
};

// A network manager that keeps no cookies and no cache and follows no redirect by itself.
QNetworkAccessManager* makeUpdateNetwork(QObject* parent);

class UpdateFetch : public QObject {
    Q_OBJECT
public:
    struct Options {
        QByteArray method = "GET";
        qint64 maxBytes = 0;
        // May a redirect from the address asked for go to this one? None: never.
        std::function<bool(const QUrl& first, const QUrl& target)> allowRedirect;
        int maxRedirects = 5;
        int deadlineMs = 0;  // 0: none
        // Takes the body as it arrives instead of keeping it; false stops the transfer.
        std::function<bool(const QByteArray& chunk)> onData;
        QList<QSslCertificate> extraCaCertificates;
    };

    // Starts at once; `finished` comes later on this thread, exactly once.
    UpdateFetch(QNetworkAccessManager& network, const QUrl& url, Options options, QObject* parent = nullptr);
    ~UpdateFetch() override;
    void cancel();

    // Only https addresses with a host are ever requested.
    static bool isHttpsUrl(const QUrl& url);
    // Same scheme, host and port as the first address.
    static bool sameOrigin(const QUrl& first, const QUrl& target);

signals:
    void finished(const corvane::FetchResult& result);

private:
    void send(const QUrl& url);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void finish(FetchResult result);
    int status() const;

    QNetworkAccessManager& network_;
    Options options_;
    QUrl first_;
    QUrl current_;
    QPointer<QNetworkReply> reply_;
    QTimer deadline_;
    QByteArray body_;
    qint64 received_ = 0;
    int redirects_ = 0;
    bool done_ = false;
    std::optional<FetchResult> stopped_;
};

}  // namespace corvane
