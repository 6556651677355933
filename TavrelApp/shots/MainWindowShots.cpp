/*
 * Registers a screen named "main": an empty main window with a title and fixed starting size, with
 * no model or pages behind it.
 */
#include "TavrelApp/shots/Screens.hpp"

#include <QMainWindow>

namespace {

std::unique_ptr<QWidget> mainWindow() {
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("main"));
    window->setWindowTitle(QStringLiteral("Corvane"));
    window->resize(1180, 760);
    window->setMinimumSize(900, 600);
    return window;
}

const bool registered = corvane::shots::add({QStringLiteral("main"), mainWindow});

}  // namespace
