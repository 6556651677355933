#pragma once

#include "TavrelApp/GlobalHotKey.hpp"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;

namespace corvane {

class Settings;

// The Settings window's form: whether Corvane lives in the system tray, and whether
// Ctrl+Alt+Super+R restores the clipboard from any application. A change of either switch (not
// its first value) syncs the hot key. Notes under the switches say when this desktop has no tray,
// when the hot key cannot work here, and when another application holds the chord.
class MenuBarSettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int formWidth = 440;

    // `sync` brings the hot key in line with the settings; `trayAvailable` tells whether the
    // desktop has a system tray now.
    MenuBarSettings(Settings& settings, GlobalHotKey& hotKey, std::function<void()> sync,
                    std::function<bool()> trayAvailable, QWidget* parent = nullptr);

    QCheckBox* showSwitch() const { return show_; }
    QCheckBox* shortcutSwitch() const { return shortcut_; }
    QLabel* trayNote() const { return trayNote_; }
    QLabel* hotKeyNote() const { return hotKeyNote_; }

    static QString noTrayText() {
        return QStringLiteral("This desktop has no system tray, so Corvane quits when its window closes.");
    }
    static QString unavailableText() { return QStringLiteral("The hot key works only in an X11 session."); }
    static QString refusedText() { return QStringLiteral("Another app already uses Ctrl+Alt+Super+R."); }

    // Shows the settings and the hot key's state as they are now.
    void refresh();

private:
    Settings& settings_;
    GlobalHotKey& hotKey_;
    std::function<void()> sync_;
    std::function<bool()> trayAvailable_;
    QCheckBox* show_ = nullptr;
    QCheckBox* shortcut_ = nullptr;
    QLabel* trayNote_ = nullptr;
    QLabel* hotKeyNote_ = nullptr;
};

// The one Settings window: `form` in a fixed-size window titled "Corvane Settings".
std::unique_ptr<QWidget> makeSettingsWindow(MenuBarSettings* form);

}  // namespace corvane
