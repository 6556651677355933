#pragma once
// What the update engine hands to the user interface: the offered update, how far it has got,
// and the driver interface through which every step of a check, download and install is shown
// and answered. The engine calls a driver on the main thread only.
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// One update that the feed offers.
struct UpdateItem {
    QString version;         // dotted numbers, compared with the running version
    QString displayVersion;  // as the feed wants it shown
    std::optional<QString> description;
    std::optional<QString> descriptionFormat;
    std::optional<QUrl> releaseNotesLink;
    std::optional<QUrl> fullReleaseNotesLink;
    bool critical = false;
    bool informationOnly = false;
    QUrl downloadUrl;
    qint64 downloadLength = 0;
    QByteArray downloadSignature;  // raw Ed25519 signature of the file's bytes
};

struct UpdateState {
    enum Stage { notDownloaded = 0, downloaded = 1, installing = 2 };
    bool userInitiated = false;
    int stage = notDownloaded;
};

// The engine's reply to a found update.
enum class UpdateUserChoice { skip = 0, install = 1, dismiss = 2 };

// The answer to a found update. Copies share one answer: the first call wins, later ones do
// nothing, and a reply dropped unanswered answers dismiss, so the engine is never left waiting.
class UpdateReply {
public:
    UpdateReply() = default;
    explicit UpdateReply(std::function<void(UpdateUserChoice)> answer)
        : core_(std::make_shared<Core>(std::move(answer))) {}

    void operator()(UpdateUserChoice choice) const {
        if (core_)
            core_->answer(choice);
    }
    bool isAnswered() const { return !core_ || core_->answered; }
    bool sameAs(const UpdateReply& other) const { return core_ == other.core_; }

private:
    struct Core {
        explicit Core(std::function<void(UpdateUserChoice)> f) : fn(std::move(f)) {}
        ~Core() { answer(UpdateUserChoice::dismiss); }
        void answer(UpdateUserChoice choice) {
            if (answered)
                return;
            answered = true;
            auto f = std::move(fn);
            fn = nullptr;
            if (f)
                f(choice);
        }
        std::function<void(UpdateUserChoice)> fn;
        bool answered = false;
    };
    std::shared_ptr<Core> core_;
};

// The user-driver interface. The engine calls it on the main thread.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // Whether background checks may run; asked once, before the first one.
    virtual void permissionRequest(std::function<void(bool automaticChecks)> reply) = 0;
    virtual void userCheckStarted(std::function<void()> cancel) = 0;
    virtual void updateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) = 0;
    virtual void releaseNotesDownloaded(const QString& notes) = 0;
    virtual void releaseNotesFailed(const QString& error) = 0;
    virtual void updateNotFound(const QString& error, std::function<void()> acknowledge) = 0;
    virtual void updaterError(const QString& error, std::function<void()> acknowledge) = 0;
    virtual void downloadStarted(std::function<void()> cancel) = 0;
    virtual void downloadExpectedLength(quint64 length) = 0;
    virtual void downloadReceived(quint64 length) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double progress) = 0;
    virtual void readyToInstall(std::function<void(UpdateUserChoice)> reply) = 0;
    virtual void installing(bool applicationTerminated, std::function<void()> retry) = 0;
    virtual void installedAndRelaunched(bool relaunched, std::function<void()> acknowledge) = 0;

    // Bring the current update's window to the front. Optional: a driver that has no such
    // window says so, and callers skip it.
    virtual bool implementsUpdateInFocus() const { return false; }
    virtual void updateInFocus() {}
    // The engine is done with the current update's installation.
    virtual void installationDismissed() = 0;
};

}  // namespace corvane
