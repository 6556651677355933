/*
 * Renders the swap workflow's symbols from SVGs in the compiled-in resources, registering those on
 * the first call.
 */
#include "TavrelApp/FlowIcons.hpp"

#include "TavrelApp/AppColors.hpp"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE declares a global function, so this must stay outside the namespace.
static void initFlowResources() { Q_INIT_RESOURCE(flow); }

namespace corvane {

QPixmap flowSymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    static const bool loaded = (initFlowResources(), true);
    (void)loaded;
    return tintedSymbol(QStringLiteral(":/flow/%1.svg").arg(name), color, qRound(size * devicePixelRatio),
                        devicePixelRatio);
}

QIcon flowIcon(const QString& name, const QColor& color, int size) {
    // At size 16 the pixmaps measure 16 and 32 pixels.
    QIcon icon;
    icon.addPixmap(flowSymbol(name, color, size, 1.0));
    icon.addPixmap(flowSymbol(name, color, size, 2.0));
    return icon;
}

}  // namespace corvane
