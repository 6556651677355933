#include "TavrelApp/TavrelApp.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/FileIntake.hpp"
#include "TavrelApp/GlobalHotKey.hpp"
#include "TavrelApp/MainWindow.hpp"
#include "TavrelApp/MenuBarSettings.hpp"
#include "TavrelApp/MenuRow.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/NameSuggestions.hpp"
#include "TavrelApp/platform/Beep.hpp"

#include "TavrelAI/model/OnDeviceNames.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

static void initTrayIcons() { Q_INIT_RESOURCE(tray); }

namespace corvane {

QIcon appIcon() {
    initTrayIcons();
    QIcon icon;
    QSvgRenderer renderer(QStringLiteral(":/tray/masks.svg"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

std::unique_ptr<QWidget> makeMainWindow(AppModel& model, MenuServices services) {
    auto window = std::make_unique<MainWindow>(model);
    // The menus are the window's child: they go with it.
    new MenuCommands(model, *window, std::move(services));
    return window;
}

TavrelApp::TavrelApp(AppModel& model, Beep& beep, GlobalHotKey& hotKey, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), beep_(beep), hotKey_(hotKey), hooks_(std::move(hooks)),
      localNames_(std::make_unique<tavrel::OnDeviceNames>()) {
    if (!hooks_.makeMainWindow)
        hooks_.makeMainWindow = [this](AppModel& m) { return corvane::makeMainWindow(m, menuServices()); };
    // The swap session's suggestions come from Corvane's name finder, and from the local model
    // server while the settings name one.
    followNameModelSettings(*localNames_, model_.settings());
    model_.swap().setNameSuggestions(std::make_shared<const EngineNameSuggestions>(localNames_.get()));
    QApplication::setWindowIcon(appIcon());
    panel_ = std::make_unique<MenuBarPanel>(model_, *this);
    // A frameless popup: it closes when the user clicks elsewhere, as tray panels do.
    panel_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    panel_->setFrameShape(QFrame::StyledPanel);
    trayMenu_ = std::make_unique<QMenu>();
    for (QAction* action : panel_->menuActions()) {
        if (action) trayMenu_->addAction(action);
        else trayMenu_->addSeparator();
    }
    connect(&model_.settings(), &Settings::showInMenuBarChanged, this, &TavrelApp::syncTray);
    connect(&hotKey_, &GlobalHotKey::stateChanged, panel_.get(), &MenuBarPanel::refreshShortcut);
}

TavrelApp::~TavrelApp() {
    // The tray icon refers to the menu; it goes first.
    trayIcon_.reset();
    // The model outlives this object; its swap session must not keep asking a server that is gone.
    model_.swap().setNameSuggestions(nullptr);
}

MenuServices TavrelApp::menuServices() {
    MenuServices services;
    services.showSettings = [this] { openSettings(); };
    services.quit = [this] { quit(); };
    return services;
}

bool TavrelApp::trayAvailable() const {
    return hooks_.trayAvailable ? hooks_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool TavrelApp::hotKeyAvailable() const { return GlobalHotKey::availableHere(); }

void TavrelApp::launch() {
    mainWindow_ = hooks_.makeMainWindow(model_);
    syncTray();
    mainWindow_->show();
    if (hooks_.createUpdater) hooks_.createUpdater();
    syncHotKey();
}

void TavrelApp::syncHotKey() {
    if (hooks_.syncHotKey) {
        hooks_.syncHotKey();
        return;
    }
    corvane::syncHotKey(model_.settings(), hotKey_, [this] { hotKeyAction(model_, beep_); });
}

void TavrelApp::syncTray() {
    const bool wanted = model_.settings().showInMenuBar();
    const bool shown = wanted && trayAvailable();
    if (shown && !trayIcon_) {
        trayIcon_ = std::make_unique<QSystemTrayIcon>(appIcon());
        trayIcon_->setToolTip(QStringLiteral("Corvane"));
        trayIcon_->setContextMenu(trayMenu_.get());
        connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) togglePanel();
        });
        trayIcon_->show();
    } else if (!shown && trayIcon_) {
        trayIcon_.reset();
        panel_->hide();
    }
    // With the icon, the application lives on in the tray when its windows close.
    QApplication::setQuitOnLastWindowClosed(!shown);
    if (settingsForm_) settingsForm_->refresh();
}

void TavrelApp::togglePanel() {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    const QSize size = panel_->size();
    QRect anchor = trayIcon_ ? trayIcon_->geometry() : QRect();
    if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Below the icon when it sits in the upper half of the screen, else above it; kept on screen.
    int x = anchor.center().x() - size.width() / 2;
    int y = anchor.center().y() < area.center().y() ? anchor.bottom() + 4 : anchor.top() - size.height() - 4;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height()));
    panel_->move(x, y);
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void TavrelApp::openMainWindow() {
    // The panel is a popup holding the pointer: the window coming forward must get it.
    panel_->hide();
    if (!mainWindow_) mainWindow_ = hooks_.makeMainWindow(model_);
    if (mainWindow_->isMinimized()) mainWindow_->showNormal();
    else mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void TavrelApp::openSettings() {
    panel_->hide();
    if (!settingsWindow_) {
        settingsForm_ = new MenuBarSettings(
            model_.settings(), hotKey_, [this] { syncHotKey(); }, [this] { return trayAvailable(); });
        settingsWindow_ = makeSettingsWindow(settingsForm_);
        settingsWindow_->setObjectName(QStringLiteral("settings"));
    }
    settingsForm_->refresh();
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void TavrelApp::quit() {
    if (hooks_.quit) hooks_.quit();
    else QApplication::quit();
}

void TavrelApp::takeFile(AppModel::Tab target) {
    openMainWindow();
    // The menus' own intake: the dialog, then the tab and a read off the main thread, dropped
    // when the key was locked or another chosen meanwhile.
    chooseFileFor(model_, target);
}

}  // namespace corvane
