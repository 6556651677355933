/*
 * Holds one update offer at a time and carries it from presentation to the user's answer.
 * Presenting stores the offer and its handler, then, as the settings allow, sets the launcher
 * badge, puts the bar into a window through the host and raises an accessibility alert. Choosing
 * and withdrawing both take all of that down again, but only choosing calls the handler. The badge
 * goes through a replaceable sink, by default one that broadcasts the count on the session bus.
 */
#include "UpdateBannerKit/UpdateBanner.hpp"

#include "UpdateBannerKit/UpdateBannerHost.hpp"
#include "UpdateBannerKit/UpdateBannerView.hpp"
#include "UpdateBannerKit/UpdateTexts.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

namespace corvane {

LauncherEntryBadge::LauncherEntryBadge(QString desktopFileName) {
    if (desktopFileName.isEmpty())
        desktopFileName = QStringLiteral("corvane");
    if (!desktopFileName.endsWith(u".desktop"))
        desktopFileName += u".desktop";
    appUri_ = QStringLiteral("application://") + desktopFileName;
}

void LauncherEntryBadge::send(qint64 count, bool visible) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/corvane"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), count);
    properties.insert(QStringLiteral("count-visible"), visible);
    signal << appUri_ << properties;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the signal is dropped, yet the callers still update current_, so the
    // badge logic runs the same way.
    if (bus.isConnected())
        bus.send(signal);
}

void LauncherEntryBadge::set(const QString& badge) {
    bool ok = false;
    const qint64 count = badge.toLongLong(&ok);
    // "1" sends a visible count of 1. Text that is not a number sends a hidden 0, while current_
    // still keeps the text.
    send(ok ? count : 0, ok);
    current_ = badge;
}

void LauncherEntryBadge::clear() {
    send(0, false);
    current_.reset();
}

UpdateBanner& UpdateBanner::shared() {
    // The first call must come after the application object exists: qApp becomes the parent and
    // deletes the banner with it, so the reference must not outlive qApp.
    static UpdateBanner* banner = new UpdateBanner(qApp);
    return *banner;
}

UpdateBanner::UpdateBanner(QObject* parent) : QObject(parent) {
    // Windows activated from now on are remembered front to back.
    UpdateBannerHost::trackWindows();
}

UpdateBanner::~UpdateBanner() {
    if (host_)
        host_->teardown();
}

void UpdateBanner::setBadgeSink(std::unique_ptr<BadgeSink> sink) { badge_ = std::move(sink); }

BadgeSink& UpdateBanner::badgeSink() {
    if (!badge_)
        badge_ = std::make_unique<LauncherEntryBadge>(QGuiApplication::desktopFileName());
    return *badge_;
}

void UpdateBanner::openUrl(const QUrl& url) const {
    if (urlOpener_)
        urlOpener_(url);
    else
        QDesktopServices::openUrl(url);
}

UpdateBannerHost& UpdateBanner::host() {
    if (!host_)
        host_ = std::make_unique<UpdateBannerHost>(*this);
    return *host_;
}

void UpdateBanner::setOffer(std::optional<Offer> offer) {
    // Presenting an equal offer again emits no offerChanged, though present() still replaces the
    // handler and rebuilds the bar.
    if (offer_ == offer)
        return;
    offer_ = std::move(offer);
    emit offerChanged();
}

void UpdateBanner::present(const Offer& offer, Handler handler) {
    setOffer(offer);
    handler_ = std::move(handler);
    setDockBadge();
    if (attachesToWindows_) {
        UpdateBannerHost& h = host();
        // Removes the bar of an earlier offer, so a second call never leaves two. If no window
        // qualifies now, the observation started next lets the host attach the bar when one turns
        // up.
        h.detach();
        h.observeWindows();
        if (QWidget* window = UpdateBannerHost::hostWindow())
            h.attach(window);
    }
    if (usesDockBadge_)
        announce(updateText(u"%@ %@ is available. The update bar is at the top of the window.",
                            {offer.appName, offer.version}));
}

void UpdateBanner::choose(UpdateBannerChoice choice) {
    // Taken out first and called last, when the old offer is fully cleared, so the handler may
    // present a new offer without it being wiped here. A second choice finds no handler and calls
    // nothing.
    Handler kept = std::move(handler_);
    handler_ = nullptr;
    QWidget* window = host_ ? host_->window() : nullptr;
    if (!window)
        window = UpdateBannerHost::hostWindow();
    // Has to be read before teardown, which makes the host forget its window.
    lastFrame_ = window ? std::optional<QRect>(window->frameGeometry()) : std::nullopt;
    setOffer(std::nullopt);
    host().teardown();
    clearDockBadge();
    if (kept)
        kept(choice);
}

void UpdateBanner::withdraw() {
    handler_ = nullptr;
    // With no offer left, a reattachment the host has already queued does nothing when it fires.
    setOffer(std::nullopt);
    host().teardown();
    clearDockBadge();
}

void UpdateBanner::setDockBadge() {
    if (!usesDockBadge_)
        return;
    BadgeSink& sink = badgeSink();
    // No badge, an empty one or our own "1" gives "1"; a "3" from elsewhere stays and is not
    // marked as ours.
    if (const auto badge = UpdateBannerLogic::badgeToSet(sink.current(), ourBadge)) {
        sink.set(*badge);
        badgeIsOurs_ = true;
    }
}

void UpdateBanner::clearDockBadge() {
    if (!usesDockBadge_)
        return;
    BadgeSink& sink = badgeSink();
    // Clears only a badge that we set and that still reads "1", so a count set later by someone
    // else survives.
    if (UpdateBannerLogic::mayClearBadge(sink.current(), ourBadge, badgeIsOurs_))
        sink.clear();
    badgeIsOurs_ = false;
}

void UpdateBanner::announce(const QString& text) {
    lastAnnouncement_ = text;
    // Screen readers hear an alert raised on the bar, with the text as its description.
    QWidget* target = host_ ? host_->bar() : nullptr;
    // Without a bar the active window carries the alert; with neither, only the signal goes out.
    if (!target)
        target = QApplication::activeWindow();
    if (target) {
        target->setAccessibleDescription(text);
        QAccessibleEvent event(target, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
    emit announced(text);
}

void UpdateBanner::showcase(const QString& version, const QString& notes) {
    QString current = QCoreApplication::applicationVersion();
    if (current.isEmpty())
        current = QStringLiteral("1.0");
    present(Offer{appDisplayName(), version, current, notes, std::nullopt, UpdateBannerStage::notDownloaded},
            [](UpdateBannerChoice) {});
}

QString UpdateBanner::appDisplayName() {
    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name;
}

}  // namespace corvane
