#pragma once

#include "TavrelApp/AppModel.hpp"

#include <QFrame>
#include <QPointer>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace corvane {

class MenuRow;
class Settings;

// What the tray panel asks of the application around it.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Shows the main window "main" (making it again if it was closed) and brings it forward.
    virtual void openMainWindow() = 0;
    virtual void openSettings() = 0;
    virtual void quit() = 0;
    // Asks for a file and takes it into the swap or restore session with the key then open
    // (the main window's intake: dialog, tab, guarded read, load).
    virtual void takeFile(AppModel::Tab target) = 0;
    // Whether the global hot key can work on this desktop at all.
    virtual bool hotKeyAvailable() const = 0;
};

// The tray panel: a 330-px column with the key picker, the clipboard restore, the file actions,
// lock all, open, settings and quit, and the message line of the last clipboard restore. It
// keeps no state of its own; it shows the model and the "menuBarShortcut" setting as they change.
// Its actions are public, so the tray's context menu can hold the same ones.
class MenuBarPanel final : public QFrame {
    Q_OBJECT

public:
    static constexpr int panelWidth = 330;
    // The file actions wait this long after bringing the main window forward, so the dialog
    // opens over it.
    static constexpr int fileActionDelayMs = 250;

    MenuBarPanel(AppModel& model, TrayHost& host, QWidget* parent = nullptr);
    ~MenuBarPanel() override;

    QAction* restoreClipboardAction() const { return restoreClipboard_; }
    QAction* swapFileAction() const { return swapFile_; }
    QAction* restoreFileAction() const { return restoreFile_; }
    QAction* lockAllAction() const { return lockAll_; }
    QAction* openAction() const { return open_; }
    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    // In the panel's order, with null where a separator goes.
    QList<QAction*> menuActions() const;

    // The shortcut text of the Restore Clipboard row while the hot key is on and works here.
    static QString hotKeyText() { return QStringLiteral("Ctrl+Alt+Super+R"); }
    // Called when the hot key's availability changes.
    void refreshShortcut();

    // The rows and labels, for tests and the screenshots.
    MenuRow* row(QAction* action) const;
    QComboBox* picker() const { return picker_; }
    QPushButton* unlockLink() const { return unlockLink_; }
    QLabel* emptyNote() const { return emptyNote_; }
    QLabel* messageLabel() const { return message_; }

    // The two file rows: bring the main window forward, wait, then ask for a file if a key is
    // still open.
    void swapFile();
    void restoreFile();

private:
    void buildActions();
    void buildLayout();
    void refreshKeys();
    void refreshMessage();
    void refreshEnabled();
    void fitHeight();
    void fileAction(AppModel::Tab target);
    void lockAllFromMenuBar();

    AppModel& model_;
    TrayHost& host_;
    QAction* restoreClipboard_ = nullptr;
    QAction* swapFile_ = nullptr;
    QAction* restoreFile_ = nullptr;
    QAction* lockAll_ = nullptr;
    QAction* open_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
    QList<MenuRow*> rows_;
    QLabel* title_ = nullptr;
    QWidget* pickerRow_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPushButton* unlockLink_ = nullptr;
    QLabel* emptyNote_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace corvane
