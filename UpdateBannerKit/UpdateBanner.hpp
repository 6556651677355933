#pragma once
// The update banner's model: the offer on show in a bar inside the application's window, the
// handler that hears the user's choice, the launcher badge and the announcement. Main thread.
#include "UpdateBannerKit/UpdateBannerLogic.hpp"

#include <QObject>
#include <QRect>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class UpdateBannerHost;

struct UpdateBannerOffer {
    QString appName;
    QString version;
    QString currentVersion;
    QString notes;
    std::optional<QUrl> notesURL;
    UpdateBannerStage stage = UpdateBannerStage::notDownloaded;

    bool hasNotes() const { return !notes.isEmpty() || notesURL.has_value(); }
    QList<UpdateBannerAction> actions() const { return UpdateBannerLogic::actions(stage, hasNotes()); }
    bool operator==(const UpdateBannerOffer&) const = default;
};

// The count on the application's launcher icon.
class BadgeSink {
public:
    virtual ~BadgeSink() = default;
    virtual std::optional<QString> current() const = 0;
    virtual void set(const QString& badge) = 0;
    virtual void clear() = 0;
};

// The launcher count of com.canonical.Unity.LauncherEntry, which docks and panels on Linux show.
// The signal can't be read back, so the current badge is the last one sent from here.
class LauncherEntryBadge final : public BadgeSink {
public:
    explicit LauncherEntryBadge(QString desktopFileName);
    std::optional<QString> current() const override { return current_; }
    void set(const QString& badge) override;
    void clear() override;

private:
    void send(qint64 count, bool visible);
    QString appUri_;
    std::optional<QString> current_;
};

class UpdateBanner : public QObject {
    Q_OBJECT
public:
    using Offer = UpdateBannerOffer;
    using Handler = std::function<void(UpdateBannerChoice)>;

    // The application's banner, made on first use and kept for the run.
    static UpdateBanner& shared();
    explicit UpdateBanner(QObject* parent = nullptr);
    ~UpdateBanner() override;

    const std::optional<Offer>& offer() const { return offer_; }
    std::optional<QRect> lastFrame() const { return lastFrame_; }
    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool on) { isEnabled_ = on; }
    bool attachesToWindows() const { return attachesToWindows_; }
    void setAttachesToWindows(bool on) { attachesToWindows_ = on; }
    bool usesDockBadge() const { return usesDockBadge_; }
    void setUsesDockBadge(bool on) { usesDockBadge_ = on; }
    bool badgeIsOurs() const { return badgeIsOurs_; }

    // Where the badge goes; the banner owns it. The default is the launcher entry.
    void setBadgeSink(std::unique_ptr<BadgeSink> sink);
    BadgeSink& badgeSink();
    // How a web page is opened (the default browser unless a test records it instead).
    void setUrlOpener(std::function<void(const QUrl&)> opener) { urlOpener_ = std::move(opener); }
    void openUrl(const QUrl& url) const;

    UpdateBannerHost& host();

    void present(const Offer& offer, Handler handler);
    void choose(UpdateBannerChoice choice);
    void setDockBadge();
    void clearDockBadge();
    void announce(const QString& text);
    const QString& lastAnnouncement() const { return lastAnnouncement_; }

    // A demonstration offer whose choice does nothing.
    void showcase(const QString& version, const QString& notes);

    static QString appDisplayName();
    static inline const QString ourBadge = QStringLiteral("1");

    // Drops the offer and its handler without calling it and takes the bar down; the engine
    // dismissed the installation.
    void withdraw();

signals:
    void offerChanged();
    void announced(const QString& text);

private:
    void setOffer(std::optional<Offer> offer);

    std::optional<Offer> offer_;
    bool isEnabled_ = true;
    bool attachesToWindows_ = true;
    Handler handler_;
    std::unique_ptr<UpdateBannerHost> host_;
    std::optional<QRect> lastFrame_;
    bool badgeIsOurs_ = false;
    bool usesDockBadge_ = true;
    std::unique_ptr<BadgeSink> badge_;
    std::function<void(const QUrl&)> urlOpener_;
    QString lastAnnouncement_;
};

}  // namespace corvane
