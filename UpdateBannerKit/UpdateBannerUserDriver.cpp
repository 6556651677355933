/*
 * Splits the engine's calls between the banner and the wrapped standard driver. An update routed
 * to the banner waits in held_ together with the engine's reply, until the user chooses, a newer
 * offer replaces it or the engine dismisses the installation. Choosing install also records the
 * banner's last frame, and the updater's own windows are then centred on it as the download,
 * extraction and ready stages begin. Other calls are forwarded unchanged, and the engine callbacks
 * defined here expect the main thread.
 */
#include "UpdateBannerKit/UpdateBannerUserDriver.hpp"

#include "UpdateBannerKit/UpdateBannerHost.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace corvane {

namespace {
// Only a debug check: Q_ASSERT drops out of release builds, and the call is not moved to another
// thread. Testing instance() first keeps a missing application from being dereferenced.
void onMainThread() {
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
}
}  // namespace

// The banner is borrowed and must outlive the driver. The standard driver is owned and must not be
// null, since calls go to it unchecked.
UpdateBannerUserDriver::UpdateBannerUserDriver(UpdateBanner& banner, std::unique_ptr<UpdateUserDriver> standard)
    : banner_(banner), standard_(std::move(standard)) {}

UpdateBannerUserDriver::~UpdateBannerUserDriver() = default;

UpdateBannerOffer UpdateBannerUserDriver::makeOffer(const UpdateItem& item, const UpdateState& state) {
    UpdateBannerOffer offer;
    offer.appName = UpdateBanner::appDisplayName();
    offer.version = item.displayVersion;
    offer.currentVersion = QCoreApplication::applicationVersion();
    offer.notes = UpdateBannerLogic::notesText(item.description, item.descriptionFormat);
    offer.notesURL = UpdateBannerLogic::safeNotesLink(item.releaseNotesLink);
    // The full notes link is tried only when the first is absent or refused, so an http first link
    // still gives way to an https second one.
    if (!offer.notesURL)
        offer.notesURL = UpdateBannerLogic::safeNotesLink(item.fullReleaseNotesLink);
    // A stage other than downloaded or installing counts as not downloaded.
    offer.stage = state.stage == UpdateState::downloaded ? UpdateBannerStage::downloaded
                  : state.stage == UpdateState::installing ? UpdateBannerStage::installing
                                                           : UpdateBannerStage::notDownloaded;
    return offer;
}

void UpdateBannerUserDriver::updateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) {
    onMainThread();
    // A banner that does not attach to windows needs no host, so it counts as having a place and
    // no window is looked up.
    const bool hasWindow = !banner_.attachesToWindows() || UpdateBannerHost::hostWindow() != nullptr;
    const UpdateBannerRoute route = UpdateBannerLogic::route(state.userInitiated, item.critical, item.informationOnly,
                                                             banner_.isEnabled(), hasWindow);
    if (route == UpdateBannerRoute::standard) {
        // Only an update found without the user asking sets the badge on this route.
        if (!state.userInitiated)
            banner_.setDockBadge();
        standard_->updateFound(item, state, std::move(reply));
        return;
    }
    // A newer offer replaces the one on show; the engine hears that the old one was dismissed
    // rather than waiting on it for good.
    if (held_) {
        // The reply is copied out and held_ emptied before the call, so an engine that calls back
        // in at once finds no old offer to answer twice.
        UpdateReply old = held_->reply;
        held_.reset();
        old(UpdateUserChoice::dismiss);
    }
    // Stored before presenting, so a choice reported during present() already finds its offer.
    held_ = Held{item, state, std::move(reply)};
    // The callback may outlive the driver; the guarded pointer then turns null and the choice is
    // ignored.
    QPointer<UpdateBannerUserDriver> self(this);
    banner_.present(makeOffer(item, state), [self](UpdateBannerChoice choice) {
        if (self)
            self->resolve(choice);
    });
}

void UpdateBannerUserDriver::resolve(UpdateBannerChoice choice) {
    onMainThread();
    if (!held_)
        return;
    // Taken out before acting on the choice, so a second choice, or one made from inside the
    // reply, stops at the check above.
    Held held = std::move(*held_);
    held_.reset();
    switch (choice) {
    case UpdateBannerChoice::install:
        // Recorded before replying, because the engine may start the download within the reply,
        // and downloadStarted needs the frame.
        installFrame_ = banner_.lastFrame();
        held.reply(UpdateUserChoice::install);
        break;
    case UpdateBannerChoice::later:
        installFrame_.reset();
        held.reply(UpdateUserChoice::dismiss);
        break;
    case UpdateBannerChoice::skip:
        installFrame_.reset();
        held.reply(UpdateUserChoice::skip);
        break;
    case UpdateBannerChoice::showFullWindow:
        installFrame_.reset();
        // The reply is handed over unanswered: from here the standard driver's window answers the
        // engine.
        standard_->updateFound(held.item, held.state, held.reply);
        if (standard_->implementsUpdateInFocus())
            standard_->updateInFocus();
        break;
    }
}

void UpdateBannerUserDriver::updateInFocus() {
    onMainThread();
    // With an offer on the bar, focusing means moving it to the full window, so the request goes
    // through the banner as a user choice.
    if (held_)
        banner_.choose(UpdateBannerChoice::showFullWindow);
    else if (standard_->implementsUpdateInFocus())
        standard_->updateInFocus();
}

void UpdateBannerUserDriver::installationDismissed() {
    onMainThread();
    if (held_) {
        // The engine has let go of this update: its reply is not answered.
        held_.reset();
        // held_ is already empty here, so a choice arriving during the withdrawal would answer
        // nothing.
        banner_.withdraw();
    }
    installFrame_.reset();
    banner_.clearDockBadge();
    standard_->installationDismissed();
}

// Does nothing unless the last choice was install. Callers forward to the standard driver first,
// so a window it opens in that call can be centred too.
void UpdateBannerUserDriver::centreOnInstallFrame() {
    if (installFrame_)
        UpdateBannerHost::centreUpdaterWindows(*installFrame_);
}

void UpdateBannerUserDriver::permissionRequest(std::function<void(bool)> reply) {
    onMainThread();
    standard_->permissionRequest(std::move(reply));
}
void UpdateBannerUserDriver::userCheckStarted(std::function<void()> cancel) {
    onMainThread();
    standard_->userCheckStarted(std::move(cancel));
}
void UpdateBannerUserDriver::releaseNotesDownloaded(const QString& notes) {
    onMainThread();
    standard_->releaseNotesDownloaded(notes);
}
void UpdateBannerUserDriver::releaseNotesFailed(const QString& error) {
    onMainThread();
    standard_->releaseNotesFailed(error);
}
void UpdateBannerUserDriver::updateNotFound(const QString& error, std::function<void()> acknowledge) {
    onMainThread();
    standard_->updateNotFound(error, std::move(acknowledge));
}
void UpdateBannerUserDriver::updaterError(const QString& error, std::function<void()> acknowledge) {
    onMainThread();
    standard_->updaterError(error, std::move(acknowledge));
}
void UpdateBannerUserDriver::downloadStarted(std::function<void()> cancel) {
    onMainThread();
    standard_->downloadStarted(std::move(cancel));
    centreOnInstallFrame();
}
void UpdateBannerUserDriver::downloadExpectedLength(quint64 length) {
    onMainThread();
    standard_->downloadExpectedLength(length);
}
// Progress calls do not centre: a window the user has moved stays put until the next stage begins.
void UpdateBannerUserDriver::downloadReceived(quint64 length) {
    onMainThread();
    standard_->downloadReceived(length);
}
void UpdateBannerUserDriver::extractionStarted() {
    onMainThread();
    standard_->extractionStarted();
    centreOnInstallFrame();
}
void UpdateBannerUserDriver::extractionProgress(double progress) {
    onMainThread();
    standard_->extractionProgress(progress);
}
void UpdateBannerUserDriver::readyToInstall(std::function<void(UpdateUserChoice)> reply) {
    onMainThread();
    standard_->readyToInstall(std::move(reply));
    centreOnInstallFrame();
}
void UpdateBannerUserDriver::installing(bool applicationTerminated, std::function<void()> retry) {
    onMainThread();
    standard_->installing(applicationTerminated, std::move(retry));
}
void UpdateBannerUserDriver::installedAndRelaunched(bool relaunched, std::function<void()> acknowledge) {
    onMainThread();
    standard_->installedAndRelaunched(relaunched, std::move(acknowledge));
}

}  // namespace corvane
