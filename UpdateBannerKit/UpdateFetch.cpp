/*
 * Fetches one https address with a size limit, an optional deadline and redirects that the caller
 * must approve. The constructor schedules send(), the reply's signals feed onMetaData(),
 * onReadyRead() and onFinished(), and an accepted redirect goes back to send(). Every outcome
 * passes through finish(), where done_ makes sure that finished is emitted at most once.
 * Destroying the object stops the transfer without that signal.
 */
#include "UpdateBannerKit/UpdateFetch.hpp"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace corvane {

namespace {

// Refuses every cookie and offers none.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    bool insertCookie(const QNetworkCookie&) override { return false; }
};

}  // namespace

QNetworkAccessManager* makeUpdateNetwork(QObject* parent) {
    auto* network = new QNetworkAccessManager(parent);
    // The manager takes ownership of the jar.
    network->setCookieJar(new NoCookies(network));
    network->setCache(nullptr);
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return network;
}

bool UpdateFetch::isHttpsUrl(const QUrl& url) {
    // Addresses that carry a user name or password are refused as well. QUrl stores the scheme in
    // lower case, so a plain comparison is enough.
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() && url.userName().isEmpty() &&
           url.password().isEmpty();
}

bool UpdateFetch::sameOrigin(const QUrl& first, const QUrl& target) {
    // An address without a port counts as 443, so it matches one that spells out :443 but not one
    // with :8443.
    return target.scheme() == first.scheme() && target.host().compare(first.host(), Qt::CaseInsensitive) == 0 &&
           target.port(443) == first.port(443);
}

UpdateFetch::UpdateFetch(QNetworkAccessManager& network, const QUrl& url, Options options, QObject* parent)
    : QObject(parent), network_(network), options_(std::move(options)), first_(url) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        FetchResult r;
        r.kind = FetchResult::timedOut;
        r.error = QStringLiteral("no answer in time");
        finish(r);
    });
    if (options_.deadlineMs > 0)
        deadline_.start(options_.deadlineMs);
    // Finish from the event loop so a caller can connect first even when the address is refused.
    QTimer::singleShot(0, this, [this, url] {
        if (!done_)
            send(url);
    });
}

UpdateFetch::~UpdateFetch() {
    // abort() can emit finished at once, so the flag and the disconnect must come first, or the
    // handlers would run on a half-destroyed object.
    done_ = true;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

// Unlike deleting the object, this emits finished, before the call returns; once the fetch is done
// it does nothing.
void UpdateFetch::cancel() {
    FetchResult r;
    r.kind = FetchResult::cancelled;
    r.error = QStringLiteral("cancelled");
    finish(r);
}

void UpdateFetch::send(const QUrl& url) {
    // Checked for redirect targets as well as for the first address.
    if (!isHttpsUrl(url)) {
        FetchResult r;
        r.kind = FetchResult::refused;
        r.error = QStringLiteral("not an https address");
        finish(r);
        return;
    }
    current_ = url;
    // The size limit applies to each answer by itself, so the text of a redirect page doesn't
    // count towards the file. redirects_ isn't reset here, or a loop would have no end.
    body_.clear();
    received_ = 0;
    QNetworkRequest request(url);
    // Each answer must come fresh from the server, with no cache or cookies, and Qt must not
    // follow redirects by itself, since onFinished() asks allowRedirect first.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the system's certificates, not put in their place.
    if (!options_.extraCaCertificates.isEmpty())
        tls.addCaCertificates(options_.extraCaCertificates);
    request.setSslConfiguration(tls);
    reply_ = network_.sendCustomRequest(request, options_.method);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateFetch::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateFetch::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &UpdateFetch::onFinished);
}

int UpdateFetch::status() const {
    const QVariant v = reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    // 0 stands for "no reply or no status yet" and falls outside the ranges tested by the callers.
    return v.isValid() ? v.toInt() : 0;
}

void UpdateFetch::onMetaData() {
    if (!reply_ || done_)
        return;
    const int code = status();
    if (code >= 200 && code <= 299) {
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        // Stops early on the declared length: with a limit of 1000, a Content-Length of 5000 ends
        // the fetch before its body is delivered. Answers without the header are caught by the
        // count in onReadyRead().
        if (length.isValid() && length.toLongLong() > options_.maxBytes) {
            FetchResult r;
            r.kind = FetchResult::tooLarge;
            r.error = QStringLiteral("the answer is larger than allowed");
            finish(r);
        }
    }
}

void UpdateFetch::onReadyRead() {
    if (!reply_ || done_)
        return;
    const QByteArray chunk = reply_->readAll();
    received_ += chunk.size();
    // Tested before the chunk is passed on, so onData never receives more than maxBytes in total.
    if (received_ > options_.maxBytes) {
        FetchResult r;
        r.kind = FetchResult::tooLarge;
        r.error = QStringLiteral("the answer is larger than allowed");
        finish(r);
        return;
    }
    const int code = status();
    // Only a 2xx body goes to onData. The text of an error or redirect page is collected in body_,
    // so it can't end up in the caller's file.
    if (options_.onData && code >= 200 && code <= 299) {
        if (!options_.onData(chunk)) {
            FetchResult r;
            r.kind = FetchResult::cancelled;
            r.error = QStringLiteral("stopped");
            finish(r);
        }
    } else {
        body_ += chunk;
    }
}

void UpdateFetch::onFinished() {
    if (!reply_ || done_)
        return;
    QNetworkReply* reply = reply_;
    // Cleared first, because send() may store a new reply below and finish() would abort one that
    // is still set. This is also why the status is read from the local pointer and not through
    // status().
    reply_ = nullptr;
    reply->deleteLater();
    reply->disconnect(this);
    const QVariant codeAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came, as with a failed connection or TLS handshake. A
    // 404 has one and continues as a response, although Qt reports an error for it too.
    if (!codeAttribute.isValid()) {
        FetchResult r;
        r.kind = FetchResult::networkError;
        r.error = reply->errorString();
        finish(r);
        return;
    }
    const int code = codeAttribute.toInt();
    // 304 has no target to follow, so it ends as an ordinary response.
    if (code >= 300 && code <= 399 && code != 304) {
        const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        // A relative target is resolved against the current address: "b.json" seen at
        // "/a/feed.json" leads to "/a/b.json".
        const QUrl target = location.isValid() ? current_.resolved(location.toUrl()) : QUrl();
        // Without an allowRedirect function every redirect is refused. The function gets the first
        // address, not the previous hop. The counter comes last and rises only for approved
        // targets: with a maximum of 3, the third is followed and the fourth refused.
        if (!target.isValid() || !options_.allowRedirect || !isHttpsUrl(target) ||
            !options_.allowRedirect(first_, target) || ++redirects_ > options_.maxRedirects) {
            FetchResult r;
            r.kind = FetchResult::redirectRefused;
            r.status = code;
            r.error = QStringLiteral("redirected to an address that isn’t allowed");
            r.finalUrl = target;
            finish(r);
            return;
        }
        send(target);
        return;
    }
    // Whatever is left unread.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty()) {
        received_ += rest.size();
        if (received_ > options_.maxBytes) {
            FetchResult r;
            r.kind = FetchResult::tooLarge;
            r.error = QStringLiteral("the answer is larger than allowed");
            finish(r);
            return;
        }
        if (options_.onData && code >= 200 && code <= 299) {
            if (!options_.onData(rest)) {
                FetchResult r;
                r.kind = FetchResult::cancelled;
                finish(r);
                return;
            }
        } else {
            body_ += rest;
        }
    }
    FetchResult r;
    r.kind = FetchResult::response;
    r.status = code;
    r.body = std::move(body_);
    r.finalUrl = current_;
    // The kind stays response even when Qt reports an error, so callers have to look at the status
    // too.
    r.error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    finish(r);
}

void UpdateFetch::finish(FetchResult result) {
    if (done_)
        return;
    // Set before abort() and the signal, so anything they trigger that comes back here returns at
    // once.
    done_ = true;
    deadline_.stop();
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // Comes last, so no member is touched after a receiver has run.
    emit finished(result);
}

}  // namespace corvane
