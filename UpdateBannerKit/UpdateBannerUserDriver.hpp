#pragma once
// The user driver the update engine talks to: an update that a scheduled check finds goes to
// the bar inside the application's window, and the driver holds the engine's reply until the
// user chooses there; everything else goes to the standard driver (the engine's own windows).
#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateUserDriver.hpp"

#include <QObject>

#include <memory>
#include <optional>

namespace corvane {

class UpdateBannerUserDriver final : public QObject, public UpdateUserDriver {
    Q_OBJECT
public:
    UpdateBannerUserDriver(UpdateBanner& banner, std::unique_ptr<UpdateUserDriver> standard);
    ~UpdateBannerUserDriver() override;

    UpdateBanner& banner() const { return banner_; }
    UpdateUserDriver& standard() const { return *standard_; }
    std::optional<QRect> installFrame() const { return installFrame_; }
    bool holdsOffer() const { return held_.has_value(); }

    void permissionRequest(std::function<void(bool)> reply) override;
    void userCheckStarted(std::function<void()> cancel) override;
    void updateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) override;
    void releaseNotesDownloaded(const QString& notes) override;
    void releaseNotesFailed(const QString& error) override;
    void updateNotFound(const QString& error, std::function<void()> acknowledge) override;
    void updaterError(const QString& error, std::function<void()> acknowledge) override;
    void downloadStarted(std::function<void()> cancel) override;
    void downloadExpectedLength(quint64 length) override;
    void downloadReceived(quint64 length) override;
    void extractionStarted() override;
    void extractionProgress(double progress) override;
    void readyToInstall(std::function<void(UpdateUserChoice)> reply) override;
    void installing(bool applicationTerminated, std::function<void()> retry) override;
    void installedAndRelaunched(bool relaunched, std::function<void()> acknowledge) override;
    bool implementsUpdateInFocus() const override { return true; }
    void updateInFocus() override;
    void installationDismissed() override;

    static UpdateBannerOffer makeOffer(const UpdateItem& item, const UpdateState& state);

private:
    struct Held {
        UpdateItem item;
        UpdateState state;
        UpdateReply reply;
    };
    void resolve(UpdateBannerChoice choice);
    void centreOnInstallFrame();

    UpdateBanner& banner_;
    std::unique_ptr<UpdateUserDriver> standard_;
    std::optional<QRect> installFrame_;
    std::optional<Held> held_;
};

}  // namespace corvane
