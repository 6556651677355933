#pragma once
// The one checked read of a file the user hands in: by drop, the open dialog, a menu command or
// the tray. Only regular files of a bounded size are read, and that is checked before reading,
// so a pipe, a device or a huge file never blocks or floods the application.

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane {

// The most bytes an intake reads.
inline constexpr int64_t maxIntakeBytes = int64_t(1) << 30;

// A file that could not be taken in; what() is the sentence the user sees (UTF-8).
class IntakeFailure : public std::runtime_error {
public:
    explicit IntakeFailure(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}
    QString sentence() const { return QString::fromUtf8(what()); }
};

struct IntakeFile {
    QString path;      // as handed in
    QString fileName;  // its last component, the name the document is opened under
    std::string data;
};

// Reads a whole file (symbolic links followed). Throws IntakeFailure. Safe on any thread.
IntakeFile readIntakeFile(const QString& path);

}  // namespace corvane
