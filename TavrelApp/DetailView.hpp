#pragma once

#include "TavrelKit/key/ProjectKey.hpp"

#include <QLocale>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvane {

class AppModel;
class UnlockView;
class WelcomeView;

// The detail column: the welcome screen without keys, "Choose a key" without a selection, the
// unlock screen for a locked key, and the open key's work area with its Swap/Restore control.
// Rebuilt from the model whenever it changes; a rebuild never writes back to the model.
class DetailView final : public QWidget {
    Q_OBJECT
public:
    enum class Page { welcome, choose, unlock, work };

    explicit DetailView(AppModel& app, QWidget* parent = nullptr);

    Page page() const { return page_; }
    // The window title this page asks for; empty for none.
    QString title() const { return title_; }
    // The mode control and the subtitle, for the window's toolbar; shown only on the work page.
    QWidget* modeBar() const { return modeBar_; }
    QPushButton* swapButton() const { return swapButton_; }
    QPushButton* restoreButton() const { return restoreButton_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    WelcomeView* welcomeView() const { return welcome_; }
    UnlockView* unlockView() const { return unlock_; }
    QWidget* swapPage() const { return swapPage_; }
    QWidget* restorePage() const { return restorePage_; }

    // "1,234 values · used with clients.csv": the count in the locale, the file count plain.
    static QString subtitle(const tavrel::ProjectKey& key, const QLocale& locale = QLocale());

signals:
    void pageChanged();
    void titleChanged();

private:
    void refresh();

    AppModel& app_;
    Page page_ = Page::welcome;
    QString title_;
    QStackedWidget* pages_;
    WelcomeView* welcome_;
    QWidget* choose_;
    UnlockView* unlock_;
    QStackedWidget* work_;
    QWidget* swapPage_;
    QWidget* restorePage_;
    QWidget* modeBar_;
    QPushButton* swapButton_;
    QPushButton* restoreButton_;
    QLabel* subtitle_;
};

}  // namespace corvane
