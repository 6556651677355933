/*
 * Puts a probe of the feed in front of a check the user asked for. checkForUpdates sets checking_,
 * probeFeed sends the request, statusForHttp sorts the answer, and finishCheck clears checking_,
 * emits checkFinished and either passes the check to controller_ or shows an alert. When the
 * engine has no feed address, the probe is skipped and the controller is asked directly.
 */
#include "TavrelApp/Updater.hpp"

#include "UpdateBannerKit/Ed25519.hpp"
#include "UpdateBannerKit/UpdateConfig.hpp"
#include "UpdateBannerKit/UpdateFetch.hpp"

#include <QApplication>
#include <QMessageBox>

namespace corvane {

bool Updater::isAvailable() { return updateconfig::enabled; }

Updater* Updater::shared() {
    if (!isAvailable())
        return nullptr;
    // The lambda runs on the first call only, so the application object must exist and its version
    // be set before then. qApp becomes the parent and owns the updater.
    static Updater* updater = [] {
        Options options;
        options.engine.feedUrl = QUrl(QString::fromUtf8(updateconfig::feedUrl));
        options.engine.publicKey = decodeBase64Exactly(updateconfig::publicKey, 32);
        options.engine.currentVersion = QCoreApplication::applicationVersion();
        return new Updater(std::move(options), qApp);
    }();
    return updater;
}

// The certificates are copied out before options.engine is moved into the controller. controller_
// is declared first, so building it in the initialiser list would run that move ahead of the copy;
// it is built in the body instead.
Updater::Updater(Options options, QObject* parent)
    : QObject(parent),
      network_(makeUpdateNetwork(this)),
      probeTimeoutMs_(options.probeTimeoutMs),
      extraCaCertificates_(options.engine.extraCaCertificates),
      alert_(std::move(options.alert)) {
    UpdateBanner& banner = options.banner ? *options.banner : UpdateBanner::shared();
    controller_ = std::make_unique<UpdateBannerController>(options.startingUpdater, std::move(options.engine), banner,
                                                           std::move(options.standard));
}

Updater::~Updater() = default;

void Updater::checkForUpdates() {
    if (checking_)
        return;
    const auto feed = controller_->updater().feedUrl();
    if (!feed) {
        controller_->checkForUpdates();
        return;
    }
    checking_ = true;
    probeFeed(*feed);
}

Updater::FeedStatus Updater::statusForHttp(int status) {
    // 405 and 501 mean the server answered but doesn't support HEAD, which says nothing against
    // the feed itself. So 405 gives reachable, 410 gives missing and 500 gives failed.
    if ((status >= 200 && status <= 299) || status == 405 || status == 501)
        return FeedStatus::reachable;
    if (status == 404 || status == 410)
        return FeedStatus::missing;
    return FeedStatus::failed;
}

void Updater::probeFeed(const QUrl& url) {
    UpdateFetch::Options options;
    options.method = "HEAD";
    options.maxBytes = 64 * 1024;
    options.deadlineMs = probeTimeoutMs_;
    options.extraCaCertificates = extraCaCertificates_;
    // A redirect counts only when it stays on the feed's host over https; elsewhere it proves nothing.
    options.allowRedirect = [](const QUrl& first, const QUrl& target) {
        return target.scheme() == u"https" && target.host().compare(first.host(), Qt::CaseInsensitive) == 0;
    };
    auto* fetch = new UpdateFetch(*network_, url, options, this);
    connect(fetch, &UpdateFetch::finished, this, [this, fetch](const FetchResult& result) {
        // Deletion waits for the event loop because the fetch is still emitting this signal.
        fetch->deleteLater();
        // The status code is read only for a real response; every other outcome counts as failed.
        finishCheck(result.kind == FetchResult::response ? statusForHttp(result.status) : FeedStatus::failed);
    });
}

void Updater::finishCheck(FeedStatus status) {
    // Cleared before the signal and the alert, so a slot, or the user while a modal box is open,
    // can start another check.
    checking_ = false;
    emit checkFinished(status);
    const QString name = appDisplayName();
    switch (status) {
    case FeedStatus::reachable:
        controller_->checkForUpdates();
        break;
    case FeedStatus::missing:
        // A feed that is gone says nothing about newer versions: not "You’re up to date".
        showUpdateAlert(tr("Couldn’t check for updates"),
                        tr("The update information isn’t available right now. Try again later."));
        break;
    case FeedStatus::failed: {
        QString message = tr("Check your internet connection and try again.");
        // The promise of automatic checks is added only while they are switched on.
        if (controller_->updater().automaticChecksEnabled())
            message += u' ' + tr("%1 also checks on its own about once a day.").arg(name);
        showUpdateAlert(tr("Couldn’t check for updates"), message);
        break;
    }
    }
}

QString Updater::appDisplayName() {
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    return name.isEmpty() ? tr("This app") : name;
}

QString Updater::appVersion() { return QCoreApplication::applicationVersion(); }

void Updater::showUpdateAlert(const QString& title, const QString& message) {
    if (alert_) {
        alert_(title, message);
        return;
    }
    // With no active window the parent is null and the box stands on its own.
    QWidget* parent = QApplication::activeWindow();
    if (parent)
        parent->activateWindow();
    QMessageBox box(QMessageBox::Information, appDisplayName(), title, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(message);
    box.addButton(tr("OK"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace corvane
