#pragma once
// The one checked read of a file the user hands in: by drop, the open dialog, a menu command or
// the tray. Only regular files of a bounded size are read, and that is checked before reading,
// so a pipe, a device or a huge file never blocks or floods the application.

#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

class QThreadPool;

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

// What `readAndOpen` hands back: what `open` made, or the sentence of the failure.
template <typename T>
struct Opened {
    std::optional<T> value;
    std::optional<QString> failure;
};

// "There isn’t enough memory to open this file.", translated; main thread.
QString noMemoryToOpenText();

// The read and the opening of an intake, both on `pool`: `open` gets the read file and may throw;
// a failed read, a lack of memory or what `open` throws becomes the failure's sentence. Called on
// the main thread.
template <typename Open>
auto readAndOpen(QThreadPool* pool, const QString& path, Open open) {
    using T = std::invoke_result_t<Open&, IntakeFile>;
    return QtConcurrent::run(pool, [path, noMemory = noMemoryToOpenText(), open = std::move(open)]() mutable {
        Opened<T> result;
        try {
            result.value = open(readIntakeFile(path));
        } catch (const std::bad_alloc&) {
            result.failure = noMemory;
        } catch (const std::exception& failure) {
            result.failure = QString::fromUtf8(failure.what());
        }
        return result;
    });
}

}  // namespace corvane
