/*
 * Lets a test play the user's part: no question is answered on its own, and the callbacks a test
 * needs are stored until it calls them. Most calls leave their name in one ordered list, while
 * offers, errors and lengths go into separate fields, so sequence and content can be checked
 * apart. The badge class is independent of the driver and keeps its state in a plain public value.
 */
#pragma once
// A user driver that records every call and keeps what it was handed, and a launcher badge
// that anyone can change, as docks let other programs do.
#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateUserDriver.hpp"

#include <QStringList>

#include <deque>

namespace corvane::test {

class FakeBadge final : public BadgeSink {
public:
    // No value means no badge is shown. A test can write here directly, past set() and clear(), to
    // act as another program.
    std::optional<QString> value;
    std::optional<QString> current() const override { return value; }
    void set(const QString& badge) override { value = badge; }
    void clear() override { value.reset(); }
};

class RecordingDriver : public UpdateUserDriver {
public:
    struct Found {
        UpdateItem item;
        UpdateState state;
        UpdateReply reply;
    };
    QStringList calls;
    // Adding to the end of a deque leaves references to its elements valid, so a reply may run
    // from back() even if it leads to a new offer.
    std::deque<Found> found;
    // Empty until the engine asks; a later question replaces the earlier callback.
    std::function<void(bool)> permissionReply;
    std::function<void(UpdateUserChoice)> readyReply;
    QStringList errors;
    QList<quint64> received;
    quint64 expectedLength = 0;
    std::function<void()> cancelDownload;

    void permissionRequest(std::function<void(bool)> reply) override {
        calls << QStringLiteral("permissionRequest");
        permissionReply = std::move(reply);
    }
    void userCheckStarted(std::function<void()>) override { calls << QStringLiteral("userCheckStarted"); }
    void updateFound(const UpdateItem& item, const UpdateState& state, UpdateReply reply) override {
        calls << QStringLiteral("updateFound");
        found.push_back({item, state, std::move(reply)});
    }
    void releaseNotesDownloaded(const QString&) override { calls << QStringLiteral("releaseNotesDownloaded"); }
    void releaseNotesFailed(const QString&) override { calls << QStringLiteral("releaseNotesFailed"); }
    void updateNotFound(const QString& error, std::function<void()>) override {
        calls << QStringLiteral("updateNotFound");
        // A check without a result also lands in errors, so an entry there does not by itself mean
        // a failure; calls tells the two apart.
        errors << error;
    }
    void updaterError(const QString& error, std::function<void()>) override {
        calls << QStringLiteral("updaterError");
        errors << error;
    }
    void downloadStarted(std::function<void()> cancel) override {
        calls << QStringLiteral("downloadStarted");
        cancelDownload = std::move(cancel);
    }
    // Lengths are stored without an entry in calls, so download progress never disturbs a check of
    // the last call.
    void downloadExpectedLength(quint64 length) override { expectedLength = length; }
    void downloadReceived(quint64 length) override { received << length; }
    void extractionStarted() override { calls << QStringLiteral("extractionStarted"); }
    void extractionProgress(double) override { calls << QStringLiteral("extractionProgress"); }
    void readyToInstall(std::function<void(UpdateUserChoice)> reply) override {
        calls << QStringLiteral("readyToInstall");
        readyReply = std::move(reply);
    }
    void installing(bool, std::function<void()>) override { calls << QStringLiteral("installing"); }
    void installedAndRelaunched(bool, std::function<void()>) override { calls << QStringLiteral("installedAndRelaunched"); }
    // With true, a second user check during a waiting offer reaches updateInFocus(), which the
    // background test relies on.
    bool implementsUpdateInFocus() const override { return true; }
    void updateInFocus() override { calls << QStringLiteral("updateInFocus"); }
    void installationDismissed() override { calls << QStringLiteral("installationDismissed"); }
};

}  // namespace corvane::test
