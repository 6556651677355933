#pragma once
// The shared open dialog, the save dialog with its atomic write, and the names of copies.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

class FilePrompter;

// A copy that could not be written; what() is the sentence the user sees (UTF-8).
class SaveFailure : public std::runtime_error {
public:
    explicit SaveFailure(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}
    QString sentence() const { return QString::fromUtf8(what()); }
};

// The dialog filters for files to swap or restore: one combined filter first, then one per
// type, PDF first when it is allowed. Extensions come in lower and upper case, because some
// desktop dialogs match them case-sensitively.
QStringList openNameFilters(bool allowPDF);

// Asks for one file to open; nothing when the user cancels.
std::optional<QString> chooseFile(FilePrompter& prompter, const QString& message, bool allowPDF);

struct CopyTarget {
    QString sourcePath;      // the file the copy was made from: proposed folder, never replaced
    bool ownerOnly = false;  // a copy holding real values is readable by its owner alone
};

// Asks where to save a copy named `name`, writes `data` there atomically and returns the path;
// nothing when the user cancels. A chosen name without the copy's extension gets it appended.
// Throws SaveFailure, leaving no partial file behind.
std::optional<QString> saveCopy(FilePrompter& prompter, std::string_view data, const QString& name,
                                const QString& message, const CopyTarget& target = {});

// Writes `data` to `path` atomically. Throws SaveFailure.
void writeCopy(const QString& path, std::string_view data, const CopyTarget& target);

// The suggested name of a copy: "clients (stand-ins).csv" for "clients.csv" and "stand-ins";
// the markers of earlier copies never pile up.
QString outputName(const QString& fileName, const QString& suffix);

}  // namespace corvane
