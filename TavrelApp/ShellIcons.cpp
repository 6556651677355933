/*
 * Turns SVG symbols from the built-in resource into pixmaps tinted with a given colour and keeps
 * the rasters in Qt's application-wide pixmap cache. The icons are assembled from those same
 * pixmaps at several sizes, so they fill and reuse that cache too. QPixmap ties all of this to the
 * GUI thread, once the application object exists.
 */
#include "TavrelApp/ShellIcons.hpp"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// Q_INIT_RESOURCE declares an external function, so it can't be used inside a namespace; that is
// why this wrapper stands at global scope.
static void initShellResources() { Q_INIT_RESOURCE(shell); }

namespace corvane {

namespace {

QByteArray symbolSource(const QString& name) {
    static const bool loaded = (initShellResources(), true);
    (void)loaded;
    QFile file(QStringLiteral(":/shell/") + name + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

QPixmap shellSymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    // Key rows draw their symbol on every paint: parse and raster each one once.
    const QString cacheKey =
        QStringLiteral("shell|%1|%2|%3|%4").arg(name).arg(color.rgba()).arg(size).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached)) return cached;
    QByteArray source = symbolSource(name);
    // A null pixmap is returned before the insert below, so a failed name is looked up again on
    // the next call.
    if (source.isEmpty() || size <= 0) return {};
    // Qt's SVG renderer knows no currentColor: the symbols draw in it, so it is replaced here.
    source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(source);
    // Physical pixels: size 16 at ratio 1.5 gives a side of 24, which the ratio set after painting
    // lays out as 16 again.
    const int side = qRound(size * devicePixelRatio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The HexRgb name put into the source has no alpha, so the colour's transparency is
        // applied here.
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(cacheKey, pixmap);
    return pixmap;
}

QIcon shellIcon(const QString& name, const QColor& color) {
    QIcon icon;
    for (int size : {16, 18, 24, 32, 48})
        for (qreal ratio : {1.0, 2.0}) icon.addPixmap(shellSymbol(name, color, size, ratio));
    return icon;
}

QIcon applicationIcon() {
    const QIcon reported = QApplication::windowIcon();
    if (!reported.isNull()) return reported;
    QIcon icon;
    for (int size : {48, 96, 192}) icon.addPixmap(shellSymbol(QStringLiteral("corvane"), Qt::black, size));
    return icon;
}

}  // namespace corvane
