#pragma once

#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/key/ProjectKey.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class SessionHost;

// The Restore tab's state: a returned file restored in memory and waiting to be saved, and a
// pasted text restored on the spot. Main thread only. A restore only reads the key it is given.
class RestoreSession final : public QObject {
    Q_OBJECT

public:
    struct Ready {
        QString fileName;  // the returned file's name as read
        tavrel::FileKind kind = tavrel::FileKind::csv;
        std::string data;  // the restored file's bytes, in its own format
        int64_t count = 0;  // stand-ins restored in the whole file
        std::vector<std::pair<QString, QString>> sample;  // (as returned, restored), at most 6
        QString sourcePath;  // where the returned file was read; a save never replaces it
    };
    static constexpr std::size_t maxSamples = 6;

    explicit RestoreSession(QObject* parent = nullptr);
    ~RestoreSession() override;

    // Shared, so a view can keep the bytes it shows while the session moves on.
    const std::shared_ptr<const Ready>& ready() const { return ready_; }
    const std::optional<QString>& savedAs() const { return savedAs_; }
    const std::optional<QString>& error() const { return error_; }
    const QString& pasted() const { return pasted_; }
    const QString& restoredText() const { return restoredText_; }
    const std::optional<int64_t>& restoredCount() const { return restoredCount_; }
    // A returned file is being read and restored on the pool.
    bool busy() const { return busy_; }

    void setError(std::optional<QString> error);
    void setPasted(const QString& text);

    // Back to nothing loaded and nothing pasted.
    void reset();
    // Restores an opened returned file in memory. `sourcePath` is where it was read.
    void loadReturnedFile(const tavrel::Spreadsheet& file, const tavrel::ProjectKey& key,
                          const QString& sourcePath = {});
    // The work of a load, on any thread: the restored bytes, the count and the samples.
    // Throws the engine's failure.
    static std::shared_ptr<const Ready> restoreFile(const tavrel::Spreadsheet& file, const tavrel::ProjectKey& key,
                                                    const QString& sourcePath = {});

    // An intake that runs elsewhere: `beginIntake` marks the session busy and returns a ticket;
    // `finishIntake` shows the result (or the failure, keeping a result already shown) only if no
    // later intake or reset came in between. Either `ready` or `failure` is set.
    uint64_t beginIntake();
    void finishIntake(uint64_t ticket, std::shared_ptr<const Ready> ready, std::optional<QString> failure);
    // Asks where to save the restored copy and writes it, owner-only.
    void saveRestoredCopy(SessionHost& host);
    // Restores `pasted` into `restoredText`; `pasted` stays as typed.
    void restorePasted(const tavrel::ProjectKey& key);

signals:
    void readyChanged();  // on every assignment
    void savedAsChanged();
    void errorChanged();
    void pastedChanged();
    void restoredTextChanged();
    void restoredCountChanged();
    void busyChanged();

private:
    void setReady(std::shared_ptr<const Ready> ready);
    void setSavedAs(std::optional<QString> name);
    void setRestoredText(const QString& text);
    void setRestoredCount(std::optional<int64_t> count);
    void setBusy(bool busy);
    void show(std::shared_ptr<const Ready> ready);

    std::shared_ptr<const Ready> ready_;
    std::optional<QString> savedAs_;
    std::optional<QString> error_;
    QString pasted_;
    QString restoredText_;
    std::optional<int64_t> restoredCount_;
    bool busy_ = false;
    uint64_t intake_ = 0;  // the ticket of the intake whose result is awaited
};

}  // namespace corvane
