#pragma once

#include "TavrelApp/MenuBarPanel.hpp"
#include "TavrelApp/MenuCommands.hpp"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tavrel {
class OnDeviceNames;
}

namespace corvane {

class AppModel;
class Beep;
class GlobalHotKey;
class MenuBarSettings;

// The application around the model: the main window "main", the one Settings window, the tray
// icon with its panel while "Show in system tray" is on, the global hot key, and the rule that
// closing the last window quits only while there is no tray icon.
class TavrelApp final : public QObject, public TrayHost {
    Q_OBJECT

public:
    // Makes the main window for the model (object name "main"). It is made once and hidden on
    // close, so reopening shows the same window.
    using WindowFactory = std::function<std::unique_ptr<QWidget>(AppModel&)>;

    struct Hooks {
        WindowFactory makeMainWindow;  // none: the real window, its menus reaching this application
        // Launch steps, in this order; tests record them.
        std::function<void()> createUpdater;
        std::function<void()> syncHotKey;  // none: the real sync with this application's action
        std::function<bool()> trayAvailable;  // none: QSystemTrayIcon::isSystemTrayAvailable
        std::function<void()> quit;           // none: QApplication::quit
    };

    TavrelApp(AppModel& model, Beep& beep, GlobalHotKey& hotKey, Hooks hooks, QObject* parent = nullptr);
    ~TavrelApp() override;

    // Shows the main window, then creates the updater and syncs the hot key.
    void launch();

    QWidget* mainWindow() const { return mainWindow_.get(); }
    // The Settings window, made on first use.
    QWidget* settingsWindow() const { return settingsWindow_.get(); }
    MenuBarSettings* settingsForm() const { return settingsForm_; }
    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    MenuBarPanel* panel() const { return panel_.get(); }
    QMenu* trayMenu() const { return trayMenu_.get(); }
    bool trayAvailable() const;
    // The local model server the swap session's name suggestions ask, kept on the settings.
    tavrel::OnDeviceNames& localNames() const { return *localNames_; }
    // What the main window's menus reach here: the one Settings window and the quit.
    MenuServices menuServices();

    // Shows the panel beside the tray icon, or hides it when it shows.
    void togglePanel();

    // TrayHost
    void openMainWindow() override;
    void openSettings() override;
    void quit() override;
    void takeFile(AppModel::Tab target) override;
    bool hotKeyAvailable() const override;

    // Brings the tray icon and the quit rule in line with the setting and the desktop.
    void syncTray();
    void syncHotKey();

private:
    AppModel& model_;
    Beep& beep_;
    GlobalHotKey& hotKey_;
    Hooks hooks_;
    std::unique_ptr<QWidget> mainWindow_;
    std::unique_ptr<QWidget> settingsWindow_;
    MenuBarSettings* settingsForm_ = nullptr;
    std::unique_ptr<MenuBarPanel> panel_;
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<tavrel::OnDeviceNames> localNames_;
};

// The main window "main" with its File, Key and Help menus.
std::unique_ptr<QWidget> makeMainWindow(AppModel& model, MenuServices services = {});

// The application's icon (the theatre masks).
QIcon appIcon();

}  // namespace corvane
