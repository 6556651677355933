/*
 * Keeps exchanges with the model server direct and bounded. get and post count the request, build
 * it through request(), send it and then attach a size guard to the reply. Callers pass a manager
 * set up by configure and an address made by endpoint, then wait for finished; the reply belongs
 * to the manager unless they delete it first. The counter is the only state kept here, and it is
 * atomic because requests may be sent from several threads.
 */
#include "TavrelAI/model/LocalNetwork.hpp"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>

namespace tavrel::localnet {

namespace {

std::atomic<long> sentCount{0};

void capBody(QNetworkReply* reply) {
    // The reply reads no further than one byte past the cap, so an answer too large is never
    // held whole: once that byte is in, the reply is aborted.
    reply->setReadBufferSize(maxBodyBytes + 1);
    // The guard counts unread bytes, so callers leave the body alone until finished. With the cap
    // at 1048576, a buffer of 1048577 is just enough for the test to turn true.
    auto check = [reply] {
        bool ok = false;
        qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if ((ok && length > maxBodyBytes) || reply->bytesAvailable() > maxBodyBytes) {
            // Set before the abort, which emits finished at once: handlers then already see it.
            reply->setProperty("tooLarge", true);
            if (reply->isRunning()) reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}

}  // namespace

void configure(QNetworkAccessManager& network) {
    network.setProxy(QNetworkProxy::NoProxy);
    network.setCache(nullptr);
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    network.setStrictTransportSecurityEnabled(false);
}

QNetworkRequest request(const QUrl& url) {
    QNetworkRequest r(url);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    r.setRawHeader("Accept", "application/json");
    return r;
}

QUrl endpoint(const QUrl& base, const char* tail) {
    QUrl url = base;
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    // "/v1/" and "/models" give "/v1/models"; the tail brings its own slash.
    url.setPath(path + QString::fromLatin1(tail));
    return url;
}

QNetworkReply* get(QNetworkAccessManager& network, const QUrl& url) {
    ++sentCount;
    QNetworkReply* reply = network.get(request(url));
    capBody(reply);
    return reply;
}

QNetworkReply* post(QNetworkAccessManager& network, const QUrl& url, const QByteArray& json) {
    ++sentCount;
    QNetworkReply* reply = network.post(request(url), json);
    capBody(reply);
    return reply;
}

long sent() { return sentCount.load(); }

}  // namespace tavrel::localnet
