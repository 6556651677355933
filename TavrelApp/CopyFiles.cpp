/*
 * Asks through a FilePrompter for a file to open or a place to save, writes copies to disk and
 * builds their suggested names. saveCopy turns a name and a source folder into a dialog request,
 * puts the copy's extension on the answer and hands the path to writeCopy, which does the checks
 * and the writing. Cancelling comes back as an empty optional, while a failed write is thrown as a
 * SaveFailure with a translated sentence. Nothing changes between calls: the only statics are
 * constant filter tables.
 */
#include "TavrelKit/document/Spreadsheet.hpp"

#include "TavrelApp/CopyFiles.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include <array>

namespace corvane {

namespace {

QString translated(const char* text) { return QCoreApplication::translate("Corvane", text); }

// The extension after the last dot of the last path component, in its own case; a leading
// dot starts a name, not an extension.
QString extensionOf(const QString& fileName) {
    const qsizetype slash = fileName.lastIndexOf(u'/');
    // Without a slash lastIndexOf gives -1, so base becomes 0 and bare file names need no case of
    // their own.
    const qsizetype base = slash + 1;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Covers three cases at once: no dot at all (-1), a dot inside a folder name, and a leading
    // dot. ".env" has base 0 and dot 0 and yields nothing; "a.csv" has dot 1 and yields "csv".
    if (dot <= base) return {};
    return fileName.mid(dot + 1);
}

QString stemOf(const QString& fileName) {
    return QString::fromStdU16String(tavrel::deletingPathExtension(fileName.toStdU16String()));
}

struct TypeFilter {
    const char* title;
    std::array<const char*, 2> extensions;  // the second may be empty
};

void addPatterns(QStringList& patterns, const TypeFilter& type) {
    for (const char* ext : type.extensions) {
        if (!*ext) continue;
        patterns << QStringLiteral("*.") + QLatin1String(ext);
        patterns << QStringLiteral("*.") + QString::fromLatin1(ext).toUpper();
    }
}

// Same file: the same device and inode, however it is named (links included).
bool sameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    // A path that can't be examined counts as a different file; the usual case is a new copy that
    // doesn't exist yet.
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

QStringList openNameFilters(bool allowPDF) {
    // In the order the dialog offers them: PDF (when allowed), comma- and tab-separated text,
    // plain text, workbooks, Word documents.
    static const TypeFilter pdf{"PDF", {"pdf", ""}};
    static const std::array<TypeFilter, 5> others{{
        {"CSV", {"csv", ""}},
        {"TSV", {"tsv", ""}},
        {"Plain text", {"txt", ""}},
        {"Excel workbook", {"xlsx", "xlsm"}},
        {"Word document", {"docx", ""}},
    }};
    QStringList all;
    if (allowPDF) addPatterns(all, pdf);
    for (const TypeFilter& type : others) addPatterns(all, type);
    QStringList filters;
    filters << translated("Supported files") + QStringLiteral(" (") + all.join(u' ') + u')';
    auto add = [&](const TypeFilter& type) {
        QStringList patterns;
        addPatterns(patterns, type);
        filters << translated(type.title) + QStringLiteral(" (") + patterns.join(u' ') + u')';
    };
    if (allowPDF) add(pdf);
    for (const TypeFilter& type : others) add(type);
    return filters;
}

std::optional<QString> chooseFile(FilePrompter& prompter, const QString& message, bool allowPDF) {
    FilePrompter::Open request;
    request.title = message;
    request.nameFilters = openNameFilters(allowPDF);
    return prompter.chooseOpen(request);
}

std::optional<QString> saveCopy(FilePrompter& prompter, std::string_view data, const QString& name,
                                const QString& message, const CopyTarget& target) {
    FilePrompter::Save request;
    request.title = message;
    const QString folder = target.sourcePath.isEmpty() ? QDir::homePath()
                                                       : QFileInfo(target.sourcePath).absolutePath();
    request.proposedPath = QDir(folder).filePath(name);
    const QString extension = extensionOf(name);
    if (!extension.isEmpty()) {
        const QString lower = extension.toLower();
        // The three-argument arg fills every place in one pass, so a percent sign inside an
        // inserted text is not taken for a place. For "csv" the filter reads "Copy (*.csv *.CSV)".
        request.nameFilters << QStringLiteral("%1 (*.%2 *.%3)").arg(translated("Copy"), lower, lower.toUpper());
        request.defaultSuffix = extension;
    }
    std::optional<QString> chosen = prompter.chooseSave(request);
    // An empty path is treated like a cancelled dialog.
    if (!chosen || chosen->isEmpty()) return std::nullopt;
    // The copy keeps its own type: "x.xlsx" typed for a CSV copy saves "x.xlsx.csv".
    const QString path = withSuffix(*chosen, extension);
    // The path already has its suffix here, so the check against the source file sees the name
    // that is really written.
    writeCopy(path, data, target);
    return path;
}

void writeCopy(const QString& path, std::string_view data, const CopyTarget& target) {
    const QString shown = QFileInfo(path).fileName();
    // Tested before anything is opened, so a refused copy leaves the source untouched.
    if (!target.sourcePath.isEmpty() && sameFile(path, target.sourcePath))
        throw SaveFailure(translated("A copy can’t replace the file it was made from. Choose another name or folder."));
    QSaveFile file(path);
    // Callers read the error string before this runs, so the sentence names the first error and
    // not one left by cancelling.
    auto fail = [&](const QString& reason) {
        file.cancelWriting();
        return SaveFailure(translated("“%1” couldn’t be saved: %2.").arg(shown, reason));
    };
    if (!file.open(QIODevice::WriteOnly)) throw fail(file.errorString());
    // QSaveFile gives a replaced file's permissions to its successor; real data is owner-only.
    if (target.ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw fail(file.errorString());
    const char* bytes = data.data();
    std::size_t left = data.size();
    // write may take fewer bytes than offered, so the rest is offered again. Zero counts as a
    // failure, or the loop would never end. Empty data skips the loop and gives an empty file.
    while (left > 0) {
        const qint64 wrote = file.write(bytes, qint64(left));
        if (wrote <= 0) throw fail(file.errorString());
        bytes += wrote;
        left -= std::size_t(wrote);
    }
    // Up to here the bytes sit in a temporary file and an existing file at the path is unchanged;
    // commit puts the new one in its place.
    if (!file.commit()) throw SaveFailure(translated("“%1” couldn’t be saved: %2.").arg(shown, file.errorString()));
}

QString outputName(const QString& fileName, const QString& suffix) {
    QString stem = stemOf(fileName);
    stem.remove(QStringLiteral(" (stand-ins)"), Qt::CaseSensitive);
    stem.remove(QStringLiteral(" (restored)"), Qt::CaseSensitive);
    QString name = stem + QStringLiteral(" (") + suffix + u')';
    const QString extension = extensionOf(fileName);
    if (!extension.isEmpty()) name += u'.' + extension;
    return name;
}

}  // namespace corvane
