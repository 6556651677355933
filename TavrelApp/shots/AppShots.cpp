// The application's own screens: the main window with its menus as the program makes it, and the
// same window holding an update offer that a scheduled check found.

#include "TavrelApp/TavrelApp.hpp"
#include "TavrelApp/shots/Screens.hpp"
#include "TavrelApp/shots/ShotSeams.hpp"
#include "UpdateBannerKit/StandardUserDriver.hpp"
#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateBannerUserDriver.hpp"

#include <QApplication>
#include <QTest>

#include <memory>

namespace {

using namespace corvane;
// A model with one open keyring key, and the update parts of a screen.
struct World : shots::ModelWorld {
    std::unique_ptr<UpdateBanner> banner;
    std::unique_ptr<UpdateBannerUserDriver> driver;

    World() {
        keyringKey(u"Spring customer survey", 0, 12);
        make();
    }
    ~World() override {
        // The driver answers its held offer as it goes; the banner goes after it.
        driver.reset();
        banner.reset();
    }
};

std::unique_ptr<QWidget> mainWindow() {
    auto* world = new World;
    std::unique_ptr<QWidget> window = makeMainWindow(*world->model);
    world->setParent(window.get());
    return window;
}

// The update engine's driver hands a scheduled check's find to the bar in the main window.
std::unique_ptr<QWidget> updateOffer() {
    auto* world = new World;
    std::unique_ptr<QWidget> window = makeMainWindow(*world->model);
    world->setParent(window.get());
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowExposed(window.get(), 5000);

    world->banner = std::make_unique<UpdateBanner>();
    world->banner->setUsesDockBadge(false);
    world->driver = std::make_unique<UpdateBannerUserDriver>(*world->banner, std::make_unique<StandardUserDriver>());
    UpdateItem item;
    item.version = QStringLiteral("1.4");
    item.displayVersion = QStringLiteral("1.4");
    item.description = QStringLiteral(
        "Reads PDFs faster.\n• Restores Word files with tracked changes\n• Keeps the column widths of workbooks");
    item.descriptionFormat = QStringLiteral("plain-text");
    item.downloadUrl = QUrl(QStringLiteral("https://updates.example.com/corvane-1.4.tar.gz"));
    UpdateState state;
    state.userInitiated = false;
    // The running version the offer names, for this screen only.
    const QString running = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.3"));
    world->driver->updateFound(item, state, UpdateReply([](UpdateUserChoice) {}));
    QCoreApplication::setApplicationVersion(running);
    QTest::qWait(300);
    return window;
}

const bool registered = [] {
    shots::add({QStringLiteral("app-main-window"), mainWindow});
    shots::add({QStringLiteral("app-update-offer"), updateOffer});
    return true;
}();

}  // namespace
