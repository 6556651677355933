#include "TavrelApp/Settings.hpp"

#include <QDir>
#include <QStandardPaths>

namespace corvane {

namespace {
const QString lastKeyName = QStringLiteral("lastKey");
const QString showInMenuBarName = QStringLiteral("showInMenuBar");
const QString menuBarShortcutName = QStringLiteral("menuBarShortcut");

// QSettings' INI format gives "true"/"false" strings back; anything but "false" keeps the
// default of a setting that is on unless turned off.
bool storedFlag(const QVariant& value, bool fallback) {
    if (!value.isValid()) return fallback;
    const QString text = value.toString().trimmed().toLower();
    if (fallback) return text != QLatin1String("false");
    return text == QLatin1String("true");
}
}  // namespace

QString Settings::defaultPath() {
    // GenericConfigLocation is $XDG_CONFIG_HOME, or ~/.config when it is unset or relative.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Corvane/Corvane.conf");
}

// An explicit path: without an organisation name QSettings refuses the native location.
Settings::Settings(const QString& path, QObject* parent) : QObject(parent), settings_(path, QSettings::IniFormat) {}

QString Settings::lastKey() const { return settings_.value(lastKeyName).toString(); }

void Settings::setLastKey(const QString& id) {
    if (settings_.contains(lastKeyName) && lastKey() == id) return;
    settings_.setValue(lastKeyName, id);
    announce(lastKeyName);
}

void Settings::removeLastKey() {
    if (!settings_.contains(lastKeyName)) return;
    settings_.remove(lastKeyName);
    announce(lastKeyName);
}

bool Settings::showInMenuBar() const { return storedFlag(settings_.value(showInMenuBarName), false); }

void Settings::setShowInMenuBar(bool on) {
    if (showInMenuBar() == on) return;
    settings_.setValue(showInMenuBarName, on);
    announce(showInMenuBarName);
}

bool Settings::menuBarShortcut() const { return storedFlag(settings_.value(menuBarShortcutName), true); }

void Settings::setMenuBarShortcut(bool on) {
    if (menuBarShortcut() == on) return;
    settings_.setValue(menuBarShortcutName, on);
    announce(menuBarShortcutName);
}

QVariant Settings::value(const QString& key, const QVariant& fallback) const { return settings_.value(key, fallback); }

void Settings::setValue(const QString& key, const QVariant& value) {
    if (settings_.contains(key) && settings_.value(key) == value) return;
    settings_.setValue(key, value);
    announce(key);
}

void Settings::remove(const QString& key) {
    if (!settings_.contains(key)) return;
    settings_.remove(key);
    announce(key);
}

bool Settings::contains(const QString& key) const { return settings_.contains(key); }

void Settings::sync() { settings_.sync(); }

void Settings::announce(const QString& key) {
    // Written at once: a second process started meanwhile, or a crash, must not see stale values.
    settings_.sync();
    if (key == lastKeyName) emit lastKeyChanged(lastKey());
    else if (key == showInMenuBarName) emit showInMenuBarChanged(showInMenuBar());
    else if (key == menuBarShortcutName) emit menuBarShortcutChanged(menuBarShortcut());
    emit changed(key);
}

}  // namespace corvane
