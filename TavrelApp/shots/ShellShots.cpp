// The shell's screens: the main window's pages, the key list and the key sheets, each over a
// model of its own in a temporary folder with an in-memory keyring.

#include "TavrelApp/DetailView.hpp"
#include "TavrelApp/KeySheets.hpp"
#include "TavrelApp/MainWindow.hpp"
#include "TavrelApp/MenuCommands.hpp"
#include "TavrelApp/RevealableSecureField.hpp"
#include "TavrelApp/UnlockView.hpp"
#include "TavrelApp/shots/Screens.hpp"
#include "TavrelApp/shots/ShotSeams.hpp"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace corvane;
// Everything a model needs, and a window the screen needs behind it (which goes first).
struct World : shots::ModelWorld {
    // The base's members are destroyed after this one, so a window kept here goes while the model
    // it reads still exists.
    std::unique_ptr<QWidget> keep;
};

World& newWorld() { return *new World; }  // owned by the screen it is given to

// The world goes with the screen, after the screen's own children.
std::unique_ptr<QWidget> owning(World& world, std::unique_ptr<QWidget> screen) {
    // Qt deletes children in the order they were added, so the world, added once the screen is
    // built, outlasts the widgets already in it. Until this call nothing owns the world.
    world.setParent(screen.get());
    return screen;
}

// Uses the model a caller has already made, because a second make() would replace it and lose the
// selection, tab or cleared problem set on it. With none made yet, it makes one now.
std::unique_ptr<QWidget> windowOf(World& world) {
    AppModel& model = world.model ? *world.model : world.make();
    return owning(world, std::make_unique<MainWindow>(model));
}

std::unique_ptr<QWidget> welcome() { return windowOf(newWorld()); }

// Two keys are stored but none is selected, which takes a model made here: the selection is
// cleared on it before the window is built.
std::unique_ptr<QWidget> chooseAKey() {
    World& world = newWorld();
    world.keyringKey(u"Spring customer survey", 1, 3);
    world.passphraseKey(u"Contracts 2024", 2);
    world.make().setSelection(std::nullopt);
    return windowOf(world);
}

std::unique_ptr<QWidget> unlockPassphrase() {
    World& world = newWorld();
    world.keyringKey(u"Spring customer survey", 1, 3);
    const tavrel::UUID id = world.passphraseKey(u"Contracts 2024", 2);
    // The last key is written before windowOf makes the model, so the settings already name it
    // when the model is constructed.
    world.settings.setLastKey(QString::fromStdString(id.string()));
    auto window = windowOf(world);
    // windowOf puts a MainWindow behind its QWidget pointer, which is what makes this static cast
    // valid.
    auto* main = static_cast<MainWindow*>(window.get());
    UnlockView* unlock = main->detail()->unlockView();
    // passphraseKey seals with "correct horse", so this text has to fail.
    unlock->passphraseField()->edit()->setText(QStringLiteral("not this one"));
    // The answer is awaited with the event loop running, for up to 20 seconds. The wait's result
    // is dropped, so the window is returned even if wrong() never turns true.
    unlock->unlock();
    (void)QTest::qWaitFor([&] { return unlock->wrong(); }, 20000);
    return window;
}

std::unique_ptr<QWidget> unlockKeyring() {
    World& world = newWorld();
    const tavrel::UUID id = world.keyringKey(u"Spring customer survey", 1, 3);
    // keyringKey has just put the key's secret in this map. Emptying it leaves a key file on disk
    // whose secret the keyring can't supply.
    world.secrets.items.clear();
    world.settings.setLastKey(QString::fromStdString(id.string()));
    AppModel& model = world.make();
    model.setProblem(std::nullopt);  // the alert is a screen of its own
    return windowOf(world);
}

std::unique_ptr<QWidget> threeKeys() {
    World& world = newWorld();
    const tavrel::UUID open = world.keyringKey(u"Spring customer survey", 1, 1234, {u"customers.csv"});
    world.passphraseKey(u"Contracts 2024", 2);
    world.keyringKey(u"Interview transcripts", 3, 1, {u"a.docx", u"b.docx", u"c.docx"});
    world.settings.setLastKey(QString::fromStdString(open.string()));
    world.make().setTab(AppTab::swap);
    return windowOf(world);
}

// Sets up the same missing secret as unlockKeyring but leaves the problem on the model, then takes
// the alert out of the window and makes it the screen.
std::unique_ptr<QWidget> problemAlert() {
    World& world = newWorld();
    const tavrel::UUID id = world.keyringKey(u"Spring customer survey", 1);
    world.secrets.items.clear();
    world.settings.setLastKey(QString::fromStdString(id.string()));
    world.make();
    auto window = windowOf(world);
    // Runs the event loop for a moment, so that work queued while the window was built is done
    // before the alert is asked for.
    QTest::qWait(50);
    auto* main = static_cast<MainWindow*>(window.get());
    // The alert alone: the window stays behind it.
    QWidget* alert = main->shownAlert();
    // With no alert the window itself is the picture, and it still owns the world.
    if (!alert) return window;
    // The alert has to leave its parent before a unique_ptr takes it, or both would delete it.
    alert->setParent(nullptr);
    alert->setWindowModality(Qt::NonModal);
    // The world is still the window's child here. It must be detached before it keeps the window,
    // or each would own the other; afterwards the alert owns the world and the world owns the
    // window.
    world.setParent(nullptr);
    world.keep = std::move(window);
    return owning(world, std::unique_ptr<QWidget>(alert));
}

// Stores one key, makes the model and passes both to `make`, which returns a new sheet that this
// function takes over. The sheet is set non-modal before anyone shows it.
std::unique_ptr<QWidget> sheetOf(const std::function<KeySheet*(AppModel&, World&)>& make) {
    World& world = newWorld();
    world.keyringKey(u"Spring customer survey", 1, 3);
    AppModel& model = world.make();
    std::unique_ptr<QWidget> sheet(make(model, world));
    sheet->setWindowModality(Qt::NonModal);
    return owning(world, std::move(sheet));
}

std::unique_ptr<QWidget> newKeyKeyring() {
    return sheetOf([](AppModel& m, World&) {
        auto* sheet = new NewKeySheet(m);
        sheet->nameField()->setText(QStringLiteral("Q3 interviews"));
        return sheet;
    });
}

std::unique_ptr<QWidget> newKeyPassphrase() {
    return sheetOf([](AppModel& m, World&) {
        auto* sheet = new NewKeySheet(m);
        sheet->passphraseOption()->setChecked(true);
        sheet->passphraseField()->edit()->setText(QStringLiteral("correct horse"));
        // The two entries differ on purpose: 13 characters above, the first 11 of them here.
        sheet->confirmField()->edit()->setText(QStringLiteral("correct hor"));
        return sheet;
    });
}

std::unique_ptr<QWidget> exportSheet() {
    return sheetOf([](AppModel& m, World&) {
        // selection() must hold a key, since it is dereferenced; the key sheetOf stored is the
        // only one there is.
        auto* sheet = new ExportSheet(m, *m.selection());
        sheet->passphraseField()->edit()->setText(QStringLiteral("abc"));
        return sheet;
    });
}

std::unique_ptr<QWidget> renameSheet() {
    return sheetOf([](AppModel& m, World&) { return new RenameSheet(m, *m.selection()); });
}

// A menu of the main window as it opens, with the key of the window open.
std::unique_ptr<QWidget> menuOf(QMenu* (MenuCommands::*which)() const) {
    World& world = newWorld();
    world.keyringKey(u"Spring customer survey", 1, 3);
    AppModel& model = world.make();
    auto* window = new MainWindow(model);
    world.keep.reset(window);  // the menu's actions belong to it
    auto* menus = new MenuCommands(model, *window);
    auto menu = std::make_unique<QMenu>();
    // `which` picks the menu whose actions are borrowed. addActions shares them without taking
    // ownership, so the window in `keep` must live as long as this menu.
    menu->addActions(((*menus).*which)()->actions());
    return owning(world, std::move(menu));
}

std::unique_ptr<QWidget> fileMenu() { return menuOf(&MenuCommands::fileMenu); }
std::unique_ptr<QWidget> keyMenu() { return menuOf(&MenuCommands::keyMenu); }
std::unique_ptr<QWidget> helpMenu() { return menuOf(&MenuCommands::helpMenu); }
// It reads no model, so there is no world to attach, and without a parent the unique_ptr is the
// sole owner.
std::unique_ptr<QWidget> aboutBox() { return std::unique_ptr<QWidget>(MenuCommands::makeAboutBox(nullptr)); }

// Runs before main, which is when the registry has to be filled. Only the functions are stored
// here; no widget is built until main calls them, after QApplication exists.
const bool registered = [] {
    shots::add({QStringLiteral("shell-menu-file"), fileMenu});
    shots::add({QStringLiteral("shell-menu-key"), keyMenu});
    shots::add({QStringLiteral("shell-menu-help"), helpMenu});
    shots::add({QStringLiteral("shell-about"), aboutBox});
    shots::add({QStringLiteral("shell-welcome"), welcome});
    shots::add({QStringLiteral("shell-choose-a-key"), chooseAKey});
    shots::add({QStringLiteral("shell-unlock-passphrase"), unlockPassphrase});
    shots::add({QStringLiteral("shell-unlock-keyring"), unlockKeyring});
    shots::add({QStringLiteral("shell-three-keys"), threeKeys});
    shots::add({QStringLiteral("shell-problem-alert"), problemAlert});
    shots::add({QStringLiteral("shell-new-key-keyring"), newKeyKeyring});
    shots::add({QStringLiteral("shell-new-key-passphrase"), newKeyPassphrase});
    shots::add({QStringLiteral("shell-export-sheet"), exportSheet});
    shots::add({QStringLiteral("shell-rename-sheet"), renameSheet});
    return true;
}();

}  // namespace
