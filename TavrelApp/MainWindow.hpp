#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <optional>

class QMessageBox;
class QSplitter;
class QToolBar;

namespace corvane {

class AppModel;
class DetailView;
class KeySheet;
class SidebarView;

// The main window: the key list beside the detail column, and over them the model's sheet,
// problem alert and delete confirmation. Each follows its model field and clears it on closing.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppModel& app, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppModel& app() const { return app_; }
    SidebarView* sidebar() const { return sidebar_; }
    DetailView* detail() const { return detail_; }
    QSplitter* splitter() const { return splitter_; }
    QToolBar* modeToolBar() const { return toolbar_; }
    KeySheet* shownSheet() const;
    QMessageBox* shownAlert() const;
    QMessageBox* shownDeleteConfirmation() const;

private:
    void presentSheet();
    void presentProblem();
    void presentDeleteConfirmation();
    void showTitle();

    AppModel& app_;
    QSplitter* splitter_;
    SidebarView* sidebar_;
    DetailView* detail_;
    QToolBar* toolbar_;
    // Plain objects: one may be found while it is being destroyed, as a widget no more.
    QPointer<QObject> sheet_;
    QString sheetIdentity_;
    QPointer<QObject> alert_;
    QString alertID_;
    QPointer<QObject> confirmation_;
};

}  // namespace corvane
