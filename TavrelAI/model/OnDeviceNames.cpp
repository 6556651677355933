// Whether the local model server answers, from a cached look at its model list; the loopback
// rule for its address; and the warm-up.

#include "TavrelAI/model/OnDeviceNames.hpp"
#include "TavrelAI/model/LocalNetwork.hpp"

#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>

namespace tavrel {

namespace {

bool isLoopback(QHostAddress address) {
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        quint32 v4 = address.toIPv4Address(&mapped);  // ::ffff:a.b.c.d
        if (mapped) address = QHostAddress(v4);
        else return address == QHostAddress(QHostAddress::LocalHostIPv6);
    }
    return address.protocol() == QAbstractSocket::IPv4Protocol && (address.toIPv4Address() >> 24) == 127;
}

// Aborts a background reply that takes too long.
void limitTime(QNetworkReply* reply, int ms) {
    // The reply is the timer's parent, so deleting the reply ends the timer too.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning()) reply->abort();
    });
    timer->start(ms);
}

}  // namespace

OnDeviceNames::OnDeviceNames(QObject* parent) : QObject(parent) {}

OnDeviceNames::~OnDeviceNames() = default;

OnDeviceNames::Configuration OnDeviceNames::configuration(const QSettings& settings) {
    return configuration(settings.value(QStringLiteral("nameModel/url")).toString(),
                         settings.value(QStringLiteral("nameModel/model")).toString());
}

OnDeviceNames::Configuration OnDeviceNames::configuration(const QString& url, const QString& model) {
    Configuration c;
    c.url = url.trimmed();
    c.model = model.trimmed();
    // The environment variable outranks the given address, but when blank it counts as unset. It
    // has no say over the model.
    QString fromEnvironment = qEnvironmentVariable("CORVANE_NAME_MODEL_URL").trimmed();
    if (!fromEnvironment.isEmpty()) c.url = fromEnvironment;
    return c;
}

std::optional<QUrl> OnDeviceNames::baseUrl(const QString& configured) {
    QString trimmed = configured.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    QString scheme = url.scheme().toLower();
    // "localhost:8080" is turned away here: it parses with localhost as the scheme.
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        url.setHost(QStringLiteral("127.0.0.1"));  // never looked up: the name could be made to point elsewhere
    } else {
        QHostAddress address;
        if (!address.setAddress(host) || !isLoopback(address)) return std::nullopt;
        bool mapped = false;
        quint32 v4 = address.toIPv4Address(&mapped);
        // toIPv4Address also reports success for a plain IPv4 address, so the protocol tells the
        // mapped form apart; only that one is rewritten.
        if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
            url.setHost(QHostAddress(v4).toString());
    }
    url.setUserInfo(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    url.setPath(path.isEmpty() ? QStringLiteral("/v1") : path);
    return url;
}

long OnDeviceNames::requestsSent() { return localnet::sent(); }

void OnDeviceNames::setConfiguration(const Configuration& configuration) {
    // network_ exists once refresh has run, so the first call looks at the server even when the
    // configuration equals the initial one.
    if (configuration == configuration_ && network_) return;
    configuration_ = configuration;
    refresh();
}

std::unique_ptr<NameModel> OnDeviceNames::model() const {
    // Null until a refresh has found the server, and again after one has failed.
    if (!available_ || !base_) return nullptr;
    return std::make_unique<LocalServerNameModel>(*base_, modelId_);
}

void OnDeviceNames::refresh() {
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        localnet::configure(*network_);
    }
    if (pending_) {
        QNetworkReply* old = pending_;
        // Cleared before the abort, which emits finished at once: the handler then sees that its
        // reply is no longer pending and returns without reporting a failure. The second
        // deleteLater is harmless.
        pending_ = nullptr;
        old->abort();
        old->deleteLater();
    }
    base_ = baseUrl(configuration_.url);
    if (!base_) {
        setAvailable(false, {});
        Q_EMIT refreshed(false);
        return;
    }
    QNetworkReply* reply = localnet::get(*network_, localnet::endpoint(*base_, "/models"));
    pending_ = reply;
    limitTime(reply, availabilityTimeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (pending_ != reply) return;  // a later refresh took over
        pending_ = nullptr;
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Timeouts and oversized bodies end in an abort, so they come here as errors; a redirect
        // has no error and is caught by the status.
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            setAvailable(false, {});
            Q_EMIT refreshed(false);
            return;
        }
        // A configured model wins. Otherwise the first id in the list is taken, "a" from {"data":
        // [{"id": "a"}, {"id": "b"}]}. A body without one still counts as available, with an empty
        // id.
        QString modelId = configuration_.model;
        if (modelId.isEmpty()) {
            QByteArray body = reply->readAll();
            auto j = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
            if (j.is_object() && j.contains("data") && j["data"].is_array() && !j["data"].empty() &&
                j["data"][0].is_object() && j["data"][0].contains("id") && j["data"][0]["id"].is_string())
                modelId = QString::fromStdString(j["data"][0]["id"].get<std::string>());
        }
        setAvailable(true, modelId);
        Q_EMIT refreshed(true);
    });
}

// Asks for a single token and ignores the outcome. The reply is not put in pending_, so a refresh
// does not cancel it.
void OnDeviceNames::prewarm() {
    if (!available_ || !base_ || !network_) return;
    nlohmann::json body = {{"messages", nlohmann::json::array({{{"role", "user"}, {"content", "Hello"}}})},
                           {"max_tokens", 1},
                           {"temperature", 0},
                           {"stream", false}};
    if (!modelId_.isEmpty()) body["model"] = modelId_.toStdString();
    QNetworkReply* reply = localnet::post(*network_, localnet::endpoint(*base_, "/chat/completions"),
                                          QByteArray::fromStdString(body.dump()));
    limitTime(reply, 60000);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void OnDeviceNames::setAvailable(bool available, QString modelId) {
    // Stored before the early return, so a changed model takes effect even without a signal, and
    // slots of availabilityChanged already see the new id.
    modelId_ = std::move(modelId);
    if (available_ == available) return;
    available_ = available;
    Q_EMIT availabilityChanged(available);
}

}  // namespace tavrel
