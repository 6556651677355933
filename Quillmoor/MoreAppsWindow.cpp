/*
 * Builds the more-apps window around a single list view and shows it on request. The configuration
 * and the window are both created on first use and then reused, so what they were given at that
 * moment stays in force.
 */
#include "Quillmoor/MoreAppsWindow.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace quillmoor {

const MoreAppsConfig& MoreAppsView::config() {
    // The desktop file name is read once, on the first call; a name set later is not picked up.
    static const MoreAppsConfig config = [] {
        const QString desktopId = QGuiApplication::desktopFileName();
        return MoreAppsConfig(QStringLiteral("corvane"), QStringLiteral("corvane"), /*isDirect=*/true,
                              desktopId.isEmpty() ? std::nullopt : std::optional<QString>(desktopId),
                              /*allowsNetwork=*/false);
    }();
    return config;
}

MoreAppsWindow::MoreAppsWindow(const MoreAppsConfig& config, MoreAppsURLOpener opener, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("moreApps"));
    setWindowTitle(MoreAppsListView::title());
    setFixedSize(width, height);
    // Closing hides: the next showing is the same window with the same list.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing this window does not count towards Qt's quit when the last window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    listView_ = new MoreAppsListView(config, std::move(opener), this);
    layout->addWidget(listView_);
}

MoreAppsWindow* showMoreAppsWindow(MoreAppsURLOpener opener) {
    // Made once and never released: it lives as long as the process.
    static MoreAppsWindow* window = nullptr;
    // Only the first call's opener is used; later calls leave theirs unused.
    if (!window) {
        window = new MoreAppsWindow(MoreAppsView::config(), std::move(opener));
        // Centred only at creation, so a later showing does not move it back. On a 1920 by 1040
        // area it lands at 740, 320.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                                    screen->availableGeometry()));
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace quillmoor
