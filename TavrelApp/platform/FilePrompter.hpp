#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Asks the user for a file to open or a place to save. Modal: it returns once the user answered.
// Dialogs run a nested event loop, so a caller copies what it needs before asking.
class FilePrompter {
public:
    struct Open {
        QString title;            // the message of the request, shown as the dialog's title
        QStringList nameFilters;  // Qt name filters, in the order offered; the first is selected
    };
    struct Save {
        QString title;
        QString proposedPath;     // folder and file name proposed
        QStringList nameFilters;
        // The copy's extension: a chosen name with another one gets it appended, and the
        // replacement of an existing file is confirmed for the name actually written.
        QString defaultSuffix;
    };

    virtual ~FilePrompter() = default;
    virtual std::optional<QString> chooseOpen(const Open& request) = 0;
    virtual std::optional<QString> chooseSave(const Save& request) = 0;
};

// The real prompter over QFileDialog.
class DialogFilePrompter final : public FilePrompter {
public:
    std::optional<QString> chooseOpen(const Open& request) override;
    std::optional<QString> chooseSave(const Save& request) override;
};

// The path with `suffix` appended unless its file name already ends in "." and that suffix
// (in any letter case).
QString withSuffix(const QString& path, const QString& suffix);

}  // namespace corvane
