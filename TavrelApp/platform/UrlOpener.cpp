/*
 * Passes an address to Qt's desktop services and returns their answer.
 */
#include "TavrelApp/platform/UrlOpener.hpp"

#include <QDesktopServices>

namespace corvane {

bool DesktopUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace corvane
