#pragma once
// The library's texts in English or Spanish. Each is looked up by its English text (with "%@"
// where a name goes) in the table of the language; English shows when there is no translation.

#include <QString>
#include <QStringList>

namespace quillmoor {

// "en" or "es", chosen once per run by the language rule the update banner uses too.
QString kitLanguage();
const QStringList& kitLanguages();

// The translation of `english` in `language`, or `english` itself.
QString localizedText(const QString& english, const QString& language);

QString titleText(const QString& language);      // the window's title
QString menuTitleText(const QString& language);  // the menu item that opens it
QString madeByText(const QString& appName, const QString& language);
QString footerNote(bool isDirect, const QString& language);
QString opensInAppStoreText(const QString& name, const QString& language);
QString opensOnSiteText(const QString& name, const QString& language);
QString opensInBrowserText(const QString& name, const QString& language);
QString seeAllText(const QString& language);

}  // namespace quillmoor
