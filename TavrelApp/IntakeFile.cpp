/*
 * Reads a chosen file whole into memory and reports failures as exceptions with a translated
 * message. The path is checked before opening and the open descriptor again afterwards, so the
 * limits hold for the file really read. The read loop then goes by what arrives, not by the
 * measured size.
 */
#include "TavrelApp/IntakeFile.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

QString translated(const char* text) { return QCoreApplication::translate("Corvane", text); }

QString reasonOf(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Takes the error number as an argument, so errno is read before other calls can change it.
[[noreturn]] void failWith(const QString& name, int error) {
    if (error == ENOENT) throw IntakeFailure(translated("“%1” couldn’t be found.").arg(name));
    throw IntakeFailure(translated("“%1” couldn’t be read: %2.").arg(name, reasonOf(error)));
}

// Refuses anything but a regular file of at most `limit` bytes.
void check(const struct stat& info, const QString& name, int64_t limit) {
    if (S_ISDIR(info.st_mode)) throw IntakeFailure(translated("“%1” is a folder. Choose a file inside it.").arg(name));
    if (!S_ISREG(info.st_mode))
        throw IntakeFailure(translated("“%1” isn’t a regular file, so Corvane doesn’t read it.").arg(name));
    if (int64_t(info.st_size) > limit)
        throw IntakeFailure(translated("“%1” is larger than 1 GB, more than Corvane reads.").arg(name));
}

// Closes the descriptor on each way out, including the exceptions thrown while checking and
// reading; a failed open (-1) is skipped.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

IntakeFile readIntakeFile(const QString& path) {
    constexpr int64_t limit = maxIntakeBytes;
    IntakeFile file;
    file.path = path;
    file.fileName = QFileInfo(path).fileName();
    const QByteArray native = QFile::encodeName(path);

    // Checked before opening: opening some devices already does something.
    struct stat before {};
    if (::stat(native.constData(), &before) != 0) failWith(file.fileName, errno);
    check(before, file.fileName, limit);

    // Non-blocking, so a file swapped for a pipe meanwhile cannot hang the open.
    const Descriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) failWith(file.fileName, errno);
    // The path may name another file by now, so type and size are taken again from the descriptor.
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) failWith(file.fileName, errno);
    check(opened, file.fileName, limit);

    // Reads to the end, allowing for a file that grew since it was measured, up to the limit.
    file.data.resize(std::size_t(opened.st_size));
    std::size_t have = 0;
    for (;;) {
        // A full buffer does not prove the end, so it grows and reads once more. A 10-byte file
        // fills 10 bytes, grows to 65546, then reads 0 and stops. The one byte allowed past the
        // limit tells a file that is too large from one exactly at it.
        if (have == file.data.size()) {
            if (int64_t(have) >= limit + 1) break;
            file.data.resize(std::size_t(std::min<int64_t>(limit + 1, int64_t(have) + 65536)));
        }
        const ssize_t got = ::read(fd.get(), file.data.data() + have, file.data.size() - have);
        if (got < 0) {
            // A signal interrupted the read before any data came; trying again loses nothing.
            if (errno == EINTR) continue;
            failWith(file.fileName, errno);
        }
        if (got == 0) break;
        have += std::size_t(got);
    }
    if (int64_t(have) > limit)
        throw IntakeFailure(translated("“%1” is larger than 1 GB, more than Corvane reads.").arg(file.fileName));
    // Cuts off the unused growth, and the surplus if the file shrank after it was measured.
    file.data.resize(have);
    return file;
}

QString noMemoryToOpenText() { return translated("There isn’t enough memory to open this file."); }

}  // namespace corvane
