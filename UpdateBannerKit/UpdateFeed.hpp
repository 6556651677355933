#pragma once
// The update feed: a JSON document, signed as a whole, listing the updates on offer.
//
//   { "items": [ { "version": "1.4",              dotted numbers, compared with ours
//                  "displayVersion": "1.4",       optional, else the version
//                  "description": "<p>…</p>",     optional
//                  "descriptionFormat": "html",   optional (html unless it names another)
//                  "releaseNotesLink": "https://…", "fullReleaseNotesLink": "https://…",  optional
//                  "critical": false, "informationOnly": false,                          optional
//                  "download": { "url": "https://…", "length": 12345, "signature": "<base64>" } } ] }
//
// The download is required unless the item is information-only; its signature is Ed25519 over
// the file's bytes with the feed's key.
#include "UpdateBannerKit/UpdateUserDriver.hpp"

#include <QByteArray>
#include <QList>

#include <optional>
#include <variant>

namespace corvane::UpdateFeed {

inline constexpr qint64 maxFeedBytes = 256 * 1024;
inline constexpr qint64 maxSignatureBytes = 1024;
inline constexpr qint64 maxDownloadBytes = qint64(4) << 30;

// "1.10.2" as numbers; none when it is not dotted numbers (each at most nine digits).
std::optional<QList<quint32>> parseVersion(const QString& version);
// Negative, zero or positive as a is below, equal to or above b; missing parts count as 0.
int compareVersions(const QList<quint32>& a, const QList<quint32>& b);

// The items of a feed whose signature has already been checked; an error sentence when the
// document is not a feed. Items that are malformed on their own are left out.
std::variant<QList<UpdateItem>, QString> parse(const QByteArray& json);

// The newest item above the running version, leaving out a skipped version.
std::optional<UpdateItem> newest(const QList<UpdateItem>& items, const QString& currentVersion,
                                 const std::optional<QString>& skippedVersion);

}  // namespace corvane::UpdateFeed
