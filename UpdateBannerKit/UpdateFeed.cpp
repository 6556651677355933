/*
 * Turns the bytes of a feed into update items and picks the one to offer. parse() rejects a
 * document as a whole only when its outer shape is wrong; below that, parseItem() judges the
 * entries one by one and drops those it can't use. newest() then compares the survivors with the
 * running version through parseVersion() and compareVersions(). Nothing here checks the feed's own
 * signature, so the caller must do that before calling parse().
 */
#include "UpdateBannerKit/UpdateFeed.hpp"

#include "UpdateBannerKit/Ed25519.hpp"
#include "UpdateBannerKit/UpdateTexts.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace corvane::UpdateFeed {

std::optional<QList<quint32>> parseVersion(const QString& version) {
    if (version.isEmpty() || version.size() > 100)
        return std::nullopt;
    QList<quint32> parts;
    for (const QString& part : version.split(u'.')) {
        // Nine digits at most keep the sum below within 32 bits: 999999999 is less than
        // 4294967295. An empty part refuses "1..2" and "1.".
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        quint32 value = 0;
        for (QChar c : part) {
            // Plain ASCII digits only, so "1.4-beta" and digits of other scripts give no version.
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        parts << value;
    }
    return parts;
}

// Compares number by number, not as text: "1.10" is above "1.9" because 10 > 9, and "1.4" equals
// "1.4.0".
int compareVersions(const QList<quint32>& a, const QList<quint32>& b) {
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const quint32 x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

namespace {

// A missing key and a null both mean "not given". A wrong type clears ok, which is never set back,
// so parseItem() can read several fields and test once.
std::optional<QString> optionalString(const QJsonObject& o, const char* key, bool& ok) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString()) {
        ok = false;
        return std::nullopt;
    }
    return v.toString();
}

bool optionalBool(const QJsonObject& o, const char* key, bool& ok) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return false;
    // toBool() gives false for a value of another type, but the cleared ok drops the item anyway.
    if (!v.isBool())
        ok = false;
    return v.toBool();
}

std::optional<QUrl> optionalLink(const QJsonObject& o, const char* key, bool& ok) {
    // A link of the wrong type, such as a number, still clears ok and costs the whole item, unlike
    // text that isn't a valid address.
    const auto text = optionalString(o, key, ok);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;  // a bad notes link costs only the link
    return url;
}

std::optional<UpdateItem> parseItem(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    bool ok = true;
    UpdateItem item;
    const auto version = optionalString(o, "version", ok);
    // The version is required and must parse, because newest() orders the items by it.
    if (!version || !parseVersion(*version))
        return std::nullopt;
    item.version = *version;
    item.displayVersion = optionalString(o, "displayVersion", ok).value_or(*version);
    // An empty or overlong display text falls back to the version; it doesn't cost the item.
    if (item.displayVersion.isEmpty() || item.displayVersion.size() > 100)
        item.displayVersion = *version;
    item.description = optionalString(o, "description", ok);
    item.descriptionFormat = optionalString(o, "descriptionFormat", ok);
    item.releaseNotesLink = optionalLink(o, "releaseNotesLink", ok);
    item.fullReleaseNotesLink = optionalLink(o, "fullReleaseNotesLink", ok);
    item.critical = optionalBool(o, "critical", ok);
    item.informationOnly = optionalBool(o, "informationOnly", ok);
    // One test for all the optional fields above; a wrong type in any of them drops the item.
    if (!ok)
        return std::nullopt;
    const QJsonValue download = o.value(QLatin1String("download"));
    // An information-only item may come without a download, but if it has one, that must pass the
    // same checks.
    if (download.isObject()) {
        const QJsonObject d = download.toObject();
        const QJsonValue url = d.value(QLatin1String("url"));
        const QJsonValue length = d.value(QLatin1String("length"));
        const QJsonValue signature = d.value(QLatin1String("signature"));
        if (!url.isString() || !length.isDouble() || !signature.isString())
            return std::nullopt;
        const double bytes = length.toDouble();
        // JSON numbers arrive as doubles. Written as a negated range so that a NaN fails too; 0,
        // 12345.5 and anything above 4 GiB are refused, which makes the cast below exact.
        if (!(bytes >= 1 && bytes <= double(maxDownloadBytes)) || bytes != std::floor(bytes))
            return std::nullopt;
        item.downloadUrl = QUrl(url.toString(), QUrl::StrictMode);
        if (!item.downloadUrl.isValid() || item.downloadUrl.scheme() != u"https" || item.downloadUrl.host().isEmpty())
            return std::nullopt;
        item.downloadLength = static_cast<qint64>(bytes);
        // An Ed25519 signature is 64 bytes long; an empty result means the text didn't decode to
        // that.
        item.downloadSignature = decodeBase64Exactly(signature.toString().toLatin1(), 64);
        if (item.downloadSignature.isEmpty())
            return std::nullopt;
    } else if (!item.informationOnly) {
        return std::nullopt;
    }
    return item;
}

}  // namespace

std::variant<QList<UpdateItem>, QString> parse(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Only these faults make the whole feed unreadable. An empty list is a valid feed and leads to
    // "no update found".
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(QLatin1String("items")).isArray())
        return updateText(u"The update information couldn’t be read.");
    QList<UpdateItem> items;
    for (const QJsonValue& value : document.object().value(QLatin1String("items")).toArray())
        if (auto item = parseItem(value))
            items << std::move(*item);
    return items;
}

std::optional<UpdateItem> newest(const QList<UpdateItem>& items, const QString& currentVersion,
                                 const std::optional<QString>& skippedVersion) {
    // A running version that doesn't parse becomes an empty list, which compares like 0.
    const QList<quint32> current = parseVersion(currentVersion).value_or(QList<quint32>{});
    const UpdateItem* best = nullptr;
    QList<quint32> bestVersion;
    for (const UpdateItem& item : items) {
        const auto version = parseVersion(item.version);
        if (!version || compareVersions(*version, current) <= 0)
            continue;
        // Of two equal versions the first in the feed wins.
        if (best && compareVersions(*version, bestVersion) <= 0)
            continue;
        // Points into items, which doesn't change during the loop; the caller gets a copy.
        best = &item;
        bestVersion = *version;
    }
    if (!best)
        return std::nullopt;
    if (skippedVersion) {
        const auto skipped = parseVersion(*skippedVersion);
        // Skipping the newest yields nothing and not the next best: with 1.3 running, 1.4 and 1.5
        // on offer and 1.5 skipped, 1.4 isn't offered. Once 1.6 appears, it is.
        if (skipped && compareVersions(*skipped, bestVersion) == 0)
            return std::nullopt;
    }
    return *best;
}

}  // namespace corvane::UpdateFeed
