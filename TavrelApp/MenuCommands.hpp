#pragma once
// The main window's menus: File, Key and Help, their shortcuts, and the enabled states that
// follow the selected key.

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;
class QMessageBox;
class QWidget;
class QUrl;

namespace corvane {

class AppModel;
class UrlOpener;

// What the menus reach outside the model; each has a default that does the real thing.
struct MenuServices {
    UrlOpener* urls = nullptr;              // none: the desktop's handler
    std::function<void()> showSettings;     // none: the item does nothing
    std::function<void()> checkForUpdates;  // none: the updater, or a note that there is none
    std::function<void()> showMoreApps;     // none: the one more-apps window
    std::function<void()> quit;             // none: QApplication::quit
};

class MenuCommands final : public QObject {
    Q_OBJECT
public:
    using Services = MenuServices;

    // Fills the window's menu bar.
    MenuCommands(AppModel& app, QMainWindow& window, Services services = {});
    ~MenuCommands() override;

    QMenu* fileMenu() const { return file_; }
    QMenu* keyMenu() const { return key_; }
    QMenu* helpMenu() const { return help_; }
    // An item by its text, in any of the three menus.
    QAction* action(const QString& text) const;

    // https://<host>/mac-apps/corvane/support.html with the "supportHost" setting when it is a
    // plain host name, else the help page shipped with the application.
    QUrl helpAddress() const;
    // The page shipped with the application, written where the browser can read it.
    static QString shippedHelpPage();
    static bool isPlainHostName(const QString& host);

    void openHelp();
    void checkForUpdates();
    void showMoreApps();
    void showAbout();
    // The About box: name, version, what Corvane does and its licence.
    static QMessageBox* makeAboutBox(QWidget* parent);

private:
    void refresh();

    AppModel& app_;
    QMainWindow& window_;
    Services services_;
    QMenu* file_;
    QMenu* key_;
    QMenu* help_;
    QList<QAction*> needOpenKey_;
};

}  // namespace corvane
