/*
 * Builds the swap and restore pages on the sessions the app model hands out; a parent passed in
 * becomes the page's Qt owner.
 */
#include "TavrelApp/WorkPages.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/RestoreView.hpp"
#include "TavrelApp/views/SwapView.hpp"

#include <QWidget>

namespace corvane {

QWidget* makeSwapPage(AppModel& app, QWidget* parent) {
    auto* page = new SwapView(&app.swap(), &app, parent);
    page->setObjectName(QStringLiteral("swapPage"));
    return page;
}

QWidget* makeRestorePage(AppModel& app, QWidget* parent) { return new RestoreView(app, app.restore(), parent); }

}  // namespace corvane
