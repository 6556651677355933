#include "TavrelApp/FlowIcons.hpp"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

static void initFlowResources() { Q_INIT_RESOURCE(flow); }

namespace corvane {

QPixmap flowSymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    static const bool loaded = (initFlowResources(), true);
    (void)loaded;
    QSvgRenderer renderer(QStringLiteral(":/flow/%1.svg").arg(name));
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    if (!renderer.isValid()) return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // The SVGs are drawn in black: keep their shape, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon flowIcon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(flowSymbol(name, color, size, 1.0));
    icon.addPixmap(flowSymbol(name, color, size, 2.0));
    return icon;
}

}  // namespace corvane
