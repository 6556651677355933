#pragma once

#include <QString>

namespace corvane {

// Where the data the program reads at run time lies: <prefix>/share/corvane beside the program's
// <prefix>/bin, so an installed prefix can be moved. In a build folder it is the source tree's.
QString dataFolder();
// A file of that folder (for example "help/index.html").
QString dataFile(const QString& relative);

}  // namespace corvane
