#pragma once
// Our own small update engine: it reads the signed feed over HTTPS on request and about once a
// day, offers the newest version above ours through a user driver, and on "install" downloads
// the file, checks its signature, saves it in the Downloads folder and shows it in the file
// manager. A downloaded file is never run: the user installs it the way they installed us.
#include "UpdateBannerKit/UpdateFetch.hpp"
#include "UpdateBannerKit/UpdateUserDriver.hpp"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTemporaryFile;

namespace corvane {

class UpdateEngine : public QObject {
    Q_OBJECT
public:
    struct Config {
        QUrl feedUrl;                       // https; the signature is at the same address + ".sig"
        QByteArray publicKey;               // raw 32-byte Ed25519 key
        QString currentVersion;             // dotted numbers
        QList<QSslCertificate> extraCaCertificates;
        std::shared_ptr<QSettings> settings;  // none: the application's settings
        std::function<QDateTime()> now;       // none: the system clock
        QString downloadsFolder;              // empty: the user's Downloads folder
        std::function<void(const QString& path)> reveal;  // none: the file manager
        int launchDelayMs = 60 * 1000;
        int tickMs = 60 * 60 * 1000;
    };

    static constexpr qint64 checkIntervalSeconds = 24 * 60 * 60;

    UpdateEngine(Config config, UpdateUserDriver& driver, QObject* parent = nullptr);
    ~UpdateEngine() override;

    // Checks the configuration and starts the schedule of background checks.
    bool start(QString* error);
    bool isStarted() const { return started_; }
    // A check the user asked for; while an offer waits for an answer it brings it forward.
    void checkForUpdates();
    // Runs a background check when one is due (the schedule's timer calls it).
    void backgroundTick();
    std::optional<QUrl> feedUrl() const;
    // Whether the user allowed background checks (false until asked).
    bool automaticChecksEnabled() const;
    bool isIdle() const { return phase_ == Phase::idle; }

    // The file manager shows the file, or failing that its folder opens.
    static void revealInFileManager(const QString& path);

signals:
    void idle();

private:
    enum class Phase { idle, askingPermission, checking, awaitingReply, downloading, awaitingInstall };

    void check(bool userInitiated);
    void feedArrived(bool userInitiated, const FetchResult& feed);
    void signatureArrived(bool userInitiated, const QByteArray& feed, const FetchResult& signature);
    void checkFailed(bool userInitiated, const QString& message);
    void answered(quint64 generation, const UpdateItem& item, UpdateUserChoice choice);
    void download(const UpdateItem& item);
    void downloadFinished(const UpdateItem& item, const FetchResult& result);
    void downloadFailed(const QString& message);
    void installAnswered(quint64 generation, const QString& path, UpdateUserChoice choice);
    void setPhase(Phase phase);
    QSettings& settings();
    QDateTime now() const;
    QString checkErrorText(const FetchResult& result) const;

    Config config_;
    UpdateUserDriver& driver_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer schedule_;
    bool started_ = false;
    Phase phase_ = Phase::idle;
    quint64 generation_ = 0;
    QPointer<UpdateFetch> fetch_;
    std::unique_ptr<QTemporaryFile> partial_;
    qint64 written_ = 0;
    bool writeFailed_ = false;
};

}  // namespace corvane
