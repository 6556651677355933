#pragma once
// The application's more-apps window: one small fixed window, made on first use and kept for the
// life of the process.

#include "Quillmoor/MoreAppsList.hpp"
#include "Quillmoor/MoreAppsListView.hpp"

#include <QWidget>

namespace quillmoor {

struct MoreAppsView {
    // Corvane in the feed: id and campaign source "corvane", sold directly, its desktop id as
    // the bundle identifier, and no network: the list shows the cached or bundled feed.
    static const MoreAppsConfig& config();
};

class MoreAppsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 440;
    static constexpr int height = 400;

    MoreAppsWindow(const MoreAppsConfig& config, MoreAppsURLOpener opener, QWidget* parent = nullptr);
    MoreAppsListView* listView() const { return listView_; }

private:
    MoreAppsListView* listView_;
};

// Shows the one more-apps window, made on first use with `opener` (the browser when none is
// given), and on every call raises and activates it. Closing it only hides it. Main thread.
MoreAppsWindow* showMoreAppsWindow(MoreAppsURLOpener opener = {});

}  // namespace quillmoor
