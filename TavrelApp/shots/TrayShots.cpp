// The tray panel and the Settings window, with keys made for the picture in a temporary folder
// and an in-memory keyring.

#include "TavrelApp/GlobalHotKey.hpp"
#include "TavrelApp/MenuBarPanel.hpp"
#include "TavrelApp/MenuBarSettings.hpp"
#include "TavrelApp/shots/Screens.hpp"
#include "TavrelApp/shots/ShotSeams.hpp"

#include <QMenu>
#include <QVBoxLayout>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace corvane;

// The panel's commands lead nowhere, so drawing one can't open a window or quit the program. The
// shortcut is reported as available whatever the X server says.
class ShotHost final : public TrayHost {
public:
    void openMainWindow() override {}
    void openSettings() override {}
    void quit() override {}
    void takeFile(AppModel::Tab) override {}
    bool hotKeyAvailable() const override { return true; }
};

// Everything a picture's model needs; kept until the program ends.
struct World : shots::ModelWorld {
    ShotHost host;
};

// The worlds are held by pointer, so a reference returned earlier stays good when the vector
// grows. Unlike the shell's worlds they have no parent, and so outlive the screens that use them.
World& newWorld() {
    static std::vector<std::unique_ptr<World>> worlds;
    worlds.push_back(std::make_unique<World>());
    return *worlds.back();
}

std::unique_ptr<QWidget> panelWithMessage() {
    World& world = newWorld();
    world.keyringKey(u"Clients", 1);
    world.passphraseKey(u"Archive", 2);
    world.settings.setShowInMenuBar(true);
    AppModel& model = world.make();
    // Set before the panel is built, so the message is there from the start.
    model.setMenuBarMessage(QStringLiteral("Restored 3 values. The clipboard has the real text."));
    return std::make_unique<MenuBarPanel>(model, world.host);
}

std::unique_ptr<QWidget> panelLocked() {
    World& world = newWorld();
    world.passphraseKey(u"Clients", 1);
    world.keyringKey(u"Archive", 2);
    // This panel is drawn with the shortcut switched off in its settings, before the model is
    // made.
    world.settings.setMenuBarShortcut(false);
    AppModel& model = world.make();
    model.setMenuBarMessage(QStringLiteral("Choose a key, and unlock it if it has a passphrase."));
    return std::make_unique<MenuBarPanel>(model, world.host);
}

std::unique_ptr<QWidget> panelWithoutKeys() {
    World& world = newWorld();
    return std::make_unique<MenuBarPanel>(world.make(), world.host);
}

// The tray icon's context menu: the panel's own actions.
std::unique_ptr<QWidget> trayMenu() {
    World& world = newWorld();
    world.keyringKey(u"Clients", 1);
    auto* panel = new MenuBarPanel(world.make(), world.host);
    auto menu = std::make_unique<QMenu>();
    // The menu owns the panel, which keeps the borrowed actions alive as long as the menu is.
    // Qt::Window keeps the panel a window of its own instead of a widget drawn inside the menu.
    panel->setParent(menu.get(), Qt::Window);
    for (QAction* action : panel->menuActions()) {
        // A null entry in the list marks a separator.
        if (action) menu->addAction(action);
        else menu->addSeparator();
    }
    return menu;
}

// The callback keeps references to the world and the hot key, so both must outlive the window;
// newWorld() and the shared instance see to that.
std::unique_ptr<QWidget> settingsWindow(World& world) {
    GlobalHotKey& hotKey = GlobalHotKey::shared();
    return makeSettingsWindow(new MenuBarSettings(
        world.settings, hotKey, [&world, &hotKey] { syncHotKey(world.settings, hotKey, [] {}); }, [] { return true; }));
}

std::unique_ptr<QWidget> settingsFresh() {
    World& world = newWorld();
    // The hot key is shared by the whole process, so a registration left by an earlier screen
    // would carry over into this one.
    GlobalHotKey::shared().unregister();
    return settingsWindow(world);
}

// Another X client holds the chord, as a desktop's own shortcut would.
std::unique_ptr<QWidget> settingsRefused() {
    World& world = newWorld();
    world.settings.setShowInMenuBar(true);
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(other)) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
        // The list is null when no key carries the symbol, and then nothing is grabbed. Otherwise
        // its first key code is used, and the list is ours to free.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x0072);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        if (codes)
            xcb_grab_key(other, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4, codes[0],
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        std::free(codes);
        xcb_key_symbols_free(symbols);
        // The server handles a client's requests in order, so waiting for this reply means the
        // grab before it has been handled. The reply itself isn't needed.
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));  // the grab is in place
    }
    // Must come while the other client is still connected, because its grab ends with the
    // connection.
    syncHotKey(world.settings, GlobalHotKey::shared(), [] {});
    // The refusal stays on show until the next sync; the other client may go.
    xcb_disconnect(other);
    return settingsWindow(world);
}

// main sorts by name, so this order doesn't matter: tray-settings is drawn before
// tray-settings-refused. As a prefix, "tray-settings" selects both.
const bool registered = [] {
    shots::add({QStringLiteral("tray-panel"), panelWithMessage});
    shots::add({QStringLiteral("tray-panel-locked"), panelLocked});
    shots::add({QStringLiteral("tray-panel-no-keys"), panelWithoutKeys});
    shots::add({QStringLiteral("tray-menu"), trayMenu});
    shots::add({QStringLiteral("tray-settings"), settingsFresh});
    shots::add({QStringLiteral("tray-settings-refused"), settingsRefused});
    return true;
}();

}  // namespace
