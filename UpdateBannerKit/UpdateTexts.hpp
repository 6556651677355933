#pragma once
// The update library's texts in English and Spanish, looked up under their English form with
// "%@" for each inserted value, in the language the shared rule picks once per run.
#include <QString>
#include <QStringList>

namespace corvane {

// The text in the given language ("en", "es"); an English form the table lacks is used as is.
QString updateText(const QString& language, const char16_t* english, const QStringList& args = {});
// The same in userLanguage().
QString updateText(const char16_t* english, const QStringList& args = {});

// Puts each value in place of the next "%@", left to right; values are never searched again.
QString fillPlaceholders(const QString& format, const QStringList& args);

}  // namespace corvane
