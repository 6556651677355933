/*
 * Keeps project keys as files in one private folder and their secrets in a separate SecretStore,
 * the two tied together by the key's id. Saving goes through a private folder check and an atomic
 * write; loading lists the folder, reads each candidate within a size limit, drops duplicates and
 * sorts by creation date. File errors reach the caller as tavrel::Failure with a full sentence,
 * except while listing, where a file that fails is skipped.
 */
#include "TavrelApp/KeyStore.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

const QString extension = QStringLiteral(".tavrelkey");

QString systemReason(int error) { return QString::fromStdString(std::generic_category().message(error)); }

[[noreturn]] void fail(const QString& sentence) { throw tavrel::Failure(sentence.toStdString()); }

QString quoted(const QString& text) { return QStringLiteral("“") + text + QStringLiteral("”"); }

bool isKeyFileName(const QString& name) {
    // Case-sensitive, and a bare ".tavrelkey" has no name before its extension.
    return name.size() > extension.size() && name.endsWith(extension, Qt::CaseSensitive);
}

// Creates the folder (0700) and any missing parents; an existing one loses group and other access.
void ensurePrivateFolder(const QString& folder) {
    // Missing parents get the default mode; only the last folder is made with 0700. For an
    // existing folder the mode is masked, so 0755 is set to 0700 and 0550 to 0500.
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path(), error);
        if (error) fail(QStringLiteral("The Keys folder couldn’t be made at %1: %2.")
                            .arg(quoted(folder), QString::fromStdString(error.message())));
        // EEXIST is accepted because another process may have made the folder since the first
        // stat. The second stat then fetches the mode and type that the checks below rely on.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            fail(QStringLiteral("The Keys folder couldn’t be made at %1: %2.").arg(quoted(folder), systemReason(errno)));
        if (::stat(path.constData(), &info) != 0)
            fail(QStringLiteral("The Keys folder couldn’t be made at %1: %2.").arg(quoted(folder), systemReason(errno)));
    }
    if (!S_ISDIR(info.st_mode))
        fail(QStringLiteral("The Keys folder couldn’t be made at %1: %2.").arg(quoted(folder), systemReason(ENOTDIR)));
    // Narrowed, never widened: a folder the user made read-only stays read-only.
    if ((info.st_mode & 077) != 0) ::chmod(path.constData(), info.st_mode & 0700);
}

// Carries only the reason, so each caller can build its own sentence around it. Both callers of
// writeAtomically() turn it into a tavrel::Failure.
struct WriteFailure {
    QString reason;
};

// Through a temporary file renamed over the old one: a reader sees the old or the new file,
// never part of one, and a failed write leaves the old file.
void writeAtomically(const QString& path, const std::string& bytes) {
    // Leaving this function without commit() discards the temporary file, so each throw below
    // leaves the target untouched.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw WriteFailure{out.errorString()};
    // The temporary file becomes the file: 0600 whatever the umask or the old file's mode.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        const QString reason = out.errorString();
        out.cancelWriting();
        throw WriteFailure{reason};
    }
    if (!out.commit()) throw WriteFailure{out.errorString()};
}

}  // namespace

// On Linux this is usually ~/.local/share/Corvane/Keys.
QString KeyStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvane/Keys");
}

// Only stores its arguments; the folder is not created until the first saveKeyFile().
KeyStore::KeyStore(QString folder, SecretStore& secrets) : folder_(std::move(folder)), secrets_(secrets) {}

// A stored secret of the wrong length is reported as absent and dropped, so a found result always
// has exactly secretLength bytes. Other outcomes pass through unchanged.
SecretStore::Lookup KeyStore::loadKeySecret(const tavrel::UUID& id) const {
    SecretStore::Lookup lookup = secrets_.load(QString::fromLatin1(secretService), QString::fromStdString(id.string()));
    if (lookup.outcome == SecretStore::Lookup::Outcome::found && lookup.secret.size() != tavrel::KeyFile::secretLength) {
        lookup.outcome = SecretStore::Lookup::Outcome::absent;
        lookup.secret = {};
    }
    return lookup;
}

// The secret is filed under service and id. The name appears only in the label, so lookups don't
// depend on it.
void KeyStore::storeKeySecret(const tavrel::crypto::SecretBytes& secret, const tavrel::UUID& id,
                              const std::u16string& name) {
    const QString label = QStringLiteral("Corvane key: ") + QString::fromStdU16String(name);
    secrets_.store(QString::fromLatin1(secretService), QString::fromStdString(id.string()), label, secret);
}

void KeyStore::deleteKeySecret(const tavrel::UUID& id) {
    secrets_.remove(QString::fromLatin1(secretService), QString::fromStdString(id.string()));
}

// The name comes from the id alone, so renaming a key rewrites the same file instead of leaving an
// old one behind.
QString KeyStore::keyFilePath(const tavrel::UUID& id) const {
    return folder_ + QLatin1Char('/') + QString::fromStdString(id.string()) + extension;
}

void KeyStore::saveKeyFile(const tavrel::KeyFile& file) {
    ensurePrivateFolder(folder_);
    const std::string bytes = file.data();
    try {
        writeAtomically(keyFilePath(file.id()), bytes);
    } catch (const WriteFailure& failure) {
        fail(QStringLiteral("The key file couldn’t be written to %1: %2.").arg(quoted(folder_), failure.reason));
    }
}

// Unlike saveKeyFile(), this does not create the folder, which must already exist.
void KeyStore::writePrivateFile(const QString& path, const std::string& bytes) {
    try {
        writeAtomically(path, bytes);
    } catch (const WriteFailure& failure) {
        fail(QStringLiteral("%1 couldn’t be saved: %2.").arg(quoted(QFileInfo(path).fileName()), failure.reason));
    }
}

void KeyStore::deleteKeyFile(const tavrel::UUID& id) {
    // The key's own path goes in first, without being read, so a damaged file that the listing
    // skips is still deleted. The listing then adds copies under other names, which would
    // otherwise bring the key back at the next load.
    QStringList paths{keyFilePath(id)};
    for (const Listed& listed : listKeyFiles())
        if (listed.file.id() == id && !paths.contains(listed.path)) paths.append(listed.path);
    for (const QString& path : paths) {
        // A file that is already gone counts as deleted.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            fail(QStringLiteral("The key file couldn’t be deleted from %1: %2.").arg(quoted(folder_), systemReason(errno)));
    }
    // The secret goes last: if a file can't be deleted, fail() leaves before this and the
    // remaining file keeps its secret.
    deleteKeySecret(id);
}

std::vector<KeyStore::Listed> KeyStore::listKeyFiles() const {
    std::vector<Listed> listed;
    // Hidden entries too; name order makes the listing, and so ties of creation date, stable.
    const QDir dir(folder_);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // A missing folder yields no names, and so an empty list instead of an error.
    for (const QString& name : names) {
        if (!isKeyFileName(name)) continue;
        const QString path = dir.filePath(name);
        try {
            listed.push_back({path, tavrel::KeyFile::read(readRegularFile(path))});
        } catch (const tavrel::Failure&) {
            // Unreadable, damaged or newer: not listed.
        }
    }
    return listed;
}

std::vector<tavrel::KeyFile> KeyStore::loadKeyFiles() const {
    std::vector<Listed> listed = listKeyFiles();
    // One record per id: a persist writes <ID>.tavrelkey, so that file is the key's own.
    std::map<tavrel::UUID, std::size_t> chosen;
    // Holds one index per id. If "Backup.tavrelkey" at 0 and the key's own file at 1 share an id,
    // 0 is chosen first and then replaced by 1. Between two copies that both have other names, the
    // first in name order stays.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const tavrel::UUID& id = listed[i].file.id();
        auto [at, added] = chosen.emplace(id, i);
        if (!added && QFileInfo(listed[at->second].path).fileName() != QFileInfo(keyFilePath(id)).fileName() &&
            QFileInfo(listed[i].path).fileName() == QFileInfo(keyFilePath(id)).fileName())
            at->second = i;
    }
    std::vector<tavrel::KeyFile> files;
    // Each file is moved out only if its index was chosen, and its id is read before the move.
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (chosen.at(listed[i].file.id()) == i) files.push_back(std::move(listed[i].file));
    std::stable_sort(files.begin(), files.end(),
                     [](const tavrel::KeyFile& a, const tavrel::KeyFile& b) { return a.created() < b.created(); });
    return files;
}

std::string KeyStore::readRegularFile(const QString& path) {
    const QString name = quoted(QFileInfo(path).fileName());
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(QStringLiteral("%1 couldn’t be read: %2.").arg(name, systemReason(errno)));
    // Closes the descriptor on every way out, including the exceptions thrown by fail().
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks the open descriptor, not the path, so the type and size belong to the very file being
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) fail(QStringLiteral("%1 couldn’t be read: %2.").arg(name, systemReason(errno)));
    if (!S_ISREG(info.st_mode)) fail(QStringLiteral("%1 isn’t a regular file.").arg(name));
    // A file of exactly maxFileSize bytes is still accepted, here and in the loop.
    if (info.st_size > maxFileSize) fail(QStringLiteral("%1 is too large for a key file.").arg(name));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    // Read to the end, not to the size fstat gave: the file may change meanwhile.
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A read interrupted by a signal is simply tried again.
            if (errno == EINTR) continue;
            fail(QStringLiteral("%1 couldn’t be read: %2.").arg(name, systemReason(errno)));
        }
        if (got == 0) break;
        // Checked before appending, so a file that grows during the read can't push the buffer
        // past the limit.
        if (bytes.size() + static_cast<std::size_t>(got) > static_cast<std::size_t>(maxFileSize))
            fail(QStringLiteral("%1 is too large for a key file.").arg(name));
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace corvane
