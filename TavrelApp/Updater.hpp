#pragma once
// The application's door to software updates: made once at launch, it starts the update
// engine's daily checks; "Check for Updates…" first asks the feed with one HEAD request and
// hands the check to the engine only when the feed answers, else shows an alert of its own.
#include "UpdateBannerKit/UpdateBannerController.hpp"

#include <QObject>

#include <functional>
#include <memory>

namespace corvane {

class Updater : public QObject {
    Q_OBJECT
public:
    enum class FeedStatus { reachable, missing, failed };
    Q_ENUM(FeedStatus)

    struct Options {
        UpdateEngine::Config engine;
        bool startingUpdater = true;
        UpdateBanner* banner = nullptr;                 // none: UpdateBanner::shared()
        std::unique_ptr<UpdateUserDriver> standard;     // none: the engine's own windows
        int probeTimeoutMs = 15000;
        // Shows an alert and returns when it is closed; none: a modal message box.
        std::function<void(const QString& title, const QString& message)> alert;
    };

    // Whether this build checks for updates at all (it needs a feed address and a key); without
    // it there is no updater and no "Check for Updates…" item.
    static bool isAvailable();
    // The application's one updater, made on first use; none when updates are built out.
    static Updater* shared();

    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    // A check the user asked for; ignored while the previous one is still probing the feed.
    void checkForUpdates();
    bool isChecking() const { return checking_; }
    UpdateBannerController& controller() const { return *controller_; }

    static FeedStatus statusForHttp(int status);
    static QString appDisplayName();
    static QString appVersion();

signals:
    void checkFinished(corvane::Updater::FeedStatus status);

private:
    void probeFeed(const QUrl& url);
    void finishCheck(FeedStatus status);
    void showUpdateAlert(const QString& title, const QString& message);

    std::unique_ptr<UpdateBannerController> controller_;
    QNetworkAccessManager* network_ = nullptr;
    int probeTimeoutMs_;
    QList<QSslCertificate> extraCaCertificates_;
    std::function<void(const QString&, const QString&)> alert_;
    bool checking_ = false;
};

}  // namespace corvane
