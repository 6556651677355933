/*
 * Holds the apps a window shows and decides whether the network may be used to renew them. A new
 * list fills at once from a feed remembered for the whole process, or else from its loader;
 * refresh fetches on a pool thread and returns to the main thread to replace the remembered feed
 * and the shown one. Both ways lead through apply, which filters by the host's configuration and
 * signals only real changes. The remembered feed is unfiltered and has no lock, hence the
 * main-thread rule.
 */
#include "Quillmoor/MoreAppsList.hpp"

#include "Quillmoor/MoreAppsSites.hpp"
#include "Quillmoor/URLComponents.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace quillmoor {
namespace {

std::optional<MoreAppsList::Memory>& rememberedFeed() {
    static std::optional<MoreAppsList::Memory> memory;
    return memory;
}

}  // namespace

// Without a campaign source the app's own id is used. That reads the member thisApp, so it must
// stay declared before utmSource.
MoreAppsConfig::MoreAppsConfig(QString thisApp_, std::optional<QString> utmSource_, bool isDirect_,
                               std::optional<QString> bundleID_, bool allowsNetwork_)
    : thisApp(std::move(thisApp_)),
      utmSource(utmSource_ ? std::move(*utmSource_) : thisApp),
      isDirect(isDirect_),
      bundleID(std::move(bundleID_)),
      allowsNetwork(allowsNetwork_) {}

MoreAppsList::MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useMemory, QObject* parent)
    : QObject(parent), config_(std::move(config)), loader_(std::move(loader)) {
    if (useMemory && rememberedFeed()) {
        apply(rememberedFeed()->feed, rememberedFeed()->source);
        return;
    }
    MoreAppsLoader::Current found = loader_.current();
    // Nothing is remembered in this case, so the next list asks its loader again.
    if (!found.feed) return;
    apply(*found.feed, found.source);
    // Must follow apply, because it moves the feed away.
    if (useMemory) rememberedFeed() = Memory{std::move(*found.feed), found.source};
}

const std::optional<MoreAppsList::Memory>& MoreAppsList::memory() { return rememberedFeed(); }

void MoreAppsList::forgetMemoryForTests() { rememberedFeed().reset(); }

std::vector<MoreAppsEntry> MoreAppsList::visible(const std::vector<MoreAppsEntry>& apps,
                                                 const MoreAppsConfig& config) {
    const QString& store = MoreAppsSites::configured().appStoreHost;
    std::vector<MoreAppsEntry> kept;
    for (const MoreAppsEntry& app : apps) {
        if (app.id == config.thisApp) continue;
        // Two absent identifiers do not count as equal.
        if (config.bundleID && app.bundleId && *config.bundleID == *app.bundleId) continue;
        if (!config.isDirect) {
            const auto parts = URLComponents::parse(app.url);
            if (!parts || !parts->host || parts->host->toLower() != store) continue;
        }
        kept.push_back(app);
    }
    return kept;
}

void MoreAppsList::apply(const MoreAppsFeed& feed, MoreAppsSource source) {
    std::vector<MoreAppsEntry> shown = visible(feed.apps, config_);
    // Slots on appsChanged run before source_ is updated and still read the old source.
    if (shown != apps_) {
        apps_ = std::move(shown);
        emit appsChanged();
    }
    if (source != source_) {
        source_ = source;
        emit sourceChanged();
    }
}

QFuture<void> MoreAppsList::refresh() {
    if (!config_.allowsNetwork) return QtFuture::makeReadyFuture();
    // The fetch works on its own copy of the loader; its result comes back on the main thread.
    QFuture<std::optional<MoreAppsFeed>> fetch =
        QtConcurrent::run([loader = loader_] { return loader.refreshIfDue(); });
    // The continuation runs in the application's context, so it can outlive this list; the guarded
    // pointer is then null.
    QPointer<MoreAppsList> self(this);
    return fetch.then(QCoreApplication::instance(), [self](std::optional<MoreAppsFeed> feed) {
        if (!feed) return;
        // Stored as cache although this list reports network: lists created later did not fetch it
        // themselves.
        rememberedFeed() = Memory{*feed, MoreAppsSource::cache};
        if (self) self->apply(*feed, MoreAppsSource::network);
    });
}

namespace MoreAppsNetwork {

bool allowed(bool sandboxed, bool networkClient) { return !sandboxed || networkClient; }

bool allowedByFlatpakInfo(const QString& path) {
    QFile file(path);
    if (!file.exists()) return allowed(false, false);
    bool networkClient = false;
    // A file that exists but cannot be opened still means sandboxed, and leaves the network
    // refused.
    if (file.open(QIODevice::ReadOnly)) {
        bool inContext = false;
        // The file is a few hundred bytes; a cap keeps a strange one from costing anything.
        const QList<QByteArray> lines = file.read(1 << 20).split('\n');
        for (const QByteArray& raw : lines) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith('[')) {
                inContext = line == "[Context]";
            } else if (inContext && line.startsWith("shared=")) {
                // "shared=" has 7 characters; "shared=network;ipc;" splits into "network", "ipc"
                // and an empty item that matches nothing.
                for (const QByteArray& item : line.mid(7).split(';'))
                    if (item.trimmed() == "network") networkClient = true;
            }
        }
    }
    return allowed(true, networkClient);
}

bool allowedByEntitlements() {
    static const bool value = allowedByFlatpakInfo(QStringLiteral("/.flatpak-info"));
    return value;
}

}  // namespace MoreAppsNetwork

}  // namespace quillmoor
