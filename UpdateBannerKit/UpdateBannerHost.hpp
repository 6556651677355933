#pragma once
// Finds the window that should hold the update bar, keeps the bar in it while it stays open and
// unminimised, and moves it on when that window goes. A QMainWindow gets the bar as a fixed
// toolbar above any other; any other window gets it laid over the top of its contents.
#include "UpdateBannerKit/UpdateBannerLogic.hpp"
#include "UpdateBannerKit/UpdateBannerView.hpp"

#include <QObject>
#include <QPointer>
#include <QToolBar>
#include <QWidget>

namespace corvane {

class UpdateBanner;

class UpdateBannerHost : public QObject {
    Q_OBJECT
public:
    // Windows carrying this dynamic property (or whose top-level parent carries it) belong to
    // the update engine and never hold the bar.
    static constexpr const char* updaterWindowProperty = "corvaneUpdaterWindow";
    // Windows carrying this property are panels (the tray panel), like Tool and Popup windows.
    static constexpr const char* panelWindowProperty = "corvanePanel";

    explicit UpdateBannerHost(UpdateBanner& banner);
    ~UpdateBannerHost() override;

    // Starts remembering the order in which windows are activated (once per process).
    static void trackWindows();
    static bool isUpdaterWindow(const QWidget* window);
    static UpdateWindowCandidate describe(QWidget* window);
    // The application's windows front to back (most recently activated first).
    static QList<QPair<QWidget*, UpdateWindowCandidate>> windowCandidates();
    static QWidget* hostWindow();
    static void centreUpdaterWindows(const QRect& frame);

    void attach(QWidget* window);
    void detach();
    void observeWindows();
    void teardown();

    QWidget* window() const { return window_; }
    UpdateBannerView* bar() const { return bar_; }
    QToolBar* accessory() const { return accessory_; }
    QWidget* overlay() const { return overlay_; }
    bool isObserving() const { return observing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowGone();
    void windowBecameKey();
    void reattachIfNeeded();

    UpdateBanner& banner_;
    QPointer<QWidget> window_;
    QPointer<QToolBar> accessory_;
    QPointer<QToolBar> breakBefore_;
    QPointer<QWidget> overlay_;
    QPointer<UpdateBannerView> bar_;
    bool observing_ = false;
};

}  // namespace corvane
