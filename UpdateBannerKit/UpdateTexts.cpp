/*
 * Turns an English text into the text the user sees, in English or Spanish, with the caller's
 * values filled in. The English string is lookup key, fallback and English output in one, so a
 * wording changed at a call site but not in the table shows up in English to Spanish users, with
 * no error. The short updateText adds the user's language and calls the full one, which picks the
 * format and hands it to fillPlaceholders. The one piece of shared state is the Spanish table,
 * built on first use and only read afterwards, so callers need no setup.
 */
#include "UpdateBannerKit/UpdateTexts.hpp"

#include "UpdateBannerKit/Language.hpp"

#include <QHash>

namespace corvane {

namespace {

// Both sides of an entry must hold the same number of "%@" in the same order of meaning, because
// values are filled in by position. In the "you have %@" entry the third value is the running
// version in both languages; a translation that needs another order has to be reworded. Keys match
// character for character, including the curly apostrophe, the dash and the single-character
// ellipsis, so a call with a straight apostrophe misses.
const QHash<QString, QString>& spanish() {
    // The initializer runs once, on the first call, and the language makes other threads wait for
    // it, so the returned reference stays valid and unchanged.
    static const QHash<QString, QString> table = [] {
        const std::pair<const char16_t*, const char16_t*> entries[] = {
            {u"%@ %@ is available", u"%@ %@ está disponible"},
            {u"You have version %@.", u"Tienes la versión %@."},
            {u"Version %@", u"Versión %@"},
            {u"What’s New", u"Novedades"},
            {u"Skip This Version", u"Omitir esta versión"},
            {u"Later", u"Más tarde"},
            {u"Download", u"Descargar"},
            {u"Shows what changed in version %@.", u"Muestra qué cambió en la versión %@."},
            {u"Won’t offer version %@ again. Later versions still show here.",
             u"No volverá a ofrecer la versión %@. Las versiones posteriores seguirán apareciendo aquí."},
            {u"Hides this until the next check.", u"Oculta esto hasta la próxima comprobación."},
            {u"Downloads the update and shows it in your file manager.",
             u"Descarga la actualización y la muestra en tu gestor de archivos."},
            {u"What’s New in %@ %@", u"Novedades de %@ %@"},
            {u"Open Release Notes", u"Abrir notas de la versión"},
            {u"Close", u"Cerrar"},
            {u"Update available", u"Actualización disponible"},
            {u"%@ %@ is available. The update bar is at the top of the window.",
             u"%@ %@ está disponible. La barra de actualización está en la parte superior de la ventana."},
            // The engine's own windows.
            {u"Check for updates automatically?", u"¿Buscar actualizaciones automáticamente?"},
            {u"Should %@ check for updates on its own about once a day? You can always check from the Help menu.",
             u"¿Quieres que %@ busque actualizaciones por su cuenta una vez al día? Siempre puedes buscarlas desde el menú Ayuda."},
            {u"Check Automatically", u"Buscar automáticamente"},
            {u"Don’t Check", u"No buscar"},
            {u"A new version of %@ is available", u"Hay una nueva versión de %@"},
            {u"%@ %@ is available—you have %@. Would you like to download it now?",
             u"%@ %@ está disponible; tienes la %@. ¿Quieres descargarla ahora?"},
            {u"Remind Me Later", u"Recordármelo más tarde"},
            {u"You’re up to date", u"Ya tienes la última versión"},
            {u"%@ %@ is the newest version.", u"%@ %@ es la versión más reciente."},
            {u"Software Update", u"Actualización de software"},
            {u"OK", u"Aceptar"},
            {u"Cancel", u"Cancelar"},
            {u"Downloading the update…", u"Descargando la actualización…"},
            {u"The update is ready", u"La actualización está lista"},
            {u"The update is in your Downloads folder. Install it the way you installed %@.",
             u"La actualización está en tu carpeta Descargas. Instálala del mismo modo que instalaste %@."},
            {u"Show in File Manager", u"Mostrar en el gestor de archivos"},
            {u"Couldn’t check for updates", u"No se pudo buscar actualizaciones"},
            {u"The update information isn’t signed correctly.",
             u"La información de actualización no tiene una firma válida."},
            {u"The update information couldn’t be read.", u"No se pudo leer la información de actualización."},
            {u"The update information is too large.", u"La información de actualización es demasiado grande."},
            {u"The update information isn’t available right now. Try again later.",
             u"La información de actualización no está disponible ahora. Inténtalo más tarde."},
            {u"Couldn’t reach the update server: %@", u"No se pudo conectar con el servidor de actualizaciones: %@"},
            {u"The update server redirected to an address that isn’t allowed.",
             u"El servidor de actualizaciones redirigió a una dirección no permitida."},
            {u"The download isn’t signed correctly, so it was deleted.",
             u"La descarga no tiene una firma válida, así que se eliminó."},
            {u"The download is larger than announced, so it was stopped.",
             u"La descarga es mayor de lo anunciado, así que se detuvo."},
            {u"The download is shorter than announced, so it was deleted.",
             u"La descarga es más corta de lo anunciado, así que se eliminó."},
            {u"The download couldn’t be saved: %@", u"No se pudo guardar la descarga: %@"},
        };
        QHash<QString, QString> t;
        // insert replaces an earlier value under the same key, so of two entries with the same
        // English form the later one counts.
        for (const auto& [en, es] : entries)
            t.insert(QString::fromUtf16(en), QString::fromUtf16(es));
        return t;
    }();
    return table;
}

}  // namespace

// Goes through the format once and appends to a separate string. Missing values become empty text
// and surplus ones are ignored. With "%@ %@ is available" and the values "A%@" and "2.0" the
// result is "A%@ 2.0 is available": the marker inside the first value stays as it is.
QString fillPlaceholders(const QString& format, const QStringList& args) {
    QString out;
    out.reserve(format.size());
    // next is the index of the value to insert; from is the first position in the format not yet
    // copied.
    qsizetype next = 0, from = 0;
    for (;;) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"), from);
        if (at < 0)
            break;
        out += QStringView(format).mid(from, at - from);
        out += next < args.size() ? args.at(next) : QString();
        ++next;
        // Steps over the two characters of "%@". In "Version %@" the marker is at 8, so from
        // becomes 10 and the next search finds nothing.
        from = at + 2;
    }
    // Copies what follows the last marker, or the whole format if it has none.
    out += QStringView(format).mid(from);
    return out;
}

QString updateText(const QString& language, const char16_t* english, const QStringList& args) {
    const QString key = QString::fromUtf16(english);
    QString format = key;
    // Only exactly "es" selects the table; "ES" or "es-MX" would get English.
    if (language == u"es")
        format = spanish().value(key, key);
    // Runs even without values, so a text with "%@" and an empty list loses its markers.
    return fillPlaceholders(format, args);
}

QString updateText(const char16_t* english, const QStringList& args) {
    return updateText(userLanguage(), english, args);
}

}  // namespace corvane
