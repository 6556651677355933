/*
 * Takes an update from a scheduled or requested check to a verified file on disk, as a state
 * machine over phase_. A check fetches the feed, then its signature, and offers the newest item to
 * the driver; the driver's answer starts the download, and a second answer decides whether the
 * saved file is shown. The stages wait on an UpdateFetch or a driver callback, and generation_
 * lets those callbacks tell whether their stage is still current. If no permission question comes
 * first, a fresh engine counts 1 for the check, 2 for the offer, 3 for the download and 4 for the
 * finished file.
 */
#include "UpdateBannerKit/UpdateEngine.hpp"

#include "UpdateBannerKit/Ed25519.hpp"
#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateFeed.hpp"
#include "UpdateBannerKit/UpdateTexts.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace corvane {

namespace {
// Has three states: absent means the user was never asked, and either stored value means the
// question is settled.
const QString automaticKey = QStringLiteral("updates/automaticChecks");
// Written only after a feed was verified and parsed, so a failed check is due again at the next
// tick.
const QString lastCheckKey = QStringLiteral("updates/lastCheck");
// Holds a single version; skipping another one replaces it.
const QString skippedKey = QStringLiteral("updates/skippedVersion");

// A file name from the download's address that can't leave the folder or hide in it.
QString downloadName(const QUrl& url) {
    QString name = QFileInfo(url.path()).fileName();
    // Control characters go before the dots are stripped, because one in front of a dot would
    // otherwise shield it from the loop below.
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c == u'/' || c == u'\\'; });
    // ".hidden.tar.gz" becomes "hidden.tar.gz", and ".." becomes empty and takes the fallback
    // name.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Corvane-update");
    // Cut to 200 UTF-16 units, which leaves room for a number such as " (2)" to be added later.
    return name.left(200);
}
}  // namespace

UpdateEngine::UpdateEngine(Config config, UpdateUserDriver& driver, QObject* parent)
    : QObject(parent), config_(std::move(config)), driver_(driver), network_(makeUpdateNetwork(this)) {
    schedule_.setSingleShot(true);
    // Single-shot and restarted after each tick, so the first wait can differ from the rest: with
    // the default settings ticks come about 1 minute after the start, then hourly.
    connect(&schedule_, &QTimer::timeout, this, [this] {
        backgroundTick();
        schedule_.start(config_.tickMs);
    });
}

UpdateEngine::~UpdateEngine() {
    // The fetch has to go here, while the members still exist: its data callback writes to
    // partial_, and as a child object it would otherwise outlive them until the QObject destructor
    // runs.
    ++generation_;  // replies that come after this are stale
    delete fetch_.data();
}

// Creates the store on first use. A default QSettings takes the application's organisation and
// name at that moment, so they must be set before the first call.
QSettings& UpdateEngine::settings() {
    if (!config_.settings)
        config_.settings = std::make_shared<QSettings>();
    return *config_.settings;
}

QDateTime UpdateEngine::now() const {
    return config_.now ? config_.now() : QDateTime::currentDateTimeUtc();
}

std::optional<QUrl> UpdateEngine::feedUrl() const {
    if (config_.feedUrl.isEmpty())
        return std::nullopt;
    return config_.feedUrl;
}

bool UpdateEngine::automaticChecksEnabled() const {
    // settings() isn't const because it may create the store; the cast lets this query use it.
    auto& self = const_cast<UpdateEngine&>(*this);
    return self.settings().value(automaticKey, false).toBool();
}

bool UpdateEngine::start(QString* error) {
    auto fail = [error](const char* why) {
        if (error)
            *error = QString::fromUtf8(why);
        return false;
    };
    if (!UpdateFetch::isHttpsUrl(config_.feedUrl))
        return fail("the update feed address is not an https address");
    // Raw bytes are expected: the same key as Base64 text would be 44 characters long and is
    // refused.
    if (config_.publicKey.size() != 32)
        return fail("the update feed's public key is not a 32-byte Ed25519 key");
    // A second call leaves the running schedule as it is and still reports success.
    if (!started_) {
        started_ = true;
        schedule_.start(config_.launchDelayMs);
    }
    return true;
}

void UpdateEngine::setPhase(Phase phase) {
    // Stored before the signal, so a slot connected to idle() already sees isIdle() as true.
    phase_ = phase;
    if (phase == Phase::idle)
        emit idle();
}

void UpdateEngine::checkForUpdates() {
    // Only an idle engine starts a new check. During an offer, a download or a finished download
    // the existing window is brought forward, if the driver can do that; a running check or an
    // open permission question makes the request a no-op.
    switch (phase_) {
    case Phase::awaitingReply:
    case Phase::downloading:
    case Phase::awaitingInstall:
        if (driver_.implementsUpdateInFocus())
            driver_.updateInFocus();
        return;
    case Phase::checking:
    case Phase::askingPermission:
        return;
    case Phase::idle:
        check(true);
        return;
    }
}

void UpdateEngine::backgroundTick() {
    if (!started_ || phase_ != Phase::idle)
        return;
    const QDateTime last = settings().value(lastCheckKey).toDateTime();
    // With the last check 23 hours ago, 82800 < 86400 and the tick does nothing; from 24 hours on
    // it goes ahead. Ticks can be far more frequent than checks because this line decides.
    if (last.isValid() && last.secsTo(now()) < checkIntervalSeconds)
        return;
    // The permission question comes when the first background check is due, not at launch. The
    // phase stays askingPermission until the driver answers, which holds off both later ticks and
    // requested checks.
    if (!settings().contains(automaticKey)) {
        setPhase(Phase::askingPermission);
        const quint64 generation = ++generation_;
        QPointer<UpdateEngine> self(this);
        driver_.permissionRequest([self, generation](bool automatic) {
            if (!self || self->generation_ != generation || self->phase_ != Phase::askingPermission)
                return;
            // A "no" is stored as well, so contains() is true next time and the question isn't
            // repeated.
            self->settings().setValue(automaticKey, automatic);
            self->setPhase(Phase::idle);
            if (automatic)
                self->check(false);
        });
        return;
    }
    if (settings().value(automaticKey).toBool())
        check(false);
}

void UpdateEngine::check(bool userInitiated) {
    setPhase(Phase::checking);
    // Taken by the cancel callback and by the fetch's handler; whichever comes after the number
    // has moved on does nothing.
    const quint64 generation = ++generation_;
    if (userInitiated) {
        QPointer<UpdateEngine> self(this);
        driver_.userCheckStarted([self, generation] {
            if (!self || self->generation_ != generation || self->phase_ != Phase::checking)
                return;
            // Deleting the fetch emits no finished signal, so the cancel has to return the engine
            // to idle itself. Raising the number first makes a second cancel, or a late result,
            // stale.
            ++self->generation_;
            delete self->fetch_.data();
            self->setPhase(Phase::idle);
        });
    }
    UpdateFetch::Options options;
    options.maxBytes = UpdateFeed::maxFeedBytes;
    options.allowRedirect = &UpdateFetch::sameOrigin;
    options.extraCaCertificates = config_.extraCaCertificates;
    options.deadlineMs = 60 * 1000;
    fetch_ = new UpdateFetch(*network_, config_.feedUrl, options, this);
    // Connecting after construction is early enough, because UpdateFetch sends from the event
    // loop.
    connect(fetch_, &UpdateFetch::finished, this, [this, userInitiated, generation](const FetchResult& result) {
        // The fetch is still inside its own signal here, so it can't be deleted directly. It is
        // released even when its result is stale.
        sender()->deleteLater();
        if (generation_ == generation)
            feedArrived(userInitiated, result);
    });
}

QString UpdateEngine::checkErrorText(const FetchResult& result) const {
    // Also used for failed downloads. Timeouts, network errors and cancellations reach the default
    // case, which passes on the fetch's own error text.
    switch (result.kind) {
    case FetchResult::tooLarge:
        return updateText(u"The update information is too large.");
    case FetchResult::redirectRefused:
    case FetchResult::refused:
        return updateText(u"The update server redirected to an address that isn’t allowed.");
    case FetchResult::response:
        return updateText(u"The update information isn’t available right now. Try again later.");
    default:
        return updateText(u"Couldn’t reach the update server: %@", {result.error});
    }
}

void UpdateEngine::feedArrived(bool userInitiated, const FetchResult& feed) {
    if (!feed.isSuccess()) {
        checkFailed(userInitiated, checkErrorText(feed));
        return;
    }
    // The number is reused, not raised: the phase is still checking, and the cancel callback
    // handed out in check() must keep working during the signature fetch.
    const quint64 generation = generation_;
    UpdateFetch::Options options;
    options.maxBytes = UpdateFeed::maxSignatureBytes;
    options.allowRedirect = &UpdateFetch::sameOrigin;
    options.extraCaCertificates = config_.extraCaCertificates;
    options.deadlineMs = 60 * 1000;
    QUrl signatureUrl = config_.feedUrl;
    // Only the path grows, so "/updates/feed.json" becomes "/updates/feed.json.sig" and a query
    // stays where it was.
    signatureUrl.setPath(signatureUrl.path() + QStringLiteral(".sig"));
    fetch_ = new UpdateFetch(*network_, signatureUrl, options, this);
    // Kept for the next handler, since the signature covers these exact bytes and not a parsed or
    // rewritten form.
    const QByteArray body = feed.body;
    connect(fetch_, &UpdateFetch::finished, this,
            [this, userInitiated, generation, body](const FetchResult& result) {
                sender()->deleteLater();
                if (generation_ == generation)
                    signatureArrived(userInitiated, body, result);
            });
}

void UpdateEngine::signatureArrived(bool userInitiated, const QByteArray& feed, const FetchResult& signature) {
    // A 404 or 410 says that there is no signature, so it goes on and is reported as a signing
    // error. Other failures, such as a 503, are reported as the server being unavailable.
    if (signature.kind != FetchResult::response || (!signature.isSuccess() && signature.status != 404 && signature.status != 410)) {
        checkFailed(userInitiated, checkErrorText(signature));
        return;
    }
    // Nothing of the feed is read before its signature holds over its exact bytes.
    const QByteArray raw = signature.isSuccess() ? decodeBase64Exactly(signature.body, 64) : QByteArray();
    if (raw.isEmpty() || !verifyEd25519(config_.publicKey, feed, raw)) {
        checkFailed(userInitiated, updateText(u"The update information isn’t signed correctly."));
        return;
    }
    auto parsed = UpdateFeed::parse(feed);
    if (auto* error = std::get_if<QString>(&parsed)) {
        checkFailed(userInitiated, *error);
        return;
    }
    // Recorded only now, and also when nothing newer turns up, so the next background check waits
    // a full interval.
    settings().setValue(lastCheckKey, now());
    const auto& items = std::get<QList<UpdateItem>>(parsed);
    std::optional<QString> skipped;
    // A skip holds for background checks only; a user who asks is offered the skipped version
    // again.
    if (!userInitiated && settings().contains(skippedKey))
        skipped = settings().value(skippedKey).toString();
    const auto found = UpdateFeed::newest(items, config_.currentVersion, skipped);
    if (!found) {
        // The engine is idle before the driver is told, so the message can stay open without
        // blocking the next check.
        setPhase(Phase::idle);
        if (userInitiated)
            driver_.updateNotFound(updateText(u"%@ %@ is the newest version.",
                                              {UpdateBanner::appDisplayName(), config_.currentVersion}),
                                   [] {});
        return;
    }
    setPhase(Phase::awaitingReply);
    // Raising the number ends the cancel callback from check(): from here on only the offer's
    // reply counts.
    const quint64 generation = ++generation_;
    QPointer<UpdateEngine> self(this);
    const UpdateItem item = *found;
    driver_.updateFound(item, UpdateState{userInitiated, UpdateState::notDownloaded},
                        UpdateReply([self, generation, item](UpdateUserChoice choice) {
                            if (self)
                                self->answered(generation, item, choice);
                        }));
}

void UpdateEngine::checkFailed(bool userInitiated, const QString& message) {
    // Only a check the user started shows an error; a background failure goes to the log.
    setPhase(Phase::idle);
    if (userInitiated)
        driver_.updaterError(message, [] {});
    else
        qWarning("Update check failed: %s", qPrintable(message));
}

void UpdateEngine::answered(quint64 generation, const UpdateItem& item, UpdateUserChoice choice) {
    // Accepts one answer per offer: the first moves the phase on, and a reply kept from an earlier
    // offer carries an older number.
    if (generation != generation_ || phase_ != Phase::awaitingReply)
        return;
    switch (choice) {
    case UpdateUserChoice::skip:
        settings().setValue(skippedKey, item.version);
        setPhase(Phase::idle);
        break;
    case UpdateUserChoice::dismiss:
        setPhase(Phase::idle);
        break;
    case UpdateUserChoice::install:
        // There is nothing to fetch for such an item, so "install" just closes the driver's
        // window.
        if (item.informationOnly || !item.downloadUrl.isValid()) {
            setPhase(Phase::idle);
            driver_.installationDismissed();
            return;
        }
        download(item);
        break;
    }
}

void UpdateEngine::download(const UpdateItem& item) {
    setPhase(Phase::downloading);
    const quint64 generation = ++generation_;
    QString folder = config_.downloadsFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    // Created in the target folder itself, so the final step is a rename within one directory. The
    // XXXXXX is replaced to make the name unique, and the file is removed with its object until
    // auto-removal is switched off.
    partial_ = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral(".corvane-update-XXXXXX.part")));
    if (!partial_->open()) {
        const QString why = partial_->errorString();
        partial_.reset();
        downloadFailed(updateText(u"The download couldn’t be saved: %@", {why}));
        return;
    }
    written_ = 0;
    writeFailed_ = false;

    QPointer<UpdateEngine> self(this);
    driver_.downloadStarted([self, generation] {
        if (!self || self->generation_ != generation || self->phase_ != Phase::downloading)
            return;
        // The order matters: the number makes late results stale, the fetch goes before the file
        // its callback writes to, and resetting partial_ deletes what was saved so far.
        ++self->generation_;
        delete self->fetch_.data();
        self->partial_.reset();
        self->setPhase(Phase::idle);
        self->driver_.installationDismissed();
    });
    driver_.downloadExpectedLength(static_cast<quint64>(item.downloadLength));

    UpdateFetch::Options options;
    options.maxBytes = item.downloadLength;  // never more than the feed announced
    // The signature decides what the file is, so the download may come from any https host.
    options.allowRedirect = [](const QUrl&, const QUrl& target) { return UpdateFetch::isHttpsUrl(target); };
    options.extraCaCertificates = config_.extraCaCertificates;
    options.onData = [this](const QByteArray& chunk) {
        // Returning false makes the fetch finish as cancelled; writeFailed_ keeps the real cause
        // for downloadFinished.
        if (partial_->write(chunk) != chunk.size()) {
            writeFailed_ = true;
            return false;
        }
        written_ += chunk.size();
        driver_.downloadReceived(static_cast<quint64>(chunk.size()));
        return true;
    };
    fetch_ = new UpdateFetch(*network_, item.downloadUrl, options, this);
    connect(fetch_, &UpdateFetch::finished, this, [this, generation, item](const FetchResult& result) {
        sender()->deleteLater();
        if (generation_ == generation)
            downloadFinished(item, result);
    });
}

void UpdateEngine::downloadFinished(const UpdateItem& item, const FetchResult& result) {
    // Comes before the result is examined, because a failed write arrives as a plain cancellation
    // and would get the wrong message.
    if (writeFailed_) {
        downloadFailed(updateText(u"The download couldn’t be saved: %@", {partial_->errorString()}));
        return;
    }
    if (result.kind == FetchResult::tooLarge) {
        downloadFailed(updateText(u"The download is larger than announced, so it was stopped."));
        return;
    }
    if (!result.isSuccess()) {
        downloadFailed(checkErrorText(result));
        return;
    }
    // Too many bytes already stopped the fetch, so a different count here means too few: 900 of an
    // announced 1000, say. The flush is needed because the mapping below sees the file and not
    // QFile's write buffer.
    if (written_ != item.downloadLength || !partial_->flush()) {
        downloadFailed(updateText(u"The download is shorter than announced, so it was deleted."));
        return;
    }
    // Mapping lets a file of up to 4 GiB be verified without reading it into a buffer. A null
    // mapping is treated like a bad signature, so the file is dropped.
    const uchar* bytes = partial_->map(0, written_);
    const bool good = bytes && verifyEd25519(config_.publicKey,
                                             QByteArrayView(reinterpret_cast<const char*>(bytes), written_),
                                             item.downloadSignature);
    if (bytes)
        partial_->unmap(const_cast<uchar*>(bytes));
    if (!good) {
        downloadFailed(updateText(u"The download isn’t signed correctly, so it was deleted."));
        return;
    }
    // Never over an existing file: "name (2).ext" and so on.
    const QFileInfo partialInfo(partial_->fileName());
    // After redirects the name comes from the address that really served the file.
    const QString name = downloadName(result.finalUrl.isValid() ? result.finalUrl : item.downloadUrl);
    const QFileInfo nameInfo(name);
    // Only the last suffix is split off: "app-1.4.tar.gz" gives "app-1.4.tar" and "gz", so the
    // second copy becomes "app-1.4.tar (2).gz".
    const QString base = nameInfo.completeBaseName(), suffix = nameInfo.suffix();
    QString target;
    partial_->close();
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? name
                                         : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix.isEmpty() ? QString() : u'.' + suffix);
        const QString path = partialInfo.dir().filePath(candidate);
        if (QFile::exists(path))
            continue;
        // QFile::rename refuses an existing target, so a file that appears after the check above
        // isn't overwritten; the loop moves on to the next number, up to 999.
        if (QFile::rename(partial_->fileName(), path)) {
            target = path;
            break;
        }
    }
    if (target.isEmpty()) {
        downloadFailed(updateText(u"The download couldn’t be saved: %@", {partial_->errorString()}));
        return;
    }
    // The file now has its final name and belongs to the user, so the temporary object must not
    // remove anything when it goes.
    partial_->setAutoRemove(false);
    partial_.reset();

    setPhase(Phase::awaitingInstall);
    const quint64 generation = ++generation_;
    QPointer<UpdateEngine> self(this);
    driver_.readyToInstall([self, generation, target](UpdateUserChoice choice) {
        if (self)
            self->installAnswered(generation, target, choice);
    });
}

void UpdateEngine::installAnswered(quint64 generation, const QString& path, UpdateUserChoice choice) {
    // The first answer sets the phase to idle, which makes a repeated one a no-op.
    if (generation != generation_ || phase_ != Phase::awaitingInstall)
        return;
    // With any other choice the verified file still stays in the folder; it just isn't shown.
    if (choice == UpdateUserChoice::install) {
        if (config_.reveal)
            config_.reveal(path);
        else
            revealInFileManager(path);
    }
    setPhase(Phase::idle);
    driver_.installationDismissed();
}

// Common end of failed downloads. The raised number disarms the cancel callback given to
// downloadStarted, and the driver gets the error before the dismissal.
void UpdateEngine::downloadFailed(const QString& message) {
    ++generation_;
    partial_.reset();  // removes the partial file
    setPhase(Phase::idle);
    driver_.updaterError(message, [] {});
    driver_.installationDismissed();
}

void UpdateEngine::revealInFileManager(const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup ID, hence the second string.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the caller for up to 5 seconds. An error reply or a timeout leads to opening the
    // folder instead.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace corvane
