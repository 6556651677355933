/*
 * Finds a feed to show without the network and, once the last recorded check is a day old, asks
 * the configured addresses for a newer one. What lasts between calls is on disk in cacheDirectory:
 * the feed body as it was received, and a small metadata file with the time of the last check and
 * the validators of that body. current reads the body back through the validator and falls back to
 * the bundled copy. refreshIfDue stamps the check, tries the feeds in order through fetch, and
 * replaces first the body, then the metadata, so a later current picks up the result.
 */
#include "Quillmoor/MoreAppsLoader.hpp"

#include "Quillmoor/MoreAppsSites.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cmath>

namespace quillmoor {
namespace {

using nlohmann::json;

const QString feedFileName = QStringLiteral("more-apps.json");
const QString metaFileName = QStringLiteral("more-apps.meta.json");
// The metadata holds four short values; anything much larger is not ours.
constexpr qint64 maxMetaBytes = 65536;
// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double referenceDateOffset = 978307200;

// A regular file's bytes, at most `cap` + 1 of them: one more than allowed tells "too large"
// without reading the rest.
std::optional<QByteArray> readCapped(const QString& path, qint64 cap) {
    // A missing path or a directory ends here. An empty file does not: it gives an empty array,
    // which the decoder has to judge.
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.read(cap + 1);
    // A failed read also yields few or no bytes, so only the error state tells it from a short
    // file.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a reader finds the old
// content or the new, and a failure before that leaves the old file as it was.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Thrown by metaString and caught in Meta::decode, so it does not leave this file.
struct Mismatch {};

// An absent key and a null both mean "no value". Any other type rejects the whole metadata:
// {"etag": 5} makes decode return nothing, and isDue then answers true.
std::optional<QString> metaString(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw Mismatch{};
    return QString::fromStdString(it->get_ref<const std::string&>());
}

}  // namespace

std::u16string_view rawValue(MoreAppsSource source) {
    switch (source) {
    case MoreAppsSource::network: return u"network";
    case MoreAppsSource::cache: return u"cache";
    case MoreAppsSource::bundled: return u"bundled";
    case MoreAppsSource::none: return u"none";
    }
    // Reached only by a value outside the enumerators, which a cast can produce.
    return u"none";
}

// Searches through rawValue, so the two directions cannot disagree. The match is exact: "cache" is
// found, "Cache" is not. A new enumerator has to be added to this list as well.
std::optional<MoreAppsSource> moreAppsSource(QStringView raw) {
    for (MoreAppsSource source : {MoreAppsSource::network, MoreAppsSource::cache, MoreAppsSource::bundled,
                                  MoreAppsSource::none}) {
        const std::u16string_view name = rawValue(source);
        if (raw == QStringView(name.data(), static_cast<qsizetype>(name.size()))) return source;
    }
    return std::nullopt;
}

QByteArray MoreAppsLoader::Meta::encoded() const {
    json object = json::object();
    if (etag) object["etag"] = etag->toStdString();
    if (lastModified) object["lastModified"] = lastModified->toStdString();
    // Null reads back as no time at all in decode, which makes the next check due.
    if (checkedAt) object["checkedAt"] = *checkedAt;  // a value JSON cannot hold is written as null
    if (url) object["url"] = url->toStdString();
    return QByteArray::fromStdString(object.dump());
}

std::optional<MoreAppsLoader::Meta> MoreAppsLoader::Meta::decode(const QByteArray& bytes) {
    if (bytes.size() > maxMetaBytes) return std::nullopt;
    // With exceptions off, malformed text comes back as a discarded value, tested on the next
    // line.
    const json root = json::parse(bytes.cbegin(), bytes.cend(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    try {
        Meta meta;
        meta.etag = metaString(root, "etag");
        meta.lastModified = metaString(root, "lastModified");
        meta.url = metaString(root, "url");
        const auto checked = root.find("checkedAt");
        if (checked != root.end() && !checked->is_null()) {
            if (!checked->is_number()) return std::nullopt;
            meta.checkedAt = checked->get<double>();
        }
        return meta;
    } catch (const Mismatch&) {
        return std::nullopt;
    }
}

MoreAppsLoader::MoreAppsLoader(std::vector<MoreAppsFeedSource> feeds_, QString cacheDirectory_,
                               MoreAppsBundledReader bundled_, MoreAppsClock now_, MoreAppsTransport transport_)
    : feeds(std::move(feeds_)),
      cacheDirectory(std::move(cacheDirectory_)),
      bundled(std::move(bundled_)),
      now(std::move(now_)),
      transport(std::move(transport_)) {}

QUrl MoreAppsLoader::v2FeedURL() {
    return QUrl(QStringLiteral("https://") + MoreAppsSites::configured().makerHost + QStringLiteral("/mac/more-apps-2.json"));
}

QUrl MoreAppsLoader::v1FeedURL() {
    return QUrl(QStringLiteral("https://") + MoreAppsSites::configured().makerHost + QStringLiteral("/mac/more-apps.json"));
}

const std::vector<MoreAppsFeedSource>& MoreAppsLoader::defaultFeeds() {
    // Built on the first call and kept for the life of the process, so the host must be configured
    // before then. The order is the order of trying, and each address has its own limit on apps.
    static const std::vector<MoreAppsFeedSource> feeds{{v2FeedURL(), MoreAppsValidator::maxAppsV2},
                                                       {v1FeedURL(), MoreAppsValidator::maxApps}};
    return feeds;
}

QString MoreAppsLoader::defaultCacheDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty()) base = QDir::tempPath() + QStringLiteral("/Quillmoor");
    return base + QStringLiteral("/MoreApps");
}

std::optional<QByteArray> MoreAppsLoader::bundledData() {
    // Has to come before the read, since a ":/" path is looked up among the registered Qt
    // resources.
    registerMoreAppsResources();
    return readCapped(QStringLiteral(":/quillmoor/more-apps.json"), MoreAppsValidator::maxBytes);
}

double MoreAppsLoader::currentTime() {
    // Milliseconds become seconds, then the epoch moves: 978307201500 ms gives 1.5.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceDateOffset;
}

QUrl MoreAppsLoader::feedURL() const { return feeds.empty() ? defaultFeedURL() : feeds.front().url; }

QString MoreAppsLoader::feedPath() const { return cacheDirectory + u'/' + feedFileName; }
QString MoreAppsLoader::metaPath() const { return cacheDirectory + u'/' + metaFileName; }

MoreAppsLoader::Current MoreAppsLoader::current() const {
    if (auto feed = cachedFeed()) return {std::move(feed), MoreAppsSource::cache};
    if (auto feed = bundledFeed()) return {std::move(feed), MoreAppsSource::bundled};
    return {std::nullopt, MoreAppsSource::none};
}

std::optional<MoreAppsFeed> MoreAppsLoader::cachedFeed() const {
    const auto bytes = readCapped(feedPath(), MoreAppsValidator::maxBytes);
    if (!bytes) return std::nullopt;
    try {
        // The cached body may have come from any of the feeds, so the limit used here is the same
        // whichever one it was.
        return MoreAppsValidator::decode(*bytes, MoreAppsValidator::maxAppsV2);
    } catch (const MoreAppsError&) {
        return std::nullopt;
    }
}

std::optional<MoreAppsFeed> MoreAppsLoader::bundledFeed() const {
    std::optional<QByteArray> bytes;
    try {
        // An empty std::function would throw when called; without a reader there is simply no
        // bundled feed.
        if (bundled) bytes = bundled();
    } catch (...) {
        return std::nullopt;
    }
    if (!bytes) return std::nullopt;
    try {
        return MoreAppsValidator::decode(*bytes, MoreAppsValidator::maxAppsV2);
    } catch (const MoreAppsError&) {
        return std::nullopt;
    }
}

std::optional<MoreAppsLoader::Meta> MoreAppsLoader::readMeta() const {
    const auto bytes = readCapped(metaPath(), maxMetaBytes);
    if (!bytes) return std::nullopt;
    return Meta::decode(*bytes);
}

// Best effort: when the write fails the old file stays, and the next isDue decides by the old
// time.
void MoreAppsLoader::saveMeta(const Meta& meta) const {
    QDir().mkpath(cacheDirectory);
    writeAtomically(metaPath(), meta.encoded());
}

bool MoreAppsLoader::isDue() const {
    const auto meta = readMeta();
    if (!meta || !meta->checkedAt) return true;
    const double checkedAt = *meta->checkedAt;
    if (!std::isfinite(checkedAt)) return true;
    const double elapsed = now() - checkedAt;
    // Also due when the clock was set back, and when the difference is no number at all.
    return !(elapsed >= 0 && elapsed < maxAge);
}

std::optional<MoreAppsFeed> MoreAppsLoader::refreshIfDue() const {
    if (!isDue()) return std::nullopt;
    Meta meta = readMeta().value_or(Meta{});
    // The check counts as made from here on: after a failure the next try waits a full day.
    meta.checkedAt = now();
    // Saved before any request, so a process that ends in the middle of one has still used up its
    // check. The old validators and url stay in the record for the conditional request below.
    saveMeta(meta);

    // Without a readable cached feed a 304 would leave nothing to show, so the validators are then
    // held back and the full body is asked for.
    const bool cacheValid = cachedFeed().has_value();
    for (const MoreAppsFeedSource& source : feeds) {
        const QString address = source.url.toString(QUrl::FullyEncoded);
        // Validators belong to the address that issued them. If the stored body came from the
        // second feed, the first is asked without conditions and only the second with them.
        const bool conditional = cacheValid && meta.url && *meta.url == address;
        FetchOutcome outcome = fetch(source, meta, conditional);
        // The cached feed is current, so the remaining addresses are not asked.
        if (outcome.kind == FetchOutcome::Kind::notModified) return std::nullopt;
        if (outcome.kind == FetchOutcome::Kind::failed) continue;

        // The feed is shown even when it cannot be kept.
        MoreAppsFeed feed = std::move(*outcome.feed);
        if (!QDir().mkpath(cacheDirectory)) return feed;
        if (!writeAtomically(feedPath(), outcome.body)) return feed;
        // Set only after the body is stored, so new validators never describe a body that was not
        // kept. A missing or refused header clears the old value instead of leaving it beside the
        // new body.
        meta.etag = headerValue(outcome.response, "ETag");
        meta.lastModified = headerValue(outcome.response, "Last-Modified");
        meta.url = address;
        saveMeta(meta);
        return feed;
    }
    return std::nullopt;
}

MoreAppsLoader::FetchOutcome MoreAppsLoader::fetch(const MoreAppsFeedSource& source, const Meta& meta,
                                                   bool conditional) const {
    QNetworkRequest request(source.url);
    // The reply has to come from the server itself, because the 304 handling compares against our
    // own file and not a Qt cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // For transports that honour it; urlSessionTransport sets it to 0 and applies its own
    // deadlines.
    request.setTransferTimeout(timeoutMilliseconds);
    request.setRawHeader("Accept", "application/json");
    if (conditional) {
        if (meta.etag) request.setRawHeader("If-None-Match", meta.etag->toLatin1());
        if (meta.lastModified) request.setRawHeader("If-Modified-Since", meta.lastModified->toLatin1());
    }

    std::optional<MoreAppsReply> reply;
    try {
        if (transport) reply = transport(request);
    } catch (...) {
        return {};
    }
    if (!reply || !reply->response.isHTTP) return {};
    // Checked here too because the transport is supplied by the caller and may follow redirects by
    // rules of its own.
    if (reply->response.url) {
        const QUrl& answered = *reply->response.url;
        if (answered.scheme() != QLatin1String("https")) return {};
        if (answered.host().toLower() != source.url.host().toLower()) return {};
    }
    switch (reply->response.status) {
    case 304:
        // A 304 to a request without conditions refers to nothing we hold, so it counts as a
        // failure and the next address is tried.
        return {conditional ? FetchOutcome::Kind::notModified : FetchOutcome::Kind::failed, {}, {}, {}};
    case 200:
        try {
            // Decoded before the body is moved out. The raw bytes travel along so that the cache
            // keeps what the server sent.
            MoreAppsFeed feed = MoreAppsValidator::decode(reply->body, source.maxApps);
            return {FetchOutcome::Kind::fetched, std::move(feed), std::move(reply->body), std::move(reply->response)};
        } catch (const MoreAppsError&) {
            return {};
        }
    default:
        return {};
    }
}

// Names match in any letter case. The first match decides: if its value is refused, a later header
// of the same name is not considered. A value of 201 bytes is refused, not shortened, since a cut
// validator would no longer match.
std::optional<QString> MoreAppsLoader::headerValue(const MoreAppsResponse& response, std::string_view name) {
    const QByteArray wanted = QByteArray(name.data(), static_cast<qsizetype>(name.size())).toLower();
    for (const auto& [field, value] : response.headers) {
        if (field.toLower() != wanted) continue;
        if (value.isEmpty() || value.size() > 200) return std::nullopt;
        for (const char c : value)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return std::nullopt;
        return QString::fromLatin1(value);
    }
    return std::nullopt;
}

}  // namespace quillmoor
