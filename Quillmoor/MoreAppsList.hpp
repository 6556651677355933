#pragma once
// The list state behind the more-apps window: which entries show, where they came from, and the
// host application's description of itself.

#include "Quillmoor/MoreAppsFeed.hpp"
#include "Quillmoor/MoreAppsLoader.hpp"

#include <QFuture>
#include <QObject>

#include <optional>
#include <vector>

namespace quillmoor {

struct MoreAppsConfig {
    QString thisApp;                  // the host's own id in the feed: never listed
    QString utmSource;                // campaign source of links to the maker's site
    bool isDirect = true;             // sold directly: every entry and the see-all row
    std::optional<QString> bundleID;  // the host's identifier: an entry with it is never listed
    bool allowsNetwork = false;       // whether refresh() may fetch the feed

    MoreAppsConfig(QString thisApp, std::optional<QString> utmSource, bool isDirect,
                   std::optional<QString> bundleID, bool allowsNetwork);
};

class MoreAppsList final : public QObject {
    Q_OBJECT
public:
    // Fills the list before returning: from the process's remembered feed when `useMemory` holds
    // one, else from the loader's cache or bundled copy (and then remembers it).
    MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useMemory, QObject* parent = nullptr);

    const std::vector<MoreAppsEntry>& apps() const { return apps_; }
    MoreAppsSource source() const { return source_; }
    const MoreAppsConfig& config() const { return config_; }
    const MoreAppsLoader& loader() const { return loader_; }

    // Without network permission returns a finished future at once, touching nothing. Otherwise
    // fetches on the thread pool and applies a new feed here; the fetch runs to its end even when
    // nobody waits, and its feed is remembered even when this list is gone.
    QFuture<void> refresh();

    static std::vector<MoreAppsEntry> visible(const std::vector<MoreAppsEntry>& apps, const MoreAppsConfig& config);

    // The process's remembered feed; main thread only.
    struct Memory {
        MoreAppsFeed feed;
        MoreAppsSource source;
    };
    static const std::optional<Memory>& memory();
    static void forgetMemoryForTests();

signals:
    void appsChanged();
    void sourceChanged();

private:
    void apply(const MoreAppsFeed& feed, MoreAppsSource source);

    std::vector<MoreAppsEntry> apps_;
    MoreAppsSource source_ = MoreAppsSource::none;
    MoreAppsConfig config_;
    MoreAppsLoader loader_;
};

namespace MoreAppsNetwork {
// Flatpak stands in for the entitlements: sandboxed when /.flatpak-info exists, a network client
// when its [Context] shared= list holds "network". Read once; nothing in the application asks.
bool allowedByEntitlements();
bool allowed(bool sandboxed, bool networkClient);
// The same reading over a given file, for tests.
bool allowedByFlatpakInfo(const QString& path);
}  // namespace MoreAppsNetwork

}  // namespace quillmoor
