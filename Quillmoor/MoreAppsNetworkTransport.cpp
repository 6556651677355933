// The loader's real transport over Qt Network. It runs on a worker thread with an event loop of
// its own for each request.

#include "Quillmoor/MoreAppsLoader.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace quillmoor {
namespace {

// Neither sends nor keeps a cookie.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

constexpr int maxRedirects = 5;

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Hop {
    bool ok = false;
    MoreAppsReply reply;
    QUrl location;  // resolved "Location" of a redirect
};

// One GET, ended by the hop's own deadline or the transfer's, whichever comes first, and cut off
// as soon as the body passes the feed's size limit.
Hop getOnce(QNetworkAccessManager& manager, QNetworkRequest request, int deadlineMs) {
    Hop hop;
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    bool aborted = false;
    QByteArray body;
    const auto abortReply = [&] {
        if (aborted) return;
        aborted = true;
        reply->abort();
    };
    const auto take = [&] {
        if (aborted) return;
        const QByteArray chunk = reply->read(MoreAppsValidator::maxBytes + 1 - body.size());
        body += chunk;
        if (body.size() > MoreAppsValidator::maxBytes || reply->bytesAvailable() > 0) abortReply();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MoreAppsValidator::maxBytes) abortReply();
    });
    QObject::connect(reply, &QIODevice::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5% early
    QObject::connect(&deadline, &QTimer::timeout, &loop, abortReply);
    deadline.start(std::max(deadlineMs, 0));
    if (!reply->isFinished()) loop.exec();
    take();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!aborted && status.isValid()) {
        hop.ok = true;
        hop.reply.body = std::move(body);
        hop.reply.response.status = status.toInt();
        hop.reply.response.url = reply->url();
        hop.reply.response.headers = reply->rawHeaderPairs();
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty()) hop.location = reply->url().resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    }
    delete reply;
    return hop;
}

}  // namespace

MoreAppsTransport MoreAppsLoader::urlSessionTransport(std::optional<QSslConfiguration> tls) {
    return [tls](const QNetworkRequest& original) -> std::optional<MoreAppsReply> {
        QNetworkAccessManager manager;
        manager.setCookieJar(new NoCookies(&manager));
        manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        manager.setStrictTransportSecurityEnabled(false);

        QElapsedTimer transfer;
        transfer.start();
        const QString host = original.url().host().toLower();
        QNetworkRequest request = original;
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(0);  // the deadlines below replace the idle time-out
        if (tls) request.setSslConfiguration(*tls);

        for (int hops = 0; hops <= maxRedirects; ++hops) {
            const qint64 left = transferMilliseconds - transfer.elapsed();
            if (left <= 0) return std::nullopt;
            Hop hop = getOnce(manager, request, static_cast<int>(std::min<qint64>(left, timeoutMilliseconds)));
            if (!hop.ok) return std::nullopt;
            if (!isRedirect(hop.reply.response.status) || hop.location.isEmpty()) return std::move(hop.reply);
            // Followed only to https on the same host; any other target is never contacted.
            if (!hop.location.isValid() || hop.location.scheme() != QLatin1String("https") ||
                hop.location.host().toLower() != host)
                return std::nullopt;
            request.setUrl(hop.location);
        }
        return std::nullopt;
    };
}

}  // namespace quillmoor
