#pragma once
// Puts the update engine and the banner's user driver together: the engine reports to the
// driver, which keeps background offers for the bar and hands the rest to the engine's own
// windows.
#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateBannerUserDriver.hpp"
#include "UpdateBannerKit/UpdateEngine.hpp"

#include <QObject>

#include <memory>

namespace corvane {

class UpdateBannerController : public QObject {
    Q_OBJECT
public:
    // The standard driver defaults to the engine's own windows.
    UpdateBannerController(bool startingUpdater, UpdateEngine::Config config, UpdateBanner& banner,
                           std::unique_ptr<UpdateUserDriver> standard = nullptr, QObject* parent = nullptr);
    ~UpdateBannerController() override;

    UpdateEngine& updater() const { return *updater_; }
    UpdateBannerUserDriver& userDriver() const { return *userDriver_; }

    // Starts the engine's schedule; a failure is logged and nothing else happens.
    void startUpdater();
    // A check the user asked for. The sender, if any, is ignored (menu actions pass themselves).
    void checkForUpdates(QObject* sender = nullptr);

private:
    std::unique_ptr<UpdateBannerUserDriver> userDriver_;
    std::unique_ptr<UpdateEngine> updater_;
};

}  // namespace corvane
