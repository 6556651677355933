#include "Quillmoor/MoreAppsSymbols.hpp"

#include "Quillmoor/MoreAppsSites.hpp"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <utility>

namespace quillmoor {
namespace {

QString symbolPath(const QString& name) {
    registerMoreAppsResources();
    return QStringLiteral(":/quillmoor/symbols/") + name + QStringLiteral(".svg");
}

}  // namespace

QColor tintColor(const QString& name) {
    // The platform's standard colours of the same names, in their light appearance.
    static const std::pair<const char16_t*, QRgb> table[] = {
        {u"red", qRgb(255, 59, 48)},     {u"orange", qRgb(255, 149, 0)}, {u"yellow", qRgb(255, 204, 0)},
        {u"green", qRgb(52, 199, 89)},   {u"mint", qRgb(0, 199, 190)},   {u"teal", qRgb(48, 176, 199)},
        {u"cyan", qRgb(50, 173, 230)},   {u"indigo", qRgb(88, 86, 214)}, {u"purple", qRgb(175, 82, 222)},
        {u"pink", qRgb(255, 45, 85)},    {u"brown", qRgb(162, 132, 94)}, {u"gray", qRgb(142, 142, 147)},
    };
    for (const auto& [tint, rgb] : table)
        if (name == QStringView(tint)) return QColor(rgb);
    return QColor(qRgb(0, 122, 255));
}

bool hasSymbol(const QString& name) {
    // Names are checked before they become paths: a feed's symbol is a-z, 0-9 and "." only, but
    // this is also called with names from elsewhere.
    for (const QChar c : name)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.')) return false;
    return !name.isEmpty() && QFile::exists(symbolPath(name));
}

QImage symbolImage(const QString& name, int size, const QColor& color) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(symbolPath(hasSymbol(name) ? name : QStringLiteral("app.fill")));
    if (!renderer.isValid()) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    // Symbols are drawn in black with white cut-outs: black is the shape, white lets the tile
    // show through. The shape then takes the colour.
    QImage shape(size, size, QImage::Format_ARGB32_Premultiplied);
    const QRgb tint = color.rgba();
    for (int y = 0; y < size; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const int alpha = qAlpha(in[x]);
            // Premultiplied: the grey of a pixel is at most its alpha.
            const int coverage = alpha - qGray(in[x]);
            const int a = qBound(0, coverage, 255) * qAlpha(tint) / 255;
            out[x] = qRgba(qRed(tint) * a / 255, qGreen(tint) * a / 255, qBlue(tint) * a / 255, a);
        }
    }
    return shape;
}

}  // namespace quillmoor
