/*
 * Starts the desktop program: names it to Qt, handles the command line, yields to an instance
 * already running, then builds the services, the model and the shell and enters the event loop.
 * The services, model and shell are locals of main, built from the ones before them. Leaving main
 * destroys them in reverse, so the shell goes before the model and the model before the store.
 */
#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/GlobalHotKey.hpp"
#include "TavrelApp/KeyStore.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/SingleInstance.hpp"
#include "TavrelApp/TavrelApp.hpp"
#include "TavrelApp/Updater.hpp"
#include "TavrelApp/platform/Beep.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelApp/platform/SecretStore.hpp"

#include <QApplication>
#include <QCommandLineParser>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane"));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    // The version has to be set before the options are processed, because --version prints it.
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    {
        QCommandLineParser options;
        options.setApplicationDescription(
            QStringLiteral("Share files that hold personal data without giving the data away."));
        options.addHelpOption();
        options.addVersionOption();
        // For --help, --version or an unknown option this call ends the process itself, so none of
        // the code below runs.
        options.process(app);
    }

    // A second start hands over to the running Corvane before it reads a single key.
    corvane::SingleInstance instance;
    if (instance.handOverToRunning()) return 0;
    instance.listen();

    // The platform services and the one model, made before any window and handed to the views.
    corvane::Settings settings(corvane::Settings::defaultPath());
    corvane::SecretServiceStore secrets;
    corvane::KeyStore store(corvane::KeyStore::defaultFolder(), secrets);
    corvane::DialogFilePrompter prompter;
    corvane::SystemClipboard clipboard;
    corvane::SystemBeep beep;
    corvane::AppModel model(store, settings, prompter, clipboard);

    corvane::TavrelApp::Hooks hooks;
    hooks.createUpdater = [] { corvane::Updater::shared(); };
    corvane::TavrelApp shell(model, beep, corvane::GlobalHotKey::shared(), std::move(hooks));
    QObject::connect(&instance, &corvane::SingleInstance::showRequested, &shell, &corvane::TavrelApp::openMainWindow);
    shell.launch();
    return app.exec();
}
