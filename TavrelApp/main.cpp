#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/KeyStore.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelApp/platform/SecretStore.hpp"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));

    // The platform services and the one model, made before any window and handed to the views.
    corvane::Settings settings(corvane::Settings::defaultPath());
    corvane::SecretServiceStore secrets;
    corvane::KeyStore store(corvane::KeyStore::defaultFolder(), secrets);
    corvane::DialogFilePrompter prompter;
    corvane::SystemClipboard clipboard;
    corvane::AppModel model(store, settings, prompter, clipboard);

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Corvane"));
    window.resize(1180, 760);
    window.setMinimumSize(900, 600);
    window.show();
    return app.exec();
}
