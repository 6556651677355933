/*
 * Supplies the more-apps strings, using each English sentence as the key into a JSON table for the
 * wanted language. A table is read from the Qt resources when first asked for and then kept in a
 * cache behind a mutex. Where a sentence takes a name, the lookup comes first and the name goes in
 * afterwards, so the key does not depend on the name.
 */
#include "Quillmoor/MoreAppsTexts.hpp"

#include "Quillmoor/MoreAppsSites.hpp"
#include "UpdateBannerKit/Language.hpp"

#include <QFile>
#include <QHash>

#include <nlohmann/json.hpp>

#include <mutex>

namespace quillmoor {
namespace {

using Table = QHash<QString, QString>;

// The table of one language from the library's resources; a missing or unreadable one is empty.
Table loadTable(const QString& language) {
    registerMoreAppsResources();
    QFile file(QStringLiteral(":/quillmoor/") + language + QStringLiteral(".lproj/Localizable.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
    // ends as an empty table.
    const auto root = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    Table table;
    if (!root.is_object()) return table;
    for (const auto& [key, value] : root.items())
        if (value.is_string())
            table.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    return table;
}

Table tableFor(const QString& language) {
    static std::mutex mutex;
    static QHash<QString, Table> tables;
    // Held during the load too, so two threads cannot read the same language twice. An empty table
    // is cached as well: a failed load is not retried.
    std::lock_guard lock(mutex);
    auto it = tables.find(language);
    if (it == tables.end()) it = tables.insert(language, loadTable(language));
    // The copy shares its data with the cache but stays valid after the lock is released and the
    // cache grows.
    return it.value();
}

// Puts `value` where the template says "%@", once; a name holding "%@" stays as it is.
QString filled(const QString& pattern, const QString& value) {
    const qsizetype at = pattern.indexOf(QStringLiteral("%@"));
    if (at < 0) return pattern;
    // In "Opens %@ in your browser" `at` is 6, so the value replaces indexes 6 and 7.
    return pattern.left(at) + value + pattern.mid(at + 2);
}

QString maker() { return MoreAppsSites::configured().makerHost; }

}  // namespace

QString kitLanguage() { return corvane::userLanguage(); }

const QStringList& kitLanguages() { return corvane::supportedLanguages(); }

QString localizedText(const QString& english, const QString& language) {
    // Checked before the language becomes part of a resource path and a cache key.
    if (!kitLanguages().contains(language)) return english;
    return tableFor(language).value(english, english);
}

QString titleText(const QString& language) { return localizedText(QStringLiteral("More Apps"), language); }

QString menuTitleText(const QString& language) { return localizedText(QStringLiteral("More Apps…"), language); }

QString madeByText(const QString& appName, const QString& language) {
    return filled(localizedText(QStringLiteral("%@ is made by Ledworth, who also make small apps for the Mac."),
                                language),
                  appName);
}

QString footerNote(bool isDirect, const QString& language) {
    return localizedText(isDirect ? QStringLiteral("These apps are for the Mac. Their pages open in your web browser.")
                                  : QStringLiteral("These apps are for the Mac. Each opens its store page in your "
                                                   "web browser."),
                         language);
}

QString opensInAppStoreText(const QString& name, const QString& language) {
    return filled(localizedText(QStringLiteral("Opens the store page of %@ in your browser"), language), name);
}

QString opensOnSiteText(const QString& name, const QString& language) {
    // The host is part of the key, so a translation is found only if the table's key holds the
    // same lower-case host.
    return filled(localizedText(QStringLiteral("Opens %@ on ") + maker(), language), name);
}

QString opensInBrowserText(const QString& name, const QString& language) {
    return filled(localizedText(QStringLiteral("Opens %@ in your browser"), language), name);
}

QString seeAllText(const QString& language) {
    return localizedText(QStringLiteral("See all Mac apps on ") + maker(), language);
}

}  // namespace quillmoor
