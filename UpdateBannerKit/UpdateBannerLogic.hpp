#pragma once
// The update banner's decisions as pure functions: where an offer goes, which buttons the bar
// shows, when the launcher badge is ours to set or clear, how release notes become plain text,
// and which window may hold the bar. No widgets, no network: they run anywhere.
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace corvane {

enum class UpdateBannerRoute { banner, standard };
enum class UpdateBannerStage { notDownloaded, downloaded, installing };
// The bar's buttons, in display order.
enum class UpdateBannerAction { whatsNew, skip, later, install };
// What the user decided about the offer on show.
enum class UpdateBannerChoice { install, later, skip, showFullWindow };
enum class UpdateBannerPlacement { titlebarAccessory, overlay };

// One window as the decisions see it.
struct UpdateWindowCandidate {
    std::int64_t id = 0;
    bool isVisible = true;
    bool isMiniaturized = false;
    bool isKey = false;
    bool isMain = false;
    bool canBecomeMain = true;
    bool isNormalLevel = true;
    bool isSheet = false;
    bool isPanel = false;
    bool isUpdaterWindow = false;
    bool hasTitleBar = true;
    double width = 800;
    double height = 600;

    bool operator==(const UpdateWindowCandidate&) const = default;
};

namespace UpdateBannerLogic {

// The smallest window frame that may hold the bar.
inline constexpr double minWindowWidth = 360;
inline constexpr double minWindowHeight = 160;

UpdateBannerRoute route(bool userInitiated, bool critical, bool informationOnly, bool bannerEnabled,
                        bool hasWindow);
QList<UpdateBannerAction> actions(UpdateBannerStage stage, bool hasNotes);

std::optional<QString> badgeToSet(const std::optional<QString>& current, const QString& ours);
bool mayClearBadge(const std::optional<QString>& current, const QString& ours, bool weSetIt);

// An update's description (HTML unless the format names another) as plain text for the notes
// popover: empty when there is nothing to show.
QString notesText(const std::optional<QString>& description, const std::optional<QString>& format);
QString decodeEntities(const QString& text);
// A release-notes link as the feed gives it, kept only when it is safe to hand to the browser:
// https with a host, no user or password, at most 2,000 characters.
std::optional<QUrl> safeNotesLink(const std::optional<QUrl>& link);

bool isEligible(const UpdateWindowCandidate& candidate);
std::optional<std::int64_t> pickWindow(const QList<UpdateWindowCandidate>& candidates);
UpdateBannerPlacement placement(bool hasTitleBar);

// Where a window of the given size goes to sit centred on the target frame, halves rounded
// away from zero.
QPoint centredOrigin(const QRectF& target, const QSizeF& window);

}  // namespace UpdateBannerLogic
}  // namespace corvane
