/*
 * Finds the folder of run-time data relative to the program's own location, falling back to a path
 * fixed at build time.
 */
#include "TavrelApp/InstallPaths.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace corvane {

QString dataFolder() {
    const QDir bin(QCoreApplication::applicationDirPath());
    // A program in /opt/app/bin looks in /opt/app/share/corvane.
    const QString installed = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/corvane")));
    if (QFileInfo(installed).isDir()) return installed;
#ifdef CORVANE_SOURCE_DATA
    return QStringLiteral(CORVANE_SOURCE_DATA);
#else
    return installed;
#endif
}

QString dataFile(const QString& relative) { return QDir(dataFolder()).filePath(relative); }

}  // namespace corvane
