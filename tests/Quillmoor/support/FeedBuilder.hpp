#pragma once
// Small feeds for the tests, on the hosts the test build of the library trusts.

#include "Quillmoor/MoreAppsFeed.hpp"

#include <QByteArray>
#include <QString>

namespace quillmoor::test {

inline const QString makerHost = QStringLiteral("maker.test");
inline const QString storeHost = QStringLiteral("apps.store.test");
inline const QString storefrontHost = QStringLiteral("storefront.test");

inline MoreAppsEntry entry(const QString& id, const QString& url = {}) {
    MoreAppsEntry e;
    e.id = id;
    e.name = QStringLiteral("App ") + id;
    e.detail = QStringLiteral("What ") + id + QStringLiteral(" does.");
    e.symbol = QStringLiteral("doc.text");
    e.tint = QStringLiteral("blue");
    e.url = url.isEmpty() ? QStringLiteral("https://") + makerHost + QStringLiteral("/") + id : url;
    return e;
}

// A valid feed of `count` entries with ids a0, a1, …
inline MoreAppsFeed feedOf(int count) {
    MoreAppsFeed feed;
    for (int i = 0; i < count; ++i) feed.apps.push_back(entry(QStringLiteral("a%1").arg(i)));
    return feed;
}

inline QByteArray bytes(const MoreAppsFeed& feed) { return QByteArray::fromStdString(encodeMoreAppsFeed(feed)); }

}  // namespace quillmoor::test
