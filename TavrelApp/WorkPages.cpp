#include "TavrelApp/WorkPages.hpp"

#include <QWidget>

namespace corvane {

QWidget* makeSwapPage(AppModel&, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("swapPage"));
    return page;
}

QWidget* makeRestorePage(AppModel&, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("restorePage"));
    return page;
}

}  // namespace corvane
