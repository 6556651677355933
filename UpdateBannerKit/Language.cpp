/*
 * Reduces locale identifiers to language codes and picks a supported one, falling back to "en".
 * userLanguage feeds the rule with the system's languages and keeps the answer.
 */
#include "UpdateBannerKit/Language.hpp"

#include <QLocale>

namespace corvane {

const QStringList& supportedLanguages() {
    static const QStringList languages{QStringLiteral("en"), QStringLiteral("es")};
    return languages;
}

// Scans letters up to the first separator and lowercases them: "EN-us" gives "en".
QString languageCode(const QString& localeIdentifier) {
    qsizetype end = 0;
    while (end < localeIdentifier.size()) {
        const QChar c = localeIdentifier.at(end);
        if (c == u'-' || c == u'_' || c == u'@' || c == u'.')
            break;
        // A digit or other character before any separator means this is no language subtag.
        if (!(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z'))
            return localeIdentifier;
        ++end;
    }
    // "C.UTF-8" stops at end = 1 and so comes back whole, which then matches no supported code.
    if (end < 2 || end > 8)
        return localeIdentifier;
    return localeIdentifier.left(end).toLower();
}

QString chooseLanguage(const QStringList& localizations,
                       const QStringList& preferredLocalizations,
                       const QStringList& preferredLanguages,
                       bool isApp,
                       const QStringList& supported) {
    const QString fallback = QStringLiteral("en");
    const bool hasRealLocalization = std::any_of(localizations.begin(), localizations.end(),
                                                 [](const QString& l) { return l != u"Base"; });
    if (hasRealLocalization || isApp) {
        // Only the first entry counts here; later ones are not tried even when supported.
        const QString first = preferredLocalizations.isEmpty() ? fallback : preferredLocalizations.first();
        const QString code = languageCode(first);
        return supported.contains(code) ? code : fallback;
    }
    // {"fr-FR", "es-MX"} gives "es": unsupported languages are passed over, not answered with the
    // fallback.
    for (const QString& language : preferredLanguages) {
        const QString code = languageCode(language);
        if (supported.contains(code))
            return code;
    }
    return fallback;
}

QString userLanguage() {
    // "Base" alone and isApp false lead to the loop over the user's languages. The static keeps
    // the first result, so a later change of system language has no effect until restart.
    static const QString language =
        chooseLanguage({QStringLiteral("Base")}, {}, QLocale::system().uiLanguages(), false);
    return language;
}

}  // namespace corvane
