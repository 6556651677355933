#pragma once
// The update engine's own windows: small non-blocking dialogs for the permission question, an
// update found by the user's own check, "you're up to date", errors, the download's progress
// and the finished download. Each carries the updater-window property, so the bar never goes
// into one of them.
#include "UpdateBannerKit/UpdateUserDriver.hpp"

#include <QObject>
#include <QPointer>

class QProgressDialog;
class QWidget;

namespace corvane {

class StandardUserDriver final : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    explicit StandardUserDriver(QObject* parent = nullptr);
    ~StandardUserDriver() override;

    void permissionRequest(std::function<void(bool)> reply) override;
    void userCheckStarted(std::function<void()> cancel) override;
    void updateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) override;
    void releaseNotesDownloaded(const QString&) override {}
    void releaseNotesFailed(const QString&) override {}
    void updateNotFound(const QString& error, std::function<void()> acknowledge) override;
    void updaterError(const QString& error, std::function<void()> acknowledge) override;
    void downloadStarted(std::function<void()> cancel) override;
    void downloadExpectedLength(quint64 length) override;
    void downloadReceived(quint64 length) override;
    void extractionStarted() override {}
    void extractionProgress(double) override {}
    void readyToInstall(std::function<void(UpdateUserChoice)> reply) override;
    void installing(bool, std::function<void()>) override {}
    void installedAndRelaunched(bool, std::function<void()> acknowledge) override;
    bool implementsUpdateInFocus() const override { return true; }
    void updateInFocus() override;
    void installationDismissed() override;

private:
    void show(QWidget* window);
    QPointer<QWidget> found_;
    QPointer<QProgressDialog> progress_;
    QPointer<QWidget> ready_;
    quint64 expected_ = 0;
    quint64 received_ = 0;
};

}  // namespace corvane
