// The application's own screens: the main window with its menus as the program makes it, and the
// same window holding an update offer that a scheduled check found.

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/KeyStore.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/TavrelApp.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelApp/platform/SecretStore.hpp"
#include "TavrelApp/shots/Screens.hpp"
#include "TavrelApp/shots/ShotSeams.hpp"
#include "UpdateBannerKit/StandardUserDriver.hpp"
#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateBannerUserDriver.hpp"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

namespace {

using namespace corvane;
using shots::MemorySecrets;
using shots::NoClipboard;
using shots::NoFiles;

// A model over a temporary folder with one open keyring key, and the update parts of a screen.
// It goes with the window it is given to.
struct World : QObject {
    QTemporaryDir dir;
    MemorySecrets secrets;
    NoFiles files;
    NoClipboard clipboard;
    Settings settings{dir.path() + QStringLiteral("/Corvane.conf")};
    KeyStore store{dir.path() + QStringLiteral("/Keys"), secrets};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<UpdateBanner> banner;
    std::unique_ptr<UpdateBannerUserDriver> driver;

    World() {
        tavrel::ProjectKey key(u"Spring customer survey", tavrel::UUID::random(),
                               tavrel::codec::dateFromUnixSeconds(1704067200));
        tavrel::Reserved none;
        for (int i = 0; i < 12; ++i) {
            const std::string email = "person" + std::to_string(i) + "@example.com";
            key.standIn(std::u16string(email.begin(), email.end()), tavrel::EntryKind::email, none);
        }
        const tavrel::crypto::SecretBytes secret(tavrel::crypto::randomBytes(32));
        store.saveKeyFile(tavrel::KeyFile::seal(key, tavrel::KeyFile::Protection::keyring(), secret));
        store.storeKeySecret(secret, key.id(), key.name());
        model = std::make_unique<AppModel>(store, settings, files, clipboard);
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
