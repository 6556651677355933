/*
 * Fills the main window's menu bar and carries out what its items ask. The constructor builds the
 * three menus through one local helper, which notes the items that need an open key; refresh()
 * then enables or disables those when the model reports a new selection or a change in what is
 * open. Items act on the model or go through the hooks in Services, which are tested for being set
 * before use. Help leads either to a web page on a configured host or to a page copied out of the
 * program's resources.
 */
#include "TavrelApp/MenuCommands.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/FileIntake.hpp"
#include "TavrelApp/ShellIcons.hpp"
#include "TavrelApp/Updater.hpp"
#include "TavrelApp/platform/UrlOpener.hpp"
#include "Quillmoor/MoreAppsWindow.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#ifndef CORVANE_SUPPORT_HOST
// A build can define this host itself; helpAddress() passes it as the fallback for the
// "supportHost" setting.
#define CORVANE_SUPPORT_HOST ""
#endif

// Q_INIT_RESOURCE has to be used outside any namespace, so this wrapper sits at file scope for
// shippedHelpPage() to call.
static void initShellHelp() { Q_INIT_RESOURCE(shellhelp); }

namespace corvane {

namespace {

// Must keep its leading slash, since a QUrl with a host and a relative path is invalid.
const QString supportPath = QStringLiteral("/mac-apps/corvane/support.html");

// Made on first use and kept until the program ends, so a callback may still use it long after the
// menu call that set it up has returned.
DesktopUrlOpener& desktopOpener() {
    static DesktopUrlOpener opener;
    return opener;
}

// The title serves both as window title and as main text, with the message beneath. open() returns
// at once, so the box lives on the heap and frees itself on closing.
void showNote(QWidget* parent, const QString& title, const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

}  // namespace

MenuCommands::MenuCommands(AppModel& app, QMainWindow& window, Services services)
    : QObject(&window), app_(app), window_(window), services_(std::move(services)) {
    QMenuBar* bar = window.menuBar();
    // Shortcuts fire only while this window is active. Passing needsKey puts the item in the list
    // that refresh() switches on and off.
    auto add = [this](QMenu* menu, const QString& text, const QKeySequence& shortcut, bool needsKey, auto&& act) {
        QAction* action = menu->addAction(text);
        if (!shortcut.isEmpty()) action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, act);
        if (needsKey) needOpenKey_ << action;
        return action;
    };

    file_ = bar->addMenu(QStringLiteral("&File"));
    add(file_, QStringLiteral("New Key…"), QKeySequence(Qt::CTRL | Qt::Key_N), false,
        [this] { app_.setSheet(AppModel::Sheet::newKey()); });
    add(file_, QStringLiteral("Import Key…"), {}, false, [this] { app_.importKey(); });
    file_->addSeparator();
    add(file_, QStringLiteral("Choose File to Swap…"), QKeySequence(Qt::CTRL | Qt::Key_O), true,
        [this] { chooseFileToSwap(app_); });
    add(file_, QStringLiteral("Choose File to Restore…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), true,
        [this] { chooseFileToRestore(app_); });
    file_->addSeparator();
    QAction* settings = add(file_, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), false, [this] {
        if (services_.showSettings) services_.showSettings();
    });
    // Menu roles let Qt move Settings, Quit and About into the application menu on macOS.
    settings->setMenuRole(QAction::PreferencesRole);
    QAction* quit = add(file_, QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), false, [this] {
        if (services_.quit) services_.quit();
        else QApplication::quit();
    });
    quit->setMenuRole(QAction::QuitRole);

    key_ = bar->addMenu(QStringLiteral("&Key"));
    add(key_, QStringLiteral("Swap"), QKeySequence(Qt::CTRL | Qt::Key_1), true, [this] { app_.setTab(AppTab::swap); });
    add(key_, QStringLiteral("Restore"), QKeySequence(Qt::CTRL | Qt::Key_2), true,
        [this] { app_.setTab(AppTab::restore); });
    key_->addSeparator();
    add(key_, QStringLiteral("Rename Key…"), {}, true, [this] {
        // Enabling goes by openKey() while this reads selection(), so the selection is tested
        // before it is dereferenced.
        if (app_.selection()) app_.setSheet(AppModel::Sheet::renaming(*app_.selection()));
    });
    add(key_, QStringLiteral("Export Key…"), {}, true, [this] {
        if (app_.selection()) app_.requestExport(*app_.selection());
    });
    key_->addSeparator();
    // Unlike the tray's row, the menu leaves the tray's message line as it is.
    add(key_, QStringLiteral("Lock All Keys"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), false,
        [this] { app_.lockAll(); });

    help_ = bar->addMenu(QStringLiteral("&Help"));
    add(help_, QStringLiteral("Corvane Help"), {}, false, [this] { openHelp(); });
    help_->addSeparator();
    add(help_, QStringLiteral("Check for Updates…"), {}, false, [this] { checkForUpdates(); });
    add(help_, QStringLiteral("More Apps…"), {}, false, [this] { showMoreApps(); });
    help_->addSeparator();
    QAction* about = add(help_, QStringLiteral("About Corvane"), {}, false, [this] { showAbout(); });
    about->setMenuRole(QAction::AboutRole);

    // The signals report only later changes, so refresh() also runs once here to set the starting
    // state.
    connect(&app_, &AppModel::selectionChanged, this, &MenuCommands::refresh);
    connect(&app_, &AppModel::openedChanged, this, &MenuCommands::refresh);
    refresh();
}

MenuCommands::~MenuCommands() = default;

// Compares the whole text as it was added, so "Rename Key…" needs its ellipsis character. The
// first match in File, Key, Help order wins, and an unknown text gives null.
QAction* MenuCommands::action(const QString& text) const {
    for (QMenu* menu : {file_, key_, help_})
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
    return nullptr;
}

// A disabled action ignores its shortcut too, so this also stops Ctrl+O while no key is open.
void MenuCommands::refresh() {
    const bool open = app_.openKey() != nullptr;
    for (QAction* action : needOpenKey_) action->setEnabled(open);
}

// Each label has 1 to 63 characters and neither starts nor ends with a hyphen; the lookahead caps
// the whole name at 253. A single label without a dot passes.
bool MenuCommands::isPlainHostName(const QString& host) {
    // Letters, digits and hyphens in dot-separated labels: no scheme, port, path or user part.
    static const QRegularExpression pattern(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return pattern.match(host).hasMatch();
}

// Writes the page anew on each call and returns its path, or an empty string when reading, making
// the folder or writing fails.
QString MenuCommands::shippedHelpPage() {
    initShellHelp();
    // Written out of the program's resources, so the browser reads the page of this very version.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/help");
    const QString path = folder + QStringLiteral("/corvane-help.html");
    QFile source(QStringLiteral(":/help/corvane-help.html"));
    if (!source.open(QIODevice::ReadOnly) || !QDir().mkpath(folder)) return {};
    // QSaveFile replaces the old page only in commit(), so a failed write leaves the earlier copy
    // whole.
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(source.readAll()) < 0 || !target.commit()) return {};
    return path;
}

QUrl MenuCommands::helpAddress() const {
    const QString host =
        app_.settings().value(QStringLiteral("supportHost"), QStringLiteral(CORVANE_SUPPORT_HOST)).toString().trimmed();
    // The host is checked first because it becomes part of an https address; a rejected value
    // leads to the shipped page instead.
    if (isPlainHostName(host)) {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(host);
        url.setPath(supportPath);
        return url;
    }
    const QString page = shippedHelpPage();
    return page.isEmpty() ? QUrl() : QUrl::fromLocalFile(page);
}

void MenuCommands::openHelp() {
    const QUrl url = helpAddress();
    if (url.isEmpty()) {
        QApplication::beep();
        return;
    }
    UrlOpener& opener = services_.urls ? *services_.urls : desktopOpener();
    if (!opener.open(url)) QApplication::beep();
}

// Tries the hook, then the shared updater, then the note, and stops at the first that exists.
void MenuCommands::checkForUpdates() {
    if (services_.checkForUpdates) {
        services_.checkForUpdates();
        return;
    }
    if (Updater* updater = Updater::shared()) {
        updater->checkForUpdates();
        return;
    }
    // Without an updater nothing is known about newer versions: never "up to date".
    showNote(&window_, QStringLiteral("Couldn’t check for updates"),
             QStringLiteral("Checking for updates isn’t available in this version of Corvane."));
}

void MenuCommands::showMoreApps() {
    if (services_.showMoreApps) {
        services_.showMoreApps();
        return;
    }
    // The callback copies this pointer instead of capturing `this`, so it does not need the
    // MenuCommands object to be alive. An opener given in Services must outlive the callback.
    UrlOpener* urls = services_.urls;
    quillmoor::showMoreAppsWindow([urls](const QUrl& url) {
        UrlOpener& opener = urls ? *urls : desktopOpener();
        opener.open(url);
    });
}

void MenuCommands::showAbout() {
    QMessageBox* box = makeAboutBox(&window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Only builds the box: showing it and arranging its deletion are left to the caller, as
// showAbout() does. With a null parent the caller also owns it.
QMessageBox* MenuCommands::makeAboutBox(QWidget* parent) {
    const QString version = QCoreApplication::applicationVersion();
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("aboutCorvane"));
    box->setWindowTitle(QStringLiteral("About Corvane"));
    box->setIconPixmap(applicationIcon().pixmap(64, 64));
    box->setTextFormat(Qt::PlainText);
    box->setText(version.isEmpty() ? QStringLiteral("Corvane") : QStringLiteral("Corvane ") + version);
    box->setInformativeText(QStringLiteral(
        "Swaps the names, email addresses, phone numbers and street addresses in your files for realistic "
        "stand-ins, and puts the real values back when the files return.\n\n"
        "Free software under the GNU General Public License, version 3 or later (GPL-3.0-or-later)."));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    return box;
}

}  // namespace corvane
