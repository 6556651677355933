#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace corvane {

// The user's settings, kept in one INI file. Every change goes through here, so whoever shows a
// setting hears when another part of the application changes it.
class Settings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastKey READ lastKey WRITE setLastKey NOTIFY lastKeyChanged)
    Q_PROPERTY(bool showInMenuBar READ showInMenuBar WRITE setShowInMenuBar NOTIFY showInMenuBarChanged)
    Q_PROPERTY(bool menuBarShortcut READ menuBarShortcut WRITE setMenuBarShortcut NOTIFY menuBarShortcutChanged)

public:
    // $XDG_CONFIG_HOME/Corvane/Corvane.conf (~/.config when the variable is unset).
    static QString defaultPath();

    explicit Settings(const QString& path, QObject* parent = nullptr);

    QString path() const { return settings_.fileName(); }

    // The id text of the last selected key; empty when none is remembered.
    QString lastKey() const;
    void setLastKey(const QString& id);
    void removeLastKey();
    // Whether the system tray icon is shown (off unless turned on).
    bool showInMenuBar() const;
    void setShowInMenuBar(bool on);
    // Whether the global hot key is registered (on unless turned off).
    bool menuBarShortcut() const;
    void setMenuBarShortcut(bool on);

    // Any other setting, by key ("nameModel/url", …).
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    bool contains(const QString& key) const;
    // Writes pending changes to disk now (they are written on destruction too).
    void sync();

signals:
    void lastKeyChanged(const QString& id);
    void showInMenuBarChanged(bool on);
    void menuBarShortcutChanged(bool on);
    // Every change, by key, also of the three above.
    void changed(const QString& key);

private:
    void announce(const QString& key);

    QSettings settings_;
};

}  // namespace corvane
