/*
 * Builds the banner's user driver and the update engine, owns both and passes start and check
 * requests on to the engine. The engine keeps reporting to the driver, so the driver is made first
 * and destroyed last.
 */
#include "UpdateBannerKit/UpdateBannerController.hpp"

#include "UpdateBannerKit/StandardUserDriver.hpp"

#include <QCoreApplication>
#include <QThread>

namespace corvane {

UpdateBannerController::UpdateBannerController(bool startingUpdater, UpdateEngine::Config config, UpdateBanner& banner,
                                               std::unique_ptr<UpdateUserDriver> standard, QObject* parent)
    : QObject(parent) {
    // A null driver is replaced here, before the banner's driver takes ownership of it.
    if (!standard)
        standard = std::make_unique<StandardUserDriver>();
    userDriver_ = std::make_unique<UpdateBannerUserDriver>(banner, std::move(standard));
    updater_ = std::make_unique<UpdateEngine>(std::move(config), *userDriver_);
    if (startingUpdater)
        startUpdater();
}

UpdateBannerController::~UpdateBannerController() {
    updater_.reset();  // before the driver it reports to
}

void UpdateBannerController::startUpdater() {
    QString error;
    if (!updater_->start(&error))
        qWarning("UpdateBannerController: the updater failed to start: %s", qPrintable(error));
}

void UpdateBannerController::checkForUpdates(QObject*) {
    // The assertion is compiled out of release builds, so callers must keep to the main thread
    // themselves.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    updater_->checkForUpdates();
}

}  // namespace corvane
