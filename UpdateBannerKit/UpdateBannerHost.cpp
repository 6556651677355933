/*
 * Chooses a window for the update bar, builds the bar into it and follows that window's life
 * through an application-wide event filter. A separate filter records the order of window
 * activation, from which each window is described as plain data and the choice is left to the
 * logic functions. While an offer stands, losing the window detaches the bar and queues a new
 * search; a window shown, restored or activated while the bar has no place also starts one. A set
 * window_ means attached, and every reattachment checks it first.
 */
#include "UpdateBannerKit/UpdateBannerHost.hpp"

#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateBannerView.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QToolBar>

#include <cmath>

namespace corvane {

namespace {

// Remembers windows in the order they were last activated, most recent first.
class WindowHistory : public QObject {
public:
    // Needs a live qApp, which owns the history. The filter is installed once, with the object, so
    // repeated calls are harmless.
    static WindowHistory& instance() {
        static WindowHistory* history = [] {
            auto* h = new WindowHistory(qApp);
            qApp->installEventFilter(h);
            return h;
        }();
        return *history;
    }

    // Lists each window once: the active one, then those activated earlier, most recent first,
    // then windows never seen active, which would otherwise have no chance of holding the bar.
    QList<QWidget*> ordered() {
        QList<QWidget*> result;
        for (const QPointer<QWidget>& w : std::as_const(recent_))
            if (w && w->isWindow() && !result.contains(w.data()))
                result << w.data();
        // The active window leads even if it was activated before we started listening.
        if (QWidget* active = QApplication::activeWindow()) {
            result.removeAll(active);
            result.prepend(active);
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow() && !result.contains(w))
                result << w;
        return result;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow()) {
                // Drops deleted windows and the older entry for this one, so with A, B in the
                // list, activating B gives B, A.
                recent_.removeIf([w](const QPointer<QWidget>& p) { return !p || p == w; });
                recent_.prepend(w);
            }
        }
        // Returning false lets the event go on to its window; the history only watches.
        return false;
    }

private:
    using QObject::QObject;
    QList<QPointer<QWidget>> recent_;
};

bool isPanel(const QWidget* w) {
    switch (w->windowType()) {
    case Qt::Tool:
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Drawer:
        return true;
    default:
        // A window of an ordinary type counts as a panel only if it carries the property.
        return w->property(UpdateBannerHost::panelWindowProperty).toBool();
    }
}

// The application's main window: the most recently activated QMainWindow.
QWidget* mainWindowOf(const QList<QWidget*>& ordered) {
    for (QWidget* w : ordered)
        if (qobject_cast<QMainWindow*>(w) && !isPanel(w))
            return w;
    return nullptr;
}

UpdateWindowCandidate describeWith(QWidget* w, const QWidget* mainWindow) {
    UpdateWindowCandidate c;
    // The address serves as an id, unique only while the window lives, so descriptions should be
    // used at once and not stored.
    c.id = static_cast<std::int64_t>(reinterpret_cast<quintptr>(w));
    c.isVisible = w->isVisible();
    c.isMiniaturized = w->isMinimized();
    c.isKey = QApplication::activeWindow() == w;
    c.isMain = w == mainWindow;
    c.isPanel = isPanel(w);
    // Only the plain window type passes; a dialog has a type of its own and fails here.
    c.canBecomeMain = w->windowType() == Qt::Window && !c.isPanel;
    const Qt::WindowFlags flags = w->windowFlags();
    c.isNormalLevel = !(flags & Qt::WindowStaysOnTopHint) && !(flags & Qt::WindowStaysOnBottomHint);
    // A window-modal child blocks the window it belongs to, which makes it the counterpart of a
    // sheet.
    c.isSheet = w->parentWidget() && w->windowModality() == Qt::WindowModal;
    c.isUpdaterWindow = UpdateBannerHost::isUpdaterWindow(w);
    c.hasTitleBar = !(flags & Qt::FramelessWindowHint);
    const QRect frame = w->frameGeometry();
    c.width = frame.width();
    c.height = frame.height();
    return c;
}

}  // namespace

UpdateBannerHost::UpdateBannerHost(UpdateBanner& banner) : banner_(banner) {}

UpdateBannerHost::~UpdateBannerHost() { teardown(); }

void UpdateBannerHost::trackWindows() {
    if (qApp)
        WindowHistory::instance();
}

bool UpdateBannerHost::isUpdaterWindow(const QWidget* window) {
    if (!window)
        return false;
    // The window's own mark decides first; failing that, the window its parent sits in is looked
    // at, one step up and no further.
    if (window->property(updaterWindowProperty).toBool())
        return true;
    const QWidget* parent = window->parentWidget();
    return parent && parent->window()->property(updaterWindowProperty).toBool();
}

UpdateWindowCandidate UpdateBannerHost::describe(QWidget* window) {
    return describeWith(window, mainWindowOf(WindowHistory::instance().ordered()));
}

QList<QPair<QWidget*, UpdateWindowCandidate>> UpdateBannerHost::windowCandidates() {
    const QList<QWidget*> ordered = WindowHistory::instance().ordered();
    // Worked out once for the whole list, so at most one candidate is marked as main.
    const QWidget* mainWindow = mainWindowOf(ordered);
    QList<QPair<QWidget*, UpdateWindowCandidate>> result;
    for (QWidget* w : ordered)
        result.append({w, describeWith(w, mainWindow)});
    return result;
}

QWidget* UpdateBannerHost::hostWindow() {
    const auto candidates = windowCandidates();
    QList<UpdateWindowCandidate> described;
    for (const auto& pair : candidates)
        described << pair.second;
    const auto picked = UpdateBannerLogic::pickWindow(described);
    if (!picked)
        return nullptr;
    // The logic returns only an id, so it is matched back to its widget in the same snapshot.
    for (const auto& pair : candidates)
        if (pair.second.id == *picked)
            return pair.first;
    return nullptr;
}

void UpdateBannerHost::centreUpdaterWindows(const QRect& frame) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !isUpdaterWindow(w))
            continue;
        // Moving a top-level window places its frame, so the size used for centring includes the
        // frame as well.
        w->move(UpdateBannerLogic::centredOrigin(QRectF(frame), QSizeF(w->frameGeometry().size())));
    }
}

void UpdateBannerHost::attach(QWidget* window) {
    if (!window)
        return;
    auto* view = new UpdateBannerView(banner_);
    // A hint of 24 gives a bar of 30 pixels and a hint of 41 gives 41.
    const int height = std::max(30, static_cast<int>(std::ceil(view->sizeHint().height())));
    view->setFixedHeight(height);

    if (auto* mainWindow = qobject_cast<QMainWindow*>(window)) {
        // The first toolbar along the top, so ours can go above it on a row of its own.
        QToolBar* first = nullptr;
        for (QToolBar* bar : mainWindow->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
            if (mainWindow->toolBarArea(bar) != Qt::TopToolBarArea || bar->isHidden())
                continue;
            // Compares the row first and the column second: a toolbar at x 200, y 0 comes before
            // one at x 0, y 30.
            if (!first || std::make_pair(bar->y(), bar->x()) < std::make_pair(first->y(), first->x()))
                first = bar;
        }
        auto* toolbar = new QToolBar;
        toolbar->setObjectName(QStringLiteral("UpdateBannerToolBar"));
        toolbar->setMovable(false);
        toolbar->setFloatable(false);
        toolbar->setAllowedAreas(Qt::TopToolBarArea);
        // Hides the entry in the main window's toolbar menu, through which the user could
        // otherwise switch the bar off.
        toolbar->toggleViewAction()->setVisible(false);
        toolbar->setContentsMargins(0, 0, 0, 0);
        toolbar->setStyleSheet(QStringLiteral("QToolBar#UpdateBannerToolBar { border: 0; padding: 0; spacing: 0; }"));
        toolbar->addWidget(view);
        if (first) {
            mainWindow->insertToolBar(first, toolbar);
            // The break pushes the old first toolbar onto the next row. It is remembered so that
            // detach() can take out this break and leave others alone.
            mainWindow->insertToolBarBreak(first);
            breakBefore_ = first;
        } else {
            mainWindow->addToolBar(Qt::TopToolBarArea, toolbar);
        }
        toolbar->show();
        accessory_ = toolbar;
    } else {
        // The overlay is not part of any layout: it covers the top of the contents instead of
        // pushing them down. Reparenting hides a widget, hence the explicit show().
        view->setParent(window);
        view->setGeometry(0, 0, window->width(), height);
        view->raise();
        view->show();
        overlay_ = view;
    }
    bar_ = view;
    window_ = window;
}

void UpdateBannerHost::detach() {
    if (accessory_) {
        QToolBar* toolbar = accessory_;
        toolbar->hide();
        if (auto* mainWindow = qobject_cast<QMainWindow*>(toolbar->parentWidget())) {
            mainWindow->removeToolBar(toolbar);
            // The toolbar may have been deleted or the break removed in the meantime, so both are
            // checked.
            if (breakBefore_ && mainWindow->toolBarBreak(breakBefore_))
                mainWindow->removeToolBarBreak(breakBefore_);
        }
        // Later, not now: the choice that detaches us may come from a button inside the bar.
        toolbar->setParent(nullptr);
        toolbar->deleteLater();
    }
    if (overlay_) {
        overlay_->hide();
        overlay_->setParent(nullptr);
        overlay_->deleteLater();
    }
    // Cleared at once although deletion is deferred, so attach() can run straight away and the
    // accessors no longer return the old bar.
    accessory_ = nullptr;
    breakBefore_ = nullptr;
    overlay_ = nullptr;
    bar_ = nullptr;
    window_ = nullptr;
}

void UpdateBannerHost::observeWindows() {
    if (observing_)
        return;
    // Installed on the application, because the next host may be a window that does not exist yet.
    qApp->installEventFilter(this);
    observing_ = true;
}

// May be called repeatedly, also with nothing attached; the qApp check covers destruction after
// the application has gone.
void UpdateBannerHost::teardown() {
    detach();
    if (observing_ && qApp)
        qApp->removeEventFilter(this);
    observing_ = false;
}

bool UpdateBannerHost::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow())
        return false;
    switch (event->type()) {
    case QEvent::Hide:
        if (window_ && widget == window_)
            windowGone();
        break;
    case QEvent::WindowStateChange:
        if (window_ && widget == window_ && widget->isMinimized())
            windowGone();
        else if (!window_ && !widget->isMinimized())
            QTimer::singleShot(0, this, &UpdateBannerHost::reattachIfNeeded);
        break;
    case QEvent::Show:
        if (!window_)
            QTimer::singleShot(0, this, &UpdateBannerHost::reattachIfNeeded);
        break;
    case QEvent::WindowActivate:
        windowBecameKey();
        break;
    case QEvent::Resize:
        // No layout stretches the overlay, so its width follows the window here while its height
        // stays fixed.
        if (overlay_ && widget == window_)
            overlay_->resize(widget->width(), overlay_->height());
        break;
    default:
        break;
    }
    return false;
}

void UpdateBannerHost::windowGone() {
    // Detaching clears window_, without which the queued search would return early. The offer
    // stays, so the bar can reappear elsewhere.
    detach();
    QTimer::singleShot(0, this, &UpdateBannerHost::reattachIfNeeded);
}

void UpdateBannerHost::windowBecameKey() {
    if (!window_)
        reattachIfNeeded();
}

void UpdateBannerHost::reattachIfNeeded() {
    // Several searches may be queued at once; the first to attach turns the rest into no-ops, as
    // does an offer answered in the meantime.
    if (!banner_.offer() || window_)
        return;
    if (QWidget* window = hostWindow())
        attach(window);
}

}  // namespace corvane
