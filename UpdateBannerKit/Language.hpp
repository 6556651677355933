#pragma once
// Which of the compiled-in string tables (English, Spanish) a library shows, from the user's
// languages. Pure functions over plain lists, so they run without a display or a locale set-up;
// userLanguage() applies them once per run to this platform's inputs.
#include <QString>
#include <QStringList>

namespace corvane {

// The language codes our string tables cover, in order of preference when nothing else decides.
const QStringList& supportedLanguages();

// The language part of a locale identifier: "es-MX" and "es_419" give "es". An identifier
// whose first part is not a language subtag (2–8 letters) comes back unchanged.
QString languageCode(const QString& localeIdentifier);

// The language rule. An application that carries real localizations (any entry other than
// "Base") or runs as an application bundle follows its own preferred localizations: the first
// one ("en" when there is none) when it is supported, else "en". Otherwise the user's
// languages are tried in order and the first supported one wins, else "en".
QString chooseLanguage(const QStringList& localizations,
                       const QStringList& preferredLocalizations,
                       const QStringList& preferredLanguages,
                       bool isApp,
                       const QStringList& supported = supportedLanguages());

// The rule applied to this process: localizations ["Base"], no bundle, the user's languages
// from QLocale::uiLanguages(). Worked out on first use and kept for the run.
QString userLanguage();

}  // namespace corvane
