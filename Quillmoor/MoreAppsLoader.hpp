#pragma once
// Where the more-apps list gets its feed: at once from the cache or the bundled copy, and at
// most once a day from the maker's site when the host application allows the network.

#include "Quillmoor/MoreAppsFeed.hpp"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmoor {

enum class MoreAppsSource { network, cache, bundled, none };
std::u16string_view rawValue(MoreAppsSource source);
// Only the four raw values name a source; any other text names none at all.
std::optional<MoreAppsSource> moreAppsSource(QStringView raw);

struct MoreAppsFeedSource {
    QUrl url;
    int maxApps = MoreAppsValidator::maxApps;
    bool operator==(const MoreAppsFeedSource&) const = default;
};

// What one HTTP exchange gave back.
struct MoreAppsResponse {
    bool isHTTP = true;            // false: the answer was not an HTTP response
    int status = 0;
    std::optional<QUrl> url;       // the address that finally answered, when known
    QList<std::pair<QByteArray, QByteArray>> headers;
};
struct MoreAppsReply {
    QByteArray body;
    MoreAppsResponse response;
};

// Performs one request and blocks until it ends. Nothing (or a thrown exception) is a failed
// request. It is called off the main thread and must be safe to call from any thread.
using MoreAppsTransport = std::function<std::optional<MoreAppsReply>(const QNetworkRequest&)>;
// Seconds since 2001-01-01 00:00:00 UTC, the form the metadata file keeps.
using MoreAppsClock = std::function<double()>;
using MoreAppsBundledReader = std::function<std::optional<QByteArray>()>;

class MoreAppsLoader {
public:
    // The content of "more-apps.meta.json".
    struct Meta {
        std::optional<QString> etag;
        std::optional<QString> lastModified;
        std::optional<double> checkedAt;  // may be anything a file held: not finite makes a check due
        std::optional<QString> url;
        bool operator==(const Meta&) const = default;

        QByteArray encoded() const;
        static std::optional<Meta> decode(const QByteArray& bytes);
    };

    MoreAppsLoader(std::vector<MoreAppsFeedSource> feeds, QString cacheDirectory, MoreAppsBundledReader bundled,
                   MoreAppsClock now, MoreAppsTransport transport);

    std::vector<MoreAppsFeedSource> feeds;
    QString cacheDirectory;
    MoreAppsBundledReader bundled;
    MoreAppsClock now;
    MoreAppsTransport transport;

    static QUrl v2FeedURL();
    static QUrl v1FeedURL();
    static QUrl defaultFeedURL() { return v2FeedURL(); }
    static const std::vector<MoreAppsFeedSource>& defaultFeeds();
    static constexpr int timeoutMilliseconds = 5000;    // one request
    static constexpr int transferMilliseconds = 10000;  // the whole transfer, redirects included
    static constexpr double maxAge = 86400;
    static QString defaultCacheDirectory();
    static std::optional<QByteArray> bundledData();
    static double currentTime();
    // Qt Network: no cookies, no cache, https redirects on the same host only, bodies cut off
    // once they pass the feed's size limit. `tls` replaces the default TLS configuration.
    static MoreAppsTransport urlSessionTransport(std::optional<QSslConfiguration> tls = std::nullopt);

    QUrl feedURL() const;

    struct Current {
        std::optional<MoreAppsFeed> feed;
        MoreAppsSource source = MoreAppsSource::none;
    };
    // What can be shown now: the cache, else the bundled copy, else nothing. Never the network.
    Current current() const;
    std::optional<MoreAppsFeed> cachedFeed() const;
    std::optional<MoreAppsFeed> bundledFeed() const;
    bool isDue() const;
    // Blocks on the network: never call it on the main thread. A new feed, or nothing when no
    // check was due, the cache is current, or every address failed.
    std::optional<MoreAppsFeed> refreshIfDue() const;

    QString feedPath() const;
    QString metaPath() const;

    // One response header, kept only when it is 1 to 200 printable ASCII characters.
    static std::optional<QString> headerValue(const MoreAppsResponse& response, std::string_view name);

private:
    struct FetchOutcome {
        enum class Kind { fetched, notModified, failed } kind = Kind::failed;
        std::optional<MoreAppsFeed> feed;
        QByteArray body;
        MoreAppsResponse response;
    };

    std::optional<Meta> readMeta() const;
    void saveMeta(const Meta& meta) const;
    FetchOutcome fetch(const MoreAppsFeedSource& source, const Meta& meta, bool conditional) const;
};

}  // namespace quillmoor
